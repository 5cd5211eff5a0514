// The linked sign-in methods: what shows over the identities and the password flag, the
// password as typed, and Google linking through a flow of its own, against the loopback
// backend.
#include "screens/account/linked_accounts_model.h"

#include "app_context.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/net/backend_client.h"
#include "support/fake_backend.h"
#include "support/sync_wait.h"
#include "support/test_app_context.h"
#include "system/core_context.h"

#include <QSignalSpy>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
const QString kLinkedEmail = u"linus@example.com"_s;
const QString kLinkedPassword = u"first-password"_s;
const QString kLinkedUser = u"user-5"_s;

struct LinkedToast {
    QString kind;
    QString title;
    QString message;
};

// The program's context against the loopback backend with one user whose identities and
// security row the case sets; the browser only records the pages it is handed.
struct LinkedScene {
    // Declared before the app, so the backend is there to give its address and is destroyed only
    // after the app that talks to it.
    FakeBackend backend;
    std::unique_ptr<TestAppContext> app;
    QList<QUrl> opened;
    bool browserOpens = true;

    // The identities and the security row are set before the sign-in, so the session starts out
    // with them.
    LinkedScene(const QStringList &identities, const QList<QCborMap> &securityRows)
    {
        backend.addUser(kLinkedEmail, kLinkedPassword, kLinkedUser);
        backend.setIdentities(kLinkedEmail, identities);
        backend.setTable(u"user_security_status"_s, securityRows);
        app = std::make_unique<TestAppContext>(QStringList{}, backend.url());
        // A constructor cannot use the fatal assertions, which return from the function, so a
        // failed sign-in is only recorded here.
        EXPECT_TRUE(syncWait(client().signInWithPassword(kLinkedEmail, kLinkedPassword)).ok);
    }
    BackendClient &client() const { return *app->context().core().backend(); }
    // The model's browser callback points back into the scene and its toasts go to the caller's
    // list, so both must outlive the model that is returned.
    std::unique_ptr<LinkedAccountsModel> model(QList<LinkedToast> *toasts = nullptr)
    {
        auto services = LinkedAccountsModel::servicesFor(app->context(), [this](const QUrl &page) {
            opened.append(page);
            // Read when a page is opened, so a case may still change the flag after building its
            // scene.
            return browserOpens;
        });
        // Pauses end at once, so the model's waits cost the test no time.
        services.pause = [](qint64) -> QCoro::Task<void> { co_return; };
        auto made = std::make_unique<LinkedAccountsModel>(std::move(services));
        if (toasts) {
            QObject::connect(made.get(), &LinkedAccountsModel::toastRequested, made.get(),
                             [toasts](const QString &kind, const QString &title, const QString &message) {
                                 toasts->append({kind, title, message});
                             });
        }
        return made;
    }
};

QCborMap securityRow(bool hasPassword)
{
    // A case without a password can be told by a row saying false or by no row at all; this builds
    // the first kind.
    return QCborMap{{u"user_id"_s, kLinkedUser}, {u"has_password"_s, hasPassword}};
}

// The read runs in the background after the model is built. The flag is tested before each wait,
// so a read that has already ended costs nothing, and the limit is 50 waits of 200 ms.
void waitForPasswordRead(LinkedAccountsModel &model)
{
    QSignalSpy changes(&model, &LinkedAccountsModel::accountChanged);
    for (int i = 0; i < 50 && !model.passwordKnown(); ++i)
        changes.wait(200);
    ASSERT_TRUE(model.passwordKnown());
}
} // namespace

TEST(LinkedAccountsModel, SectionsFollowTheIdentitiesAndThePasswordFlag)
{
    struct Case {
        const char *what;
        QStringList identities;
        QList<QCborMap> rows;
        bool hasPassword;
        bool linkGoogle;
        bool addPassword;
        bool bothLinked;
    };
    // Linking Google is offered whenever google is not among the identities, and adding a password
    // whenever the flag is false or its row is missing. The last column needs two different
    // methods: Google with Apple is enough without a password, but the email identity and its
    // password count as one, so the e-mail-only case expects false.
    const Case cases[] = {
        {"Google only, row says no", {u"google"_s}, {securityRow(false)}, false, false, true, false},
        {"Google only, no row", {u"google"_s}, {}, false, false, true, false},
        {"Google and a password", {u"google"_s}, {securityRow(true)}, true, false, false, true},
        {"Apple and a password", {u"apple"_s}, {securityRow(true)}, true, true, false, true},
        {"e-mail only", {u"email"_s}, {securityRow(true)}, true, true, false, false},
        {"Google and Apple, no password", {u"google"_s, u"apple"_s}, {securityRow(false)}, false, false, true, true},
    };
    for (const Case &c : cases) {
        LinkedScene scene(c.identities, c.rows);
        auto model = scene.model();
        EXPECT_EQ(model->email(), kLinkedEmail) << c.what;
        // Not read yet: neither the add-password section nor a password in the tally.
        EXPECT_FALSE(model->passwordKnown()) << c.what;
        EXPECT_FALSE(model->showAddPassword()) << c.what;
        // This depends on the identities alone, so it is right before the password read and must
        // not change after it.
        EXPECT_EQ(model->showLinkGoogle(), c.linkGoogle) << c.what;
        waitForPasswordRead(*model);
        EXPECT_EQ(model->hasPassword(), c.hasPassword) << c.what;
        EXPECT_EQ(model->showLinkGoogle(), c.linkGoogle) << c.what;
        EXPECT_EQ(model->showAddPassword(), c.addPassword) << c.what;
        EXPECT_EQ(model->showBothLinked(), c.bothLinked) << c.what;
    }
}

// Covers the refusals first, then one password with blanks around it, and proves each result by
// signing in against the backend.
TEST(LinkedAccountsModel, APasswordIsSavedAsTypedAndBlanksOnlyAreRefused)
{
    LinkedScene scene({u"google"_s}, {securityRow(false)});
    QList<LinkedToast> toasts;
    auto model = scene.model(&toasts);
    waitForPasswordRead(*model);
    ASSERT_TRUE(model->showAddPassword());

    // The first has five characters, one too few. The other two are long enough by count and are
    // refused because they hold nothing but blanks.
    for (const QString &refused : {u"abcde"_s, u"        "_s, u"\t\t\t\t\t\t"_s}) {
        toasts.clear();
        syncWait(model->runSetPassword(refused));
        ASSERT_EQ(toasts.size(), 1);
        EXPECT_EQ(toasts[0].kind, u"error"_s);
        EXPECT_EQ(toasts[0].message, l10n().passwordMustBeAtLeast6());
    }
    // The old password still works, so none of the refused ones reached the account.
    EXPECT_TRUE(syncWait(scene.client().signInWithPassword(kLinkedEmail, kLinkedPassword)).ok); // unchanged

    toasts.clear();
    QSignalSpy cleared(model.get(), &LinkedAccountsModel::passwordSaved);
    // Set before the call, since the model takes the flag from this row after saving; with the old
    // row it would go on offering to add a password.
    scene.backend.setTable(u"user_security_status"_s, {securityRow(true)}); // as the server's trigger records it
    // Ten characters with the two blanks at each end; trimmed, it would be a different password of
    // six.
    const QString typed = u"  new pw  "_s;
    syncWait(model->runSetPassword(typed));
    EXPECT_EQ(cleared.size(), 1);
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0].kind, u"success"_s);
    EXPECT_EQ(toasts[0].message, l10n().youCanNowAlsoSignIn());
    EXPECT_FALSE(model->saving());
    EXPECT_TRUE(model->hasPassword());
    EXPECT_FALSE(model->showAddPassword());
    EXPECT_TRUE(model->showBothLinked());
    // The blanks are part of the password.
    EXPECT_FALSE(syncWait(scene.client().signInWithPassword(kLinkedEmail, u"new pw"_s)).ok);
    // Signing in with the exact text succeeds, which together with the refusal of the trimmed one
    // shows that nothing was cut off.
    EXPECT_TRUE(syncWait(scene.client().signInWithPassword(kLinkedEmail, typed)).ok);
}

TEST(LinkedAccountsModel, GoogleLinkingOpensTheProvidersPageReturningThroughItsOwnFlow)
{
    LinkedScene scene({u"email"_s}, {securityRow(true)});
    QList<LinkedToast> toasts;
    auto model = scene.model(&toasts);
    QSignalSpy busy(model.get(), &LinkedAccountsModel::busyChanged);
    syncWait(model->runLinkGoogle());
    EXPECT_EQ(busy.size(), 2); // set, then cleared
    EXPECT_FALSE(model->linking());
    ASSERT_EQ(scene.opened.size(), 1);
    const QUrlQuery query(scene.opened[0]);
    EXPECT_EQ(query.queryItemValue(u"provider"_s), u"google"_s);
    // The return address is itself a URL inside a query value, so it must be decoded in full
    // before its start can be compared and before it is used again below.
    const QString redirect = query.queryItemValue(u"redirect_to"_s, QUrl::FullyDecoded);
    EXPECT_TRUE(redirect.startsWith(u"tivalo://link-identity?state="_s)) << redirect.toStdString();
    // Opening the page is not yet a link, so no success is announced at this point.
    EXPECT_TRUE(toasts.isEmpty());

    // The browser returns: the identity joins the session and the Google row turns linked.
    scene.backend.setIdentities(kLinkedEmail, {u"email"_s, u"google"_s});
    // The code is tied to the challenge taken from the opened page, so the exchange below works
    // only with the matching verifier that the client kept when the flow began.
    const QString code = scene.backend.issueAuthCode(kLinkedEmail, query.queryItemValue(u"code_challenge"_s));
    // The redirect already carries a query with its state, so the code is added with an ampersand.
    // The state has to come back unchanged for the client to find the flow it belongs to.
    ASSERT_TRUE(syncWait(scene.client().getSessionFromUrl(QUrl(redirect + u"&code="_s + code))).ok);
    // The model was not told to reload; it follows the session that the client has just taken
    // over.
    EXPECT_TRUE(model->hasGoogle());
    EXPECT_FALSE(model->showLinkGoogle());
    EXPECT_TRUE(model->showBothLinked());

    // A browser that cannot be opened is a failed link, told with the linking toast.
    LinkedScene offline({u"email"_s}, {securityRow(true)});
    offline.browserOpens = false;
    QList<LinkedToast> failed;
    auto second = offline.model(&failed);
    syncWait(second->runLinkGoogle());
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0].title, l10n().linkingFailed());
    // The text takes an argument that this test leaves open, so only the first 20 characters are
    // compared, built with an empty argument.
    EXPECT_TRUE(failed[0].message.startsWith(l10n().couldNotLinkGoogleAccountMake(QString()).left(20)));
    // A failure must clear the flag too, or the button would stay busy.
    EXPECT_FALSE(second->linking());
}
