#pragma once

#include <QCborMap>
#include <QCborValue>
#include <QLatin1StringView>
#include <QString>
#include <QVariant>
#include <span>

// A value type's fields, described once: the JSON key (also the list-model role name), how
// the field is written, how it is read back into the type's builder, and its value for views.
// JSON encoding, decoding and the fixed key order all come from the table.

// Collects the first failure while a map is read field by field.
class FieldErrors {
public:
    bool failed() const { return m_failed; }
    const QString &message() const { return m_message; }
    // "type error: \"<key>\" is not <expected>"
    void wrongKind(QLatin1StringView key, QLatin1StringView expected);
    void fail(const QString &message);

private:
    bool m_failed = false;
    QString m_message;
};

template <typename T, typename Builder = T>
struct Field {
    QLatin1StringView name;
    QCborValue (*encode)(const T &value);
    void (*decode)(const QCborValue &stored, Builder &into, FieldErrors &errors, QLatin1StringView name);
    QVariant (*toVariant)(const T &value);
};

template <typename T, typename Builder = T>
using FieldTable = std::span<const Field<T, Builder>>;

// The JSON map of `value`: every field of the table in table order.
template <typename T, typename Builder>
QCborMap encodeFields(FieldTable<T, Builder> table, const T &value)
{
    QCborMap map;
    for (const Field<T, Builder> &field : table)
        map.insert(field.name, field.encode(value));
    return map;
}

// Reads every field of the table from `map` into `into`; false on the first failure, with
// its message in `error` when given. Keys the table does not name are ignored.
template <typename T, typename Builder>
bool decodeFields(FieldTable<T, Builder> table, const QCborMap &map, Builder &into, QString *error = nullptr)
{
    FieldErrors errors;
    for (const Field<T, Builder> &field : table)
        field.decode(map.value(field.name), into, errors, field.name);
    if (errors.failed() && error)
        *error = errors.message();
    return !errors.failed();
}
