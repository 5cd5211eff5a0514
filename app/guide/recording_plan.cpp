/*
 * Converts recording plans to and from a CBOR map, and answers questions about one plan: whether
 * its URL and limits are acceptable, what state it is in at a given time, and whether it collides
 * with another plan. Times are microseconds since the epoch in UTC, and the current time is passed
 * in, so no clock is read here. The text written by utcText is what parseUtcText reads back when a
 * stored plan is loaded, and it also feeds the hash in identity, so a change of that format
 * affects stored plans and identities alike.
 */
#include "guide/recording_plan.h"

#include <QCryptographicHash>
#include <QTimeZone>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// C++ division truncates towards zero, so a negative value with a remainder needs one less: -1 by
// 1000 gives -1 here, not 0.
qint64 floorDivision(qint64 value, qint64 by)
{
    const qint64 quotient = value / by;
    return (value % by != 0 && (value < 0) != (by < 0)) ? quotient - 1 : quotient;
}

// "yyyy-MM-dd<separator>HH:mm:ss.zzz" plus the microsecond digits when there are any.
QString dateTimeText(qint64 us, const QTimeZone &zone, QChar separator)
{
    const qint64 ms = floorDivision(us, 1000);
    // Flooring keeps this within 0 to 999 even before 1970: for us = -1, ms is -1 and micros is
    // 999.
    const int micros = int(us - ms * 1000);
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(ms, zone);
    QString text = time.toString(u"yyyy-MM-dd"_s) + separator + time.toString(u"HH:mm:ss.zzz"_s);
    // Padding to three digits makes a six-digit fraction after the milliseconds: 7 becomes "007".
    if (micros != 0)
        text += u"%1"_s.arg(micros, 3, 10, QChar(u'0'));
    return text;
}

// Reads exactly `count` digits at `at`; -1 when one is not a digit or the text is short.
int readDigits(QStringView text, qsizetype at, int count)
{
    if (at + count > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text[at + i];
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// A missing key yields an undefined value, which is not a string, so it fails like a malformed
// time.
std::optional<qint64> readUtc(const QCborValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return RecordingPlan::parseUtcText(value.toString());
}

} // namespace

QString RecordingPlan::utcText(qint64 us)
{
    return dateTimeText(us, QTimeZone::utc(), u'T') + u'Z';
}

QString RecordingPlan::localText(qint64 us, const QTimeZone &zone)
{
    // The result carries no zone, so parseUtcText would refuse it.
    return dateTimeText(us, zone, u' ');
}

std::optional<qint64> RecordingPlan::parseUtcText(QStringView text)
{
    const int year = readDigits(text, 0, 4), month = readDigits(text, 5, 2), day = readDigits(text, 8, 2);
    // The length test must stay ahead of the indexing: readDigits checks its own bounds, but
    // text[10] and text[13] rely on these 16 characters.
    if (year < 0 || month < 0 || day < 0 || text.size() < 16 || text[4] != u'-' || text[7] != u'-'
        || (text[10] != u'T' && text[10] != u't' && text[10] != u' '))
        return std::nullopt;
    const int hour = readDigits(text, 11, 2), minute = readDigits(text, 14, 2);
    if (hour < 0 || minute < 0 || text[13] != u':')
        return std::nullopt;
    // Index 16 follows "HH:mm"; seconds are optional, so a zone may start right here.
    qsizetype at = 16;
    int second = 0;
    qint64 fractionUs = 0;
    if (at < text.size() && text[at] == u':') {
        second = readDigits(text, at + 1, 2);
        if (second < 0)
            return std::nullopt;
        at += 3;
        if (at < text.size() && (text[at] == u'.' || text[at] == u',')) {
            ++at;
            int digits = 0;
            while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
                // Digits past the sixth are consumed but dropped, so ".1234567" gives 123456 and a
                // long fraction cannot overflow.
                if (digits < 6)
                    fractionUs = fractionUs * 10 + (text[at].unicode() - u'0');
                ++digits;
                ++at;
            }
            if (digits == 0)
                return std::nullopt;
            // Scales a short fraction to microseconds: ".5" reads as 5 and becomes 500000.
            for (int i = digits; i < 6; ++i)
                fractionUs *= 10;
        }
    }
    int offsetMinutes = 0;
    if (at < text.size() && (text[at] == u'Z' || text[at] == u'z')) {
        ++at;
    } else if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
        const int sign = text[at] == u'-' ? -1 : 1;
        const int offsetHours = readDigits(text, at + 1, 2);
        qsizetype minutesAt = at + 3;
        // Accepts both "+05:30" and "+0530"; hours alone are refused because the minute digits are
        // then missing.
        if (minutesAt < text.size() && text[minutesAt] == u':')
            ++minutesAt;
        const int offsetMins = readDigits(text, minutesAt, 2);
        if (offsetHours < 0 || offsetMins < 0 || offsetHours > 23 || offsetMins > 59)
            return std::nullopt;
        offsetMinutes = sign * (offsetHours * 60 + offsetMins);
        at = minutesAt + 2;
    } else {
        return std::nullopt; // a time without a zone names no instant
    }
    if (at != text.size())
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // Catches what the digit checks let through, such as month 13 or second 60.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const qint64 ms = QDateTime(date, time, QTimeZone::utc()).toMSecsSinceEpoch();
    // The offset is subtracted to reach UTC: 10:30+02:00 becomes 08:30.
    return (ms - qint64(offsetMinutes) * 60'000) * 1000 + fractionUs;
}

std::optional<RecordingPlan> RecordingPlan::fromJson(const QCborMap &map)
{
    RecordingPlan plan;
    const QCborValue id = map.value("id"_L1), name = map.value("name"_L1), url = map.value("url"_L1),
                     logo = map.value("logo"_L1), status = map.value("status"_L1), maxBytes = map.value("maxBytes"_L1);
    // One missing or mistyped field rejects the whole plan; ranges are left to valid().
    if (!id.isString() || !name.isString() || !url.isString() || !logo.isString() || !status.isString()
        || !maxBytes.isInteger())
        return std::nullopt;
    const auto start = readUtc(map.value("start"_L1));
    const auto end = readUtc(map.value("end"_L1));
    if (!start || !end)
        return std::nullopt;
    plan.id = id.toString();
    plan.name = name.toString();
    plan.url = url.toString();
    plan.logo = logo.toString();
    plan.status = status.toString();
    plan.start = *start;
    plan.end = *end;
    plan.maxBytes = maxBytes.toInteger();
    return plan;
}

QCborMap RecordingPlan::toJson(const std::optional<QString> &state) const
{
    QCborMap map;
    map.insert("id"_L1, id);
    map.insert("name"_L1, name);
    map.insert("url"_L1, url);
    map.insert("logo"_L1, logo);
    map.insert("start"_L1, utcText(start));
    map.insert("end"_L1, utcText(end));
    map.insert("maxBytes"_L1, maxBytes);
    // A given state replaces the status in the written map only; the plan itself stays unchanged.
    map.insert("status"_L1, state.value_or(status));
    return map;
}

bool RecordingPlan::supports(const QString &url)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    if (!parsed.isValid())
        return false;
    const QString scheme = parsed.scheme().toLower();
    // Only the path is tested, so a query after ".ts" does no harm.
    return (scheme == u"http"_s || scheme == u"https"_s) && !parsed.host().isEmpty()
           && parsed.path().toLower().endsWith(u".ts"_s);
}

bool RecordingPlan::valid(qint64 nowUs) const
{
    // A plan that has already started still passes as long as its end lies ahead.
    return supports(url) && end > start && end > nowUs && end - start <= kMaxLengthUs && maxBytes >= kMinBytes
           && maxBytes <= kMaxBytes;
}

QString RecordingPlan::stateAt(qint64 nowUs) const
{
    // Only a scheduled plan is judged by time; another status is returned as stored.
    if (status != u"scheduled"_s)
        return status;
    if (nowUs < start)
        return u"scheduled"_s;
    // Due runs from the start itself through the grace limit, but stops at the end if that comes
    // first; after either, the plan counts as missed.
    if (nowUs < end && nowUs - start <= kStartGraceUs)
        return u"due"_s;
    return u"missed"_s;
}

bool RecordingPlan::overlaps(const RecordingPlan &other) const
{
    // Strict comparisons let plans touch: 20:00 to 21:00 and 21:00 to 22:00 do not overlap.
    return start < other.end && end > other.start;
}

QString RecordingPlan::identity(const QString &url, qint64 startUs)
{
    // Only URL and start count, so plans differing just in name or end share an identity.
    const QByteArray text = (url + u'/' + utcText(startUs)).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}
