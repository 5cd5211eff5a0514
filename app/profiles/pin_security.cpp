/*
 * Derives and compares PIN hashes and throttles guesses through two settings keys for each scope.
 * The blocking functions do the work; hash and matches run them in a worker so that the caller's
 * thread stays free. check claims the scope, tests the lock-out, compares, then clears or updates
 * the counters, and it must keep that order for the limit to hold. migrateProfiles uses the same
 * hash for plain PINs left in the profile list.
 */
#include "profiles/pin_security.h"

#include "platform/async/async.h"
#include "platform/async/worker.h"
#include "platform/clock.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"

#include <QCborArray>
#include <QCborMap>
#include <QCryptographicHash>
#include <QSet>
#include <QStringList>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {
// The stored text carries neither the iteration count nor the sizes, so changing one of these
// three constants makes existing hashes stop matching.
constexpr int kIterations = 100'000;
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;

// Throws when OpenSSL reports failure, since the uninitialised buffer must not be used as a key.
QByteArray deriveKey(const QByteArray &pin, const QByteArray &salt)
{
    QByteArray key(kKeyBytes, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(pin.constData(), int(pin.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                          int(salt.size()), kIterations, EVP_sha256(), kKeyBytes,
                          reinterpret_cast<unsigned char *>(key.data())) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return key;
}

// Lengths may differ at once; equal lengths are compared without an early exit.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    return CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

std::optional<QByteArray> strictBase64(QStringView text)
{
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

bool matchesHashForm(const QString &pin, const QString &stored)
{
    const QStringView rest = QStringView(stored).mid(qsizetype(qstrlen(PinSecurity::kHashPrefix)));
    const auto parts = rest.split(u':');
    if (parts.size() != 2)
        return false;
    // toLatin1 cannot represent every character, so text outside ASCII is refused before decoding.
    for (QStringView part : parts)
        for (QChar c : part)
            if (c.unicode() > 0x7f)
                return false;
    const auto salt = strictBase64(parts[0]);
    const auto key = strictBase64(parts[1]);
    // Sizes are checked before the costly derivation, so a truncated value is refused at once.
    if (!salt || !key || salt->size() != kSaltBytes || key->size() != kKeyBytes)
        return false;
    return sameBytes(deriveKey(pin.toUtf8(), *salt), *key);
}

constexpr qint64 kMissesBeforeLockOut = 5;
constexpr qint64 kLockOutMs = 60'000;

QString countKey(const QString &scope)
{
    return QString(Storage::Settings::pinAttempts.prefix + scope + u"_count"_s);
}

QString untilKey(const QString &scope)
{
    return QString(Storage::Settings::pinAttempts.prefix + scope + u"_until"_s);
}

// A stored attempt count or lock-out time that is not an integer (a damaged or foreign
// value) reads as 0 and is rewritten as 0, so it can never keep a scope locked for good.
// `rewrite` is false where the caller writes the key next anyway.
qint64 readAttemptValue(Box &settings, const QString &key, bool rewrite = true)
{
    const QCborValue value = settings.get(key);
    if (value.isUndefined())
        return 0;
    if (value.isInteger())
        return value.toInteger();
    // Not awaited, because this function is no coroutine and isBlocked needs its answer at once.
    if (rewrite)
        startDetached(settings.put(key, QCborValue(0)), u"PinSecurity: "_s);
    return 0;
}

// Takes a scope out of the running checks when its check ends, by result or by error.
class ScopeClaim {
public:
    // Construct it only when the scope is absent: the set keeps no counts, so the end of a second
    // claim would also release the first.
    ScopeClaim(PinSecurity::ChecksInProgress &running, QString scope) : m_running(running), m_scope(std::move(scope))
    {
        m_running.insert(m_scope);
    }
    ~ScopeClaim() { m_running.remove(m_scope); }
    ScopeClaim(const ScopeClaim &) = delete;
    ScopeClaim &operator=(const ScopeClaim &) = delete;

private:
    PinSecurity::ChecksInProgress &m_running;
    QString m_scope;
};

struct MatchInput {
    QString pin;
    QString stored;
    bool legacyHash = false;
};
} // namespace

namespace PinSecurity {

// The random salt gives the same PIN a different text on each call, so two stored texts cannot be
// compared to tell whether their PINs are equal.
QString hashBlocking(const QString &pin)
{
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), kSaltBytes) != 1)
        throw std::runtime_error("no secure random bytes");
    const QByteArray key = deriveKey(pin.toUtf8(), salt);
    return QString(QLatin1StringView(kHashPrefix) + QLatin1StringView(salt.toBase64()) + u':' +
                   QLatin1StringView(key.toBase64()));
}

bool matchesBlocking(const QString &pin, const QString &stored, bool legacyHash)
{
    if (stored.startsWith(QLatin1StringView(kHashPrefix))) {
        // A failed derivation counts as a mismatch, not as an error for the caller.
        try {
            return matchesHashForm(pin, stored);
        } catch (const std::exception &) {
            return false;
        }
    }
    // The hex is compared as text, so a digest stored in upper case does not match.
    const QByteArray entered =
        legacyHash ? QCryptographicHash::hash(pin.toUtf8(), QCryptographicHash::Sha256).toHex() : pin.toUtf8();
    return sameBytes(entered, stored.toUtf8());
}

QCoro::Task<QString> hash(QString pin)
{
    co_return co_await runInWorker([](QString entered) { return hashBlocking(entered); }, std::move(pin));
}

QCoro::Task<bool> matches(QString pin, QString stored, bool legacyHash)
{
    MatchInput input{std::move(pin), std::move(stored), legacyHash};
    co_return co_await runInWorker(
        [](MatchInput in) { return matchesBlocking(in.pin, in.stored, in.legacyHash); }, std::move(input));
}

// An absent key reads as 0 and does not block. The end is exclusive: with 61,000 stored, 60,999 is
// blocked and 61,000 is open.
bool isBlocked(Box &settings, const QString &scope, std::optional<qint64> nowMs)
{
    const qint64 now = nowMs ? *nowMs : Clock::system().epochMs();
    return now < readAttemptValue(settings, untilKey(scope));
}

QCoro::Task<bool> check(QString pin, QString stored, Box &settings, QString scope, ChecksInProgress &running,
                        bool legacyHash)
{
    co_return co_await check(std::move(pin), std::move(stored), settings, std::move(scope), running, legacyHash,
                             Clock::system());
}

QCoro::Task<bool> check(QString pin, QString stored, Box &settings, QString scope, ChecksInProgress &running,
                        bool legacyHash, const Clock &clock)
{
    // An overlapping check of the same scope is refused rather than queued, so a burst of
    // entries cannot run more guesses than the lock-out allows.
    if (running.contains(scope))
        co_return false;
    // Nothing suspends between the test above and this claim, so two checks of one scope cannot
    // both pass. The claim lives in the coroutine frame and is released on each return below.
    const ScopeClaim claim(running, scope);

    // The lock-out is counted from this moment, not from the end of the hashing: a fifth miss
    // started at 1,000 locks until 61,000.
    const qint64 startedMs = clock.epochMs();
    if (isBlocked(settings, scope, startedMs))
        co_return false;

    if (co_await matches(std::move(pin), std::move(stored), legacyHash)) {
        co_await settings.deleteKey(countKey(scope));
        co_await settings.deleteKey(untilKey(scope));
        co_return true;
    }

    // With 4 stored, misses is 5: the count goes back to 0 and the end time is written, so a new
    // series starts after the lock-out. With 1 stored, 2 is written and no lock-out is set.
    const qint64 misses = readAttemptValue(settings, countKey(scope), false) + 1;
    co_await settings.put(countKey(scope), QCborValue(misses % kMissesBeforeLockOut));
    if (misses >= kMissesBeforeLockOut)
        co_await settings.put(untilKey(scope), QCborValue(startedMs + kLockOutMs));
    co_return false;
}

QCoro::Task<void> migrateProfiles(Box &settings)
{
    const QCborValue stored = settings.get(Storage::Settings::profiles.name);
    if (!stored.isArray())
        co_return;
    const QCborArray profiles = stored.toArray();
    QCborArray migrated;
    bool changed = false;
    for (const QCborValue &entry : profiles) {
        // Entries that are not profile maps are kept as they are: they may come from a
        // newer version and are not ours to drop.
        if (!entry.isMap()) {
            migrated.append(entry);
            continue;
        }
        QCborMap profile = entry.toMap();
        const QCborValue pin = profile.value(u"pin"_s);
        // An empty PIN is left alone, and the prefix test keeps a later run from hashing a hash.
        if (pin.isString() && !pin.toString().isEmpty() && !pin.toString().startsWith(QLatin1StringView(kHashPrefix))) {
            const QString hashed = co_await hash(pin.toString());
            profile.insert(u"pin"_s, hashed);
            changed = true;
        }
        migrated.append(profile);
    }
    // The list is written once, after the loop, so stopping halfway leaves the stored profiles as
    // they were.
    if (changed)
        co_await settings.put(Storage::Settings::profiles.name, migrated);
    co_await settings.deleteKey(Storage::Settings::currentProfile.name);
}

} // namespace PinSecurity
