/*
 * Drives the pairing pane through whole cycles without a network or real time. A scripted service
 * holds back each registration, poll and redemption until the test releases it, and a manual
 * scheduler moves only when told to. A cycle runs from generating a code through registering it,
 * waiting for a claim and redeeming, to success or error. State is checked straight after each
 * release with no event loop in between, so the tests rely on a released answer resuming its
 * waiter at once.
 */
#include "screens/account/tv_pairing_model.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/one_shot.h"
#include "platform/clock.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// The pairing service as the pane sees it, answered by the test step by step.
struct PairingScript {
    // One poll in flight. `claimed` is read only once `answered` completes, so it has to be set
    // first.
    struct Poll {
        OneShot answered;
        bool claimed = false;
    };
    ManualClock clock;
    // Built on `clock`, which must therefore stay declared above it.
    ManualScheduler scheduler{clock};
    int made = 0;
    // Filled when the pane registers a code. Looking up a code before its cycle has started yields
    // a null pointer.
    QHash<QString, std::shared_ptr<OneShot>> registrations; // code -> its answer
    // Read at the moment of registration, so a failure must be entered before the cycle starts.
    QHash<QString, PairResult::Failure> registrationFailures;
    QHash<QString, QList<std::shared_ptr<Poll>>> polls;
    QStringList redeemed;
    std::shared_ptr<OneShot> redeemAnswer = std::make_shared<OneShot>();
    PairResult redeemResult{true, {}, PairResult::Failure::none};


    // The callbacks capture `this`, so each test declares the script before the pane and the pane
    // is destroyed first.
    TvPairingModel::Services services()
    {
        TvPairingModel::Services s;
        s.scheduler = &scheduler;
        // Codes are predictable: the first cycle gets "code-1", the second "code-2", and `made`
        // doubles as the count of codes generated.
        s.generateCode = [this]() -> QString { return u"code-"_s + QString::number(++made); };
        s.registerCode = [this](QString code) {
            auto answer = std::make_shared<OneShot>();
            registrations.insert(code, answer);
            return registration(answer, registrationFailures.value(code, PairResult::Failure::none));
        };
        s.watchClaim = [this](QString code, std::function<void()> onClaimed) {
            return std::make_unique<PairingWatch>(
                scheduler, [this, code] { return poll(code); }, std::move(onClaimed));
        };
        s.redeem = [this](QString code) {
            // Recorded on the call, before any answer, so a test can tell that redemption has
            // begun while it is still pending.
            redeemed.append(code);
            return redemption(redeemAnswer, redeemResult);
        };
        return s;
    }
    QCoro::Task<bool> poll(QString code)
    {
        auto p = std::make_shared<Poll>();
        polls[code].append(p);
        co_await p->answered.wait();
        co_return p->claimed;
    }
    // Static with parameters by value: the suspended coroutine keeps its own copies. The failure
    // is thrown only after the answer is released, as a late server reply would be.
    static QCoro::Task<void> registration(std::shared_ptr<OneShot> answer, PairResult::Failure failure)
    {
        co_await answer->wait();
        if (failure != PairResult::Failure::none)
            throw PairingError(u"HTTP 503: down"_s, failure);
    }
    static QCoro::Task<PairResult> redemption(std::shared_ptr<OneShot> answer, PairResult result)
    {
        co_await answer->wait();
        co_return result;
    }
    void claim(const QString &code)
    {
        // Needs a poll already made for this code, because `last()` requires a non-empty list.
        auto p = polls[code].last();
        p->claimed = true;
        p->answered.complete();
    }
};
} // namespace

TEST(TvPairingModel, OnlyTheNewestCycleAppliesItsRegistration)
{
    PairingScript script;
    TvPairingModel pane(script.services());
    pane.startPairingCycle();
    EXPECT_EQ(pane.state(), TvPairingModel::State::generating);
    pane.startPairingCycle(); // "Generate New Code" while the first is still registering
    script.registrations[u"code-2"_s]->complete();
    EXPECT_EQ(pane.state(), TvPairingModel::State::waiting);
    EXPECT_EQ(pane.code(), u"code-2"_s);
    script.registrations[u"code-1"_s]->complete(); // late: changes nothing
    EXPECT_EQ(pane.code(), u"code-2"_s);
    // `contains` is used because `operator[]` would insert the very entry being ruled out.
    EXPECT_FALSE(script.polls.contains(u"code-1"_s));
    EXPECT_EQ(script.polls[u"code-2"_s].size(), 1);
}

TEST(TvPairingModel, ACodeIsRenewedAfterFiveMinutesAndTheOldClaimIsDropped)
{
    PairingScript script;
    TvPairingModel pane(script.services());
    pane.startPairingCycle();
    script.registrations[u"code-1"_s]->complete();
    // Both sides of the limit: one millisecond short keeps code-1, and the next one starts the
    // renewal.
    script.scheduler.advance(TvPairingModel::kRenewalMs - 1);
    EXPECT_EQ(pane.code(), u"code-1"_s);
    script.scheduler.advance(1);
    EXPECT_EQ(pane.state(), TvPairingModel::State::generating);
    // The old code's poll comes back claimed after the renewal: its watch was cancelled.
    script.claim(u"code-1"_s);
    EXPECT_TRUE(script.redeemed.isEmpty());
    script.registrations[u"code-2"_s]->complete();
    EXPECT_EQ(pane.state(), TvPairingModel::State::waiting);
    EXPECT_EQ(pane.code(), u"code-2"_s);
}

TEST(TvPairingModel, NoRenewalWhileRedeemingThenSignedIn)
{
    PairingScript script;
    TvPairingModel pane(script.services());
    pane.startPairingCycle();
    script.registrations[u"code-1"_s]->complete();
    script.claim(u"code-1"_s);
    EXPECT_EQ(pane.state(), TvPairingModel::State::redeeming);
    EXPECT_EQ(script.redeemed, QStringList{u"code-1"_s});
    EXPECT_FALSE(pane.renewalPending());
    // Three renewal periods pass with the redemption unanswered; `made` staying at 1 shows that no
    // new code replaced the one in use.
    script.scheduler.advance(3 * TvPairingModel::kRenewalMs);
    EXPECT_EQ(script.made, 1);
    EXPECT_EQ(pane.state(), TvPairingModel::State::redeeming);
    script.redeemAnswer->complete();
    EXPECT_EQ(pane.state(), TvPairingModel::State::success);
    EXPECT_EQ(script.scheduler.pendingCount(), 0); // no timer runs after success
}

TEST(TvPairingModel, FailuresAreShownByKindAndWaitForTheButton)
{
    struct Case {
        const char *what;
        // When empty, registration succeeds and `redeem` decides the outcome; otherwise the cycle
        // ends before `redeem` is used.
        std::optional<PairResult::Failure> registration;
        PairResult redeem;
        // The localized text expected for the failure kind, never the service's own message: even
        // the readable sentence in the last case is replaced. Empty means no detail is shown.
        QString detail;
    };
    const Case cases[] = {
        {"offline at registration", PairResult::Failure::network, {}, l10n().pairingNetworkError()},
        {"server refused the registration", PairResult::Failure::failed, {}, QString()},
        {"expired at redemption", std::nullopt, {false, u"HTTP 410: gone"_s, PairResult::Failure::expired},
         l10n().pairingCodeExpired()},
        {"redeemed twice", std::nullopt, {false, u"Eşleştirmeyi yeniden başlatın."_s, PairResult::Failure::alreadyUsed},
         l10n().pairingCodeAlreadyUsed()},
    };
    for (const Case &c : cases) {
        PairingScript script;
        if (c.registration)
            script.registrationFailures.insert(u"code-1"_s, *c.registration);
        // Copied when redemption starts, so it must be set before the claim.
        script.redeemResult = c.redeem;
        TvPairingModel pane(script.services());
        pane.startPairingCycle();
        script.registrations[u"code-1"_s]->complete();
        if (!c.registration) {
            script.claim(u"code-1"_s);
            script.redeemAnswer->complete();
        }
        EXPECT_EQ(pane.state(), TvPairingModel::State::error) << c.what;
        EXPECT_EQ(pane.errorDetail(), c.detail) << c.what;
        EXPECT_FALSE(pane.errorDetail().contains(u"HTTP"_s)) << c.what;
        // It stays there: no timer, no retry by itself.
        EXPECT_EQ(script.scheduler.pendingCount(), 0) << c.what;
        script.scheduler.advance(10 * TvPairingModel::kRenewalMs);
        EXPECT_EQ(script.made, 1) << c.what;
        // Only this explicit call makes code-2, taking `made` from 1 to 2 and leaving the error
        // state.
        pane.startPairingCycle();
        EXPECT_EQ(script.made, 2) << c.what;
        EXPECT_EQ(pane.state(), TvPairingModel::State::generating) << c.what;
    }
}
