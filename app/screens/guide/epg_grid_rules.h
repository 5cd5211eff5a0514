#pragma once

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimeZone>

// The guide grid's arithmetic, free of views: days and their labels, the time axis, block
// geometry, the rows' page window and what a programme offers. The time axis of a day is
// the whole minutes elapsed since that day's local midnight, 110 px per 30 minutes, so a
// day is as wide as it is long (5,280 px; 5,060 on a 23-hour day, 5,500 on a 25-hour one)
// and the header, the now line, the blocks and every scroll target agree across a change
// of summer time.
namespace EpgGrid {

inline constexpr double kHalfHourPx = 110;
inline constexpr int kRowHeight = 60;
inline constexpr int kChannelColumnWidth = 172;
inline constexpr int kHeaderHeight = 36;
inline constexpr double kSmallestBlockPx = 4;
inline constexpr int kSeedChannels = 24;
inline constexpr int kDaysBack = 7;
inline constexpr int kDaysAhead = 6;
inline constexpr qint64 kTickMs = 60'000;
inline constexpr qint64 kSearchDebounceMs = 300;
inline constexpr int kSearchCap = 200;

// Whole minutes of a span, cut toward zero.
inline qint64 wholeMinutes(qint64 spanMs) { return spanMs / 60'000; }
inline double xOfMinutes(qint64 minutes) { return double(minutes) / 30.0 * kHalfHourPx; }

qint64 localMidnightMs(const QDate &date, const QTimeZone &zone);
QDate localDate(qint64 ms, const QTimeZone &zone);

// One day of the axis: its local midnight and the next one.
struct Day {
    QDate date;
    qint64 startMs = 0;
    qint64 endMs = 0;
    double width() const { return xOfMinutes(wholeMinutes(endMs - startMs)); }
    bool contains(qint64 ms) const { return ms >= startMs && ms < endMs; }
};
Day dayOf(const QDate &date, const QTimeZone &zone);

// x of an instant on the day's axis (whole minutes since its midnight).
inline double xOf(const Day &day, qint64 ms) { return xOfMinutes(wholeMinutes(ms - day.startMs)); }

// One half-hour mark of the header: where it stands and the local time it is labelled with.
struct Mark {
    double x = 0;
    QString label;
    bool fullHour = false;
};
QList<Mark> marksOf(const Day &day, const QTimeZone &zone);

// The days offered: today, and of the days from 7 back to 6 ahead the ones the guide covers.
QList<QDate> offeredDays(const QDate &today, const QSet<QDate> &covered);
// "Today", "Tomorrow", "Yesterday" by calendar dates; else "Mon 5.01" from the localized
// short weekday names (a comma-separated list, Monday first).
QString dayLabel(const QDate &day, const QDate &today, const QString &todayText, const QString &tomorrowText,
                 const QString &yesterdayText, const QString &weekdays);

// Where a programme lies on a day: clipped to the day; not drawn under 4 px.
struct Block {
    double left = 0;
    double width = 0;
    bool drawn() const { return width >= kSmallestBlockPx; }
    double right() const { return left + width; }
};
Block blockOf(qint64 startMs, qint64 endMs, const Day &day);

// The horizontal page and the stretch of a row that holds views: one viewport before the
// page, two after it.
int pageOf(double offset, double viewportWidth);
struct Window {
    double from = 0;
    double to = 0;
    bool holds(const Block &block) const { return block.right() >= from && block.left <= to; }
};
Window windowOf(int page, double viewportWidth);

// The scroll that puts x one half-hour column from the left edge, within [0, maxOffset].
double scrollTargetFor(double x, double maxOffset);

// What a programme is at `nowMs` and what it offers.
struct Offer {
    bool onAir = false;
    bool ended = false;
    bool future = false;
    bool play = false;           // on air
    bool record = false;         // not ended, and the stream can be recorded
    bool watchFromStart = false; // ended, and within the account's catch-up days
    bool bell = false;           // future
};
// `archiveDays` is 0 for a channel without catch-up (every M3U channel).
Offer offerFor(qint64 startMs, qint64 endMs, qint64 nowMs, bool recordable, int archiveDays);
bool withinArchive(qint64 startMs, qint64 nowMs, int archiveDays);
// The length asked of the catch-up service: whole minutes, 30 when under one.
int catchUpMinutes(qint64 startMs, qint64 endMs);

// The running programme's time line.
struct Progress {
    bool live = false;
    double fraction = 0; // whole minutes run / whole minutes long, 0..1; 0 under one minute
    qint64 minutesLeft = 0;
};
Progress progressOf(qint64 startMs, qint64 endMs, qint64 nowMs);

} // namespace EpgGrid
