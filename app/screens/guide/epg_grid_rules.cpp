/*
 * Turns epoch milliseconds into the guide's geometry and choices, in free functions that keep no
 * state. dayOf bounds a local day by two midnights, and marksOf and blockOf both measure from its
 * start, so time marks and programme blocks share one axis. pageOf and windowOf reduce scrolling
 * to a span of pixels, while offerFor and progressOf judge a programme against the clock value the
 * caller passes.
 */
#include "screens/guide/epg_grid_rules.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace EpgGrid {

qint64 localMidnightMs(const QDate &date, const QTimeZone &zone)
{
    // Where midnight itself is skipped, Qt gives the first moment of the day after the gap.
    return QDateTime(date, QTime(0, 0), zone).toMSecsSinceEpoch();
}

QDate localDate(qint64 ms, const QTimeZone &zone)
{
    return QDateTime::fromMSecsSinceEpoch(ms, zone).date();
}

Day dayOf(const QDate &date, const QTimeZone &zone)
{
    // The end is the next local midnight, not start plus 24 hours: a day with a clock change may
    // last 23 or 25 hours.
    return Day{date, localMidnightMs(date, zone), localMidnightMs(date.addDays(1), zone)};
}

QList<Mark> marksOf(const Day &day, const QTimeZone &zone)
{
    QList<Mark> marks;
    const qint64 halfHours = wholeMinutes(day.endMs - day.startMs) / 30;
    marks.reserve(halfHours);
    for (qint64 i = 0; i < halfHours; ++i) {
        // Steps in elapsed time, so when clocks go back an hour the labels repeat while the
        // positions still advance.
        const QTime local = QDateTime::fromMSecsSinceEpoch(day.startMs + i * 1'800'000, zone).time();
        marks.append(Mark{double(i) * kHalfHourPx, local.toString(u"HH:mm"_s), local.minute() == 0});
    }
    return marks;
}

QList<QDate> offeredDays(const QDate &today, const QSet<QDate> &covered)
{
    QList<QDate> days;
    for (int offset = -kDaysBack; offset <= kDaysAhead; ++offset) {
        const QDate day = today.addDays(offset);
        if (offset == 0 || covered.contains(day))
            days.append(day);
    }
    return days;
}

QString dayLabel(const QDate &day, const QDate &today, const QString &todayText, const QString &tomorrowText,
                 const QString &yesterdayText, const QString &weekdays)
{
    switch (today.daysTo(day)) {
    case 0:
        return todayText;
    case 1:
        return tomorrowText;
    case -1:
        return yesterdayText;
    default:
        break;
    }
    const QStringList names = weekdays.split(u',');
    // Qt counts Monday as 1, so `weekdays` must start with Monday; a missing entry gives an empty
    // name.
    const QString name = names.value(day.dayOfWeek() - 1);
    return name + u' ' + QString::number(day.day()) + u'.' + u"%1"_s.arg(day.month(), 2, 10, QChar(u'0'));
}

Block blockOf(qint64 startMs, qint64 endMs, const Day &day)
{
    // A programme from 23:30 to 00:30 is clipped to 30 minutes on each day.
    const qint64 s = std::max(startMs, day.startMs);
    const qint64 e = std::min(endMs, day.endMs);
    Block block;
    block.left = xOfMinutes(wholeMinutes(s - day.startMs));
    block.width = e > s ? xOfMinutes(wholeMinutes(e - s)) : 0;
    return block;
}

int pageOf(double offset, double viewportWidth)
{
    if (viewportWidth <= 0)
        return 0;
    // Floor, not truncation: offset -10 at width 1200 is page -1.
    return int(std::floor(offset / viewportWidth));
}

Window windowOf(int page, double viewportWidth)
{
    // Page 0 at width 1200 spans -1200 to 2400.
    return Window{(page - 1) * viewportWidth, (page + 2) * viewportWidth};
}

double scrollTargetFor(double x, double maxOffset)
{
    // The inner max keeps the upper bound from falling below 0, which std::clamp requires.
    return std::clamp(x - kHalfHourPx, 0.0, std::max(0.0, maxOffset));
}

bool withinArchive(qint64 startMs, qint64 nowMs, int archiveDays)
{
    // Widened before multiplying, since 25 days in milliseconds already overflow a 32-bit int.
    return archiveDays > 0 && startMs > nowMs - qint64(archiveDays) * 86'400'000;
}

Offer offerFor(qint64 startMs, qint64 endMs, qint64 nowMs, bool recordable, int archiveDays)
{
    Offer offer;
    // The end is exclusive, so back-to-back programmes are never both on air.
    offer.onAir = startMs <= nowMs && nowMs < endMs;
    offer.ended = endMs <= nowMs;
    offer.future = !offer.onAir && !offer.ended;
    offer.play = offer.onAir;
    offer.record = !offer.ended && recordable;
    offer.watchFromStart = offer.ended && withinArchive(startMs, nowMs, archiveDays);
    offer.bell = offer.future;
    return offer;
}

int catchUpMinutes(qint64 startMs, qint64 endMs)
{
    const qint64 minutes = wholeMinutes(endMs - startMs);
    // Capped before narrowing to int.
    return minutes < 1 ? 30 : int(std::min<qint64>(minutes, 1'000'000));
}

Progress progressOf(qint64 startMs, qint64 endMs, qint64 nowMs)
{
    Progress progress;
    progress.live = nowMs >= startMs && nowMs < endMs;
    const qint64 total = wholeMinutes(endMs - startMs);
    if (total > 0)
        progress.fraction = std::clamp(double(wholeMinutes(nowMs - startMs)) / double(total), 0.0, 1.0);
    progress.minutesLeft = wholeMinutes(endMs - nowMs);
    return progress;
}

} // namespace EpgGrid
