/*
 * Drives AuthService through sign-out, the offline check before it, Google sign-in and sign-up,
 * with a BackendClient that talks to an in-process FakeBackend. The fixture builds a signed-out
 * client, a box store in a temporary folder and the service; the sign-out tests install hooks that
 * append to the shared `steps` list and compare it with the expected order. Coroutines are run to
 * their end with syncWait, or started detached when the test has to act while they are suspended.
 * Time limits pass when a test advances the manual scheduler, whereas network answers need the Qt
 * event loop.
 */
#include "account/auth_service.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "platform/async/one_shot.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/net/backend_client.h"
#include "platform/net/http_client.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/fake_backend.h"
#include "support/in_memory_plugins.h"
#include "support/sync_wait.h"

#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// A final push that finishes at once, or waits for `hang` (no network).
QCoro::Task<void> finalPush(bool answers, std::shared_ptr<OneShot> hang)
{
    // Without a suspension the push is over as soon as it is awaited. Otherwise it stays pending
    // until the test completes `hang`, which the by-value shared pointer keeps alive in the
    // coroutine frame.
    if (!answers)
        co_await hang->wait();
}

// Declaration order matters: the scheduler is built on the clock and the HTTP client on the
// scheduler. Members are destroyed in reverse, so the temporary folder goes last, after the boxes
// stored in it.
class AuthServiceTest : public ::testing::Test {
protected:
    AuthServiceTest() : scheduler(clock), http(scheduler)
    {
        backend.addUser(u"ada@example.com"_s, u"correct horse"_s, u"user-1"_s);
        client = std::make_unique<BackendClient>(
            BackendClient::Config{backend.url(), QString::fromLatin1(FakeBackend::kAnonKey)}, http, scheduler,
            plugins.registry);
        syncWait(client->initialize());
        boxes.setHome(dir.path());
        settings = syncWait(boxes.openBox(Storage::Boxes::settings.name));
        auth = std::make_unique<AuthService>(client.get(), boxes);
        AuthService::Hooks hooks;
        hooks.plugins = &plugins.registry;
        hooks.scheduler = &scheduler;
        auth->setHooks(hooks);
    }
    ~AuthServiceTest() override
    {
        // The service refers to `boxes` and the client, so it goes before the boxes are closed.
        auth.reset();
        syncWait(boxes.closeAll());
    }

    // Signs in on the client directly, not through the service. ASSERT_TRUE leaves this helper
    // only: after a failed sign-in the calling test goes on, with the failure recorded.
    void signIn() { ASSERT_TRUE(syncWait(client->signInWithPassword(u"ada@example.com"_s, u"correct horse"_s)).ok); }

    // A sign-out step that records itself and raises when it is the failing one.
    std::function<QCoro::Task<void>()> step(const QString &name, const QString &failing)
    {
        // Both strings are captured by value because the hook runs after step() has returned. The
        // coroutine reads them from the closure, so the hook must stay alive until its task has
        // ended.
        return [this, name, failing]() -> QCoro::Task<void> {
            // Recorded before the throw, so a failing step still shows in the list. An empty
            // `failing` matches no step.
            steps.append(name);
            if (name == failing)
                throw std::runtime_error("step broke");
            co_return;
        };
    }

    QTemporaryDir dir;
    TestPlugins plugins;
    FakeBackend backend;
    ManualClock clock;
    ManualScheduler scheduler;
    HttpClient http;
    std::unique_ptr<BackendClient> client;
    BoxStore boxes;
    std::shared_ptr<Box> settings;
    std::unique_ptr<AuthService> auth;
    QStringList steps;
};
} // namespace

TEST_F(AuthServiceTest, SignOutRunsEveryStepInOrderWhicheverFails)
{
    // One run without a failure, then one for each hook that throws. The list must hold the same
    // five entries every time, and the failure must surface as a log line instead of leaving
    // signOut().
    struct Case {
        QString failing;
        QString logged;
    };
    const Case cases[] = {
        {QString(), QString()},
        {u"unregister"_s, u"AuthService: cihaz kaydı silinemedi: step broke"_s},
        {u"downloads"_s, u"AuthService: indirilenler temizlenemedi: step broke"_s},
        {u"restore"_s, u"AuthService: kimlik bilgisi silinemedi: step broke"_s},
        {u"cloud"_s, u"AuthService: yerel veri temizliği hatası: step broke"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failing.toStdString());
        signIn();
        syncWait(settings->put(Storage::Settings::guestMode.name, true));
        steps.clear();
        AuthService::Hooks hooks;
        hooks.plugins = &plugins.registry;
        hooks.scheduler = &scheduler;
        hooks.unregisterCurrentDevice = step(u"unregister"_s, c.failing);
        hooks.removeDownloadsForSignOut = step(u"downloads"_s, c.failing);
        hooks.clearRestoreCredential = step(u"restore"_s, c.failing);
        // Not built with step(), since it also records whether the session is still there: ending
        // the session too early would put a different text in the list.
        hooks.cloudLogout = [this, c]() -> QCoro::Task<void> {
            // The final push needs the session: it must still be there.
            steps.append(client->currentSession() ? u"cloud"_s : u"cloud without a session"_s);
            if (c.failing == u"cloud")
                throw std::runtime_error("step broke");
            co_return;
        };
        auth->setHooks(hooks);
        // Connected after signIn() because a single-shot connection is used up by its first event,
        // whatever its kind. It is gone after the sign-out, so the next case does not record
        // `signed out` twice.
        QObject::connect(client.get(), &BackendClient::authStateChanged, auth.get(),
                         [this](AuthEvent event) {
                             if (event == AuthEvent::signedOut)
                                 steps.append(u"signed out"_s);
                         }, Qt::SingleShotConnection);
        LogCapture log;
        syncWait(auth->signOut());
        EXPECT_EQ(steps, (QStringList{u"unregister"_s, u"downloads"_s, u"restore"_s, u"cloud"_s, u"signed out"_s}));
        EXPECT_FALSE(client->currentSession());
        EXPECT_FALSE(settings->contains(Storage::Settings::guestMode.name));
        if (!c.logged.isEmpty()) {
            EXPECT_TRUE(log.contains(c.logged)) << log.lines().join(u" | "_s).toStdString();
        }
    }
}

TEST_F(AuthServiceTest, SignOutAfterARemoteRevocationLeavesTheDeviceRowAlone)
{
    signIn();
    AuthService::Hooks hooks;
    hooks.unregisterCurrentDevice = step(u"unregister"_s, {});
    hooks.removeDownloadsForSignOut = step(u"downloads"_s, {});
    hooks.cloudLogout = step(u"cloud"_s, {});
    auth->setHooks(hooks);
    // Passing false skips the unregister hook although it is installed and a session exists; the
    // other steps still run and the session still ends.
    syncWait(auth->signOut(false));
    EXPECT_EQ(steps, (QStringList{u"downloads"_s, u"cloud"_s}));
    EXPECT_FALSE(client->currentSession());
}

TEST_F(AuthServiceTest, SignOutWithTheWipeResetsTheMemoryAfterTheWipe)
{
    signIn();
    AuthService::Hooks hooks;
    hooks.cloudLogout = step(u"cloud"_s, {});
    hooks.wipeEverything = step(u"wipe"_s, u"wipe"_s); // a failing wipe still resets
    hooks.resetInMemoryState = [this] { steps.append(u"reset"_s); };
    auth->setHooks(hooks);
    // The wipe hook records itself and then throws, yet `reset` follows and nothing reaches this
    // caller.
    syncWait(auth->signOutAndClearLocalData());
    EXPECT_EQ(steps, (QStringList{u"cloud"_s, u"wipe"_s, u"reset"_s}));

    // A reset hook that throws is logged, not raised.
    hooks.resetInMemoryState = [] { throw std::runtime_error("no screen yet"); };
    auth->setHooks(hooks);
    LogCapture log;
    auth->resetInMemoryState();
    EXPECT_TRUE(log.contains(u"AuthService: sağlayıcı sıfırlama: no screen yet"_s));
}

TEST_F(AuthServiceTest, OfflineSignOutIsQuestionedOnlyWhenChangesWouldBeLost)
{
    // A question is due when a signed-in user's push left changes or did not finish in time. The
    // third case asks without pending changes, as its push never finished; the fourth has some and
    // does not ask, as nobody is signed in.
    struct Case {
        const char *what;
        bool signedIn;
        bool pushAnswers; // false: the final push hangs (no network)
        bool pending;     // unpushed changes after the push
        bool question;
    };
    const Case cases[] = {
        {"pushed everything", true, true, false, false},
        {"push failed, changes left", true, true, true, true},
        {"push hangs past 10 s", true, false, false, true},
        {"not signed in", false, true, true, false},
    };
    for (const Case &c : cases) {
        if (c.signedIn && !client->currentSession())
            signIn();
        if (!c.signedIn && client->currentSession())
            syncWait(client->signOut());
        auto hang = std::make_shared<OneShot>();
        AuthService::Hooks hooks;
        hooks.scheduler = &scheduler;
        hooks.pushToCloud = [answers = c.pushAnswers, hang] { return finalPush(answers, hang); };
        hooks.hasUnpushedChanges = [c] { return c.pending; };
        auth->setHooks(hooks);
        // Empty until the coroutine ends, which keeps `no answer yet` apart from the answer false.
        std::optional<bool> answer;
        // The pointers are parameters, which are copied into the coroutine frame; captures would
        // die with the temporary lambda at the end of this statement.
        startDetached([](AuthService *a, std::optional<bool> *out) -> QCoro::Task<void> {
            *out = co_await a->finalPushLeavesChangesBehind();
        }(auth.get(), &answer), u"test: "_s);
        // Checks both sides of the limit: still waiting at 9,999 ms, answered at 10,000. A push
        // that answers needs no time to pass.
        if (!c.pushAnswers) {
            scheduler.advance(9'999);
            EXPECT_FALSE(answer.has_value()) << c.what;
            scheduler.advance(1);
        }
        ASSERT_TRUE(answer.has_value()) << c.what;
        EXPECT_EQ(*answer, c.question) << c.what;
        hang->complete();
    }
}

TEST_F(AuthServiceTest, GoogleSignInWithoutABrowserFailsAndLeavesNoListener)
{
    plugins.urlLauncher->opens = false;
    try {
        syncWait(auth->signInWithGoogle());
        ADD_FAILURE() << "no error";
    } catch (const AuthError &error) {
        EXPECT_EQ(error.message(), u"Could not open the browser."_s);
        EXPECT_EQ(error.message(), l10n().couldNotOpenBrowser());
        EXPECT_FALSE(error.fromBackend());
    }
    EXPECT_FALSE(auth->isWaitingForBrowser());
}

TEST_F(AuthServiceTest, GoogleSignInOpensTheProviderPageAndTakesTheSessionTheLinkBrings)
{
    // The outer optional tells whether the flow has ended, the inner one whether it brought a
    // session.
    std::optional<std::optional<BackendSession>> result;
    startDetached([](AuthService *a, std::optional<std::optional<BackendSession>> *out) -> QCoro::Task<void> {
        *out = co_await a->signInWithGoogle();
    }(auth.get(), &result), u"test: "_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !plugins.urlLauncher->opened.isEmpty(); }, 10000));
    const QUrl opened(plugins.urlLauncher->opened.first());
    EXPECT_EQ(opened.adjusted(QUrl::RemovePath | QUrl::RemoveQuery), QUrl(backend.url()).adjusted(QUrl::RemovePath));
    EXPECT_EQ(opened.path(), u"/auth/v1/authorize"_s);
    const QUrlQuery query(opened);
    EXPECT_EQ(query.queryItemValue(u"provider"_s), u"google"_s);
    EXPECT_TRUE(auth->isWaitingForBrowser());

    // A signed-in event without a session is not the sign-in waited for.
    emit client->authStateChanged(AuthEvent::signedIn, std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_FALSE(result.has_value());

    // The browser comes back with a one-time code for this flow's challenge.
    const QString code = backend.issueAuthCode(u"ada@example.com"_s, query.queryItemValue(u"code_challenge"_s));
    // The address is percent-encoded inside the query, hence the full decoding. Appending with &
    // relies on it already having a query of its own.
    const QString redirect = query.queryItemValue(u"redirect_to"_s, QUrl::FullyDecoded);
    ASSERT_TRUE(syncWait(client->getSessionFromUrl(QUrl(redirect + u"&code="_s + code))).ok);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->userId, u"user-1"_s);
    EXPECT_FALSE(auth->isWaitingForBrowser());
}

TEST_F(AuthServiceTest, GoogleSignInAbandonedInTheBrowserEndsAfterFiveMinutesWithNothing)
{
    std::optional<std::optional<BackendSession>> result;
    startDetached([](AuthService *a, std::optional<std::optional<BackendSession>> *out) -> QCoro::Task<void> {
        *out = co_await a->signInWithGoogle();
    }(auth.get(), &result), u"test: "_s);
    // Waiting from the moment the browser took the address.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scheduler.nextDueInMs() == AuthService::kBrowserSignInLimitMs; }, 10000));
    // One millisecond short of the limit the flow still waits. The timer had to be seen first, as
    // time advanced before it was armed would not count towards it.
    scheduler.advance(AuthService::kBrowserSignInLimitMs - 1);
    EXPECT_FALSE(result.has_value());
    scheduler.advance(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
    EXPECT_FALSE(result->has_value());
    EXPECT_FALSE(auth->isWaitingForBrowser());
    // A sign-in arriving later is no longer this flow's business.
    signIn();
    EXPECT_FALSE(auth->isWaitingForBrowser());
}

TEST_F(AuthServiceTest, SignUpTellsCreatedSignedInAndAlreadyRegisteredApart)
{
    EXPECT_EQ(syncWait(auth->signUp(u"new@example.com"_s, u"Grace Hopper"_s, u"secret1"_s)),
              AuthService::SignUpOutcome::created);
    // The name travels as user metadata. No session comes with this answer, so the outcome is
    // `created` and the user stays signed out.
    EXPECT_EQ(backend.userMetadata(u"new@example.com"_s).value(u"full_name"_s).toString(), u"Grace Hopper"_s);
    EXPECT_FALSE(client->currentSession());

    // The address is registered already: the backend answers a user without identities.
    EXPECT_EQ(syncWait(auth->signUp(u"ada@example.com"_s, u"Ada"_s, u"another1"_s)),
              AuthService::SignUpOutcome::alreadyRegistered);

    backend.setSignUpGivesSession(true);
    EXPECT_EQ(syncWait(auth->signUp(u"third@example.com"_s, u"Third"_s, u"secret3"_s)),
              AuthService::SignUpOutcome::signedIn);
    EXPECT_TRUE(client->currentSession());

    try {
        syncWait(auth->signUp(u"weak@example.com"_s, u"Weak"_s, u"123"_s));
        ADD_FAILURE() << "no error";
    } catch (const AuthError &error) {
        // Three characters are refused by the backend, whose own text comes through unchanged;
        // fromBackend() separates it from errors raised on the device.
        EXPECT_TRUE(error.fromBackend());
        EXPECT_EQ(error.message(), u"Password should be at least 6 characters."_s);
    }
}
