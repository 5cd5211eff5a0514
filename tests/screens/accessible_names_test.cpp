// What a screen reader finds on each screen: every control has a name, in the language of
// the interface, and nothing is named by an icon's code point (which a reader spells out
// as a private-use character, or as nothing at all). The same scenes in Arabic show where
// the texts start.
#include "l10n/app_locale.h"
#include "screens/player/player_page_controller.h"
#include "support/far_end_texts.h"
#include "support/qml_scene.h"
#include "support/test_app_context.h"

#include <QAccessible>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>
#include <functional>
#include <vector>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Tells whether a text holds a code point from a private use area, where icon fonts put their
// glyphs. U+E5C4, for example, lies between U+E000 and U+F8FF; the second range covers the two
// supplementary private use planes.
bool privateUse(const QString &text)
{
    // Converting to UCS-4 joins surrogate pairs. In UTF-16 a glyph above U+FFFF would appear as
    // two units, neither of which falls into the ranges below.
    for (const char32_t c : text.toUcs4()) {
        if ((c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000)
            return true;
    }
    return false;
}

// Roles a user can operate. Only these must have a name and are checked for English; plain text
// and containers may be nameless, and an icon's code point is reported for them as well.
bool isControl(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::PageTab:
    case QAccessible::MenuItem:
    case QAccessible::Link:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
        return true;
    default:
        return false;
    }
}

// The English texts of the string table that read differently in German: a control named
// by one of them in a German interface was named past the string table.
QSet<QString> englishOnlyTexts()
{
    // Reads one language as a map from key to text. A file that cannot be opened gives an empty
    // map.
    auto read = [](const QString &language) {
        QHash<QString, QString> texts;
        QFile file(QStringLiteral(TIVALO_SOURCE_DIR) + u"/app/l10n/strings/"_s + language + u".tsv"_s);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return texts;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            const qsizetype tab = line.indexOf(u'\t');
            // Skips comment lines, lines without a tab (index -1) and lines with an empty key
            // (index 0). Only the first tab separates, so later ones stay in the text.
            if (!line.startsWith(u'#') && tab > 0)
                texts.insert(line.left(tab), line.mid(tab + 1));
        }
        return texts;
    };
    const QHash<QString, QString> english = read(u"en"_s), german = read(u"de"_s);
    QSet<QString> only;
    for (auto it = english.cbegin(); it != english.cend(); ++it) {
        // A key missing in German yields a null string and so counts as different. Texts that are
        // equal in both languages prove nothing and are left out, as are those with a placeholder,
        // because names are compared whole and a filled-in placeholder would not match.
        if (german.value(it.key()) != it.value() && !it.value().contains(u'{'))
            only.insert(it.value());
    }
    return only;
}

// Walks the shown part of the window's accessibility tree and lists what a reader would
// stumble over.
void inspect(QAccessibleInterface *node, const QString &path, const QSet<QString> &english, QStringList &problems)
{
    // An invisible node ends the walk for its whole subtree, so the contents of a closed dialog or
    // hidden page are not reported.
    if (!node || !node->isValid() || node->state().invisible)
        return;
    const QString name = node->text(QAccessible::Name);
    const QAccessible::Role role = node->role();
    // A copy for each node, so that siblings do not end up in each other's paths.
    QString where = path;
    // Nodes whose object is not a Qt Quick item, such as the window itself, add nothing to the
    // path. Items appear by object name, or by class name if they have none, as in " > setupTabs".
    if (auto *item = qobject_cast<QQuickItem *>(node->object())) {
        const QString id = item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className())
                                                          : item->objectName();
        where += u" > "_s + id;
    }
    // Trimming makes a name of nothing but spaces count as missing.
    if (isControl(role) && name.trimmed().isEmpty())
        problems << where + u": a control (role "_s + QString::number(int(role)) + u") without a name"_s;
    if (privateUse(name))
        problems << where + u": named by an icon's code point: "_s + name;
    // The whole name has to equal an English text. A longer name that merely contains one is not
    // reported.
    if (isControl(role) && english.contains(name))
        problems << where + u": named in English in a German interface: "_s + name;
    // Children are visited even when the node itself has a problem, so one run lists as many as it
    // can find.
    for (int i = 0; i < node->childCount(); ++i)
        inspect(node->child(i), where, english, problems);
}

// Starts the walk at the scene's window and returns one line per problem; an empty list means that
// nothing was found.
QStringList problemsIn(QmlScene &scene)
{
    // Built on the first call and kept for the whole run. It comes from the string files and not
    // from the current locale, so changing the language does not make it stale.
    static const QSet<QString> english = englishOnlyTexts();
    QStringList problems;
    inspect(QAccessible::queryAccessibleInterface(scene.window()), QString(), english, problems);
    return problems;
}

// Alternates settling the scene with running the event loop, six times and for about 96 ms in all.
// Work that one round sets off, such as a timer or a delayed load, gets a later round to finish
// in.
void letItSettle(QmlScene &scene)
{
    for (int i = 0; i < 6; ++i) {
        scene.settle();
        QTest::qWait(16);
    }
}

// A screen reader is on (so views set up their accessible roles and names as they are
// made, as for a reader) and the interface is German for every test here; both go back
// afterwards.
class AccessibleNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QPlatformAccessibility *platform = QGuiApplicationPrivate::platformIntegration()->accessibility())
            platform->setActive(true);
        // Without platform accessibility this stays false and the walk would prove nothing. A
        // fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(QAccessible::isActive());
        AppLocale::init(u"de"_s);
    }
    void TearDown() override
    {
        // Also undoes a language that the test chose after SetUp, as the Arabic one does.
        AppLocale::init(QString());
        if (QPlatformAccessibility *platform = QGuiApplicationPrivate::platformIntegration()->accessibility())
            platform->setActive(false);
    }
};

// One entry of the scene table: a label that is printed with failures, a complete QML document,
// and an optional step to run once it is loaded.
struct ScreenScene {
    const char *what;
    QByteArray qml;
    // Left empty when the scene is to be looked at just as it loads.
    std::function<void(QmlScene &)> open; // brings the scene to the state to look at
};

// Wraps one QML object in the imports and the AppFrame the screens are shown in. The body is
// inserted as it is, so it must be valid inside an Item.
QByteArray inFrame(const QString &body)
{
    return (u"import QtQuick\nimport QtQuick.Controls\nimport Tivalo\nAppFrame {\n"_s + body + u"\n}\n"_s).toUtf8();
}

// Finds an object by its object name and calls a method that takes no arguments, such as open on a
// dialog, then waits for the result to appear.
void callOn(QmlScene &scene, const QString &objectName, const char *method)
{
    QObject *target = scene.object(objectName);
    // The assertion leaves only this helper. The test is marked as failed, but the caller goes on
    // and still checks the scene.
    ASSERT_NE(target, nullptr) << objectName.toStdString();
    QMetaObject::invokeMethod(target, method);
    letItSettle(scene);
}

} // namespace

namespace {
// A scene of every screen and dialog, in the state to look at.
std::vector<ScreenScene> screenScenes()
{
    // A screen appears once for each state worth checking, because each entry is loaded afresh and
    // leaves nothing open for the next. Where a step needs an object name, either the body sets
    // it, as for "picker" and "pin", or the screen has to provide it, as for "signOutDialog";
    // renaming one there means changing it here. The start-up error page brings its own imports
    // and stands outside AppFrame.
    return {
        {"profile picker", inFrame(u"ProfileSelectionScreen { objectName: \"picker\"; anchors.fill: parent }"_s), {}},
        {"profile picker, add dialog",
         inFrame(u"ProfileSelectionScreen { objectName: \"picker\"; anchors.fill: parent }"_s),
         [](QmlScene &s) { callOn(s, u"picker"_s, "openAddDialog"); }},
        {"profile editor", inFrame(u"ProfileEditScreen { anchors.fill: parent }"_s), {}},
        {"setup form", inFrame(u"SetupScreen { anchors.fill: parent }"_s), {}},
        {"setup form, adding", inFrame(u"SetupScreen { anchors.fill: parent; isAdding: true }"_s), {}},
        {"setup form, Xtream Codes account", inFrame(u"SetupScreen { anchors.fill: parent }"_s),
         [](QmlScene &s) {
             QObject *tabs = s.object(u"setupTabs"_s);
             ASSERT_NE(tabs, nullptr);
             // The tab is chosen through a property, which callOn cannot set, so this step looks
             // up the object and settles the scene by itself.
             tabs->setProperty("currentIndex", 1);
             letItSettle(s);
         }},
        {"dashboard", inFrame(u"MainDashboard { anchors.fill: parent }"_s), {}},
        {"live tv", inFrame(u"LiveTvScreen { anchors.fill: parent }"_s), {}},
        {"screen not ready", inFrame(u"ScreenNotReady { anchors.fill: parent }"_s), {}},
        {"movie detail", inFrame(u"MovieDetailScreen { anchors.fill: parent }"_s), {}},
        {"series detail", inFrame(u"SeriesDetailScreen { anchors.fill: parent }"_s), {}},
        {"actor page", inFrame(u"ActorScreen { anchors.fill: parent }"_s), {}},
        {"settings", inFrame(u"SettingsScreen { anchors.fill: parent }"_s), {}},
        {"settings, sign-out question", inFrame(u"SettingsScreen { anchors.fill: parent }"_s),
         [](QmlScene &s) { callOn(s, u"signOutDialog"_s, "open"); }},
        {"settings, clear local data", inFrame(u"SettingsScreen { anchors.fill: parent }"_s),
         [](QmlScene &s) { callOn(s, u"clearLocalDataDialog"_s, "open"); }},
        {"settings, interval sheet", inFrame(u"SettingsScreen { anchors.fill: parent }"_s),
         [](QmlScene &s) { callOn(s, u"intervalSheet"_s, "open"); }},
        {"settings, change password", inFrame(u"SettingsScreen { anchors.fill: parent }"_s),
         [](QmlScene &s) { callOn(s, u"changePasswordDialog"_s, "open"); }},
        {"settings, player tab and colour sheet", inFrame(u"SettingsScreen { anchors.fill: parent; currentTab: 1 }"_s),
         [](QmlScene &s) { callOn(s, u"subtitleTextColor"_s, "tap"); }},
        {"settings, appearance tab", inFrame(u"SettingsScreen { anchors.fill: parent; currentTab: 2 }"_s), {}},
        {"settings, parental sheet", inFrame(u"SettingsScreen { anchors.fill: parent; currentTab: 3 }"_s),
         [](QmlScene &s) { callOn(s, u"parentalSheet"_s, "open"); }},
        {"settings, profile tab", inFrame(u"SettingsScreen { anchors.fill: parent; currentTab: 3 }"_s), {}},
        {"settings, advanced tab", inFrame(u"SettingsScreen { anchors.fill: parent; currentTab: 4 }"_s), {}},
        {"tv settings, player pane", inFrame(u"TvSettingsScreen { anchors.fill: parent; currentCategory: 1 }"_s), {}},
        {"tv settings, appearance pane", inFrame(u"TvSettingsScreen { anchors.fill: parent; currentCategory: 2 }"_s),
         {}},
        {"tv settings, parental pane", inFrame(u"TvSettingsScreen { anchors.fill: parent; currentCategory: 3 }"_s), {}},
        {"tv settings, advanced pane", inFrame(u"TvSettingsScreen { anchors.fill: parent; currentCategory: 4 }"_s), {}},
        {"tv settings, about pane", inFrame(u"TvSettingsScreen { anchors.fill: parent; currentCategory: 6 }"_s), {}},
        {"tv settings, colour picker", inFrame(u"TvSettingsScreen { anchors.fill: parent; currentCategory: 1 }"_s),
         [](QmlScene &s) { callOn(s, u"tvSubtitleTextColor"_s, "activated"); }},
        {"tv settings", inFrame(u"TvSettingsScreen { anchors.fill: parent }"_s), {}},
        {"tv settings, change password", inFrame(u"TvSettingsScreen { anchors.fill: parent }"_s),
         [](QmlScene &s) { callOn(s, u"changePasswordDialog"_s, "open"); }},
        {"tv settings, clear local data", inFrame(u"TvSettingsScreen { anchors.fill: parent }"_s),
         [](QmlScene &s) { callOn(s, u"clearLocalDataDialog"_s, "open"); }},
        {"login", inFrame(u"LoginScreen { anchors.fill: parent }"_s), {}},
        {"registration", inFrame(u"RegisterScreen { anchors.fill: parent }"_s), {}},
        {"password reset", inFrame(u"ResetPasswordScreen { anchors.fill: parent }"_s), {}},
        {"tv settings, interval picker", inFrame(u"TvSettingsScreen { anchors.fill: parent }"_s),
         [](QmlScene &s) { callOn(s, u"intervalPicker"_s, "open"); }},
        {"programme guide", inFrame(u"EpgGridScreen { anchors.fill: parent }"_s), {}},
        {"scheduled recordings", inFrame(u"RecordingPlansScreen { anchors.fill: parent }"_s), {}},
        {"network tools", inFrame(u"NetworkToolsScreen { anchors.fill: parent }"_s), {}},
        {"start-up error", "import QtQuick\nimport Tivalo\nStartupErrorPage { message: \"Stop\"; details: \"Folder\" }\n", {}},
        {"avatar picker", inFrame(u"AvatarPicker { visible: true }"_s), {}},
        {"update dialog",
         inFrame(u"UpdateDialog { anchors.fill: parent; model: UpdateDialogModel { title: \"Tivalo 1.7.0\"; "
                 u"currentVersion: \"1.6.0\"; latestVersion: \"1.7.0\"; releaseNotes: \"Fixes\" } }"_s),
         {}},
        {"backup password",
         inFrame(u"BackupPasswordDialog { anchors.fill: parent; model: BackupPasswordModel { confirm: true } }"_s), {}},
        {"toast", inFrame(u"TopToast { anchors.fill: parent; title: \"Saved\"; message: \"Done\"; icon: \"\\ue92d\" }"_s),
         {}},
        {"parental PIN", inFrame(u"PinDialog { objectName: \"pin\" }"_s),
         [](QmlScene &s) { callOn(s, u"pin"_s, "open"); }},
        {"parental PIN, creating", inFrame(u"PinDialog { objectName: \"pin\"; creating: true }"_s),
         [](QmlScene &s) { callOn(s, u"pin"_s, "open"); }},
        {"profile PIN", inFrame(u"ProfilePinDialog { objectName: \"pin\"; profileId: \"1700000000000\" }"_s),
         [](QmlScene &s) { callOn(s, u"pin"_s, "open"); }},
        {"playlist analyzer", inFrame(u"PlaylistAnalyzerScreen { anchors.fill: parent }"_s), {}},
        {"device management", inFrame(u"DeviceManagementScreen { anchors.fill: parent }"_s), {}},
        {"linked accounts", inFrame(u"LinkedAccountsScreen { anchors.fill: parent }"_s), {}},
        {"device code", inFrame(u"DeviceCodeDialog { anchors.fill: parent }"_s), {}},
        {"device code, new code question", inFrame(u"DeviceCodeDialog { anchors.fill: parent }"_s),
         [](QmlScene &s) { callOn(s, u"newDeviceCodeDialog"_s, "open"); }},
        {"playlist manager", inFrame(u"PlaylistManagerScreen { anchors.fill: parent }"_s), {}},
        {"settings, account info", inFrame(u"SettingsScreen { anchors.fill: parent }"_s),
         [](QmlScene &s) { callOn(s, u"accountInfoDialog"_s, "open"); }},
        {"settings, remove active playlist", inFrame(u"SettingsScreen { anchors.fill: parent }"_s),
         [](QmlScene &s) { callOn(s, u"removePlaylistDialog"_s, "open"); }},
        {"search", inFrame(u"SearchScreen { anchors.fill: parent }"_s), {}},
        {"custom groups", inFrame(u"CustomGroupsScreen { anchors.fill: parent }"_s), {}},
        {"multiview selection", inFrame(u"MultiviewSelectionScreen { anchors.fill: parent }"_s), {}},
        {"multiview wall", inFrame(u"MultiviewScreen { anchors.fill: parent }"_s), {}},
        {"tv top navigation", inFrame(u"TvTopNav { anchors.fill: parent; currentTab: \"Ev\"; profileName: \"Deniz\" }"_s),
         {}},
    };
}
} // namespace

namespace {
// Loads every screen scene in turn, settled and with what it opens open, and checks it.
void checkEveryScreenScene(const std::function<void(const ScreenScene &, QmlScene &)> &check)
{
    for (const ScreenScene &scene : screenScenes()) {
        // A new context for each scene, so nothing done in one can affect another. It is declared
        // before the view and is therefore destroyed after it, which keeps it alive as long as the
        // engine it is attached to.
        TestAppContext app({u"Deniz"_s, u"Ece"_s});
        QmlScene view;
        // Attached before loading, because the bindings of the document are evaluated while it
        // loads.
        app.attachTo(*view.engine());
        // A document that does not load ends the loop, so the scenes after it are not checked in
        // that run. The message carries the label and the QML warnings.
        ASSERT_NE(view.load(scene.qml, 1280, 720), nullptr)
            << scene.what << ":\n" << view.warnings().join(u'\n').toStdString();
        letItSettle(view);
        // Calling an empty std::function would throw, and many entries have no step.
        if (scene.open)
            scene.open(view);
        check(scene, view);
    }
}
} // namespace

TEST_F(AccessibleNames, EveryControlOfEveryScreenHasAName)
{
    // The expectation is not fatal, so a scene with problems does not keep the following ones from
    // being checked.
    checkEveryScreenScene([](const ScreenScene &scene, QmlScene &view) {
        const QStringList problems = problemsIn(view);
        EXPECT_TRUE(problems.isEmpty()) << scene.what << ":\n" << problems.join(u'\n').toStdString();
    });
}

// In Arabic the texts of every screen and dialog start at the left, beside their icons and
// controls, as every language is laid out left to right.
TEST_F(AccessibleNames, ArabicTextsStartAtTheLeft)
{
    // Replaces the German that SetUp chose. It comes before the scenes are loaded, so their texts
    // are Arabic from the start.
    AppLocale::init(u"ar"_s);
    checkEveryScreenScene([](const ScreenScene &scene, QmlScene &view) {
        // Comparing with an empty list, rather than testing for emptiness, makes a failure print
        // the texts that were found.
        EXPECT_EQ(farEndTexts(view.window()->contentItem()), QStringList()) << scene.what;
    });
}

// The player's page with its controls shown, and with its error overlay.
TEST_F(AccessibleNames, ThePlayersControlsHaveNames)
{
    struct Case {
        const char *what;
        bool error;
    };
    // Each case gets its own context and page, so the overlay of the second is not laid over
    // controls left by the first.
    for (const Case &c : {Case{"controls", false}, Case{"error overlay", true}}) {
        TestAppContext app({u"Deniz"_s});
        QmlScene scene;
        app.attachTo(*scene.engine());
        ASSERT_NE(scene.load(inFrame(u"PlayerScreen { objectName: \"player\"; anchors.fill: parent; initialIndex: 0; "
                                     u"channels: [{ name: \"News HD\", url: \"http://a\", logo: \"\", group: \"\", type: 0 },"
                                     u"{ name: \"Sport\", url: \"http://b\", logo: \"\", group: \"\", type: 0 }] }"_s)),
                  nullptr)
            << scene.warnings().join(u'\n').toStdString();
        // The page exposes its controller as a property. The cast gives null if the property holds
        // something else, which the assertion below turns into a clear failure.
        auto *controller = qobject_cast<PlayerPageController *>(
            scene.object(u"player"_s)->property("controller").value<QObject *>());
        ASSERT_NE(controller, nullptr);
        // Readiness comes asynchronously, so it is polled with the event loop running, every 10 ms
        // for at most 5 seconds. A blocking sleep would hold up the events it waits for.
        const QDeadlineTimer deadline(5'000);
        while (!controller->ready() && !deadline.hasExpired())
            QTest::qWait(10);
        // The loop also ends when the time is up; this tells the two endings apart.
        ASSERT_TRUE(controller->ready());
        // Raises the overlay directly through the session, so no playback has to fail for it.
        if (c.error)
            controller->session()->setShowError(true);
        letItSettle(scene);
        const QStringList problems = problemsIn(scene);
        EXPECT_TRUE(problems.isEmpty()) << c.what << ":\n" << problems.join(u'\n').toStdString();
    }
}

// The walk finds what it is meant to find: an icon button without a name, and one named by
// its glyph.
TEST_F(AccessibleNames, TheWalkFindsUnnamedControlsAndIconNames)
{
    // Four buttons cover the cases: glyph is named by a private use character, blank has no text,
    // named has a German text, and explicit has its name set through Accessible.name. The object
    // names matter, because the problem lines are recognised by them.
    QmlScene scene;
    ASSERT_NE(scene.load("import QtQuick\nimport QtQuick.Controls\nItem {\n"
                         "    Button { objectName: \"glyph\"; text: \"\\ue5c4\" }\n"
                         "    Button { objectName: \"blank\"; y: 60 }\n"
                         "    Button { objectName: \"named\"; y: 120; text: \"Zurück\" }\n"
                         "    Button { objectName: \"explicit\"; y: 180; text: \"x\"; Accessible.name: \"Weiter\" }\n"
                         "}\n"),
              nullptr);
    const QStringList problems = problemsIn(scene);
    const QString all = problems.join(u'\n');
    EXPECT_TRUE(all.contains(u"glyph: named by an icon's code point"_s)) << all.toStdString();
    // The object name ends the path, so this matches only the line reporting that the button
    // called blank has no name.
    EXPECT_TRUE(all.contains(u"blank: a control"_s)) << all.toStdString();
    // The word alone would not do, since the line about the glyph button also contains "named".
    // With "> " in front it matches only the path of the button called named, which must not be
    // reported.
    EXPECT_FALSE(all.contains(u"named"_s.prepend(u"> "_s))) << all.toStdString();
}
