#pragma once

#include <QtGlobal>
#include <optional>
#include <string_view>

namespace XmltvDate {

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar (negative
// before it). `month` is 1..12.
qint64 daysFromCivil(qint64 year, int month, qint64 day);

// An XMLTV time stamp ("YYYYMMDDhhmmss" and an optional "+hhmm"/"-hh:mm" offset) as epoch
// milliseconds; none when the first fourteen characters are not six numbers. Twelve digits
// followed by no further digit ("YYYYMMDDhhmm", which the format allows too) read with
// seconds 0, the offset after them as after fourteen. Fields beyond their range carry over
// as the calendar does (month 13 is January of the next year); an offset that is not a sign
// with at least four characters after it (":" removed) leaves the time in UTC.
std::optional<qint64> parse(std::string_view text);

} // namespace XmltvDate
