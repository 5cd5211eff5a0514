/*
 * Keeps the first failure met while a map is decoded, and reads integers stored as numbers or as
 * text.
 */
#include "platform/field_table.h"

#include "platform/field_codecs.h"
#include "platform/unicode_text.h"

using namespace Qt::StringLiterals;

void FieldErrors::wrongKind(QLatin1StringView key, QLatin1StringView expected)
{
    fail(u"type error: \""_s + key + u"\" is not "_s + expected);
}

void FieldErrors::fail(const QString &message)
{
    // Later failures are dropped, so the message names the earliest bad field in table order.
    if (m_failed)
        return;
    m_failed = true;
    m_message = message;
}

std::optional<qint64> FieldCodec::lenientInteger(const QCborValue &stored)
{
    if (stored.isInteger())
        return stored.toInteger();
    if (stored.isString())
        return UnicodeText::parseInteger(stored.toString());
    return std::nullopt;
}
