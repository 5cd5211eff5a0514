/*
 * Tests how the diagnostics model runs an account check and turns the answer into a verdict and a
 * text. The first two tests replace the check with a coroutine held at a gate, so the test decides
 * when, and in which order, answers arrive. The table test sends the real check over HTTP to a
 * fake panel. Each test fills a Setup with callbacks before it builds the model, and after opening
 * a gate it turns the event loop before it reads results.
 */
#include "screens/player/playback_diagnostics_model.h"

#include "platform/async/one_shot.h"
#include "platform/clock.h"
#include "platform/net/http_client.h"
#include "support/fake_xtream_server.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// A check that answers when the test completes its gate.
struct HeldCheck {
    OneShot gate;
    AccountHealth answer = AccountHealth::unknown;
};

// Takes the shared_ptr by value, so the coroutine frame keeps the gate and the answer alive while
// it is suspended. The answer is read only after the gate opens, so a test can set it at any time
// before complete().
QCoro::Task<AccountHealth> answerWhenReleased(std::shared_ptr<HeldCheck> check)
{
    co_await check->gate.wait();
    co_return check->answer;
}

// Turns the event loop several times, so that a continuation which posts further work gets its
// turn too. It does not wait for time to pass, so it suits only work that is ready once the gate
// is open.
void settleDiagnostics()
{
    for (int i = 0; i < 6; ++i)
        QCoreApplication::processEvents();
}
} // namespace

// Retry while the first check still waits: the first answer, arriving last, is not shown.
TEST(DiagnosticsModel, OnlyTheNewestCheckIsShown)
{
    QList<std::shared_ptr<HeldCheck>> checks;
    DiagnosticsModel::Setup setup;
    setup.source = [] { return PlaybackDiagnostics::AccountSource{u"http://panel.example"_s, u"u"_s, u"p"_s}; };
    // Every call appends its own HeldCheck, so the position in checks is the order of the
    // requests: 0 comes from componentComplete(), 1 from retry().
    setup.check = [&](PlaybackDiagnostics::AccountSource) {
        checks.append(std::make_shared<HeldCheck>());
        return answerWhenReleased(checks.last());
    };
    DiagnosticsModel model(setup);
    model.componentComplete();
    ASSERT_EQ(checks.size(), 1);
    EXPECT_TRUE(model.running());

    model.retry();
    // Stops the test on a mismatch, since checks[1] is indexed next.
    ASSERT_EQ(checks.size(), 2);
    checks[1]->answer = AccountHealth::active;
    checks[1]->gate.complete();
    settleDiagnostics();
    EXPECT_FALSE(model.running());
    EXPECT_EQ(model.verdict(), u"active"_s);

    checks[0]->answer = AccountHealth::expired; // the older, slower answer
    checks[0]->gate.complete();
    settleDiagnostics();
    EXPECT_EQ(model.verdict(), u"active"_s);
    EXPECT_EQ(model.accountText(), u"The provider account appears active."_s);
}

TEST(DiagnosticsModel, ClosingThePageWhileACheckRunsChangesNothingLater)
{
    auto held = std::make_shared<HeldCheck>();
    DiagnosticsModel::Setup setup;
    setup.source = [] { return PlaybackDiagnostics::AccountSource{u"http://panel.example"_s, u"u"_s, u"p"_s}; };
    setup.check = [held](PlaybackDiagnostics::AccountSource) { return answerWhenReleased(held); };
    auto model = std::make_unique<DiagnosticsModel>(setup);
    model->componentComplete();
    // Destroys the model while its check is unanswered. held keeps the gate alive, so it can still
    // be completed; no expectation follows, and a use of the destroyed model would show as a
    // crash.
    model.reset();
    held->gate.complete();
    settleDiagnostics(); // no use of the gone page
}

// Through the real request against the fake panel: Xtream credentials are asked about, an
// M3U source (no server or user name) shows its own text and sends nothing.
TEST(DiagnosticsModel, AccountTextsAndTheM3uPathAgainstTheFakePanel)
{
    ManualClock clock(1'700'000'000'000);
    HttpClient http;
    FakeXtreamServer panel(u"user"_s, u"pw"_s);
    struct Case {
        const char *what;
        bool xtream;
        QByteArray answer;
        bool noAccount;
        QString text;
    };
    const Case cases[] = {
        {"active", true, R"({"user_info":{"auth":1,"status":"Active"}})", false,
         u"The provider account appears active."_s},
        {"expired", true, R"({"user_info":{"status":"Expired"}})", false,
         u"The provider account is inactive or expired. Contact your provider."_s},
        {"limit", true, R"({"user_info":{"status":"Active","max_connections":"1","active_cons":"1"}})", false,
         u"Connection limit reached. Stop streams or recordings on other devices and retry."_s},
        {"not JSON", true, "<html>", false,
         u"Could not reach the provider or read account details. Check your network and playlist credentials."_s},
        {"m3u", false, R"({"user_info":{"status":"Active"}})", true,
         u"This source does not expose account status. Try another channel from the same playlist to check whether only one stream is affected."_s},
    };
    for (const Case &c : cases) {
        panel.answer(QString(), {200, c.answer});
        // The panel keeps counting across the loop, so each case looks at the difference from
        // here: 1 with credentials, 0 for the M3U source.
        const int before = panel.requests(QString());
        DiagnosticsModel::Setup setup;
        setup.source = [&] {
            return c.xtream ? PlaybackDiagnostics::AccountSource{panel.address(), u"user"_s, u"pw"_s}
                            : PlaybackDiagnostics::AccountSource{};
        };
        setup.check = [&](PlaybackDiagnostics::AccountSource source) {
            return PlaybackDiagnostics::checkAccount(http, clock, std::move(source));
        };
        DiagnosticsModel model(setup);
        // Calls run() directly and not through componentComplete(), so a case makes one check and
        // waits for its end.
        syncWait(model.run());
        EXPECT_FALSE(model.running()) << c.what;
        EXPECT_EQ(model.noAccount(), c.noAccount) << c.what;
        EXPECT_EQ(model.accountText(), c.text) << c.what;
        EXPECT_EQ(panel.requests(QString()) - before, c.xtream ? 1 : 0) << c.what;
        // Nothing the page shows carries the account.
        for (const QString &secret : {panel.address(), u"user"_s, u"pw"_s})
            EXPECT_FALSE(model.accountText().contains(secret)) << c.what;
    }
}

TEST(DiagnosticsModel, SpeedTestOpensTheNetworkToolsByName)
{
    QStringList opened;
    DiagnosticsModel::Setup setup;
    setup.openPage = [&](QString name) { opened.append(name); };
    DiagnosticsModel model(setup);
    model.openSpeedTest();
    EXPECT_EQ(opened, QStringList{u"NetworkToolsScreen"_s});
}
