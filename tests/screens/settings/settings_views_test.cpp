// The settings screens and their shared views, loaded as the program loads them, driven by
// the keys a remote sends.
#include "app_context.h"
#include "l10n/app_locale.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/net/backend_client.h"
#include "platform/plugins/tv_detector.h"
#include "screens/dashboard/main_dashboard_model.h"
#include "support/fake_backend.h"
#include "support/far_end_texts.h"
#include "support/qml_scene.h"
#include "support/sync_wait.h"
#include "support/test_app_context.h"
#include "system/core_context.h"
#include "ui/navigator.h"
#include "widgets/focus/directional_focus.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
// A text field of the panes (a QML type over the Controls text field).
bool isTextField(const QQuickItem *item)
{
    // A TV text gate is where the remote rests, not a field that takes arrows as its own.
    return item && !item->inherits("TvTextGateBase") &&
           (item->inherits("QQuickTextInput") ||
            QString::fromLatin1(item->metaObject()->className()).contains(u"TextField"_s));
}

bool isInside(const QQuickItem *item, const QQuickItem *ancestor)
{
    for (const QQuickItem *i = item; i; i = i->parentItem()) {
        if (i == ancestor)
            return true;
    }
    return false;
}

QString nameOf(const QQuickItem *item)
{
    if (!item)
        return u"(none)"_s;
    return item->objectName() + u"/"_s + QString::fromLatin1(item->metaObject()->className()) + u" in "_s +
           (item->parentItem() ? item->parentItem()->objectName() + u"/"_s + QString::fromLatin1(item->parentItem()->metaObject()->className()) : QString());
}

// The settings screen of the TV or the desktop in the program's frame.
QByteArray settingsScreen(bool tv)
{
    return tv ? "import Tivalo\nAppFrame { tvMode: true; TvSettingsScreen { anchors.fill: parent } }"
              : "import Tivalo\nAppFrame { SettingsScreen { anchors.fill: parent } }";
}
} // namespace

TEST(SettingsViews, TvCategoriesSelectOnFocusAndTheRemoteCrossesToThePaneAndBack)
{
    TestAppContext app;
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load("import Tivalo\nAppFrame { tvMode: true; TvSettingsScreen { anchors.fill: parent } }", 1920,
                         1080),
              nullptr)
        << scene.warnings().join(u'\n').toStdString();
    scene.settle();
    QQuickItem *screen = scene.item(u"tvSettingsScreen"_s);
    QQuickItem *categories = scene.item(u"tvSettingsCategories"_s);
    QQuickItem *pane = scene.item(u"tvSettingsPane"_s);
    ASSERT_TRUE(screen && categories && pane);
    EXPECT_EQ(scene.focusItem(), scene.item(u"tvCategory0"_s)) << nameOf(scene.focusItem()).toStdString(); // every opening starts on the account
    EXPECT_EQ(screen->property("currentCategory").toInt(), 0);

    scene.tap(Qt::Key_Down); // the pane follows the focus, no select press needed
    EXPECT_EQ(scene.focusItem(), scene.item(u"tvCategory1"_s)) << nameOf(scene.focusItem()).toStdString();
    EXPECT_EQ(screen->property("currentCategory").toInt(), 1);
    scene.tap(Qt::Key_Up);
    EXPECT_EQ(screen->property("currentCategory").toInt(), 0);

    scene.tap(Qt::Key_Right);
    EXPECT_TRUE(isInside(scene.focusItem(), pane)) << nameOf(scene.focusItem()).toStdString();
    EXPECT_EQ(screen->property("currentCategory").toInt(), 0); // the list keeps its selection
    scene.tap(Qt::Key_Left);
    EXPECT_TRUE(isInside(scene.focusItem(), categories)) << nameOf(scene.focusItem()).toStdString();
    EXPECT_EQ(screen->property("currentCategory").toInt(), 0);
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}

namespace {
// The shown texts under `item` that are elided or cut to fewer lines than they need.
QStringList cutShort(const QQuickItem *item)
{
    QStringList found;
    if (!item->isVisible() || item->opacity() == 0)
        return found;
    if (item->metaObject()->indexOfProperty("truncated") >= 0 && item->property("truncated").toBool())
        found.append(item->property("text").toString());
    for (const QQuickItem *child : item->childItems())
        found += cutShort(child);
    return found;
}
} // namespace

// On every pane of the TV screen, in the languages with the longest texts, every text is
// shown whole (the longest explanations and values included) and, in Arabic, starts at the
// left beside its icon, as every language is laid out left to right.
TEST(SettingsViews, TvSettingsTextsAreWholeAndArabicOnesStartBesideTheirIcons)
{
    for (const char *language : {"ar", "de", "fr", "ru"}) {
        SCOPED_TRACE(language);
        AppLocale::init(QString::fromLatin1(language));
        TestAppContext app({u"Deniz"_s});
        QmlScene scene;
        app.attachTo(*scene.engine());
        ASSERT_NE(scene.load(settingsScreen(true), 1280, 720), nullptr) << scene.warnings().join(u'\n').toStdString();
        scene.settle();
        QQuickItem *screen = scene.item(u"tvSettingsScreen"_s);
        ASSERT_NE(screen, nullptr);
        const int categories = screen->property("categories").toList().size();
        ASSERT_GT(categories, 0);
        for (int category = 0; category < categories; ++category) {
            screen->setProperty("currentCategory", category);
            scene.settle();
            EXPECT_EQ(cutShort(screen), QStringList()) << "category " << category;
            EXPECT_EQ(farEndTexts(screen), QStringList()) << "category " << category;
        }
    }
    AppLocale::init(u"en"_s);
}

// The Xtream account's card of the TV account pane (shown only with such an account, so the
// walk above never meets it): in Arabic its heading and explanation start at the left.
TEST(SettingsViews, TheTvProviderAccountCardsArabicTextsStartAtTheLeft)
{
    AppLocale::init(u"ar"_s);
    TestAppContext app({u"Deniz"_s});
    QmlScene scene;
    app.attachTo(*scene.engine());
    QQuickItem *root = scene.load("import QtQuick\nimport Tivalo\nItem { ProviderAccountCard { objectName: \"card\"; "
                                  "width: 600; visible: true; account: ProviderAccountModel {} } }",
                                  1280, 720);
    ASSERT_NE(root, nullptr) << scene.warnings().join(u'\n').toStdString();
    scene.settle();
    QQuickItem *card = scene.item(u"card"_s);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(farEndTexts(card), QStringList());
    AppLocale::init(u"en"_s);
}

// Pushed by the navigator over a page whose control holds the focus (the dashboard's
// settings button), the TV screen still hands the remote its selected category.
TEST(SettingsViews, TheTvScreenPushedOverAFocusedPageStartsOnItsCategory)
{
    TestAppContext app({u"Deniz"_s});
    app.context().core().tvDetector().applyOverride(u"tv"_s, std::nullopt);
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.loadUrl(u"qrc:/qt/qml/Tivalo/screens/start/TivaloApp.qml"_s, 1920, 1080), nullptr)
        << scene.warnings().join(u'\n').toStdString();
    QQuickItem *stack = scene.item(u"navigator"_s);
    ASSERT_NE(stack, nullptr);
    auto *below = stack->property("currentItem").value<QQuickItem *>();
    ASSERT_NE(below, nullptr);
    QQuickItem *opener = DirectionalFocus::firstFocusable(below);
    ASSERT_NE(opener, nullptr);
    opener->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(opener->hasActiveFocus());

    ASSERT_TRUE(app.navigator().push(MainDashboardModel::pageUrl(u"TvSettingsScreen"_s)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scene.object(u"tvSettingsScreen"_s) != nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stack->property("busy").toBool(); }, 5000));
    scene.settle();
    EXPECT_EQ(scene.focusItem(), scene.item(u"tvCategory0"_s)) << nameOf(scene.focusItem()).toStdString();
    scene.tap(Qt::Key_Down);
    EXPECT_EQ(scene.item(u"tvSettingsScreen"_s)->property("currentCategory").toInt(), 1);
}

TEST(SettingsViews, TextFieldsPassArrowsOnAndAGatedSubmitReturnsToTheGate)
{
    TestAppContext app;
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load(R"(import QtQuick
import Tivalo
AppFrame {
    tvMode: true
    Column {
        width: 600
        TvSettingsTextField { id: plain; objectName: "plain"; hint: "Plain"; remote: true }
        TvSettingsRow { objectName: "after"; title: "After" }
        TvSettingsTextField { id: gated; objectName: "gated"; hint: "Gated"; gated: true; remote: true; nextField: plain.input }
        TvSettingsTextField { objectName: "last"; hint: "Last"; gated: true; remote: true }
    }
})"),
              nullptr)
        << scene.warnings().join(u'\n').toStdString();
    QQuickItem *plain = scene.item(u"plain"_s);
    QQuickItem *gated = scene.item(u"gated"_s);
    ASSERT_TRUE(plain && gated);

    // Not gated: the field takes the focus itself; down moves on, left and right stay.
    auto *plainInput = plain->property("input").value<QQuickItem *>();
    ASSERT_NE(plainInput, nullptr);
    plainInput->forceActiveFocus();
    QTest::keyClick(scene.window(), 'a');
    scene.tap(Qt::Key_Left);
    EXPECT_EQ(scene.focusItem(), plainInput);
    scene.tap(Qt::Key_Down);
    EXPECT_EQ(scene.focusItem(), scene.item(u"after"_s)) << nameOf(scene.focusItem()).toStdString();

    // Gated: select enters the field; submitting returns to the gate, even with a next field.
    QSignalSpy submitted(gated, SIGNAL(submitted(QString)));
    gated->forceActiveFocus();
    EXPECT_EQ(scene.focusItem(), gated) << nameOf(scene.focusItem()).toStdString();
    scene.tap(Qt::Key_Return);
    auto *gatedInput = gated->property("input").value<QQuickItem *>();
    EXPECT_EQ(scene.focusItem(), gatedInput);
    QTest::keyClick(scene.window(), 'b');
    scene.tap(Qt::Key_Return);
    EXPECT_EQ(scene.focusItem(), gated) << nameOf(scene.focusItem()).toStdString();
    EXPECT_TRUE(submitted.isEmpty());
    EXPECT_EQ(gated->property("text").toString(), u"b"_s);
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}

TEST(SettingsViews, BothScreensLoadInEveryAccountStateWithoutWarnings)
{
    for (const bool tv : {false, true}) {
        TestAppContext app;
        QmlScene scene;
        app.attachTo(*scene.engine());
        const QByteArray qml = settingsScreen(tv);
        ASSERT_NE(scene.load(qml, 1280, 720), nullptr) << scene.warnings().join(u'\n').toStdString();
        scene.settle();
        // No backend: the wipe is offered, nothing account-only is.
        QQuickItem *clear = scene.item(tv ? u"tvClearLocalData"_s : u"clearLocalData"_s);
        ASSERT_NE(clear, nullptr);
        EXPECT_TRUE(clear->isVisible());
        QQuickItem *devices = scene.item(tv ? u"tvDeviceManagement"_s : u"deviceManagement"_s);
        ASSERT_NE(devices, nullptr);
        EXPECT_FALSE(devices->isVisible());
        EXPECT_TRUE(scene.warnings().isEmpty()) << tv << scene.warnings().join(u'\n').toStdString();
    }
}

// A wrong password never creates an account: "Create account" is its own step, and it opens
// the registration with the e-mail the user already typed on the card.
TEST(SettingsViews, CreateAccountOpensTheRegistrationWithTheTypedEmail)
{
    TestAppContext app({}, u"http://127.0.0.1:9"_s);
    QQuickItem stack;
    app.navigator().attach(&stack);
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load("import Tivalo\nAppFrame { SettingsScreen { anchors.fill: parent } }", 1280, 720), nullptr)
        << scene.warnings().join(u'\n').toStdString();
    scene.settle();
    QQuickItem *email = scene.item(u"settingsEmail"_s);
    QQuickItem *create = scene.item(u"settingsCreateAccount"_s);
    ASSERT_TRUE(email && create);
    ASSERT_TRUE(create->isVisible());
    email->setProperty("text", u"  new.user@example.com "_s);
    QSignalSpy pushed(&app.navigator(), &Navigator::pushRequested);
    QMetaObject::invokeMethod(create, "clicked");
    ASSERT_EQ(pushed.size(), 1);
    EXPECT_TRUE(pushed[0][0].toString().endsWith(u"account/RegisterScreen.qml"_s)) << pushed[0][0].toString().toStdString();
    const QVariantMap properties = pushed[0][1].toMap();
    EXPECT_EQ(properties.value(u"initialEmail"_s).toString(), u"new.user@example.com"_s);

    // The registration shows it in its e-mail field, and starts empty without one.
    for (const QString &given : {u"new.user@example.com"_s, QString()}) {
        QmlScene page;
        app.attachTo(*page.engine());
        const QByteArray qml = "import Tivalo\nRegisterScreen { initialEmail: \"" + given.toUtf8() + "\" }";
        ASSERT_NE(page.load(qml), nullptr) << page.warnings().join(u'\n').toStdString();
        QQuickItem *field = page.item(u"registerEmail"_s);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->property("text").toString(), given);
        EXPECT_TRUE(page.warnings().isEmpty()) << page.warnings().join(u'\n').toStdString();
    }
}

// The sign-in screen opens on the desktop with the keyboard in its e-mail field, as the
// registration does, so a keyboard user types at once.
TEST(SettingsViews, SignInOpensWithTheKeyboardInTheEmailField)
{
    TestAppContext app;
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load("import Tivalo\nAppFrame { LoginScreen { anchors.fill: parent } }", 1280, 720), nullptr)
        << scene.warnings().join(u'\n').toStdString();
    scene.settle();
    QQuickItem *email = scene.item(u"loginEmail"_s);
    ASSERT_TRUE(email);
    ASSERT_TRUE(scene.window()->activeFocusItem());
    EXPECT_TRUE(email->hasActiveFocus()) << scene.window()->activeFocusItem()->objectName().toStdString();
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}

// The change-password dialog opens with the keyboard in the current-password field on the
// desktop, and with the remote on that field's gate on TV; Return in a gated field never
// starts the change.
TEST(SettingsViews, ChangePasswordOpensOnTheCurrentPassword)
{
    for (const bool tv : {false, true}) {
        SCOPED_TRACE(tv ? "tv" : "desktop");
        TestAppContext app;
        QmlScene scene;
        app.attachTo(*scene.engine());
        const QByteArray qml = settingsScreen(tv);
        ASSERT_NE(scene.load(qml, 1280, 720), nullptr) << scene.warnings().join(u'\n').toStdString();
        scene.settle();
        // The dialog is made on its first opening: made here first, to set its fields up.
        QQuickItem *holder = scene.item(u"changePasswordDialog"_s);
        ASSERT_NE(holder, nullptr);
        QVariant made;
        ASSERT_TRUE(QMetaObject::invokeMethod(holder, "made", Q_RETURN_ARG(QVariant, made)));
        auto *dialog = made.value<QQuickItem *>();
        QQuickItem *current = scene.item(u"currentPassword"_s);
        ASSERT_TRUE(dialog && current);
        if (tv) { // as a gate built in the program's TV mode
            current->setProperty("tvMode", true);
            scene.item(u"newPassword"_s)->setProperty("tvMode", true);
        }
        QMetaObject::invokeMethod(dialog, "open");
        scene.settle();
        auto *input = current->property("input").value<QQuickItem *>();
        ASSERT_NE(input, nullptr);
        if (tv) {
            EXPECT_EQ(scene.focusItem(), current) << nameOf(scene.focusItem()).toStdString();
            scene.tap(Qt::Key_Return);
        }
        EXPECT_EQ(scene.focusItem(), input) << nameOf(scene.focusItem()).toStdString();
        for (const char c : QByteArray("old pw"))
            QTest::keyClick(scene.window(), c);
        EXPECT_EQ(current->property("text").toString(), u"old pw"_s);
        QSignalSpy submitted(dialog, SIGNAL(submitted(QString, QString)));
        scene.tap(Qt::Key_Return);
        EXPECT_TRUE(submitted.isEmpty());
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
    }
}

// A sign-in or sign-out while the screen is open switches the account area in place: the
// views follow the area's entries, not only the state they were built in.
TEST(SettingsViews, TheAccountAreaSwitchesInPlaceOnSignInAndSignOut)
{
    FakeBackend backend;
    backend.addUser(u"ada@example.com"_s, u"pw"_s, u"user-ada"_s);
    for (const bool tv : {false, true}) {
        SCOPED_TRACE(tv ? "tv" : "desktop");
        TestAppContext app({u"Deniz"_s}, backend.url());
        QmlScene scene;
        app.attachTo(*scene.engine());
        const QByteArray qml = settingsScreen(tv);
        ASSERT_NE(scene.load(qml, 1280, 720), nullptr) << scene.warnings().join(u'\n').toStdString();
        scene.settle();
        const QString signedOutName = tv ? u"tvSettingsSignIn"_s : u"signInCard"_s;
        const QString signedInName = tv ? u"tvSignOut"_s : u"signedInCard"_s;
        const QString wipeName = tv ? u"tvClearLocalData"_s : u"clearLocalData"_s;
        QQuickItem *signedOut = scene.item(signedOutName);
        QQuickItem *signedIn = scene.item(signedInName);
        QQuickItem *wipe = scene.item(wipeName);
        ASSERT_TRUE(signedOut && signedIn && wipe);
        EXPECT_TRUE(signedOut->isVisible());
        EXPECT_FALSE(signedIn->isVisible());
        EXPECT_TRUE(wipe->isVisible());

        BackendClient *client = app.context().core().backend();
        ASSERT_NE(client, nullptr);
        ASSERT_TRUE(syncWait(client->signInWithPassword(u"ada@example.com"_s, u"pw"_s)).ok);
        scene.settle();
        EXPECT_FALSE(signedOut->isVisible());
        EXPECT_TRUE(signedIn->isVisible());
        EXPECT_FALSE(wipe->isVisible()) << "signed in, the wipe is the sign-out's third choice";
        QQuickItem *status = scene.item(tv ? u"tvCloudSync"_s : u"syncStatus"_s);
        ASSERT_NE(status, nullptr);
        EXPECT_NE(status->property(tv ? "subtitle" : "text").toString(), l10n().signInToSyncYourWatch())
            << "the sync status follows the sign-in";

        syncWait(client->signOut());
        scene.settle();
        EXPECT_TRUE(signedOut->isVisible());
        EXPECT_FALSE(signedIn->isVisible());
        EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
    }
}

// Every entry of the TV panes of rows is reached by the remote: right enters the pane, down
// walks its entries in order to the last one without leaving it, left returns to the same
// category. The advanced pane's text fields are gates: the remote stops on them and up and
// down go on to the pane's next entry, not along the focus chain out of the pane.
TEST(SettingsViews, TheRemoteReachesEveryEntryOfEveryPane)
{
    struct Pane {
        int category;
        const char *pane;
        QStringList entries; // in the order down reaches them
    };
    const Pane panes[] = {
        {1, "tvPlayerPane",
         {u"tvFastForwardDuration"_s, u"tvRewindDuration"_s, u"tvScreenRefreshRate"_s, u"tvAudioBoost"_s,
          u"tvStartWithLastChannel"_s, u"tvSubtitleSize"_s, u"tvSubtitleBackgroundColor"_s, u"tvSubtitleTextColor"_s}},
        {2, "tvAppearancePane", {u"tvAppLanguage"_s, u"tvDefaultMovieSorting"_s, u"tvDefaultSeriesSorting"_s}},
        {3, "tvParentalPane",
         {u"tvAutoProfileOnLaunch"_s, u"tvLockCategories"_s, u"tvParentalLockPin"_s, u"tvHideCategories"_s}},
        {4, "tvAdvancedPane", {u"tvUserAgentField"_s, u"tvBufferSize"_s, u"tvEpgUrlField"_s}},
        {6, "tvAboutPane", {u"tvCheckForUpdates"_s, u"tvTmdbAttribution"_s}},
    };
    TestAppContext app;
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load("import Tivalo\nAppFrame { tvMode: true; TvSettingsScreen { anchors.fill: parent } }", 1920,
                         1080),
              nullptr)
        << scene.warnings().join(u'\n').toStdString();
    scene.settle();
    QQuickItem *screen = scene.item(u"tvSettingsScreen"_s);
    ASSERT_NE(screen, nullptr);
    // The gates as the program's TV mode builds them.
    for (const QString &gate : {u"tvUserAgentField"_s, u"tvEpgUrlField"_s}) {
        ASSERT_NE(scene.item(gate), nullptr) << gate.toStdString();
        scene.item(gate)->setProperty("tvMode", true);
    }
    int category = 0;
    for (const Pane &p : panes) {
        while (category < p.category) {
            scene.tap(Qt::Key_Down);
            ++category;
        }
        ASSERT_EQ(screen->property("currentCategory").toInt(), p.category) << p.pane;
        QQuickItem *pane = scene.item(QString::fromLatin1(p.pane));
        ASSERT_NE(pane, nullptr) << p.pane;
        EXPECT_TRUE(pane->isVisible()) << p.pane;
        scene.tap(Qt::Key_Right);
        ASSERT_TRUE(isInside(scene.focusItem(), pane)) << p.pane << " " << nameOf(scene.focusItem()).toStdString();
        // Right lands on the nearest entry; up goes to the pane's first one and stays there.
        // (A text field passes up and down along the focus chain, which from the pane's first
        // field leads out of the pane: the walk up stops at a field.)
        for (int step = 0; step < 20; ++step) {
            QQuickItem *before = scene.focusItem();
            if (isTextField(before))
                break;
            scene.tap(Qt::Key_Up);
            ASSERT_TRUE(isInside(scene.focusItem(), pane)) << p.pane << " " << nameOf(scene.focusItem()).toStdString();
            if (scene.focusItem() == before)
                break;
        }
        // Down walks the pane until it stops, never leaving it; each named entry is met on
        // the way, in order.
        QStringList met;
        for (int step = 0; step < 20 && isInside(scene.focusItem(), pane); ++step) {
            for (QQuickItem *i = scene.focusItem(); i && i != pane; i = i->parentItem()) {
                if (p.entries.contains(i->objectName()) && (met.isEmpty() || met.last() != i->objectName())) {
                    met.append(i->objectName());
                    break;
                }
            }
            QQuickItem *before = scene.focusItem();
            scene.tap(Qt::Key_Down);
            if (scene.focusItem() == before)
                break;
        }
        EXPECT_TRUE(isInside(scene.focusItem(), pane)) << p.pane << " " << nameOf(scene.focusItem()).toStdString();
        EXPECT_EQ(met, p.entries) << p.pane;
        QQuickItem *tile = scene.item(u"tvCategory"_s + QString::number(p.category));
        // Left moves the caret of a field: up leaves it for the entry above first.
        for (int step = 0; step < 5 && isTextField(scene.focusItem()); ++step)
            scene.tap(Qt::Key_Up);
        scene.tap(Qt::Key_Left);
        EXPECT_EQ(screen->property("currentCategory").toInt(), p.category) << p.pane;
        EXPECT_EQ(scene.focusItem(), tile)
            << p.pane << " " << nameOf(scene.focusItem()).toStdString();
    }
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}

// The parental PIN dialog and TMDB's attribution are made on their first opening: asked for
// from the screen, each is made, shown, and takes the keyboard, on the desktop and on TV.
// Closed by Escape (the remote's Back on TV), each gives the keyboard back to the control
// that had it.
TEST(SettingsViews, TheDialogsMadeOnTheirFirstOpeningShowWithTheFocusAndGiveItBack)
{
    for (const bool tv : {false, true}) {
        SCOPED_TRACE(tv ? "tv" : "desktop");
        const int back = tv ? Qt::Key_Back : Qt::Key_Escape;
        TestAppContext app;
        QmlScene scene;
        app.attachTo(*scene.engine());
        const QByteArray qml = settingsScreen(tv);
        ASSERT_NE(scene.load(qml, 1280, 720), nullptr) << scene.warnings().join(u'\n').toStdString();
        scene.settle();
        QQuickItem *screen = scene.item(tv ? u"tvSettingsScreen"_s : u"settingsScreen"_s);
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(scene.item(u"tmdbAttributionClose"_s), nullptr) << "made before it was asked for";
        QQuickItem *opener = scene.item(tv ? u"tvCategory1"_s : u"settingsTab1"_s);
        ASSERT_NE(opener, nullptr);
        opener->forceActiveFocus(Qt::TabFocusReason);

        // No parental PIN yet: changing it opens the PIN dialog, whose field takes the keyboard
        // once the dialog's opening has run.
        QMetaObject::invokeMethod(screen, "changeParentalPin");
        scene.settle();
        EXPECT_TRUE(QTest::qWaitFor([&scene] { return isTextField(scene.focusItem()); }, 10'000))
            << nameOf(scene.focusItem()).toStdString();
        ASSERT_NE(scene.focusItem(), nullptr);
        EXPECT_TRUE(scene.focusItem()->isVisible());
        scene.tap(back);
        scene.settle();
        EXPECT_EQ(scene.focusItem(), opener) << nameOf(scene.focusItem()).toStdString();

        QQuickItem *about = scene.item(tv ? u"tvAboutPane"_s : u"advancedTab"_s);
        ASSERT_NE(about, nullptr);
        QMetaObject::invokeMethod(about, "attributionRequested");
        scene.settle();
        QQuickItem *close = scene.item(u"tmdbAttributionClose"_s);
        ASSERT_NE(close, nullptr);
        EXPECT_TRUE(close->isVisible());
        EXPECT_TRUE(close->hasActiveFocus()) << nameOf(scene.focusItem()).toStdString();
        scene.tap(back);
        scene.settle();
        EXPECT_FALSE(close->isVisible());
        EXPECT_EQ(scene.focusItem(), opener) << nameOf(scene.focusItem()).toStdString();
        EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
    }
}

// The screens' closed dialogs and sheets are no part of the first frame: each is made when it
// is first opened, then shows with the keyboard or the remote inside it; Escape (the remote's
// Back on a TV) closes it and gives the focus back to the control that had it.
TEST(SettingsViews, TheClosedDialogsAreMadeOnTheirFirstOpening)
{
    struct Case {
        bool tv;
        std::vector<const char *> dialogs;
    };
    const Case cases[] = {
        {false,
         {"intervalSheet", "changePasswordDialog", "signOutDialog", "deleteAccountDialog", "clearLocalDataDialog",
          "accountInfoDialog", "removePlaylistDialog", "parentalSheet"}},
        {true, {"intervalPicker", "changePasswordDialog", "signOutDialog", "deleteAccountDialog", "clearLocalDataDialog"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tv ? "tv" : "desktop");
        TestAppContext app({u"Deniz"_s});
        QmlScene scene;
        app.attachTo(*scene.engine());
        ASSERT_NE(scene.load(settingsScreen(c.tv), 1280, 720), nullptr) << scene.warnings().join(u'\n').toStdString();
        scene.settle();
        QQuickItem *opener = scene.item(c.tv ? u"tvCategory0"_s : u"settingsTab0"_s);
        ASSERT_NE(opener, nullptr);
        for (const char *name : c.dialogs) {
            SCOPED_TRACE(name);
            opener->forceActiveFocus(Qt::TabFocusReason);
            QQuickItem *holder = scene.item(QString::fromLatin1(name));
            ASSERT_NE(holder, nullptr);
            EXPECT_EQ(holder->property("item").value<QQuickItem *>(), nullptr) << "made before it was asked for";
            ASSERT_TRUE(QMetaObject::invokeMethod(holder, "open"));
            scene.settle();
            auto *dialog = holder->property("item").value<QQuickItem *>();
            ASSERT_NE(dialog, nullptr);
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_TRUE(isInside(scene.focusItem(), dialog)) << nameOf(scene.focusItem()).toStdString();
            scene.tap(c.tv ? Qt::Key_Back : Qt::Key_Escape);
            scene.settle();
            EXPECT_FALSE(dialog->isVisible());
            EXPECT_EQ(scene.focusItem(), opener) << nameOf(scene.focusItem()).toStdString();
        }
        EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
    }
}

// On the desktop the keyboard walks a tab's controls with Tab; each control it reaches is
// scrolled into the tab's view, so a keyboard user never loses sight of the focus. The
// tabs are longer than a 720-line window.
TEST(SettingsViews, TabKeepsTheFocusedControlInTheTabsView)
{
    struct Case {
        int tab;
        const char *page;
    };
    const Case cases[] = {{0, "accountTab"}, {4, "advancedTab"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        // A backend that is named (not reached): the account tab shows its sign-in card.
        TestAppContext app({u"Deniz"_s}, u"http://127.0.0.1:9"_s);
        QmlScene scene;
        app.attachTo(*scene.engine());
        ASSERT_NE(scene.load(settingsScreen(false), 1280, 720), nullptr) << scene.warnings().join(u'\n').toStdString();
        scene.settle();
        QQuickItem *screen = scene.item(u"settingsScreen"_s);
        QQuickItem *page = scene.item(QString::fromLatin1(c.page));
        QQuickItem *tab = scene.item(u"settingsTab"_s + QString::number(c.tab));
        ASSERT_TRUE(screen && page && tab);
        screen->setProperty("currentTab", c.tab);
        tab->forceActiveFocus(Qt::TabFocusReason);
        scene.settle();
        ASSERT_GT(page->property("contentHeight").toReal(), page->height()) << "the tab fits its view: nothing to scroll";

        int reached = 0;
        qreal deepest = 0;
        for (int step = 0; step < 60; ++step) {
            scene.tap(Qt::Key_Tab);
            scene.settle();
            QQuickItem *focused = scene.focusItem();
            if (!focused || !isInside(focused, page))
                continue;
            ++reached;
            const QRectF shown = focused->mapRectToItem(page, QRectF(0, 0, focused->width(), focused->height()));
            EXPECT_GE(shown.top(), -0.5) << nameOf(focused).toStdString() << " above the view at step " << step;
            EXPECT_LE(shown.bottom(), page->height() + 0.5)
                << nameOf(focused).toStdString() << " below the view at step " << step;
            deepest = std::max(deepest, page->property("contentY").toReal());
        }
        EXPECT_GT(reached, 0) << "Tab never reached the tab's controls";
        EXPECT_GT(deepest, 0) << "the view never scrolled to a control past its end";
        EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
    }
}

// A TV picker names what it asks: its heading is read as a heading, as the desktop's sheet's.
TEST(SettingsViews, TheTvPickerHeadingIsReadAsAHeading)
{
    TestAppContext app;
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load(settingsScreen(true), 1920, 1080), nullptr) << scene.warnings().join(u'\n').toStdString();
    scene.settle();
    QQuickItem *screen = scene.item(u"tvSettingsScreen"_s);
    ASSERT_NE(screen, nullptr);
    // The player pane's seek step, selected as the remote does.
    QQuickItem *row = scene.item(u"tvFastForwardDuration"_s);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(row, "activated"));
    scene.settle();
    const QString heading = l10n().fastForwardDuration();
    QQuickItem *picker = scene.item(u"choicePicker"_s);
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(picker->isVisible());
    QStringList headings;
    std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
        if (!item->isVisible())
            return;
        if (QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
            accessible && accessible->role() == QAccessible::Heading)
            headings << accessible->text(QAccessible::Name);
        for (QQuickItem *child : item->childItems())
            visit(child);
    };
    visit(picker);
    EXPECT_TRUE(headings.contains(heading)) << headings.join(u", "_s).toStdString();
}

// On a TV the back-up's questions take the remote one after another; once the last one
// closes (answered or refused by Back) the keyboard is back on the row that started it, so
// the next arrow press moves from there, not from nothing.
TEST(SettingsViews, TheBackupsQuestionsGiveTheRemoteBackToItsRow)
{
    TestAppContext app;
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load(settingsScreen(true), 1280, 720), nullptr) << scene.warnings().join(u'\n').toStdString();
    scene.settle();
    QQuickItem *tools = scene.item(u"tvCategory5"_s);
    QQuickItem *row = scene.item(u"tvBackUpData"_s);
    ASSERT_TRUE(tools && row);
    tools->forceActiveFocus(Qt::TabFocusReason);
    scene.settle();
    for (const int answer : {Qt::Key_Escape, Qt::Key_Return}) {
        row->forceActiveFocus(Qt::TabFocusReason);
        scene.tap(Qt::Key_Return);
        scene.settle();
        ASSERT_TRUE(QTest::qWaitFor([&scene] { return isTextField(scene.focusItem()); }, 10'000));
        if (answer == Qt::Key_Return) { // a password typed twice
            for (int field = 0; field < 2; ++field) {
                for (const QChar c : u"walk-backup-key-1"_s)
                    QTest::keyClick(scene.window(), c.toLatin1());
                scene.tap(Qt::Key_Return);
                scene.settle();
            }
        } else {
            scene.tap(answer);
            scene.settle();
        }
        EXPECT_FALSE(scene.item(u"backupPasswordDialog"_s)->isVisible());
        EXPECT_EQ(scene.focusItem(), row) << nameOf(scene.focusItem()).toStdString();
        QTest::qWait(80); // the next select press is no repeat of this one
    }
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}
