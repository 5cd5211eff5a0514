/*
 * Turns errors into rows of the feedback outbox box. A report is redacted, checked against the
 * prefixes and count kept in memory, built as a CBOR map and stored without waiting for the write.
 * The noise test stands apart: reportError does not call it, so filtering is up to the caller.
 */
#include "services/feedback_service.h"

#include "models/storage_schema.h"
#include "platform/async.h"
#include "platform/box_store.h"
#include "platform/log.h"

#include <QCborMap>
#include <QDateTime>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {
constexpr int kMaxReportsPerProcess = 12;
constexpr int kDedupePrefix = 160;
constexpr int kMaxMessage = 500;
constexpr int kMaxStackLines = 25;
} // namespace

bool FeedbackService::isNoise(const QString &error)
{
    static const QStringList fragments{
        u"SocketException"_s, u"HttpException"_s, u"TlsException"_s, u"HandshakeException"_s,
        u"ClientException with SocketException"_s, u"ClientException: Connection closed"_s,
        u"Connection timed out"_s, u"Connection reset by peer"_s, u"Connection refused"_s,
        u"Network is unreachable"_s, u"Software caused connection abort"_s, u"Failed host lookup"_s,
        u"No address associated with hostname"_s, u"AuthRetryableFetchException"_s, u"Invalid image data"_s,
        u"Image codec"_s};
    // Matching is case-sensitive and finds a fragment anywhere in the text.
    for (const QString &fragment : fragments) {
        if (error.contains(fragment))
            return true;
    }
    return error.startsWith(u"PathNotFoundException") && error.contains(u"image_cache");
}

void FeedbackService::reportError(const QString &error, const QString &stack, const QString &screen)
{
    try {
        // Redaction comes before every cut, so the prefix, the message and the comparison all use
        // redacted text. Two errors that differ only after character 160 count as one.
        const QString text = redactSecrets(error);
        const QString prefix = text.left(kDedupePrefix);
        if (m_prefixes.contains(prefix) || m_count >= kMaxReportsPerProcess)
            return;
        m_prefixes.insert(prefix);
        ++m_count;

        auto outbox = m_boxes.openedBox(Storage::Boxes::feedbackOutbox.name);
        if (!outbox)
            return;
        QCborMap extra;
        // The whole stack is redacted first, then its first 25 lines are kept.
        extra.insert(u"stack"_s, redactSecrets(stack).split(u'\n').mid(0, kMaxStackLines).join(u'\n'));
        if (!screen.isEmpty())
            extra.insert(u"screen"_s, screen);
        QCborMap row;
        row.insert(u"kind"_s, u"auto_error"_s);
        row.insert(u"category"_s, u"crash"_s);
        row.insert(u"message"_s, text.left(kMaxMessage));
        row.insert(u"extra"_s, extra);
        row.insert(u"client_created_at"_s, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
        // The counter keeps keys apart when two reports fall in the same millisecond, as in
        // 1700000000000_3 and 1700000000000_4.
        const QString key = QString::number(QDateTime::currentMSecsSinceEpoch()) + u'_' + QString::number(m_count);
        startDetached(outbox->put(key, row), u"Feedback: kuyruğa alınamadı: "_s);
    } catch (...) {
        // Reporting must never raise an error of its own.
    }
}

QCoro::Task<void> FeedbackService::flushOutbox() { co_return; }
