/*
 * Turns user feedback and automatic error reports into scrubbed CBOR rows and appends them to a
 * backend table, keeping a row that was not accepted in an outbox box as JSON text. submit awaits
 * the whole path and returns its result; reportError and reportPlayerIssue first pass admit and
 * then run the same buildRow and sendOrQueue steps detached. flushOutbox later puts the kept rows
 * through the same insert. The calls share the cached device map and the set and count of admitted
 * keys, and m_alive tells a resumed coroutine whether the service still exists.
 */
#include "account/feedback_service.h"

#include "platform/async/async.h"
#include "platform/async/time_limit.h"
#include "platform/errors.h"
#include "platform/net/backend_client.h"
#include "platform/log.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"

#include <QCborArray>
#include <QCborMap>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QUtf8StringView>

using namespace Qt::StringLiterals;

namespace
{
constexpr int kMaxReportsPerProcess = 12;
// Errors that agree in this many scrubbed characters count as one: two messages that first differ
// at character 200 give a single report.
constexpr int kDedupePrefix = 160;
constexpr int kMaxMessage = 500;
constexpr int kMaxStackLines = 25;

// The first proxy query in a text and the upstream URL it carries, base64url in `u`.
const QRegularExpression &proxyUpstreamParameter()
{
    // Group 1 ends at the next & or space; % is allowed because the padding may arrive
    // percent-encoded, as %3D.
    static const QRegularExpression pattern(u"/ts\\?u=([a-zA-Z0-9%_-]+)"_s);
    return pattern;
}

// A whole local proxy address: the loopback host with a port, "/ts?" and everything up to the
// next white space.
const QRegularExpression &proxyAddress()
{
    static const QRegularExpression pattern(u"http://127\\.0\\.0\\.1:\\d+/ts\\?\\S*"_s);
    return pattern;
}

// The access token of a proxy address left in a text.
const QRegularExpression &proxyToken()
{
    // Group 1 holds everything up to and including t=, so the replacement puts it back and masks
    // the value alone: ?u=ab&t=xyz becomes ?u=ab&t=***.
    static const QRegularExpression pattern(u"(http://127\\.0\\.0\\.1:\\d+/ts\\?\\S*?[?&]t=)[^&\\s]+"_s);
    return pattern;
}

// The credential query keys of a report's links, whatever the redactor already knew.
const QRegularExpression &credentialQueryValue()
{
    // The separator, key and = form group 1 and are put back: ?username=ann&password=x1&type=a
    // becomes ?username=***&password=***&type=a. The key has to follow ? or & directly, so mykey=
    // is left alone.
    static const QRegularExpression pattern(u"([?&](?:username|password|user|pass|token|key)=)[^&\\s]+"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &emailAddress()
{
    static const QRegularExpression pattern(u"[\\w.+-]+@[\\w-]+\\.[\\w.-]+"_s);
    return pattern;
}

// Nested maps and lists become CBOR maps and arrays, which lets scrubValue reach the texts inside
// them.
QCborMap toCbor(const QVariantMap &map)
{
    QCborMap out;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out.insert(it.key(), QCborValue::fromVariant(it.value()));
    return out;
}

// Unknown ids, e-mail addresses and screens are held as empty text and reach the row as null.
QCborValue feedbackTextOrNull(const QString &text)
{
    return text.isEmpty() ? QCborValue(QCborValue::Null) : QCborValue(text);
}

// A text value of the settings box, or empty when it is absent, not text or unreadable.
QString feedbackSettingsText(BoxStore &boxes, QLatin1StringView key)
{
    const auto settings = boxes.openedBox(Storage::Boxes::settings.name);
    // A settings box that is not open gives no text; this plain function cannot await its opening.
    if (!settings)
        return {};
    const QCborValue value = settings->get(QString(key));
    return value.isString() ? value.toString() : QString();
}
} // namespace

// Matching is case-sensitive and by fragment, so a wrapped error is recognised wherever the name
// stands in it. A missing file counts as noise when the text starts with the exception name and
// mentions image_cache, which leaves other missing files reportable. reportError does not apply
// this test itself.
bool FeedbackService::isNoise(const QString &error)
{
    static const QStringList fragments{u"SocketException"_s,
                                       u"HttpException"_s,
                                       u"TlsException"_s,
                                       u"HandshakeException"_s,
                                       u"ClientException with SocketException"_s,
                                       u"ClientException: Connection closed"_s,
                                       u"Connection timed out"_s,
                                       u"Connection reset by peer"_s,
                                       u"Connection refused"_s,
                                       u"Network is unreachable"_s,
                                       u"Software caused connection abort"_s,
                                       u"Failed host lookup"_s,
                                       u"No address associated with hostname"_s,
                                       u"AuthRetryableFetchException"_s,
                                       u"Invalid image data"_s,
                                       u"Image codec"_s};
    for (const QString &fragment : fragments) {
        if (error.contains(fragment))
            return true;
    }
    return error.startsWith(u"PathNotFoundException") && error.contains(u"image_cache");
}

// The log redactor runs first and the two patterns then mask what it left. They need a = or @ to
// match, so the character tests spare other texts the regex search.
QString FeedbackService::sanitize(const QString &text)
{
    QString out = redactSecrets(text);
    if (out.contains(u'='))
        out.replace(credentialQueryValue(), u"\\1***"_s);
    if (out.contains(u'@'))
        out.replace(emailAddress(), u"***@***"_s);
    return out;
}

QString FeedbackService::withUpstreamUrls(const QString &errorText)
{
    if (!errorText.contains(u"/ts?u="))
        return errorText;
    QString out = errorText;
    const QRegularExpressionMatch match = proxyUpstreamParameter().match(errorText);
    if (match.hasMatch()) {
        // Percent-decoding comes first, as a %3D has to become = before base64 sees it. A captured
        // aHR0cA then has 6 characters, gets two = to reach 8 and decodes to http.
        QByteArray encoded = QByteArray::fromPercentEncoding(match.captured(1).toLatin1());
        // The padding may have been cut off with the rest of the query.
        while (encoded.size() % 4 != 0)
            encoded.append('=');
        // Without the abort flag stray characters would be skipped, and a damaged parameter could
        // yield a wrong address.
        const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::Base64UrlEncoding |
                                                                         QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && !decoded.decoded.isEmpty() && QUtf8StringView(decoded.decoded).isValidUtf8())
            out.replace(proxyAddress(), QString::fromUtf8(decoded.decoded));
    }
    // An address that could not be read back keeps its query: its token goes.
    out.replace(proxyToken(), u"\\1***"_s);
    return out;
}

FeedbackService::FeedbackService(BoxStore &boxes, Dependencies dependencies)
    : m_boxes(boxes), m_deps(std::move(dependencies))
{
}

// The patterns run before the known secrets, so links are masked even when no secrets callback is
// set. With the secrets abcd and abcd1234, replacing the short one first would turn abcd1234 into
// ***1234.
QString FeedbackService::scrub(const QString &text) const
{
    QString out = sanitize(text);
    if (!m_deps.secrets)
        return out;
    QStringList secrets = m_deps.secrets();
    // The longest first, so a secret inside another one does not leave the rest behind.
    std::sort(secrets.begin(), secrets.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    // The length test also keeps out empty secrets: replacing an empty text would insert ***
    // around each character of the report.
    for (const QString &secret : std::as_const(secrets)) {
        if (secret.size() >= kMinSecretLength)
            out.replace(secret, u"***"_s);
    }
    return out;
}

// Rebuilds maps and arrays recursively and scrubs the texts in them. Map keys are copied as they
// are, and numbers, booleans and null come back unchanged.
QCborValue FeedbackService::scrubValue(const QCborValue &value) const
{
    if (value.isString())
        return scrub(value.toString());
    if (value.isMap()) {
        QCborMap out;
        const QCborMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            out.insert(it.key(), scrubValue(it.value()));
        return out;
    }
    if (value.isArray()) {
        QCborArray out;
        for (const QCborValue &item : value.toArray())
            out.append(scrubValue(item));
        return out;
    }
    return value;
}

// The first finished read fills m_context and later reports copy it. A read that throws is logged
// and leaves the default context, whose map is kept as well, so later reports do not ask the
// device again.
QCoro::Task<QCborMap> FeedbackService::deviceContext()
{
    if (m_context)
        co_return *m_context;
    DeviceContext context;
    if (m_deps.deviceContext) {
        // Taken before the await: afterwards the service may be gone, and m_alive could no longer
        // be read.
        const std::weak_ptr<int> alive = m_alive;
        try {
            context = co_await m_deps.deviceContext();
        } catch (const std::exception &e) {
            logLine(u"Feedback: cihaz bilgisi okunamadı: "_s + QString::fromUtf8(e.what()));
        }
        // Throwing also ends the waiting buildRow, before it touches the backend or the boxes
        // through a destroyed service.
        if (alive.expired())
            throw StateError(u"Feedback service closed"_s);
    }
    if (m_context) // another report read it meanwhile
        co_return *m_context;
    bool numeric = false;
    // The whole text has to be a number: 412 is sent as one, while 412-beta or an empty text fails
    // the conversion and is sent as null.
    const qint64 build = context.buildNumber.toLongLong(&numeric);
    QCborMap map;
    map.insert(u"device_id"_s, feedbackTextOrNull(context.deviceId));
    map.insert(u"platform"_s, context.platform.isEmpty() ? u"linux"_s : context.platform);
    map.insert(u"is_tv"_s, context.isTv);
    map.insert(u"app_version"_s, context.appVersion);
    map.insert(u"build_number"_s, numeric ? QCborValue(build) : QCborValue(QCborValue::Null));
    map.insert(u"os_version"_s, feedbackTextOrNull(context.osVersion));
    map.insert(u"device_model"_s, feedbackTextOrNull(context.deviceModel));
    map.insert(u"locale"_s, context.locale);
    m_context = map;
    co_return map;
}

// The message and the extra values are scrubbed here, so callers may pass raw text. Category, kind
// and screen are stored as given.
QCoro::Task<QCborMap> FeedbackService::buildRow(QString category, QVariantMap extra, QString kind, QString message,
                                                QString screen, Origin origin, bool includeDiagnostics)
{
    // A copy of the kept map: the nulls written below stay in this row and do not reach later
    // reports.
    QCborMap row = co_await deviceContext();
    if (!includeDiagnostics) {
        // The user chose not to describe the device.
        row.insert(u"build_number"_s, QCborValue(QCborValue::Null));
        // The keys remain, with null values; the device id, platform, TV flag, app version and
        // locale are still sent.
        row.insert(u"os_version"_s, QCborValue(QCborValue::Null));
        row.insert(u"device_model"_s, QCborValue(QCborValue::Null));
    }
    QString userId;
    QString email;
    if (m_deps.backend) {
        // Read after the await, so the row names whoever is signed in when it is built; without a
        // session the user id and e-mail become null.
        if (const auto &session = m_deps.backend->currentSession()) {
            userId = session->userId;
            email = session->email;
        }
    }
    QCborMap extraMap = toCbor(extra);
    if (includeDiagnostics) {
        // The notes are added after the caller's extra values, so a note replaces a caller's entry
        // of the same name.
        const QString passkey = feedbackSettingsText(m_boxes, Storage::Settings::passkeyLastResult.name);
        if (!passkey.isEmpty())
            extraMap.insert(u"passkey_last"_s, passkey);
        const QString lazy = feedbackSettingsText(m_boxes, Storage::Settings::lazyLastResult.name);
        if (!lazy.isEmpty())
            extraMap.insert(u"lazy_last"_s, lazy);
    }
    row.insert(u"user_id"_s, feedbackTextOrNull(userId));
    // Automatic reports name the account by its id only.
    row.insert(u"user_email"_s, origin == Origin::user ? feedbackTextOrNull(email) : QCborValue(QCborValue::Null));
    row.insert(u"kind"_s, kind);
    row.insert(u"category"_s, category);
    row.insert(u"message"_s, scrub(message.trimmed()).trimmed());
    row.insert(u"screen"_s, feedbackTextOrNull(screen));
    // Scrubbed after the notes are merged, so they are masked along with the caller's values.
    row.insert(u"extra"_s, extraMap.isEmpty() ? QCborValue(QCborValue::Null) : scrubValue(extraMap));
    // insert drops this again before sending; it stays in the copy that queue stores.
    row.insert(u"client_created_at"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    co_return row;
}

// False covers a missing or unconfigured backend, a timeout and a refused append alike, and the
// caller decides whether the row is kept. No member is read after the await, so the service may be
// gone by then.
QCoro::Task<bool> FeedbackService::insert(QCborMap row)
{
    row.remove(u"client_created_at"_s);
    BackendClient *backend = m_deps.backend;
    if (!backend || !backend->isConfigured())
        co_return false;
    // Shared with the send coroutine, so its answer has a place to go even if the time limit ends
    // the wait first.
    auto result = std::make_shared<BackendResult>();
    // Captures nothing: parameters are copied into the coroutine's frame, whereas captures would
    // die with the lambda object.
    auto send = [](BackendClient *client, QCborMap values, std::shared_ptr<BackendResult> out) -> QCoro::Task<void> {
        const QString table = u"feedback"_s;
        *out = co_await client->append(table, QCborValue(values));
    };
    if (m_deps.scheduler) {
        const TimeLimitOutcome outcome = co_await runWithin(*m_deps.scheduler, kInsertTimeoutMs,
                                                            send(backend, std::move(row), result));
        if (!outcome.finished()) {
            logLine(u"Feedback: gönderilemedi: "_s + outcome.error);
            co_return false;
        }
    } else {
        // Without a scheduler the append is awaited with no time limit.
        co_await send(backend, std::move(row), result);
    }
    if (!result->ok)
        logLine(u"Feedback: gönderilemedi: "_s +
                (result->error.isEmpty() ? u"HTTP "_s + QString::number(result->status) : result->error));
    co_return result->ok;
}

QCoro::Task<void> FeedbackService::queue(QCborMap row)
{
    try {
        std::shared_ptr<Box> outbox = m_boxes.openedBox(Storage::Boxes::feedbackOutbox.name);
        if (!outbox)
            outbox = co_await m_boxes.openBox(Storage::Boxes::feedbackOutbox.name);
        // Keys count up from the highest one in the box.
        qint64 next = 0;
        // The highest key decides, not the number of entries: with 3 and 4 left the next key is 5,
        // whereas a count of 2 would soon run into 3. An empty box starts at 0.
        for (const QString &key : outbox->keys())
            next = std::max(next, key.toLongLong() + 1);
        const QString json = QString::fromUtf8(QJsonDocument(row.toJsonObject()).toJson(QJsonDocument::Compact));
        co_await outbox->put(QString::number(next), json);
    } catch (const std::exception &e) {
        logLine(u"Feedback: kuyruğa alınamadı: "_s + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<bool> FeedbackService::sendOrQueue(QCborMap row)
{
    const std::weak_ptr<int> alive = m_alive;
    // insert gets a copy, because the row is still needed for the queue when sending fails.
    if (co_await insert(row))
        co_return true;
    // queue reads m_boxes, so the work must end here when the service was destroyed during the
    // send; the row is then not kept.
    if (alive.expired())
        co_return false;
    logLine(u"Feedback: gönderilemedi, kuyruğa alındı"_s);
    co_await queue(std::move(row));
    co_return false;
}

// False also covers a row that could not be built. User feedback bypasses admit, so it is neither
// checked for repeats nor counted against the limit of automatic reports.
QCoro::Task<bool> FeedbackService::submit(QString category, QVariantMap extra, QString kind, QString message,
                                          bool includeDiagnostics)
{
    try {
        QCborMap row = co_await buildRow(std::move(category), std::move(extra), std::move(kind), std::move(message),
                                         u"settings"_s, Origin::user, includeDiagnostics);
        // The co_await keeps the send inside the try block; handing the task back unawaited would
        // let its exceptions escape.
        co_return co_await sendOrQueue(std::move(row));
    } catch (const std::exception &e) {
        logLine(u"Feedback: gönderilemedi: "_s + QString::fromUtf8(e.what()));
    }
    co_return false;
}

// The key is recorded before anything is sent, so a report that fails to send still blocks its
// repeats. m_seen and m_count grow together: a repeat takes no slot, and the thirteenth distinct
// key is refused.
bool FeedbackService::admit(const QString &key)
{
    if (m_seen.contains(key) || m_count >= kMaxReportsPerProcess)
        return false;
    m_seen.insert(key);
    ++m_count;
    return true;
}

void FeedbackService::sendInBackground(QString category, QVariantMap extra, QString kind, QString message,
                                       QString screen)
{
    ++m_inFlight;
    startDetached(
        [](FeedbackService *self, QString category, QVariantMap extra, QString kind, QString message,
           QString screen) -> QCoro::Task<void> {
            // The destructor runs on an exception too, so m_inFlight falls back after a failed
            // report. The weak pointer keeps it from touching a destroyed service.
            struct Done {
                FeedbackService *self;
                std::weak_ptr<int> alive;
                ~Done()
                {
                    if (!alive.expired())
                        --self->m_inFlight;
                }
            } done{self, self->m_alive};
            QCborMap row = co_await self->buildRow(std::move(category), std::move(extra), std::move(kind),
                                                   std::move(message), std::move(screen), Origin::automatic, true);
            co_await self->sendOrQueue(std::move(row));
        }(this, std::move(category), std::move(extra), std::move(kind), std::move(message), std::move(screen)),
        u"Feedback: "_s);
}

void FeedbackService::reportError(const QString &error, const QString &stack, const QString &screen)
{
    try {
        // Scrubbed before it is cut: a cut through a secret would leave a part that no longer
        // matches the known text.
        const QString text = scrub(error);
        if (!admit(text.left(kDedupePrefix)))
            return;
        QVariantMap extra;
        // The first 25 lines stay. Repeats have returned above, so their stacks are not scrubbed
        // at all.
        extra.insert(u"stack"_s, scrub(stack).split(u'\n').mid(0, kMaxStackLines).join(u'\n'));
        sendInBackground(u"crash"_s, extra, u"auto_error"_s, text.left(kMaxMessage), screen);
    } catch (...) {
        // Reporting must never raise an error of its own.
    }
}

void FeedbackService::reportPlayerIssue(const QVariantMap &details, const QString &engine, const QString &errorText,
                                        bool live, const QString &itemName, const QString &itemUrl)
{
    try {
        // Done before the key is made, so that key and message name the upstream address, when it
        // can be read, instead of the local proxy.
        const QString error = withUpstreamUrls(errorText);
        const QUrl url(itemUrl);
        const QString host = url.isValid() ? url.host() : QString();
        // The prefix keeps these keys apart from those of reportError in the shared set. The item
        // name is not part of the key: two channels on one host with the same error give one
        // report. An invalid address leaves the host part empty.
        if (!admit(u"player|"_s + host + u'|' + scrub(error)))
            return;
        const QString message = (live ? u"Canlı"_s : u"VOD"_s) + u" açılamadı: "_s + itemName + u" — "_s +
                                (error.isEmpty() ? u"hata bilgisi yok"_s : error);
        QVariantMap extra{{u"host"_s, host}, {u"engine"_s, engine}, {u"url"_s, itemUrl}};
        // An entry of details replaces host, engine or url when it uses that name. The values go
        // in raw here and are masked in buildRow.
        for (auto it = details.cbegin(); it != details.cend(); ++it)
            extra.insert(it.key(), it.value());
        sendInBackground(live ? u"live"_s : u"vod"_s, extra, u"player_error"_s, message, u"player"_s);
    } catch (...) {
        // Reporting must never raise an error of its own.
    }
}

QCoro::Task<void> FeedbackService::flushOutbox()
{
    try {
        std::shared_ptr<Box> outbox = m_boxes.openedBox(Storage::Boxes::feedbackOutbox.name);
        if (!outbox)
            outbox = co_await m_boxes.openBox(Storage::Boxes::feedbackOutbox.name);
        if (outbox->isEmpty())
            co_return;
        // A snapshot: deleting entries does not disturb the loop, and reports queued meanwhile
        // wait for a later flush.
        const QStringList keys = outbox->keys();
        for (const QString &key : keys) {
            const QCborValue value = outbox->get(key);
            QCborMap row;
            if (value.isString()) {
                QJsonParseError parseError;
                const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8(), &parseError);
                if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
                    // Text that is not a JSON object would fail again at each flush, so it is
                    // removed instead of kept.
                    co_await outbox->deleteKey(key);
                    continue;
                }
                row = QCborMap::fromJsonObject(doc.object());
            } else if (value.isMap()) {
                // Queued as a map by earlier builds.
                row = value.toMap();
            } else {
                co_await outbox->deleteKey(key);
                continue;
            }
            row.remove(u"client_created_at"_s);
            if (!co_await insert(row))
                co_return; // this one and the rest wait for the next start
            // Deleted after the insert has succeeded: if the program ends between the two, the
            // report is sent twice rather than lost.
            co_await outbox->deleteKey(key);
        }
    } catch (const std::exception &e) {
        logLine(u"Feedback: kuyruk boşaltılamadı: "_s + QString::fromUtf8(e.what()));
    }
}
