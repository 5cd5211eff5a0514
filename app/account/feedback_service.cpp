#include "account/feedback_service.h"

#include "platform/async/async.h"
#include "platform/log.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"

#include <QCborMap>
#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QUtf8StringView>

using namespace Qt::StringLiterals;

namespace
{
constexpr int kMaxReportsPerProcess = 12;
constexpr int kDedupePrefix = 160;
constexpr int kMaxMessage = 500;
constexpr int kMaxStackLines = 25;

// The first proxy query in a text and the upstream URL it carries, base64url in `u`.
const QRegularExpression &proxyUpstreamParameter()
{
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
    static const QRegularExpression pattern(u"(http://127\\.0\\.0\\.1:\\d+/ts\\?\\S*?[?&]t=)[^&\\s]+"_s);
    return pattern;
}

const QRegularExpression &emailAddress()
{
    static const QRegularExpression pattern(u"[\\w.+-]+@[\\w-]+\\.[\\w.-]+"_s);
    return pattern;
}

QCborMap toCbor(const QVariantMap &map)
{
    QCborMap out;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out.insert(it.key(), QCborValue::fromVariant(it.value()));
    return out;
}
} // namespace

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

QString FeedbackService::sanitize(const QString &text)
{
    QString out = redactSecrets(text);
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
        QByteArray encoded = QByteArray::fromPercentEncoding(match.captured(1).toLatin1());
        // The padding may have been cut off with the rest of the query.
        while (encoded.size() % 4 != 0)
            encoded.append('=');
        const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::Base64UrlEncoding |
                                                                         QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && !decoded.decoded.isEmpty() && QUtf8StringView(decoded.decoded).isValidUtf8())
            out.replace(proxyAddress(), QString::fromUtf8(decoded.decoded));
    }
    // An address that could not be read back keeps its query: its token goes.
    out.replace(proxyToken(), u"\\1***"_s);
    return out;
}

bool FeedbackService::admit(const QString &key)
{
    if (m_seen.contains(key) || m_count >= kMaxReportsPerProcess)
        return false;
    m_seen.insert(key);
    ++m_count;
    return true;
}

void FeedbackService::queue(const QString &kind, const QString &category, const QString &message,
                            const QVariantMap &extra, const QString &screen)
{
    auto outbox = m_boxes.openedBox(Storage::Boxes::feedbackOutbox.name);
    if (!outbox)
        return;
    QCborMap row;
    row.insert(u"kind"_s, kind);
    row.insert(u"category"_s, category);
    row.insert(u"message"_s, message.trimmed());
    if (!screen.isEmpty())
        row.insert(u"screen"_s, screen);
    if (!extra.isEmpty())
        row.insert(u"extra"_s, toCbor(extra));
    row.insert(u"client_created_at"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    const QString key = QString::number(QDateTime::currentMSecsSinceEpoch()) + u'_' + QString::number(m_count);
    startDetached(outbox->put(key, row), u"Feedback: kuyruğa alınamadı: "_s);
}

void FeedbackService::reportError(const QString &error, const QString &stack, const QString &screen)
{
    try {
        const QString text = sanitize(error);
        if (!admit(text.left(kDedupePrefix)))
            return;
        QVariantMap extra;
        extra.insert(u"stack"_s, sanitize(stack).split(u'\n').mid(0, kMaxStackLines).join(u'\n'));
        if (!screen.isEmpty())
            extra.insert(u"screen"_s, screen);
        queue(u"auto_error"_s, u"crash"_s, text.left(kMaxMessage), extra, {});
    } catch (...) {
        // Reporting must never raise an error of its own.
    }
}

void FeedbackService::reportPlayerIssue(const QVariantMap &details, const QString &engine, const QString &errorText,
                                        bool live, const QString &itemName, const QString &itemUrl)
{
    try {
        const QString error = withUpstreamUrls(errorText);
        const QUrl url(itemUrl);
        const QString host = url.isValid() ? url.host() : QString();
        if (!admit(u"player|"_s + host + u'|' + sanitize(error)))
            return;
        const QString message = sanitize((live ? u"Canlı"_s : u"VOD"_s) + u" açılamadı: "_s + itemName + u" — "_s +
                                         (error.isEmpty() ? u"hata bilgisi yok"_s : error));
        QVariantMap extra{{u"host"_s, host}, {u"engine"_s, engine}, {u"url"_s, sanitize(itemUrl)}};
        for (auto it = details.cbegin(); it != details.cend(); ++it)
            extra.insert(it.key(), it.value());
        queue(u"player_error"_s, live ? u"live"_s : u"vod"_s, message, extra, u"player"_s);
    } catch (...) {
        // Reporting must never raise an error of its own.
    }
}

QCoro::Task<void> FeedbackService::flushOutbox()
{
    co_return;
}
