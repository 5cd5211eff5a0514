#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCborMap>
#include <QString>
#include <optional>

// The frames of the hosted backend's realtime service: Phoenix channel messages in their
// JSON object form, {"topic", "event", "payload", "ref", "join_ref"}.
struct PhoenixFrame {
    QString topic;
    QString event;
    QCborMap payload;
    QString ref;     // empty: none (a pushed event)
    QString joinRef; // empty: none

    bool operator==(const PhoenixFrame &) const = default;
};

// What a `postgres_changes` event says about one row.
struct RealtimeChange {
    enum class Type { insert, update, remove };
    Type type = Type::insert;
    QString table;
    QCborMap record;    // the new row (insert, update)
    QCborMap oldRecord; // the old row's identity (delete)
};

namespace RealtimeFrames {

// The largest frame read: a row change of the largest value we accept, with room to spare.
inline constexpr qsizetype kMaxFrameBytes = 4 * 1024 * 1024;

// Reads one text frame; none when it is not a JSON object with text `topic` and `event`,
// a map or absent `payload`, and a text, number or null `ref`/`join_ref`, or is too large.
std::optional<PhoenixFrame> read(QByteArrayView text);
QByteArray write(const PhoenixFrame &frame);

// The row change a `postgres_changes` frame carries; none for any other frame or shape.
std::optional<RealtimeChange> changeOf(const PhoenixFrame &frame);

} // namespace RealtimeFrames
