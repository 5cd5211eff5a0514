/*
 * Converts between the realtime service's JSON text and the structs the client works with. read()
 * checks the shape of a frame and write() makes one; changeOf() then looks inside a frame already
 * read for a row change. All are free of state, and input that does not fit gives an empty
 * optional instead of an exception.
 */
#include "platform/net/realtime_frames.h"

#include "platform/format_error.h"
#include "platform/json.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace {
// A ref is text on the wire, but some servers send numbers; both read as text.
std::optional<QString> refText(const QCborValue &value)
{
    // An absent ref is an empty text, while a ref of the wrong type gives no value and makes
    // read() refuse the whole frame.
    if (value.isUndefined() || value.isNull())
        return QString();
    if (value.isString())
        return value.toString();
    if (value.isInteger())
        return QString::number(value.toInteger());
    // A whole number may arrive as a double: 7.0 reads as "7", 7.5 is refused. The bound keeps the
    // cast within qint64, which ends near 9.22e18.
    if (value.isDouble() && std::isfinite(value.toDouble()) && value.toDouble() == std::trunc(value.toDouble()) &&
        std::fabs(value.toDouble()) < 9.2e18)
        return QString::number(static_cast<qint64>(value.toDouble()));
    return std::nullopt;
}
} // namespace

namespace RealtimeFrames {

std::optional<PhoenixFrame> read(QByteArrayView text)
{
    // Tested before parsing, so an oversized frame costs no parse.
    if (text.size() > kMaxFrameBytes)
        return std::nullopt;
    QCborValue parsed;
    try {
        parsed = Json::parse(text);
    } catch (const FormatError &) {
        return std::nullopt;
    }
    if (!parsed.isMap())
        return std::nullopt;
    const QCborMap map = parsed.toMap();
    const QCborValue topic = map.value(u"topic"_s);
    const QCborValue event = map.value(u"event"_s);
    const QCborValue payload = map.value(u"payload"_s);
    if (!topic.isString() || !event.isString())
        return std::nullopt;
    if (!payload.isMap() && !payload.isUndefined() && !payload.isNull())
        return std::nullopt;
    const auto ref = refText(map.value(u"ref"_s));
    const auto joinRef = refText(map.value(u"join_ref"_s));
    if (!ref || !joinRef)
        return std::nullopt;
    // An absent or null payload becomes an empty map here.
    return PhoenixFrame{topic.toString(), event.toString(), payload.toMap(), *ref, *joinRef};
}

QByteArray write(const PhoenixFrame &frame)
{
    QCborMap map;
    map.insert(u"topic"_s, frame.topic);
    map.insert(u"event"_s, frame.event);
    map.insert(u"payload"_s, frame.payload);
    // An empty ref is written as null but an empty joinRef is left out; read() turns both back
    // into empty text.
    map.insert(u"ref"_s, frame.ref.isEmpty() ? QCborValue(QCborValue::Null) : QCborValue(frame.ref));
    if (!frame.joinRef.isEmpty())
        map.insert(u"join_ref"_s, frame.joinRef);
    return Json::write(map);
}

std::optional<RealtimeChange> changeOf(const PhoenixFrame &frame)
{
    if (frame.event != u"postgres_changes")
        return std::nullopt;
    const QCborValue data = frame.payload.value(u"data"_s);
    if (!data.isMap())
        return std::nullopt;
    const QCborMap d = data.toMap();
    const QString type = d.value(u"type"_s).toString();
    RealtimeChange change;
    if (type == u"INSERT")
        change.type = RealtimeChange::Type::insert;
    else if (type == u"UPDATE")
        change.type = RealtimeChange::Type::update;
    else if (type == u"DELETE")
        change.type = RealtimeChange::Type::remove;
    else
        return std::nullopt;
    // A row may be missing or null and then gives an empty map, but any other type voids the
    // change.
    const QCborValue record = d.value(u"record"_s);
    const QCborValue old = d.value(u"old_record"_s);
    if ((!record.isMap() && !record.isUndefined() && !record.isNull()) ||
        (!old.isMap() && !old.isUndefined() && !old.isNull()))
        return std::nullopt;
    change.table = d.value(u"table"_s).toString();
    change.record = record.toMap();
    change.oldRecord = old.toMap();
    return change;
}

} // namespace RealtimeFrames
