/*
 * Checks the pairing of a TV with a phone's account, from drawing the code to signing in.
 * PairingBackend plays the server's three pairing calls, and the fixture connects a client and
 * service to it under a manually advanced clock. A code passes through a fixed order: registerCode
 * stores a verifier hash, a test marks the code claimed in place of the phone, checkClaim or a
 * watch notices, and redeemAndSignIn turns it into a session. PairingWatch is also tested alone
 * with ScriptedChecks, which holds each answer back until the test gives it.
 */
#include "account/tv_pairing_service.h"

#include "platform/async/async.h"
#include "platform/async/one_shot.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/net/backend_client.h"
#include "platform/net/http_client.h"
#include "support/fake_backend.h"
#include "support/in_memory_plugins.h"
#include "support/sync_wait.h"

#include <QCborArray>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
const QString kPairingLetters = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"_s;

// The backend's side of pairing as the TV relies on it: codes registered with a verifier
// hash, claimed by a phone, polled and redeemed only with the matching verifier.
struct PairingBackend {
    // One registered code. No handler here sets claimed to true; the tests do it directly, playing
    // the phone.
    struct Pairing {
        QString verifierHash;
        bool claimed = false;
    };
    FakeBackend backend;
    QHash<QString, Pairing> pairings;
    QCborValue statusReply = QCborValue(true); // what a claimed code's poll answers
    // Both counters rise before their handler checks anything, so refused calls count too and an
    // unchanged value proves that no such call arrived.
    int statusCalls = 0;
    int redeemCalls = 0;
    bool createFails = false;
    std::optional<std::pair<int, QCborValue>> redeemReply; // overrides the real answer

    // The handlers capture this, so the object must stay at one address: a copy's handlers would
    // still work on the original's pairings.
    PairingBackend()
    {
        backend.addUser(u"phone@example.com"_s, u"pw-phone"_s, u"user-phone"_s);
        backend.setRpc(u"create_pairing"_s, [this](const QCborMap &params, const QString &) {
            if (createFails)
                return std::pair<int, QCborValue>(503, QCborMap{{u"message"_s, u"down"_s}});
            // Registering a code again replaces its entry and puts claimed back to false. When
            // createFails is set, the handler has already returned and nothing is stored.
            pairings.insert(params.value(u"p_code"_s).toString(), {params.value(u"p_verifier_hash"_s).toString()});
            return std::pair<int, QCborValue>(200, QCborValue());
        });
        backend.setRpc(u"pairing_status"_s, [this](const QCborMap &params, const QString &) {
            ++statusCalls;
            const auto it = pairings.constFind(params.value(u"p_code"_s).toString());
            // An unknown code, an unclaimed one and a wrong verifier all give false with status
            // 200, so the poller can't tell them apart. statusReply is sent when all three
            // conditions hold.
            const bool ok = it != pairings.cend() && it->claimed
                            && TvPairingService::sha256Hex(params.value(u"p_verifier"_s).toString()) == it->verifierHash;
            return std::pair<int, QCborValue>(200, ok ? statusReply : QCborValue(false));
        });
        backend.setFunction(u"pair-redeem"_s, [this](const QCborMap &body, const QString &) {
            ++redeemCalls;
            // The override comes before the lookup, so a test can force a reply for a code that
            // was never claimed. The pairing then stays in the map.
            if (redeemReply)
                return *redeemReply;
            const auto it = pairings.constFind(body.value(u"code"_s).toString());
            if (it == pairings.cend() || !it->claimed
                || TvPairingService::sha256Hex(body.value(u"verifier"_s).toString()) != it->verifierHash)
                return std::pair<int, QCborValue>(403, QCborMap{{u"error"_s, u"bad verifier"_s}});
            // With the entry gone, a second request with the same code and verifier gets 403.
            pairings.remove(body.value(u"code"_s).toString());
            return std::pair<int, QCborValue>(
                200, QCborMap{{u"token_hash"_s, backend.issueTokenHash(u"phone@example.com"_s)}});
        });
    }
};

class TvPairingTest : public ::testing::Test {
protected:
    TvPairingTest() : scheduler(clock), http(scheduler)
    {
        client = std::make_unique<BackendClient>(
            BackendClient::Config{fake.backend.url(), QString::fromLatin1(FakeBackend::kAnonKey)}, http, scheduler,
            plugins.registry);
        syncWait(client->initialize());
        service = std::make_unique<TvPairingService>(client.get(), scheduler);
    }

    // Declaration order matters because members are destroyed in reverse: the service goes before
    // the client it points to, and the client before the HTTP client, scheduler and registry it
    // was given.
    TestPlugins plugins;
    PairingBackend fake;
    ManualClock clock;
    ManualScheduler scheduler;
    HttpClient http;
    std::unique_ptr<BackendClient> client;
    std::unique_ptr<TvPairingService> service;
};
} // namespace

TEST(TvPairingCodes, ThirtyTwoLettersOfTheAlphabetDrawnUniformly)
{
    constexpr int kCodes = 2000;
    QHash<QChar, int> counts;
    QSet<QString> seen;
    for (int i = 0; i < kCodes; ++i) {
        const QString code = TvPairingService::generateCode();
        ASSERT_EQ(code.size(), TvPairingService::kCodeLength);
        for (QChar c : code) {
            ASSERT_TRUE(kPairingLetters.contains(c)) << code.toStdString();
            ++counts[c];
        }
        seen.insert(code);
    }
    // With 62 letters in 32 places, a repeat among 2000 codes is practically impossible, so one
    // would point to a generator that restarts its sequence.
    EXPECT_EQ(seen.size(), kCodes);
    // A letter that was never drawn has no entry, so the sum below would miss its term of about
    // 1032 instead of failing on it. All 62 must be present first.
    ASSERT_EQ(counts.size(), 62);
    // Pearson's chi-square over the 62 letters: 61 degrees of freedom, mean 61, standard
    // deviation about 11. A modulo bias (the first 8 letters drawn 5/4 as often) gives
    // several hundred; 150 is passed by chance about once in a hundred million runs.
    const double expected = double(kCodes) * TvPairingService::kCodeLength / 62.0;
    double chiSquare = 0;
    // At 32 letters a code, each letter is expected 64000 / 62, or about 1032.3 times. One drawn
    // 1100 times is off by 67.7 and adds about 4.4 to the sum.
    for (const int n : std::as_const(counts))
        chiSquare += (n - expected) * (n - expected) / expected;
    EXPECT_LT(chiSquare, 150.0);
}

TEST(TvPairingCodes, Sha256KnownVectors)
{
    EXPECT_EQ(TvPairingService::sha256Hex(u"abc"_s), u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_s);
    EXPECT_EQ(TvPairingService::sha256Hex(QString()), u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_s);
    // UTF-8 bytes, not UTF-16: "é" is c3 a9.
    EXPECT_EQ(TvPairingService::sha256Hex(u"é"_s),
              QString::fromLatin1(QCryptographicHash::hash("\xc3\xa9", QCryptographicHash::Sha256).toHex()));
}

TEST(TvPairingCodes, OnlyTheJsonValueTrueIsAClaim)
{
    // The inner quotes matter: "\"true\"" is a JSON string, not the boolean. A check for mere
    // truthiness would accept that string, 1 or a non-empty array as a claim.
    struct Case {
        const char *json;
        bool claimed;
    };
    const Case cases[] = {
        {"true", true}, {"\"true\"", false}, {"1", false},    {"{}", false},
        {"false", false}, {"null", false},   {"[true]", false}, {"{\"status\":true}", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TvPairingService::isClaimedReply(Json::parse(QByteArrayView(c.json))), c.claimed) << c.json;
}

namespace {
// Claim checks that the test answers one by one.
struct ScriptedChecks {
    // Shared by the list and the waiting coroutine, so answer() can still complete a request after
    // the watch has given up on it.
    struct Request {
        OneShot answered;
        bool claimed = false;
    };
    QList<std::shared_ptr<Request>> requests;
    int claims = 0;

    PairingWatch::ClaimCheck check()
    {
        return [this]() -> QCoro::Task<bool> {
            // A QCoro task runs at once up to its first suspension, so the request is in the list
            // as soon as the check is called. After the wait the coroutine touches only this local
            // pointer.
            auto request = std::make_shared<Request>();
            requests.append(request);
            co_await request->answered.wait();
            co_return request->claimed;
        };
    }
    void answer(int index, bool claimed)
    {
        // The result is set before complete(), because completing resumes the waiting coroutine,
        // which reads claimed straight away.
        requests[index]->claimed = claimed;
        requests[index]->answered.complete();
    }
};
} // namespace

TEST(PairingWatch, AsksAtOnceThenEveryTwoSecondsOneAtATime)
{
    ManualClock clock;
    ManualScheduler scheduler(clock);
    ScriptedChecks checks;
    PairingWatch watch(scheduler, checks.check(), [&] { ++checks.claims; });
    EXPECT_EQ(checks.requests.size(), 1); // the first request goes out at once

    // A slow answer: the ticks meanwhile send nothing.
    scheduler.advance(PairingWatch::kPollMs * 3);
    EXPECT_EQ(checks.requests.size(), 1);
    checks.answer(0, false);
    scheduler.advance(PairingWatch::kPollMs);
    EXPECT_EQ(checks.requests.size(), 2);

    // No answer within 10 s: the wait is abandoned and the next tick asks again.
    scheduler.advance(PairingWatch::kCheckLimitMs + PairingWatch::kPollMs);
    // With a 2 s tick and a 10 s limit, request 0 is answered at 6 s, request 1 goes out at 8 s
    // and is given up at 18 s, and request 2 has gone out by 20 s. The extra kPollMs keeps the
    // count the same whether the limit or a tick due at that moment runs first.
    EXPECT_EQ(checks.requests.size(), 3);
    // The abandoned request's late "claimed" is dropped.
    checks.answer(1, true);
    EXPECT_EQ(checks.claims, 0);
    // A dropped answer must not stop the watch either, since request 2 is still open and may bring
    // the real claim.
    EXPECT_FALSE(watch.isCancelled());

    checks.answer(2, true);
    EXPECT_EQ(checks.claims, 1);
    // The claim itself cancels the watch; the test never calls cancel().
    EXPECT_TRUE(watch.isCancelled());
    scheduler.advance(PairingWatch::kPollMs * 10);
    EXPECT_EQ(checks.requests.size(), 3); // nothing after a claim
    EXPECT_EQ(checks.claims, 1);
}

TEST(PairingWatch, AClaimAnsweredAfterCancelIsDropped)
{
    ManualClock clock;
    ManualScheduler scheduler(clock);
    ScriptedChecks checks;
    PairingWatch watch(scheduler, checks.check(), [&] { ++checks.claims; });
    watch.cancel();
    // A second cancel must change nothing. The request already sent can't be called back, so its
    // answer still arrives and has to be ignored.
    watch.cancel();
    checks.answer(0, true);
    EXPECT_EQ(checks.claims, 0);
    scheduler.advance(PairingWatch::kPollMs * 10);
    EXPECT_EQ(checks.requests.size(), 1);
}

TEST_F(TvPairingTest, RegistersOnlyTheVerifierHashAndPollsWithTheVerifier)
{
    const QString code = TvPairingService::generateCode();
    syncWait(service->registerCode(code));
    ASSERT_TRUE(fake.pairings.contains(code));
    const QString hash = fake.pairings.value(code).verifierHash;
    EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{64}$"_s).match(hash).hasMatch()) << hash.toStdString();

    LogCapture log;
    EXPECT_FALSE(syncWait(service->checkClaim(code))); // not claimed yet
    fake.pairings[code].claimed = true;
    EXPECT_TRUE(syncWait(service->checkClaim(code)));
    // The watch over that check reports the claim once and stops.
    int claimed = 0;
    // This watch runs on the system scheduler, not the fixture's manual one, and qWaitFor keeps
    // the event loop turning so that replies can arrive. The first check goes out at once, so the
    // claim needs no tick.
    PairingWatch watch(Scheduler::system(), [&] { return service->checkClaim(code); }, [&] { ++claimed; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return claimed == 1; }, 10000));
    EXPECT_TRUE(watch.isCancelled());

    // The verifier itself went to the poll only: never to the registration, never to the log.
    for (const HttpTestRequest &request : fake.backend.server().requests()) {
        const QCborMap body = Json::parse(request.body).toMap();
        if (request.path.endsWith(u"create_pairing"_s)) {
            EXPECT_FALSE(body.contains(u"p_verifier"_s));
        }
        if (request.path.endsWith(u"pairing_status"_s)) {
            const QString verifier = body.value(u"p_verifier"_s).toString();
            // Hashing the polled verifier must give the value registered earlier, which ties both
            // requests to the same secret.
            EXPECT_EQ(TvPairingService::sha256Hex(verifier), hash);
            EXPECT_FALSE(log.contains(verifier));
        }
    }
}

TEST_F(TvPairingTest, StatusRepliesOtherThanTrueAreNoClaim)
{
    for (const char *reply : {"\"true\"", "1", "{}"}) {
        fake.statusReply = Json::parse(QByteArrayView(reply));
        const QString code = TvPairingService::generateCode();
        syncWait(service->registerCode(code));
        fake.pairings[code].claimed = true;
        // The code is claimed and its verifier matches, so the fake does send statusReply. The
        // counter shows that false came from judging that reply, not from a check that sent
        // nothing.
        const int before = fake.statusCalls;
        EXPECT_FALSE(syncWait(service->checkClaim(code))) << reply;
        EXPECT_EQ(fake.statusCalls, before + 1) << reply;
    }
}

TEST_F(TvPairingTest, ATenthCodeEmptiesTheMapAndAForgottenCodeIsNeitherPolledNorRedeemed)
{
    QStringList codes;
    for (int i = 0; i < 9; ++i) {
        codes.append(TvPairingService::generateCode());
        syncWait(service->registerCode(codes.last()));
    }
    // Nine verifiers fit. Registering one more drops all nine and keeps the new one, so the count
    // goes from 9 to 1, not to 10.
    EXPECT_EQ(service->heldVerifiers(), 9);
    const QString tenth = TvPairingService::generateCode();
    syncWait(service->registerCode(tenth));
    EXPECT_EQ(service->heldVerifiers(), 1);
    EXPECT_TRUE(service->holdsVerifier(tenth));

    // Taken after all ten registrations, so any later poll or redeem would raise the count.
    const qsizetype requests = fake.backend.server().requests().size();
    int claimed = 0;
    fake.pairings[codes.first()].claimed = true;
    auto watch = service->watchClaim(codes.first(), [&] { ++claimed; });
    scheduler.advance(PairingWatch::kPollMs * 3);
    // Lets pending events run, so that a request queued by the three ticks would show up in the
    // count.
    QCoreApplication::processEvents();
    const PairResult result = syncWait(service->redeemAndSignIn(codes.first()));
    EXPECT_FALSE(result.ok);
    // A forgotten verifier gives the same failure as a spent code: without it the service can't
    // prove that the code is its own.
    EXPECT_EQ(result.failure, PairResult::Failure::alreadyUsed);
    EXPECT_EQ(result.message, u"Eşleştirmeyi yeniden başlatın."_s);
    EXPECT_EQ(fake.backend.server().requests().size(), requests); // nothing was sent
    EXPECT_EQ(claimed, 0);
}

TEST_F(TvPairingTest, AFailedRegistrationKeepsNoVerifier)
{
    fake.createFails = true;
    const QString code = TvPairingService::generateCode();
    // The fake answers 503 here, and the caller learns of it through an exception rather than a
    // result value.
    EXPECT_ANY_THROW(syncWait(service->registerCode(code)));
    EXPECT_FALSE(service->holdsVerifier(code));
}

TEST_F(TvPairingTest, AClaimedCodeSignsInOnceAndASecondRedeemSendsNothing)
{
    QSignalSpy signedIn(client.get(), &BackendClient::authStateChanged);
    const QString code = TvPairingService::generateCode();
    syncWait(service->registerCode(code));
    fake.pairings[code].claimed = true;
    LogCapture log;
    // The fake checks the verifier and issues a token hash for the phone's user, which is why the
    // session below must carry the id given to addUser.
    const PairResult result = syncWait(service->redeemAndSignIn(code));
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.failure, PairResult::Failure::none);
    ASSERT_TRUE(client->currentSession());
    EXPECT_EQ(client->currentSession()->userId, u"user-phone"_s);
    EXPECT_FALSE(service->holdsVerifier(code));

    // The second attempt must stop inside the service, which no longer holds the verifier. Had it
    // reached the fake, the 403 would still have raised redeemCalls.
    const int redeems = fake.redeemCalls;
    const PairResult again = syncWait(service->redeemAndSignIn(code));
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.failure, PairResult::Failure::alreadyUsed);
    EXPECT_EQ(fake.redeemCalls, redeems);
    EXPECT_FALSE(log.contains(u"th-"_s)); // the token hash is no log text either
}

TEST_F(TvPairingTest, RedeemFailuresAreSortedByKindAndTheServerTextGoesToTheLogOnly)
{
    struct Case {
        const char *what;
        int status;
        QCborValue body;
        PairResult::Failure failure;
        // Text that the log must contain. The refused token's entry stops at the prefix, so the
        // reason that follows is left open.
        QString logged;
    };
    // 410 and 409 have kinds of their own, and 500 is a plain failure. A 200 without a string
    // token_hash also fails, while a well-formed hash that sign-in refuses counts as expired.
    const Case cases[] = {
        {"expired", 410, QCborMap{{u"message"_s, u"code expired"_s}}, PairResult::Failure::expired,
         u"TvPairingService: redeem başarısız (HTTP 410: code expired)"_s},
        {"already used", 409, QCborMap{{u"message"_s, u"already redeemed"_s}}, PairResult::Failure::alreadyUsed,
         u"TvPairingService: redeem başarısız (HTTP 409: already redeemed)"_s},
        {"server error", 500, QCborMap{{u"message"_s, u"boom"_s}}, PairResult::Failure::failed,
         u"TvPairingService: redeem başarısız (HTTP 500: boom)"_s},
        {"no token hash", 200, QCborMap{{u"ok"_s, true}}, PairResult::Failure::failed, u"token_hash eksik"_s},
        {"token hash not a string", 200, QCborMap{{u"token_hash"_s, 7}}, PairResult::Failure::failed,
         u"token_hash eksik"_s},
        {"refused token", 200, QCborMap{{u"token_hash"_s, u"th-forged"_s}}, PairResult::Failure::expired,
         u"TvPairingService: redeem hatası: "_s},
    };
    for (const Case &c : cases) {
        fake.redeemReply = std::pair<int, QCborValue>(c.status, c.body);
        const QString code = TvPairingService::generateCode();
        syncWait(service->registerCode(code));
        // Created anew for each case, so a line logged by an earlier case can't satisfy this one.
        LogCapture log;
        const PairResult result = syncWait(service->redeemAndSignIn(code));
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_EQ(result.failure, c.failure) << c.what;
        EXPECT_TRUE(log.contains(c.logged)) << c.what << ": " << log.lines().join(u" | "_s).toStdString();
        EXPECT_FALSE(client->currentSession()) << c.what;
    }
}
