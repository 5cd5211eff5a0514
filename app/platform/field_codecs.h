#pragma once

#include "platform/field_table.h"

#include <functional>
#include <optional>

// Builders of field-table rows for the usual field shapes. `Get` reads the field from the
// value (a data member or a getter), `Member` is where the decoder puts it in the builder.
// Included only by the files that define a table.
namespace FieldCodec {

template <typename P>
struct ClassOf;
template <typename R, typename C>
struct ClassOf<R C::*> {
    using type = C;
};
template <auto P>
using ClassOfT = typename ClassOf<decltype(P)>::type;

// A text the JSON form may hold as a null QString; inside the value types a present text is
// never null (absence is std::nullopt or a null member of its own).
inline QString presentText(const QString &text) { return text.isNull() ? QStringLiteral("") : text; }

std::optional<qint64> lenientInteger(const QCborValue &stored);

inline QCborValue textOrNull(const std::optional<QString> &text)
{
    return text ? QCborValue(*text) : QCborValue(QCborValue::Null);
}
inline QCborValue integerOrNull(const std::optional<qint64> &value)
{
    return value ? QCborValue(*value) : QCborValue(QCborValue::Null);
}
template <typename V>
QVariant variantOf(const std::optional<V> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

// Text written as is; missing or null reads as "", any other kind fails.
template <auto Get, auto Member>
constexpr Field<ClassOfT<Get>, ClassOfT<Member>> text(const char *name)
{
    using T = ClassOfT<Get>;
    using B = ClassOfT<Member>;
    return {QLatin1StringView(name), [](const T &v) { return QCborValue(std::invoke(Get, v)); },
            [](const QCborValue &stored, B &into, FieldErrors &errors, QLatin1StringView key) {
                if (stored.isUndefined() || stored.isNull())
                    into.*Member = QStringLiteral("");
                else if (stored.isString())
                    into.*Member = presentText(stored.toString());
                else
                    errors.wrongKind(key, QLatin1StringView("text"));
            },
            [](const T &v) { return QVariant(std::invoke(Get, v)); }};
}

// Text that must be present as text; anything else fails.
template <auto Get, auto Member>
constexpr Field<ClassOfT<Get>, ClassOfT<Member>> requiredText(const char *name)
{
    using T = ClassOfT<Get>;
    using B = ClassOfT<Member>;
    return {QLatin1StringView(name), [](const T &v) { return QCborValue(std::invoke(Get, v)); },
            [](const QCborValue &stored, B &into, FieldErrors &errors, QLatin1StringView key) {
                if (stored.isString())
                    into.*Member = presentText(stored.toString());
                else
                    errors.wrongKind(key, QLatin1StringView("text"));
            },
            [](const T &v) { return QVariant(std::invoke(Get, v)); }};
}

// Optional text, written as null when absent; missing or null reads as absent, any other
// kind fails.
template <auto Get, auto Member>
constexpr Field<ClassOfT<Get>, ClassOfT<Member>> optionalText(const char *name)
{
    using T = ClassOfT<Get>;
    using B = ClassOfT<Member>;
    return {QLatin1StringView(name), [](const T &v) { return textOrNull(std::invoke(Get, v)); },
            [](const QCborValue &stored, B &into, FieldErrors &errors, QLatin1StringView key) {
                if (stored.isUndefined() || stored.isNull())
                    into.*Member = std::nullopt;
                else if (stored.isString())
                    into.*Member = presentText(stored.toString());
                else
                    errors.wrongKind(key, QLatin1StringView("text"));
            },
            [](const T &v) { return variantOf(std::invoke(Get, v)); }};
}

// Optional integer, written as null when absent; reads an integer or a number written as
// text, and anything else as absent.
template <auto Get, auto Member>
constexpr Field<ClassOfT<Get>, ClassOfT<Member>> lenientInteger(const char *name)
{
    using T = ClassOfT<Get>;
    using B = ClassOfT<Member>;
    return {QLatin1StringView(name), [](const T &v) { return integerOrNull(std::invoke(Get, v)); },
            [](const QCborValue &stored, B &into, FieldErrors &, QLatin1StringView) {
                into.*Member = lenientInteger(stored);
            },
            [](const T &v) { return variantOf(std::invoke(Get, v)); }};
}

// A flag; missing or null reads false, any other kind but a boolean fails.
template <auto Get, auto Member>
constexpr Field<ClassOfT<Get>, ClassOfT<Member>> flag(const char *name)
{
    using T = ClassOfT<Get>;
    using B = ClassOfT<Member>;
    return {QLatin1StringView(name), [](const T &v) { return QCborValue(bool(std::invoke(Get, v))); },
            [](const QCborValue &stored, B &into, FieldErrors &errors, QLatin1StringView key) {
                if (stored.isUndefined() || stored.isNull())
                    into.*Member = false;
                else if (stored.isBool())
                    into.*Member = stored.toBool();
                else
                    errors.wrongKind(key, QLatin1StringView("a boolean"));
            },
            [](const T &v) { return QVariant(bool(std::invoke(Get, v))); }};
}

} // namespace FieldCodec
