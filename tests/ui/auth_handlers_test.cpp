/*
 * Plays auth events and callback links into AuthHandlers and checks which services it calls, which
 * pages it asks for and which toasts it shows. Service calls and page requests go into one list,
 * so their order can be compared across both. Events come straight from a test or from the client,
 * which the handlers listen to from the fixture's constructor on. Toasts and pushes that find no
 * attached view are retried on the manual scheduler, while the manual clock is moved to get past
 * the debounce of resets.
 */
#include "account/auth_handlers.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/net/auth_callback_link.h"
#include "platform/net/backend_client.h"
#include "platform/net/http_client.h"
#include "support/fake_backend.h"
#include "support/in_memory_plugins.h"
#include "support/sync_wait.h"
#include "ui/navigator.h"

#include <QQuickItem>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
struct Toast {
    QString kind;
    // Not owned; compared by address with the view that was attached to the navigator.
    QObject *context;
    QString title;
    QString message;
};

// A QCoro task starts running when it is called, so the name is in the list before the caller
// awaits anything. The tests depend on this when they compare calls right after a plain
// onAuthStateChanged.
QCoro::Task<void> noteCall(QStringList *calls, QString name)
{
    calls->append(name);
    co_return;
}

class AuthHandlersTest : public ::testing::Test {
protected:
    AuthHandlersTest() : scheduler(clock), navigator(clock)
    {
        backend.addUser(u"ada@example.com"_s, u"correct horse"_s, u"user-1"_s);
        client = std::make_unique<BackendClient>(
            BackendClient::Config{backend.url(), QString::fromLatin1(FakeBackend::kAnonKey)}, http, scheduler,
            plugins.registry);
        // Done before the handlers exist, so a signal the client emits while starting cannot reach
        // them or leave entries in calls.
        syncWait(client->initialize());
        // Only the part after the last slash is kept: a page path ending in /AuthGate.qml is noted
        // as "reset:AuthGate.qml", so the tests do not depend on where the pages lie.
        QObject::connect(&navigator, &Navigator::replaceAllRequested, &navigator,
                         [this](const QString &page) { calls << u"reset:"_s + page.section(u'/', -1); });
        QObject::connect(&navigator, &Navigator::pushRequested, &navigator,
                         [this](const QString &page) { calls << u"push:"_s + page.section(u'/', -1); });

        AuthHandlers::Services services;
        services.ensureRestoreCredential = [this] { return noteCall(&calls, u"restore"_s); };
        services.pingOpenForced = [this] { return noteCall(&calls, u"ping"_s); };
        services.registerRemotePlaylists = [this] { return noteCall(&calls, u"remote"_s); };
        // Notes the call before the client's sign-out begins, so "signOut" stands ahead of
        // everything the resulting signed-out event adds.
        services.signOutKeepingDeviceRow = [this] {
            calls << u"signOut"_s;
            return client->signOut();
        };
        services.showError = [this](QObject *context, const QString &title, const QString &message) {
            toasts.append({u"error"_s, context, title, message});
        };
        services.showInfo = [this](QObject *context, const QString &title, const QString &message) {
            toasts.append({u"info"_s, context, title, message});
        };
        handlers = std::make_unique<AuthHandlers>(navigator, client.get(), scheduler, std::move(services));
        handlers->listen();
    }

    // Session tokens in a link's fragment, as a forged link would carry them.
    QString tokensFragment(const QString &accessToken, const QString &refreshToken, const QString &type = {}) const
    {
        QString fragment = u"#access_token="_s + accessToken + u"&refresh_token="_s + refreshToken
                           + u"&expires_in=3600&token_type=bearer"_s;
        if (!type.isEmpty())
            fragment += u"&type="_s + type;
        return fragment;
    }

    TestPlugins plugins;
    FakeBackend backend;
    ManualClock clock;
    ManualScheduler scheduler;
    HttpClient http;
    std::unique_ptr<BackendClient> client;
    Navigator navigator;
    QQuickItem view;
    QStringList calls;
    QList<Toast> toasts;
    // Declared last and so destroyed first, while the client, navigator and scheduler it was
    // given, and the lists its services write to, still exist.
    std::unique_ptr<AuthHandlers> handlers;
};
} // namespace

TEST_F(AuthHandlersTest, TheListenerActsOnEachEventInOrder)
{
    BackendSession session;
    session.userId = u"user-1"_s;
    struct Case {
        AuthEvent event;
        bool withSession;
        QStringList calls;
    };
    // The rows share one handler, which remembers the user, so their order matters. The first row
    // leaves user-1 and the one without a session clears it; only then is the sign-in of user-1 a
    // change that resets to the auth gate.
    const Case cases[] = {
        {AuthEvent::initialSession, true, {u"restore"_s}},
        {AuthEvent::initialSession, false, {}},
        {AuthEvent::signedIn, true, {u"restore"_s, u"ping"_s, u"reset:AuthGate.qml"_s, u"remote"_s}},
        {AuthEvent::signedOut, false, {u"reset:AuthGate.qml"_s, u"remote"_s}},
        {AuthEvent::passwordRecovery, true, {u"push:ResetPasswordScreen.qml"_s}},
        {AuthEvent::tokenRefreshed, true, {}},
        {AuthEvent::userUpdated, true, {}},
    };
    // With a view attached the recovery push happens at once; without one it would wait for the
    // scheduler, which this loop never advances.
    navigator.attach(&view);
    for (const Case &c : cases) {
        calls.clear();
        clock.advance(1000); // beyond the reset debounce of the case before
        handlers->onAuthStateChanged(c.event, c.withSession ? std::optional(session) : std::nullopt);
        EXPECT_EQ(calls, c.calls) << int(c.event);
    }
}

TEST_F(AuthHandlersTest, OnlyAChangeOfUserReturnsToTheAuthGate)
{
    navigator.attach(&view);
    BackendSession ada;
    ada.userId = u"user-1"_s;
    BackendSession bob;
    bob.userId = u"user-2"_s;
    struct Case {
        const char *what;
        AuthEvent event;
        std::optional<BackendSession> session;
        bool resets;
    };
    // Each row starts from the user the row before it left: user-1, user-1, user-2, user-2,
    // nobody, user-2. Swapping rows changes the expected resets. The last one resets although
    // user-2 was also the last to sign in, because the sign-out cleared that user.
    const Case cases[] = {
        {"signed in at start", AuthEvent::initialSession, ada, false},
        {"the same user's password check", AuthEvent::signedIn, ada, false},
        {"another user", AuthEvent::signedIn, bob, true},
        {"the same user again", AuthEvent::signedIn, bob, false},
        {"signed out", AuthEvent::signedOut, std::nullopt, true},
        {"signed in after the sign-out", AuthEvent::signedIn, bob, true},
    };
    for (const Case &c : cases) {
        calls.clear();
        // Without this a reset could be swallowed as too close to the one before, and a missing
        // reset would say nothing about the user.
        clock.advance(1000);
        handlers->onAuthStateChanged(c.event, c.session);
        EXPECT_EQ(calls.contains(u"reset:AuthGate.qml"_s), c.resets) << c.what;
    }
}

TEST_F(AuthHandlersTest, OnlyLinksOfAFlowThisInstallStartedAreTaken)
{
    const BackendClient::LinkFlow flow = client->beginLinkFlow(u"login-callback"_s);
    const QString redirect = flow.redirectTo;
    const QString state = QUrlQuery(QUrl(redirect).query()).queryItemValue(u"state"_s);
    // The code is valid and bound to the challenge of this flow. All links below carry it, so a
    // refusal can only come from their scheme, host, state or length.
    const QString code = backend.issueAuthCode(u"ada@example.com"_s, flow.codeChallenge);
    const QString withCode = u"&code="_s + code;
    navigator.attach(&view);

    struct Case {
        const char *what;
        QString link;
        QString logged;
    };
    const QString notOurs = u"Deep link ignored: not a sign-in or recovery link"_s;
    const QString noFlow = u"Deep link ignored: no sign-in flow of this app waits for it"_s;
    // A link of the wrong form is refused as not ours before any flow is looked up, which is why a
    // wrong host with the right state logs notOurs. A state belongs to the host its flow was
    // started for, so on reset-password it finds no flow. The padding alone is as long as the
    // limit, so the last link exceeds it however short the rest is.
    const Case ignored[] = {
        {"another scheme", u"https://login-callback?state="_s + state + withCode, notOurs},
        {"another scheme, our host", u"foo://login-callback?state="_s + state + withCode, notOurs},
        {"another host", u"tivalo://play?state="_s + state + withCode, notOurs},
        {"no state", u"tivalo://login-callback?code="_s + code, noFlow},
        {"a state nobody issued", u"tivalo://login-callback?state=forged"_s + withCode, noFlow},
        {"the state on the other host", u"tivalo://reset-password?state="_s + state + withCode, noFlow},
        {"the flow's link, padded past the longest callback link",
         redirect + withCode + u"&pad="_s + QString(AuthCallbackLink::kMaxLinkLength, u'a'), notOurs},
    };
    const qsizetype before = backend.server().requests().size();
    for (const Case &c : ignored) {
        // A new capture for each link, so the comparison with exactly one line also catches extra
        // output. Code and state must stay out of the log even when a link is refused.
        LogCapture log;
        syncWait(handlers->handleIncomingAuthLink(QUrl(c.link)));
        EXPECT_EQ(log.lines(), QStringList{c.logged}) << c.what;
        EXPECT_FALSE(log.contains(code) || log.contains(state)) << c.what;
    }
    // Refused links cost no request to the backend. They must not use up the waiting flow either:
    // the step after this one succeeds with the same state and code.
    EXPECT_EQ(backend.server().requests().size(), before);
    EXPECT_FALSE(client->currentSession());
    EXPECT_TRUE(calls.isEmpty());

    // The link of the flow: its code is exchanged with the flow's verifier, the sign-in is
    // announced and the listener returns to the auth gate.
    LogCapture log;
    syncWait(handlers->handleIncomingAuthLink(QUrl(redirect + withCode)));
    ASSERT_TRUE(client->currentSession());
    EXPECT_EQ(client->currentSession()->userId, u"user-1"_s);
    EXPECT_TRUE(calls.contains(u"reset:AuthGate.qml"_s));
    EXPECT_FALSE(log.contains(code) || log.contains(state));

    // A flow is taken once.
    calls.clear();
    syncWait(handlers->handleIncomingAuthLink(QUrl(redirect + withCode)));
    // The session from the first use is still there, so the empty list is what shows that the
    // second use did nothing.
    EXPECT_TRUE(calls.isEmpty());
}

// The tokens are real ones issued by the backend and the redirect belongs to a waiting flow, so
// the only thing wrong is that no code is there to exchange. The failure is logged without either
// token.
TEST_F(AuthHandlersTest, ALinkCarryingTokensInsteadOfACodeSignsNobodyIn)
{
    const QCborMap issued = backend.issueSession(u"ada@example.com"_s);
    const QString access = issued.value(u"access_token"_s).toString();
    const QString refresh = issued.value(u"refresh_token"_s).toString();
    const QString redirect = client->beginLinkFlow(u"login-callback"_s).redirectTo;
    LogCapture log;
    syncWait(handlers->handleIncomingAuthLink(QUrl(redirect + tokensFragment(access, refresh))));
    EXPECT_FALSE(client->currentSession());
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(log.contains(u"Deep link auth error: "_s));
    EXPECT_FALSE(log.contains(access) || log.contains(refresh));
}

TEST_F(AuthHandlersTest, ARejectedResetLinkShowsTheExpiredLinkToastOnceTheNavigatorExists)
{
    struct Case {
        const char *host;
        int toasts;
    };
    // All three hosts log the failed exchange, but only the reset link gets a toast, whose text
    // speaks of a reset link.
    for (const Case c : {Case{"reset-password", 1}, Case{"login-callback", 0}, Case{"link-identity", 0}}) {
        toasts.clear();
        const QString redirect = client->beginLinkFlow(QString::fromLatin1(c.host)).redirectTo;
        LogCapture log;
        syncWait(handlers->handleIncomingAuthLink(QUrl(redirect + u"&code=code-unknown"_s)));
        EXPECT_TRUE(log.contains(u"Deep link auth error: "_s)) << c.host;
        EXPECT_FALSE(log.contains(u"code-unknown"_s)) << c.host;
        // The toast is tried again every 200 ms. After 600 ms without a view nothing has been
        // shown; the view is then attached and the try at 800 ms finds it.
        scheduler.advance(600);
        EXPECT_TRUE(toasts.isEmpty()) << c.host;
        navigator.attach(&view);
        scheduler.advance(200);
        ASSERT_EQ(toasts.size(), c.toasts) << c.host;
        if (c.toasts) {
            EXPECT_EQ(toasts[0].kind, u"error"_s);
            EXPECT_EQ(toasts[0].context, &view);
            EXPECT_EQ(toasts[0].title, l10n().error());
            EXPECT_EQ(toasts[0].message, l10n().resetLinkExpiredOrUsed());
        }
        // Detaches the view, so the next host also starts without one and its toast, if any, has
        // to wait.
        navigator.attach(nullptr);
    }
}

// The retries up to 1000 ms find no view. Attaching it does not trigger the push by itself:
// nothing happens at 1199 ms, and the retry at 1200 ms pushes the screen and leaves no timer
// behind. The event carries no session, and the push does not need one.
TEST_F(AuthHandlersTest, AResetPasswordEventAtAColdStartWaitsForTheNavigator)
{
    handlers->onAuthStateChanged(AuthEvent::passwordRecovery, std::nullopt);
    scheduler.advance(1000);
    EXPECT_TRUE(calls.isEmpty());
    navigator.attach(&view);
    scheduler.advance(199);
    EXPECT_TRUE(calls.isEmpty());
    scheduler.advance(1);
    EXPECT_EQ(calls, QStringList{u"push:ResetPasswordScreen.qml"_s});
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST_F(AuthHandlersTest, TheResetPasswordPushIsAbandonedAfterThirtyRetries)
{
    LogCapture log;
    handlers->onAuthStateChanged(AuthEvent::passwordRecovery, std::nullopt);
    // Stops one millisecond before the last retry, so the push must still be waiting here and be
    // given up exactly on the next step.
    scheduler.advance(AuthHandlers::kReadyRetries * AuthHandlers::kReadyRetryMs - 1);
    EXPECT_FALSE(log.contains(u"Reset-password push abandoned"_s));
    scheduler.advance(1);
    EXPECT_EQ(log.lines(), QStringList{u"Reset-password push abandoned: Navigator never became ready."_s});
    EXPECT_EQ(scheduler.pendingCount(), 0);
    // A view that comes after the push was given up must not bring the screen up late.
    navigator.attach(&view);
    scheduler.advance(10'000);
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(AuthHandlersTest, AnAuthStreamErrorIsLoggedAndShowsTheExpiredLinkToast)
{
    LogCapture log;
    // Emitted by the client itself, so this also checks that listen() connected the error signal.
    // The log line comes at once, while the toast waits for a view as it does for a rejected reset
    // link.
    emit client->authStateError(u"stream closed"_s);
    EXPECT_EQ(log.lines(), QStringList{u"Auth state change error: stream closed"_s});
    navigator.attach(&view);
    scheduler.advance(200);
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0].message, l10n().resetLinkExpiredOrUsed());
}

TEST_F(AuthHandlersTest, ASessionEndedElsewhereSignsOutReturnsToTheGateAndSaysSo)
{
    ASSERT_TRUE(syncWait(client->signInWithPassword(u"ada@example.com"_s, u"correct horse"_s)).ok);
    navigator.attach(&view);
    // The sign-in above has gone through the listener too. Moving the clock gets past the debounce
    // its reset may have started, which would otherwise swallow the reset expected below, and
    // clearing the list drops its entries.
    clock.advance(1000);
    calls.clear();

    syncWait(handlers->onRemoteSessionEnded());

    EXPECT_FALSE(client->currentSession());
    // The sign-out's own event resets first; the handler's reset a moment later is swallowed.
    EXPECT_EQ(calls, (QStringList{u"signOut"_s, u"reset:AuthGate.qml"_s, u"remote"_s}));
    // No scheduler step is needed here, since the view is already attached when the toast is asked
    // for.
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0].kind, u"info"_s);
    EXPECT_EQ(toasts[0].context, &view);
    EXPECT_EQ(toasts[0].title, l10n().deviceManagement());
    EXPECT_EQ(toasts[0].message, l10n().sessionEndedRemotely());
}
