/*
 * Checks the verdict on an account in two layers. The table test hands parsed answers and a fixed
 * second straight to the verdict function. The fixture tests run the request as well, through a
 * real HttpClient against a local panel server, so status, size, redirects and missing accounts
 * count too. Both layers share one base time, kept in seconds and scaled to milliseconds for the
 * clock.
 */
#include "playback/playback_diagnostics.h"

#include "platform/clock.h"
#include "platform/json.h"
#include "platform/net/http_client.h"
#include "support/fake_xtream_server.h"
#include "support/http_test_server.h"
#include "support/sync_wait.h"
#include "support/test_tls.h"

#include <QSslSocket>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Expiry dates in the tables are read against this second: 1700000000 has run out, 1700000001 has
// one second left.
constexpr qint64 kDiagNow = 1'700'000'000; // Unix seconds

QCborMap accountJson(const char *json)
{
    // The view ends before the literal's closing NUL, since strlen leaves it out. A value that is
    // not a map would come out of toMap() as an empty one.
    return Json::parse(QByteArrayView(json, qsizetype(std::strlen(json)))).toMap();
}

const char *healthName(AccountHealth health)
{
    // No default branch, so a compiler that checks switches can point out an enumerator added
    // later; the return below covers values outside the list.
    switch (health) {
    case AccountHealth::active: return "active";
    case AccountHealth::expired: return "expired";
    case AccountHealth::limit: return "limit";
    case AccountHealth::unknown: return "unknown";
    }
    return "?";
}
} // namespace

TEST(PlaybackDiagnosticsAccount, VerdictTable)
{
    struct Case {
        const char *answer;
        AccountHealth expected;
    };
    // The rows also fix the order of the checks: status Expired with 1 of 1 connections gives
    // expired, not limit, and so does a past exp_date with no status at all. A status that is
    // present but not text, such as the array in the last row, counts as expired, while null
    // counts as absent.
    const Case cases[] = {
        // A refused login comes before the status beside it.
        {R"({"auth":"0","status":"Active"})", AccountHealth::expired},
        {R"({"auth":0,"status":"Active"})", AccountHealth::expired},
        {R"({"status":"Banned"})", AccountHealth::expired},
        {R"({"status":"Disabled","auth":1})", AccountHealth::expired},
        {R"({"status":"ACTIVE"})", AccountHealth::active},
        // Expiry: the current second has already run out; 0, empty and "null" mean none.
        {R"({"status":"Active","exp_date":"1700000000"})", AccountHealth::expired},
        {R"({"status":"Active","exp_date":1700000001})", AccountHealth::active},
        {R"({"status":"Active","exp_date":"0"})", AccountHealth::active},
        {R"({"status":"Active","exp_date":""})", AccountHealth::active},
        {R"({"status":"Active","exp_date":"null"})", AccountHealth::active},
        {R"({"status":"Active","exp_date":null})", AccountHealth::active},
        {R"({"status":"Active","exp_date":"1600000000.5"})", AccountHealth::active},
        // Connections: 0 is unlimited; full is a limit, unless the account is already gone.
        {R"({"status":"Active","max_connections":"0","active_cons":"5"})", AccountHealth::active},
        {R"({"status":"Active","max_connections":"2","active_cons":"2"})", AccountHealth::limit},
        {R"({"status":"Active","max_connections":2,"active_cons":"3"})", AccountHealth::limit},
        {R"({"status":"Active","max_connections":"2","active_cons":"1"})", AccountHealth::active},
        {R"({"status":"Active","max_connections":"2"})", AccountHealth::active},
        {R"({"status":"Expired","max_connections":"1","active_cons":"1"})", AccountHealth::expired},
        {R"({"exp_date":1600000000,"max_connections":"1","active_cons":"1"})", AccountHealth::expired},
        {R"({})", AccountHealth::unknown},
        {R"({"auth":1})", AccountHealth::active},
        {R"({"auth":"1"})", AccountHealth::active},
        {R"({"auth":true})", AccountHealth::unknown},
        {R"({"status":null,"auth":null})", AccountHealth::unknown},
        {R"({"status":["Active"],"max_connections":{"n":1}})", AccountHealth::expired},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(healthName(PlaybackDiagnostics::account(accountJson(c.answer), kDiagNow)), healthName(c.expected))
            << c.answer;
}

namespace {
class AccountCheckTest : public ::testing::Test {
protected:
    // Runs the whole request and blocks until the verdict is there. The default password is the
    // one the fixture's panel expects; the empty-password test passes its own.
    AccountHealth check(const QString &server, const QString &password = u"pw"_s)
    {
        return syncWait(PlaybackDiagnostics::checkAccount(http, clock, {server, u"user"_s, password}));
    }

    // ManualClock takes milliseconds, while the account dates are seconds. The time stands still,
    // so exp_date 1800000000 stays 100,000,000 s ahead.
    ManualClock clock{kDiagNow * 1000};
    HttpClient http;
    FakeXtreamServer panel{u"user"_s, u"pw"_s};
};
} // namespace

// The answers a real panel gives, through the whole request: status, body size, shape.
TEST_F(AccountCheckTest, AnswersOfThePanel)
{
    struct Case {
        const char *what;
        int status;
        QByteArray body;
        AccountHealth expected;
    };
    const Case cases[] = {
        {"active", 200, R"({"user_info":{"auth":1,"status":"Active","exp_date":"1800000000"}})", AccountHealth::active},
        {"full", 200, R"({"user_info":{"status":"Active","max_connections":"1","active_cons":"1"}})", AccountHealth::limit},
        {"login refused", 200, R"({"user_info":{"auth":0}})", AccountHealth::expired},
        {"no user_info", 200, R"({"server_info":{}})", AccountHealth::unknown},
        {"not JSON", 200, "<html>Login</html>", AccountHealth::unknown},
        {"server error", 500, R"({"user_info":{"status":"Active"}})", AccountHealth::unknown},
        // Over 1 MB is no account answer, whatever it starts with.
        {"over 1 MB", 200,
         R"({"user_info":{"status":"Active"},"pad":")" + QByteArray(PlaybackDiagnostics::kMaxAccountBytes, 'x') + R"("})",
         AccountHealth::unknown},
    };
    // The oversized row pads with kMaxAccountBytes on top of the JSON around it, so the body is
    // past the limit by that wrapper, and its Active status must not win.
    for (const Case &c : cases) {
        panel.answer(QString(), {c.status, c.body});
        EXPECT_STREQ(healthName(check(panel.address())), healthName(c.expected)) << c.what;
    }
    // Now the panel gives no reply at all: that must end as unknown like the bad replies above,
    // not as expired.
    panel.refuse(QString());
    EXPECT_EQ(check(panel.address()), AccountHealth::unknown) << "no answer";
}

TEST_F(AccountCheckTest, AnEmptyPasswordIsStillCheckedAndNoAccountIsNeverAsked)
{
    // The fixture's panel expects pw, so a login without a password needs a panel of its own.
    FakeXtreamServer noPassword(u"user"_s, QString());
    noPassword.answer(QString(), {200, R"({"user_info":{"status":"Active"}})"});
    EXPECT_EQ(check(noPassword.address(), QString()), AccountHealth::active);
    // The request count shows that the verdict came from the server.
    EXPECT_EQ(noPassword.requests(QString()), 1);

    // One source lacks the server, the other has a user name of blanks only; both still have a
    // password, which alone does not make an account.
    for (const PlaybackDiagnostics::AccountSource &source :
         {PlaybackDiagnostics::AccountSource{QString(), u"user"_s, u"pw"_s},
          PlaybackDiagnostics::AccountSource{panel.address(), u"  "_s, u"pw"_s}}) {
        EXPECT_FALSE(source.hasAccount());
        EXPECT_EQ(syncWait(PlaybackDiagnostics::checkAccount(http, clock, source)), AccountHealth::unknown);
    }
    EXPECT_EQ(panel.requests(QString()), 0);
}

// The account address carries the password: an https panel that sends the client on to http
// gets no second request, and the verdict is unknown.
TEST_F(AccountCheckTest, AnHttpsPanelIsNotFollowedToHttp)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    const TestTlsIdentity identity = TestTlsIdentity::make();
    HttpTestServer secure(identity);
    // The redirect copies the query, '?' included, so a client that followed it would repeat the
    // login over plain http.
    secure.route("GET", u"/player_api.php"_s, [&](const HttpTestRequest &request, HttpTestReply &reply) {
        const QByteArray query = request.target.mid(request.target.indexOf('?'));
        reply.send(302, QByteArray(), {{"Location", panel.address().toUtf8() + "/player_api.php" + query}});
    });
    // Lets the client accept the test certificate. Without it the handshake would fail, and
    // unknown would come back without the redirect ever being reached.
    TrustedForTest trusted(identity.certificate);
    // The http panel would answer Active, so following the redirect would show in the verdict as
    // well as in the request count.
    panel.answer(QString(), {200, R"({"user_info":{"status":"Active"}})"});
    EXPECT_EQ(check(secure.url(u"/"_s).toString()), AccountHealth::unknown);
    EXPECT_EQ(panel.requests(QString()), 0);
}
