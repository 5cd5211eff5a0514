/*
 * Drives BackendClient against a fake HTTP backend, an in-memory secure store and a clock that
 * moves only when told to. Sessions come from a password, a one-time token or a link carrying a
 * code. Each way stores tokens in the client, raises auth events and is checked through both. Link
 * sign-ins need a fixed order: the client starts a flow, the backend issues a code for that flow's
 * challenge, and the client then exchanges the returned link. Other tests cover refresh timing,
 * late or endless answers, the REST calls, and which backend addresses are accepted.
 */
#include "platform/net/backend_client.h"
#include "platform/clock.h"
#include "platform/net/http_client.h"
#include "support/fake_backend.h"
#include "support/in_memory_plugins.h"
#include "support/sync_wait.h"

#include <QCborArray>
#include <QPointer>
#include <QSignalSpy>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Records auth events in the order they arrive. It is also the context object of the connection,
// so Qt disconnects the lambda when it is destroyed. Events raised before its construction are
// missed, which some tests use to leave out the sign-in.
struct Events : QObject {
    QList<AuthEvent> seen;
    explicit Events(BackendClient &client)
    {
        QObject::connect(&client, &BackendClient::authStateChanged, this,
                         [this](AuthEvent e, const std::optional<BackendSession> &) { seen.append(e); });
    }
};

// Holds everything a client is given, so the members outlive the clients that tests create as
// locals. The scheduler is built from the clock, which therefore has to be declared before it.
class BackendClientTest : public ::testing::Test {
protected:
    BackendClientTest() : scheduler(clock)
    {
        backend.addUser(u"ada@example.com"_s, u"correct horse"_s, u"user-1"_s);
    }
    // Each call gives a new client on the same backend and the same plugin registry. A second
    // client thus stands for the next start of the application: it knows only what the first one
    // left in the secure store.
    std::unique_ptr<BackendClient> makeClient()
    {
        return std::make_unique<BackendClient>(
            BackendClient::Config{backend.url(), QString::fromLatin1(FakeBackend::kAnonKey)}, http, scheduler,
            plugins.registry);
    }

    TestPlugins plugins;
    FakeBackend backend;
    ManualClock clock;
    ManualScheduler scheduler;
    HttpClient http;
};
} // namespace

TEST_F(BackendClientTest, UnconfiguredRunsAsGuestWithoutNetwork)
{
    // An empty Config has neither address nor key, which puts the client in guest mode.
    BackendClient client({}, http, scheduler, plugins.registry);
    Events events(client);
    syncWait(client.initialize());
    EXPECT_FALSE(client.currentSession());
    // Even a guest start reports its initial state, so listeners get a first event without a
    // backend.
    EXPECT_EQ(events.seen, QList<AuthEvent>{AuthEvent::initialSession});
    for (const BackendResult &r : {syncWait(client.signInWithPassword(u"a"_s, u"b"_s)), syncWait(client.rpc(u"x"_s)),
                                   syncWait(client.select(TableQuery{u"sync_data"_s})),
                                   syncWait(client.invokeFunction(u"pair-redeem"_s))}) {
        EXPECT_TRUE(r.notAvailable);
        EXPECT_EQ(r.error, u"not available"_s);
    }
    EXPECT_TRUE(backend.server().requests().isEmpty());
}

TEST_F(BackendClientTest, SignInPersistsSessionAcrossRunsAndSignOutForgetsIt)
{
    {
        // The enclosing block destroys this client before the next one is made, so the session
        // found later can only have come from the store.
        auto client = makeClient();
        Events events(*client);
        syncWait(client->initialize());
        const BackendResult wrong = syncWait(client->signInWithPassword(u"ada@example.com"_s, u"nope"_s));
        EXPECT_FALSE(wrong.ok);
        EXPECT_EQ(wrong.error, u"Invalid login credentials"_s);
        ASSERT_TRUE(syncWait(client->signInWithPassword(u"ada@example.com"_s, u"correct horse"_s)).ok);
        EXPECT_EQ(client->currentSession()->userId, u"user-1"_s);
        // The refused password left no trace here: only the start and the successful sign-in
        // raised events.
        EXPECT_EQ(events.seen, (QList<AuthEvent>{AuthEvent::initialSession, AuthEvent::signedIn}));
    }
    // The tokens live in the secure store, not in a plain file.
    ASSERT_TRUE(plugins.secureStorage->entries.contains(u"tivalo_backend_session"_s));

    auto next = makeClient();
    syncWait(next->initialize());
    ASSERT_TRUE(next->currentSession());
    EXPECT_EQ(next->currentSession()->email, u"ada@example.com"_s);

    // Attached after initialize, so the list below holds the sign-out and nothing from the start.
    Events events(*next);
    syncWait(next->signOut());
    EXPECT_FALSE(next->currentSession());
    EXPECT_EQ(events.seen, QList<AuthEvent>{AuthEvent::signedOut});
    EXPECT_FALSE(plugins.secureStorage->entries.contains(u"tivalo_backend_session"_s));
}

TEST_F(BackendClientTest, RefreshesBeforeExpiryAndSignsOutWhenRefused)
{
    // With a lifetime of 600 seconds the refresh is due at 540. Advancing by 539'000 ms must
    // therefore not start it, and the next 1'000 ms must.
    backend.setTokenLifetime(600);
    auto client = makeClient();
    Events events(*client);
    syncWait(client->initialize());
    ASSERT_TRUE(syncWait(client->signInWithPassword(u"ada@example.com"_s, u"correct horse"_s)).ok);
    const QString firstToken = client->currentSession()->accessToken;

    // The refresh timer fires a minute before the token's end.
    scheduler.advance(539'000);
    EXPECT_EQ(backend.refreshCount(), 0);
    // The spy is in place before the clock moves. Manual time only starts the refresh; its HTTP
    // exchange needs the real event loop, which the wait below keeps running.
    QSignalSpy refreshed(client.get(), &BackendClient::authStateChanged);
    scheduler.advance(1'000);
    ASSERT_TRUE(refreshed.wait(5000)); // the started refresh finishes its exchange
    EXPECT_EQ(backend.refreshCount(), 1);
    EXPECT_NE(client->currentSession()->accessToken, firstToken);
    EXPECT_TRUE(events.seen.contains(AuthEvent::tokenRefreshed));

    // A refresh the backend refuses ends the session, since the client has no other way to renew
    // it.
    backend.revokeRefreshTokens();
    const BackendResult refused = syncWait(client->refreshSession());
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(client->currentSession());
    EXPECT_EQ(events.seen.last(), AuthEvent::signedOut);
}

TEST_F(BackendClientTest, LinksAreAcceptedOnlyForAFlowThisInstallStarted)
{
    auto client = makeClient();
    Events events(*client);
    syncWait(client->initialize());
    // The flow carries a challenge and a redirect address containing the state. The code issued
    // next is tied to this challenge.
    const BackendClient::LinkFlow flow = client->beginLinkFlow(u"reset-password"_s, BackendClient::LinkPurpose::recovery);
    const QString code = backend.issueAuthCode(u"ada@example.com"_s, flow.codeChallenge);

    // A link nobody asked for, or with a foreign state, is refused without a request.
    const int before = int(backend.server().requests().size());
    // The code itself is genuine in both links, so the state alone decides: the first link has
    // none and the second has one this client never made.
    EXPECT_FALSE(syncWait(client->getSessionFromUrl(QUrl(u"tivalo://reset-password?code="_s + code))).ok);
    EXPECT_FALSE(syncWait(client->getSessionFromUrl(QUrl(u"tivalo://reset-password?state=abc&code="_s + code))).ok);
    EXPECT_EQ(backend.server().requests().size(), before);

    EXPECT_TRUE(flow.redirectTo.startsWith(u"tivalo://reset-password?state="_s));
    // The state is bound to its host.
    EXPECT_FALSE(client->isExpectedLink(QUrl(QString(flow.redirectTo).replace(u"reset-password"_s, u"login-callback"_s))));

    // The redirect address already has a query with the state, so the code is appended with an
    // ampersand.
    const BackendResult accepted = syncWait(client->getSessionFromUrl(QUrl(flow.redirectTo + u"&code="_s + code)));
    ASSERT_TRUE(accepted.ok) << accepted.error.toStdString();
    EXPECT_EQ(client->currentSession()->userId, u"user-1"_s);
    // A recovery link raises the recovery event only, so the reset screen stays open.
    EXPECT_EQ(events.seen.last(), AuthEvent::passwordRecovery);
    EXPECT_FALSE(events.seen.contains(AuthEvent::signedIn));
    // One use only.
    EXPECT_FALSE(client->isExpectedLink(QUrl(flow.redirectTo)));
}

TEST_F(BackendClientTest, BrowserSignInUsesTheCodeFlowWithPkce)
{
    auto client = makeClient();
    Events events(*client);
    syncWait(client->initialize());
    // Asking for the address also starts the flow: the state inside its redirect is expected from
    // here on.
    const QUrl authorize = client->authorizeUrl(u"google"_s, u"login-callback"_s);
    ASSERT_TRUE(authorize.isValid());
    EXPECT_EQ(authorize.path(), u"/auth/v1/authorize"_s);
    const QUrlQuery query(authorize);
    EXPECT_EQ(query.queryItemValue(u"provider"_s), u"google"_s);
    EXPECT_EQ(query.queryItemValue(u"code_challenge_method"_s), u"s256"_s);
    const QString challenge = query.queryItemValue(u"code_challenge"_s);
    // The digest's 256 bits at 6 bits a character need 43 characters.
    EXPECT_EQ(challenge.size(), 43); // base64url of a SHA-256 digest, no padding
    // The redirect is itself a link with a query, escaped inside the outer one, and must be fully
    // decoded before it can be parsed.
    const QUrl redirect(query.queryItemValue(u"redirect_to"_s, QUrl::FullyDecoded));
    EXPECT_EQ(redirect.scheme(), u"tivalo"_s);
    EXPECT_EQ(redirect.host(), u"login-callback"_s);
    EXPECT_TRUE(client->isExpectedLink(redirect));
    // Nothing secret travels in the address: the verifier stays in memory.
    EXPECT_FALSE(authorize.toString().contains(u"verifier"_s));

    // A code issued for another challenge (someone else's flow) is refused by the exchange.
    const QString foreign = backend.issueAuthCode(u"ada@example.com"_s, u"another-challenge"_s);
    // The state is the right one here, so the link passes the client's own check and fails only on
    // the challenge.
    EXPECT_FALSE(syncWait(client->getSessionFromUrl(QUrl(redirect.toString() + u"&code="_s + foreign))).ok);
    EXPECT_FALSE(client->currentSession());

    // The second attempt takes state and challenge from its own address instead of reusing the
    // values above. The code must be issued for this challenge, or the exchange would fail as
    // before.
    const QUrl authorizeAgain = client->authorizeUrl(u"google"_s, u"login-callback"_s);
    const QUrl redirectAgain(QUrlQuery(authorizeAgain).queryItemValue(u"redirect_to"_s, QUrl::FullyDecoded));
    const QString code = backend.issueAuthCode(u"ada@example.com"_s,
                                               QUrlQuery(authorizeAgain).queryItemValue(u"code_challenge"_s));
    const BackendResult accepted = syncWait(client->getSessionFromUrl(QUrl(redirectAgain.toString() + u"&code="_s + code)));
    ASSERT_TRUE(accepted.ok) << accepted.error.toStdString();
    EXPECT_EQ(client->currentSession()->userId, u"user-1"_s);
    EXPECT_EQ(events.seen.last(), AuthEvent::signedIn);
}

TEST_F(BackendClientTest, PasswordCheckOfTheSignedInUserRenewsTheSessionWithoutASignIn)
{
    backend.addUser(u"bob@example.com"_s, u"bob-password"_s, u"user-2"_s);
    auto client = makeClient();
    Events events(*client);
    syncWait(client->initialize());
    EXPECT_FALSE(syncWait(client->verifyPassword(u"correct horse"_s)).ok); // nobody signed in
    ASSERT_TRUE(syncWait(client->signInWithPassword(u"ada@example.com"_s, u"correct horse"_s)).ok);
    const QString token = client->currentSession()->accessToken;
    // Drops the events of the start and the sign-in, so the final comparison sees only what the
    // password checks raised.
    events.seen.clear();

    EXPECT_FALSE(syncWait(client->verifyPassword(u"wrong"_s)).ok);
    // A wrong password leaves the running session untouched, down to its token.
    EXPECT_EQ(client->currentSession()->accessToken, token);
    EXPECT_TRUE(syncWait(client->verifyPassword(u"correct horse"_s)).ok);
    EXPECT_EQ(client->currentSession()->userId, u"user-1"_s);
    // A correct password brings a new token for the same user. It is reported as a refresh, so
    // listeners do not treat it as a new sign-in.
    EXPECT_NE(client->currentSession()->accessToken, token);
    EXPECT_EQ(events.seen, QList<AuthEvent>{AuthEvent::tokenRefreshed});
}

TEST_F(BackendClientTest, OneTimeTokenGivesASessionOnce)
{
    auto client = makeClient();
    Events events(*client);
    syncWait(client->initialize());
    const QString hash = backend.issueTokenHash(u"ada@example.com"_s);
    EXPECT_TRUE(syncWait(client->verifyOtp(hash, u"magiclink"_s)).ok);
    EXPECT_EQ(client->currentSession()->userId, u"user-1"_s);
    EXPECT_EQ(events.seen.last(), AuthEvent::signedIn);
    // Signing out first makes the second attempt meaningful: a session afterwards could only come
    // from the reused hash.
    syncWait(client->signOut());
    EXPECT_FALSE(syncWait(client->verifyOtp(hash, u"magiclink"_s)).ok);
    EXPECT_FALSE(client->currentSession());
}

TEST_F(BackendClientTest, TablesProceduresAndFunctionsSpeakTheRestForms)
{
    QCborMap row;
    row.insert(u"user_id"_s, u"user-1"_s);
    row.insert(u"box"_s, u"favorites"_s);
    QCborMap other;
    other.insert(u"user_id"_s, u"user-2"_s);
    other.insert(u"box"_s, u"history"_s);
    // The two rows belong to different users, so getting one row back shows that the filter was
    // applied.
    backend.setTable(u"sync_data"_s, {row, other});
    // The procedure answers ok only when the request carried a signed-in user and the device_id
    // parameter, so one flag proves that both arrived.
    backend.setRpc(u"register_device"_s, [](const QCborMap &params, const QString &userId) {
        QCborMap out;
        out.insert(u"ok"_s, !userId.isEmpty() && params.value(u"device_id"_s).toString() == u"d1"_s);
        return std::pair<int, QCborValue>{200, out};
    });
    auto client = makeClient();
    syncWait(client->initialize());
    ASSERT_TRUE(syncWait(client->signInWithPassword(u"ada@example.com"_s, u"correct horse"_s)).ok);

    TableQuery query{u"sync_data"_s};
    query.eq(u"user_id"_s, u"user-1"_s);
    query.order = u"updated_at.desc"_s;
    query.limit = 10;
    const BackendResult rows = syncWait(client->select(query));
    ASSERT_TRUE(rows.ok);
    EXPECT_EQ(rows.data.toArray().size(), 1);
    // Kept as a copy, because later calls add to the request list.
    const HttpTestRequest sent = backend.server().requests().last();
    // The filter travels as operator and value joined by a dot, so eq on user-1 becomes eq.user-1.
    EXPECT_EQ(sent.query.queryItemValue(u"user_id"_s), u"eq.user-1"_s);
    EXPECT_EQ(sent.query.queryItemValue(u"limit"_s), u"10"_s);
    EXPECT_TRUE(sent.header("Authorization").startsWith("Bearer at-"));

    QCborMap params;
    params.insert(u"device_id"_s, u"d1"_s);
    const BackendResult rpc = syncWait(client->rpc(u"register_device"_s, params));
    ASSERT_TRUE(rpc.ok);
    EXPECT_TRUE(rpc.data.toMap().value(u"ok"_s).toBool());
    EXPECT_EQ(backend.server().requests().last().path, u"/rest/v1/rpc/register_device"_s);

    // No function of this name was set up, so the backend's 404 must reach the caller as the
    // status.
    const BackendResult missing = syncWait(client->invokeFunction(u"delete-account"_s));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.status, 404);

    // Names that would leave their path segment never reach the network.
    EXPECT_FALSE(syncWait(client->rpc(u"../auth/v1/logout"_s)).ok);
    EXPECT_FALSE(syncWait(client->remove(TableQuery{u"sync_data"_s})).ok); // no filter: refused
    // The last request is still the function call from before, which proves that neither refused
    // call sent anything.
    EXPECT_EQ(backend.server().requests().last().path, u"/functions/v1/delete-account"_s);
}

TEST_F(BackendClientTest, ARefreshAnsweredAfterSignOutDoesNotBringTheSessionBack)
{
    auto client = makeClient();
    syncWait(client->initialize());
    ASSERT_TRUE(syncWait(client->signInWithPassword(u"ada@example.com"_s, u"correct horse"_s)).ok);
    // Attached after the sign-in, so only the sign-out should appear, even once the late answer
    // has been handled.
    Events events(*client);

    backend.setRefreshDelay(150);
    // A QCoro task starts running as soon as it is called, so the refresh is under way while the
    // sign-out completes. The delay set above holds its answer back until then.
    QCoro::Task<BackendResult> refresh = client->refreshSession();
    syncWait(client->signOut());
    // A task can only be moved, and waiting for it here makes sure the late answer has been
    // processed before the checks.
    const BackendResult late = syncWait(std::move(refresh));

    EXPECT_FALSE(late.ok);
    EXPECT_FALSE(client->currentSession());
    EXPECT_FALSE(plugins.secureStorage->entries.contains(u"tivalo_backend_session"_s));
    EXPECT_EQ(events.seen, QList<AuthEvent>{AuthEvent::signedOut});
}

TEST_F(BackendClientTest, ASignOutTheCredentialStoreCannotDeleteStaysSignedOut)
{
    {
        auto client = makeClient();
        syncWait(client->initialize());
        ASSERT_TRUE(syncWait(client->signInWithPassword(u"ada@example.com"_s, u"correct horse"_s)).ok);
        // The entry cannot be deleted from now on, and the store outlives this client. The next
        // client must still start without a session.
        plugins.secureStorage->refuseDeletes = true;
        syncWait(client->signOut());
        EXPECT_FALSE(client->currentSession());
    }
    auto next = makeClient();
    syncWait(next->initialize());
    EXPECT_FALSE(next->currentSession());
}

// An answer that never ends (a broken proxy, a hostile server in the backend's place) is cut
// at the client's cap instead of filling the memory until the time-out.
TEST_F(BackendClientTest, AnEndlessAnswerIsCutAtTheCap)
{
    // Spaces are valid JSON whitespace, so the body never becomes a complete document nor a
    // plainly broken one.
    const QByteArray piece(256 * 1024, ' ');
    qint64 sent = 0;
    backend.server().route("POST", u"/rest/v1/rpc/endless"_s, [&](const HttpTestRequest &, HttpTestReply &reply) {
        QPointer<HttpTestReply> out(&reply);
        // Sends one piece if the reply still exists and is open; the QPointer turns null once the
        // reply is destroyed. The stop at 1 GiB lets the test fail instead of running on if the
        // client never cuts the answer.
        auto more = [out, piece, &sent] {
            if (out && out->isOpen() && sent < (qint64(1) << 30)) {
                out->write(piece);
                sent += piece.size();
            }
        };
        // Each drained signal triggers the next piece, so the server writes only as fast as the
        // data leaves. The direct call below sends the first piece and sets this going.
        QObject::connect(&reply, &HttpTestReply::drained, &reply, more);
        reply.writeHead(200, {{"Content-Type", "application/json"}});
        more();
    });
    auto client = makeClient();
    syncWait(client->initialize());
    const BackendResult result = syncWait(client->rpc(u"endless"_s));
    EXPECT_FALSE(result.ok);
    // The count covers what the server wrote, which can run ahead of what the client read, so 48
    // MiB bounds the output rather than stating the client's exact cap.
    EXPECT_LT(sent, qint64(48) << 20) << "the server sent " << sent << " bytes";
}

TEST(BackendClientConfig, OnlyHttpsOrLoopbackCarriesTokensAndRows)
{
    struct Case {
        const char *url;
        bool configured;
    };
    const Case cases[] = {
        {"https://project.example.com", true},
        {"http://127.0.0.1:54321", true},
        {"http://localhost:8000", true},
        {"http://[::1]:8000", true},
        {"http://project.example.com", false},
        {"http://10.0.0.5", false},
        {"ftp://127.0.0.1", false},
        {"https://", false},
        {"", false},
    };
    for (const Case &c : cases) {
        // The key is present in each case, so the address alone decides the result.
        const BackendClient::Config config{QString::fromLatin1(c.url), u"key"_s};
        EXPECT_EQ(config.isConfigured(), c.configured) << c.url;
    }
}

TEST_F(BackendClientTest, IdentityLinkingReturnsToTheSameUserOnly)
{
    backend.addUser(u"bob@example.com"_s, u"bob-password"_s, u"user-2"_s);
    auto client = makeClient();
    Events events(*client);
    syncWait(client->initialize());
    EXPECT_FALSE(syncWait(client->linkIdentityUrl(u"google"_s, u"link-identity"_s)).ok); // nobody signed in
    ASSERT_TRUE(syncWait(client->signInWithPassword(u"ada@example.com"_s, u"correct horse"_s)).ok);

    struct Case {
        const char *what;
        QString linkedEmail; // whose session the provider's code stands for
        bool accepted;
    };
    // The refused identity comes first, so the accepted one also shows that a failed link leaves
    // the client able to start another.
    const Case cases[] = {
        {"another account's identity", u"bob@example.com"_s, false},
        {"the signed-in user's identity", u"ada@example.com"_s, true},
    };
    for (const Case &c : cases) {
        // Each pass starts a new flow, because a link's state can be used only once.
        const BackendResult page = syncWait(client->linkIdentityUrl(u"google"_s, u"link-identity"_s));
        ASSERT_TRUE(page.ok) << page.error.toStdString();
        const QUrlQuery query(QUrl(page.data.toMap().value(u"url"_s).toString()));
        EXPECT_EQ(query.queryItemValue(u"provider"_s), u"google"_s) << c.what;
        EXPECT_EQ(query.queryItemValue(u"code_challenge_method"_s), u"s256"_s) << c.what;
        const QString redirect = query.queryItemValue(u"redirect_to"_s, QUrl::FullyDecoded);
        EXPECT_TRUE(redirect.startsWith(u"tivalo://link-identity?state="_s)) << c.what; // a flow of its own
        // The code matches this flow's challenge in both cases, so the only difference left is the
        // account it stands for.
        const QString code = backend.issueAuthCode(c.linkedEmail, query.queryItemValue(u"code_challenge"_s));
        // Clears the sign-in and the previous pass, so the checks below see only this exchange.
        events.seen.clear();
        const BackendResult linked = syncWait(client->getSessionFromUrl(QUrl(redirect + u"&code="_s + code)));
        EXPECT_EQ(linked.ok, c.accepted) << c.what;
        // In the first case the exchange yields the session of user-2, and the client must keep
        // the one it had.
        EXPECT_EQ(client->currentSession()->userId, u"user-1"_s) << c.what;
        // Linking never counts as a sign-in.
        EXPECT_FALSE(events.seen.contains(AuthEvent::signedIn)) << c.what;
        // The update event is tied to success: raised for the accepted identity and absent for the
        // refused one.
        EXPECT_EQ(events.seen.contains(AuthEvent::userUpdated), c.accepted) << c.what;
    }
}
