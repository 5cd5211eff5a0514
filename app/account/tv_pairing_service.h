#pragma once

#include "platform/errors.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class BackendClient;
class QCborValue;
class Scheduler;

// The outcome of redeeming a claimed pairing code. `failure` tells the screen which
// localized message to show; `message` is the detail for the log only (it may carry the
// server's text and is never shown as it is).
struct PairResult {
    enum class Failure { none, network, expired, alreadyUsed, failed };
    bool ok = false;
    QString message;
    Failure failure = Failure::none;

    bool operator==(const PairResult &) const = default;
};

// A pairing code the backend did not register; `failure` sorts it for the user.
class PairingError : public AppError {
public:
    PairingError(const QString &message, PairResult::Failure failure) : AppError(message), m_failure(failure) {}
    PairResult::Failure failure() const { return m_failure; }

private:
    PairResult::Failure m_failure;
};

// Polls one pairing code until it is claimed: one claim check at once, then one every 2 s,
// never two at a time, each abandoned after 10 s. After a claim or `cancel` it never asks
// again, and an answer that arrives after `cancel` is dropped.
class PairingWatch : public QObject {
    Q_OBJECT
public:
    using ClaimCheck = std::function<QCoro::Task<bool>()>;
    static constexpr qint64 kPollMs = 2'000;
    static constexpr qint64 kCheckLimitMs = 10'000;

    PairingWatch(Scheduler &scheduler, ClaimCheck check, std::function<void()> onClaimed, QObject *parent = nullptr);
    ~PairingWatch() override;

    void cancel();
    bool isCancelled() const { return m_cancelled; }

private:
    QCoro::Task<void> tick();

    Scheduler &m_scheduler;
    ClaimCheck m_check;
    std::function<void()> m_onClaimed;
    quint64 m_timer = 0;
    bool m_cancelled = false;
    bool m_inFlight = false;
};

// The TV's side of signing in with a phone: makes a code and a private verifier, registers
// the code with only the verifier's SHA-256 hash, polls until a signed-in phone has claimed
// it, then exchanges code and verifier for a one-time sign-in. Whoever sees the code (it is
// shown as a QR code) can claim it but cannot poll or redeem it. Verifiers live in memory
// only and are never written to a log.
class TvPairingService {
public:
    static constexpr int kCodeLength = 32;
    static constexpr int kMaxHeldVerifiers = 8; // more than this held: the map is emptied first

    // `backend` may be null (no hosted backend): registration then fails and nothing polls.
    TvPairingService(BackendClient *backend, Scheduler &scheduler);
    ~TvPairingService();

    // 32 characters drawn uniformly from A-Z, a-z and 0-9 by the system's secure generator.
    static QString generateCode();
    // The SHA-256 digest of the UTF-8 bytes, as 64 lowercase hex digits.
    static QString sha256Hex(const QString &text);

    // Registers `code` under a fresh verifier's hash and keeps the verifier; raises when the
    // backend refuses or cannot be reached (nothing is kept then).
    QCoro::Task<void> registerCode(QString code);
    // A started watch whose claim check asks `pairing_status` with the code's verifier; a
    // code without a verifier answers "not claimed" without a request.
    std::unique_ptr<PairingWatch> watchClaim(const QString &code, std::function<void()> onClaimed,
                                             QObject *parent = nullptr);
    // Exchanges a claimed code for a session. The verifier is dropped first: a code is
    // redeemed once. Never throws.
    QCoro::Task<PairResult> redeemAndSignIn(QString code);

    bool holdsVerifier(const QString &code) const { return m_verifiers.contains(code); }
    int heldVerifiers() const { return int(m_verifiers.size()); }

    // "true" only for the JSON value true: a string, a number or an object is no claim.
    static bool isClaimedReply(const QCborValue &reply);
    // The watch's claim check: `pairing_status` with the code's verifier; false without a
    // request when the code has none.
    QCoro::Task<bool> checkClaim(QString code);

private:

    BackendClient *m_backend;
    Scheduler &m_scheduler;
    QHash<QString, QString> m_verifiers; // code -> verifier
};
