/*
 * Signs a TV in through a phone by driving three backend calls in turn: `create_pairing` stores a
 * code with a verifier's hash, `pairing_status` is polled until the code is claimed, and
 * `pair-redeem` trades both secrets for a token hash that `verifyOtp` turns into a session. The
 * verifier map links the steps: registration fills it, polling reads it and redeeming removes the
 * entry, so a code has to be registered before it is watched or redeemed. Failures are sorted into
 * `PairResult` kinds, with status 0 taken as a network error.
 */
#include "account/tv_pairing_service.h"

#include "platform/async/async.h"
#include "platform/async/time_limit.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "platform/net/backend_client.h"

#include <QCborMap>
#include <QCborValue>
#include <QCryptographicHash>
#include <QPointer>
#include <openssl/evp.h>
#include <openssl/rand.h>

using namespace Qt::StringLiterals;

namespace {
constexpr char kPairingAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kPairingAlphabetSize = 62;
// 248 = 4 * 62: bytes at or above it are drawn again, so every letter is equally likely.
constexpr int kPairingUniformBound = 256 - 256 % kPairingAlphabetSize;

PairResult pairingFailure(PairResult::Failure kind, QString message)
{
    PairResult result;
    result.failure = kind;
    result.message = std::move(message);
    return result;
}

// A failed exchange for the log: "HTTP <status>: <the server's text>", or the network error.
QString pairingExchangeText(const BackendResult &result)
{
    if (result.status == 0)
        return u"network: "_s + result.error;
    return u"HTTP "_s + QString::number(result.status) + u": "_s + result.error;
}

// What a refusal of the redeeming function means for the user.
PairResult::Failure pairingFailureOfStatus(int status)
{
    // The order runs from no HTTP answer to specific refusals; anything else, such as 500, ends as
    // `failed`.
    if (status == 0)
        return PairResult::Failure::network;
    if (status == 404 || status == 410)
        return PairResult::Failure::expired;
    if (status == 409)
        return PairResult::Failure::alreadyUsed;
    return PairResult::Failure::failed;
}
} // namespace

PairingWatch::PairingWatch(Scheduler &scheduler, ClaimCheck check, std::function<void()> onClaimed, QObject *parent)
    : QObject(parent), m_scheduler(scheduler), m_check(std::move(check)), m_onClaimed(std::move(onClaimed))
{
    // The timer is stored before the first check starts, so a claim found at once can already stop
    // it through `cancel`.
    m_timer = m_scheduler.periodic(kPollMs, this, [this] { startDetached(tick(), u"TvPairingService: "_s); });
    startDetached(tick(), u"TvPairingService: "_s);
}

PairingWatch::~PairingWatch() { cancel(); }

// Safe to repeat: 0 stands for no timer, so the destructor may call it after a claim has already
// done so.
void PairingWatch::cancel()
{
    m_cancelled = true;
    if (m_timer)
        m_scheduler.cancel(m_timer);
    m_timer = 0;
}

QCoro::Task<void> PairingWatch::tick()
{
    // A check may last 10 s while ticks come every 2 s; the ticks in between return here instead
    // of starting a second request.
    if (m_cancelled || m_inFlight)
        co_return;
    m_inFlight = true;
    // The watch can be destroyed while the check is awaited, so `self` is tested before any member
    // is touched again.
    const QPointer<PairingWatch> self(this);
    // The answer lives on the heap, shared with the check, so a check abandoned at the time limit
    // still has somewhere valid to write.
    auto claimed = std::make_shared<bool>(false);
    // The check is passed as a parameter, not captured: a coroutine copies its parameters into its
    // own frame, while captures would stay behind in the lambda object.
    auto ask = [](ClaimCheck check, std::shared_ptr<bool> into) -> QCoro::Task<void> { *into = co_await check(); };
    // A failed or slow check is only a missed poll: the next tick asks again.
    const TimeLimitOutcome outcome = co_await runWithin(m_scheduler, kCheckLimitMs, ask(m_check, claimed));
    if (!self)
        co_return;
    m_inFlight = false;
    if (m_cancelled || !outcome.finished() || !*claimed)
        co_return;
    // Polling stops before the callback runs, so no later tick can report the same claim twice.
    cancel();
    if (m_onClaimed)
        m_onClaimed();
}

TvPairingService::TvPairingService(BackendClient *backend, Scheduler &scheduler)
    : m_backend(backend), m_scheduler(scheduler)
{
}

TvPairingService::~TvPairingService() = default;

QString TvPairingService::generateCode()
{
    QString code;
    code.reserve(kCodeLength);
    unsigned char bytes[64];
    // A round of 64 bytes usually yields far more than 32 letters, but rejected bytes can leave it
    // short, and then another round is drawn.
    while (code.size() < kCodeLength) {
        if (RAND_bytes(bytes, sizeof bytes) != 1)
            throw StateError(u"The secure random generator failed"_s);
        for (unsigned char byte : bytes) {
            // Bytes 0 to 247 cover the alphabet exactly four times: 61 gives '9' and 62 gives 'A'
            // again. Keeping 248 to 255 would give 'A' to 'H' a fifth chance.
            if (byte >= kPairingUniformBound)
                continue;
            code.append(QLatin1Char(kPairingAlphabet[byte % kPairingAlphabetSize]));
            if (code.size() == kCodeLength)
                break;
        }
    }
    return code;
}

QString TvPairingService::sha256Hex(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_sha256(), nullptr) != 1)
        throw StateError(u"SHA-256 failed"_s);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

bool TvPairingService::isClaimedReply(const QCborValue &reply) { return reply.isTrue(); }

QCoro::Task<void> TvPairingService::registerCode(QString code)
{
    if (!m_backend)
        throw PairingError(u"not available"_s, PairResult::Failure::network);
    const QString verifier = generateCode();
    QCborMap params;
    params.insert(u"p_code"_s, code);
    params.insert(u"p_verifier_hash"_s, sha256Hex(verifier));
    const BackendResult result = co_await m_backend->rpc(u"create_pairing"_s, params);
    if (!result.ok) {
        const QString text = pairingExchangeText(result);
        logLine(u"TvPairingService: create_pairing başarısız ("_s + text + u')');
        throw PairingError(text, result.status == 0 ? PairResult::Failure::network : PairResult::Failure::failed);
    }
    // The size is tested before the insert, so up to nine verifiers can be held; the next
    // registration empties the map. Codes dropped this way poll as not claimed and redeem as
    // `alreadyUsed`.
    if (m_verifiers.size() > kMaxHeldVerifiers)
        m_verifiers.clear();
    // Reached only after the backend accepted the code, so a refused registration leaves no entry
    // behind.
    m_verifiers.insert(code, verifier);
}

QCoro::Task<bool> TvPairingService::checkClaim(QString code)
{
    const auto it = m_verifiers.constFind(code);
    if (it == m_verifiers.cend() || !m_backend)
        co_return false;
    QCborMap params;
    params.insert(u"p_code"_s, code);
    // The verifier is copied into the request before the wait; the iterator is not used
    // afterwards, since the map may change meanwhile.
    params.insert(u"p_verifier"_s, *it);
    const BackendResult result = co_await m_backend->rpc(u"pairing_status"_s, params);
    co_return result.ok && isClaimedReply(result.data);
}

std::unique_ptr<PairingWatch> TvPairingService::watchClaim(const QString &code, std::function<void()> onClaimed,
                                                           QObject *parent)
{
    // The check captures the service by plain pointer, so the service must outlive the watch.
    return std::make_unique<PairingWatch>(
        m_scheduler, [this, code] { return checkClaim(code); }, std::move(onClaimed), parent);
}

QCoro::Task<PairResult> TvPairingService::redeemAndSignIn(QString code)
{
    // `take` removes the verifier before the first wait, so a second call for the same code stops
    // here. After any later failure, even a network one, a new code has to be registered.
    const QString verifier = m_verifiers.take(code);
    if (verifier.isEmpty())
        co_return pairingFailure(PairResult::Failure::alreadyUsed, u"Eşleştirmeyi yeniden başlatın."_s);
    if (!m_backend)
        co_return pairingFailure(PairResult::Failure::network, u"not available"_s);
    try {
        QCborMap body;
        body.insert(u"code"_s, code);
        body.insert(u"verifier"_s, verifier);
        const BackendResult reply = co_await m_backend->invokeFunction(u"pair-redeem"_s, body);
        if (reply.status != 200) {
            const QString text = pairingExchangeText(reply);
            logLine(u"TvPairingService: redeem başarısız ("_s + text + u')');
            co_return pairingFailure(pairingFailureOfStatus(reply.status), text);
        }
        const QCborValue tokenHash = reply.data.toMap().value(u"token_hash"_s);
        // `toMap` on a reply that is not a map gives an empty one, so the lookup above is harmless
        // and this test rejects the reply.
        if (!reply.data.isMap() || !tokenHash.isString() || tokenHash.toString().isEmpty()) {
            logLine(u"TvPairingService: token_hash eksik döndü"_s);
            co_return pairingFailure(PairResult::Failure::failed, u"token_hash eksik döndü"_s);
        }
        const BackendResult verified = co_await m_backend->verifyOtp(tokenHash.toString(), u"magiclink"_s);
        const auto &session = m_backend->currentSession();
        // A successful verification is not enough: the client must also hold a session with a user
        // id before sign-in counts as done.
        if (!verified.ok || !session || session->userId.isEmpty()) {
            const QString text = verified.ok ? u"verifyOTP sonrası oturum kurulamadı"_s : verified.error;
            logLine(u"TvPairingService: redeem hatası: "_s + text);
            co_return pairingFailure(verified.status == 0 && !verified.ok ? PairResult::Failure::network
                                                                   : PairResult::Failure::expired,
                              text);
        }
        PairResult ok;
        ok.ok = true;
        co_return ok;
    } catch (const std::exception &e) {
        // Exceptions from the awaited calls become a `failed` result, so the caller has one path
        // for handling outcomes.
        logLine(u"TvPairingService: redeem hatası: "_s + QString::fromUtf8(e.what()));
        co_return pairingFailure(PairResult::Failure::failed, QString::fromUtf8(e.what()));
    }
}
