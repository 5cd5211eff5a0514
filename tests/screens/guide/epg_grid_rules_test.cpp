// The guide grid's arithmetic: days and labels by calendar dates, the time axis across
// summer-time changes, block geometry, the page window and what a programme offers.
#include "screens/guide/epg_grid_rules.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
// Berlin changes its clocks in 2026 and Istanbul does not, so the same Sunday is 23 hours long in
// one zone and 24 in the other. Test cases hold these zones by reference.
const QTimeZone kGridBerlin("Europe/Berlin");
const QTimeZone kGridIstanbul("Europe/Istanbul");
constexpr qint64 kGridMinute = 60'000;

// The wall time is resolved through the zone, so the distance between two results is elapsed time.
// In Berlin on 29 March 2026, 03:00 lies two hours after midnight, not three.
qint64 gridLocalMs(const QDate &date, int hour, int minute, const QTimeZone &zone, int second = 0)
{
    return QDateTime(date, QTime(hour, minute, second), zone).toMSecsSinceEpoch();
}

// The weekday names go in as one comma-separated list that starts with Monday. A Thursday
// therefore takes the fourth entry, "Thu".
QString englishLabel(const QDate &day, const QDate &today)
{
    return EpgGrid::dayLabel(day, today, u"Today"_s, u"Tomorrow"_s, u"Yesterday"_s, u"Mon,Tue,Wed,Thu,Fri,Sat,Sun"_s);
}
} // namespace

TEST(EpgGridRules, OfferedDaysAreTodayAndTheCoveredDaysOfTheFortnight)
{
    const QDate today(2026, 3, 28);
    // The covered set leaves out today, yet today comes back between its neighbours. The result is
    // in date order, although a QSet has none.
    EXPECT_EQ(EpgGrid::offeredDays(today, {today.addDays(-1), today.addDays(1)}),
              (QList<QDate>{today.addDays(-1), today, today.addDays(1)}));
    QSet<QDate> wide;
    // Offsets -10 to 10 put 21 dates into the set. Only -7 to 6 may come back, which makes 14 days
    // with today among them.
    for (int offset = -10; offset <= 10; ++offset)
        wide.insert(today.addDays(offset));
    const QList<QDate> days = EpgGrid::offeredDays(today, wide);
    ASSERT_EQ(days.size(), 14);
    EXPECT_EQ(days.first(), today.addDays(-7));
    EXPECT_EQ(days.last(), today.addDays(6));
    // With nothing covered, today is still offered, so the list is not empty.
    EXPECT_EQ(EpgGrid::offeredDays(today, {}), QList<QDate>{today});
}

TEST(EpgGridRules, DayLabelsCountCalendarDatesThroughASummerTimeWeek)
{
    // Berlin moves to summer time in the night to Sunday 29 March 2026: the days around it
    // are 24, 23 and 24 hours long, and the labels follow the dates, not elapsed hours.
    const qint64 now = gridLocalMs(QDate(2026, 3, 28), 23, 30, kGridBerlin);
    // At 23:30 the next midnight is half an hour away, and Sunday lasts 23 hours. Monday the 30th
    // thus begins 23.5 hours from now, less than a day, and must still not read "Tomorrow".
    const QDate today = EpgGrid::localDate(now, kGridBerlin);
    ASSERT_EQ(today, QDate(2026, 3, 28));
    struct Case {
        QDate day;
        QString label;
    };
    // One day either side of today gets a word, and two days away gets weekday and date. The day
    // number has no leading zero while the month has one, as in "5.04".
    const QList<Case> cases = {
        {QDate(2026, 3, 26), u"Thu 26.03"_s}, {QDate(2026, 3, 27), u"Yesterday"_s},
        {QDate(2026, 3, 28), u"Today"_s},     {QDate(2026, 3, 29), u"Tomorrow"_s},
        {QDate(2026, 3, 30), u"Mon 30.03"_s}, {QDate(2026, 3, 31), u"Tue 31.03"_s},
        {QDate(2026, 4, 5), u"Sun 5.04"_s},
    };
    for (const Case &c : cases) {
        // The day as the grid holds it: its local midnight, read back as a date.
        const QDate held = EpgGrid::localDate(EpgGrid::dayOf(c.day, kGridBerlin).startMs, kGridBerlin);
        EXPECT_EQ(englishLabel(held, today), c.label) << c.day.toString(Qt::ISODate).toStdString();
    }
    // In autumn the 25-hour day does not make the day after tomorrow read "Tomorrow".
    EXPECT_EQ(englishLabel(QDate(2026, 10, 26), QDate(2026, 10, 24)), u"Mon 26.10"_s);
}

TEST(EpgGridRules, ADayIsAsWideAsItIsLongAndItsMarksReadLocalTimes)
{
    // The width is in pixels along the time axis, and the marks are one per elapsed half hour.
    struct Case {
        const char *name;
        QDate date;
        const QTimeZone &zone;
        double width;
        int marks;
    };
    // An hour is 220 pixels wide: 24 hours give 5280, 23 give 5060 and 25 give 5500. Two marks an
    // hour give 48, 46 and 50.
    const std::vector<Case> cases = {
        {"an ordinary Berlin day", QDate(2026, 3, 28), kGridBerlin, 5280, 48},
        {"Berlin's 23-hour day", QDate(2026, 3, 29), kGridBerlin, 5060, 46},
        {"Berlin's 25-hour day", QDate(2026, 10, 25), kGridBerlin, 5500, 50},
        {"Istanbul the same Sunday", QDate(2026, 3, 29), kGridIstanbul, 5280, 48},
    };
    for (const Case &c : cases) {
        const EpgGrid::Day day = EpgGrid::dayOf(c.date, c.zone);
        EXPECT_DOUBLE_EQ(day.width(), c.width) << c.name;
        const QList<EpgGrid::Mark> marks = EpgGrid::marksOf(day, c.zone);
        // The count is asserted because first() and last() below need a list that is not empty.
        ASSERT_EQ(marks.size(), c.marks) << c.name;
        EXPECT_EQ(marks.first().label, u"00:00"_s) << c.name;
        EXPECT_EQ(marks.last().label, u"23:30"_s) << c.name;
        // The last mark leaves room for exactly one half hour: on an ordinary day 23:30 stands at
        // 5170, and 110 more reaches 5280.
        EXPECT_DOUBLE_EQ(marks.last().x + EpgGrid::kHalfHourPx, c.width) << c.name;
    }
    // The short day jumps from 01:30 to 03:00; the long one shows 02:00 and 02:30 twice.
    const QList<EpgGrid::Mark> spring = EpgGrid::marksOf(EpgGrid::dayOf(QDate(2026, 3, 29), kGridBerlin), kGridBerlin);
    EXPECT_EQ(spring[3].label, u"01:30"_s);
    EXPECT_EQ(spring[4].label, u"03:00"_s);
    // Marks are placed by elapsed time, not by their label. 03:00 is the fifth mark, four half
    // hours after midnight, so it stands at 4 * 110 = 440.
    EXPECT_DOUBLE_EQ(spring[4].x, 440);
    const QList<EpgGrid::Mark> autumn = EpgGrid::marksOf(EpgGrid::dayOf(QDate(2026, 10, 25), kGridBerlin), kGridBerlin);
    QStringList labels;
    // Marks 4 to 7 cover the third and fourth elapsed hours of the long day, which are the hour
    // from 02:00 shown twice.
    for (int i = 4; i < 8; ++i)
        labels.append(autumn[i].label);
    EXPECT_EQ(labels, (QStringList{u"02:00"_s, u"02:30"_s, u"02:00"_s, u"02:30"_s}));
}

TEST(EpgGridRules, BlocksSitOnTheElapsedMinutesOfTheDay)
{
    const QDate date(2026, 3, 28);
    const EpgGrid::Day day = EpgGrid::dayOf(date, kGridBerlin);
    const EpgGrid::Day shortDay = EpgGrid::dayOf(QDate(2026, 3, 29), kGridBerlin);
    const EpgGrid::Day longDay = EpgGrid::dayOf(QDate(2026, 10, 25), kGridBerlin);
    // The start and end are epoch milliseconds, the left and width pixels inside the day. The day
    // is a reference to one of the three above.
    struct Case {
        const char *name;
        const EpgGrid::Day &day;
        qint64 start;
        qint64 end;
        double left;
        double width;
        bool drawn;
    };
    // A minute is 110 / 30 pixels, counted from local midnight, and blocks are clipped to the day:
    // 23:30 is minute 1410, so 5170. From 12:00:59 to 12:30:58 is 29 minutes 59 seconds, so the
    // width is 29 minutes, not the 30 between the two cut clock times. One minute, about 3.7
    // pixels, is too narrow to draw, while two, about 7.3, are drawn.
    const std::vector<Case> cases = {
        {"23:00 the day before to 01:00", day, gridLocalMs(date.addDays(-1), 23, 0, kGridBerlin),
         gridLocalMs(date, 1, 0, kGridBerlin), 0, 220, true},
        {"23:30 to 00:30 the next day", day, gridLocalMs(date, 23, 30, kGridBerlin),
         gridLocalMs(date.addDays(1), 0, 30, kGridBerlin), 5170, 110, true},
        {"one minute", day, gridLocalMs(date, 12, 0, kGridBerlin), gridLocalMs(date, 12, 1, kGridBerlin), 2640,
         110.0 / 30, false},
        {"two minutes", day, gridLocalMs(date, 12, 0, kGridBerlin), gridLocalMs(date, 12, 2, kGridBerlin), 2640,
         220.0 / 30, true},
        {"seconds are cut", day, gridLocalMs(date, 12, 0, kGridBerlin, 59), gridLocalMs(date, 12, 30, kGridBerlin, 58),
         2640, 29 * 110.0 / 30, true},
        {"03:00 to 04:00 on the short day", shortDay, gridLocalMs(QDate(2026, 3, 29), 3, 0, kGridBerlin),
         gridLocalMs(QDate(2026, 3, 29), 4, 0, kGridBerlin), 440, 220, true},
        {"the short day's last half hour", shortDay, gridLocalMs(QDate(2026, 3, 29), 23, 30, kGridBerlin),
         gridLocalMs(QDate(2026, 3, 30), 1, 0, kGridBerlin), 4950, 110, true},
        {"the long day's last half hour", longDay, gridLocalMs(QDate(2026, 10, 25), 23, 30, kGridBerlin),
         gridLocalMs(QDate(2026, 10, 26), 0, 30, kGridBerlin), 5390, 110, true},
        {"ends before it starts", day, gridLocalMs(date, 12, 0, kGridBerlin), gridLocalMs(date, 11, 0, kGridBerlin),
         2640, 0, false},
    };
    for (const Case &c : cases) {
        const EpgGrid::Block block = EpgGrid::blockOf(c.start, c.end, c.day);
        EXPECT_DOUBLE_EQ(block.left, c.left) << c.name;
        // Widths built from thirtieths of 110 are not exact in binary, so they are compared with a
        // small tolerance.
        EXPECT_NEAR(block.width, c.width, 1e-9) << c.name;
        EXPECT_EQ(block.drawn(), c.drawn) << c.name;
        // Whatever the programme's end, its block must not reach past the day, whose width differs
        // between the short, ordinary and long day.
        EXPECT_LE(block.right(), c.day.width() + 1e-9) << c.name;
    }
}

TEST(EpgGridRules, ThePageWindowSpansOneViewportBeforeAndTwoAfter)
{
    // The page is the number of whole viewports scrolled past: 2500 / 1000 gives 2. The window
    // then runs from (2 - 1) * 1000 to (2 + 2) * 1000.
    const int page = EpgGrid::pageOf(2500, 1000);
    EXPECT_EQ(page, 2);
    const EpgGrid::Window window = EpgGrid::windowOf(page, 1000);
    EXPECT_DOUBLE_EQ(window.from, 1000);
    EXPECT_DOUBLE_EQ(window.to, 4000);
    struct Case {
        double left;
        double width;
        bool held;
    };
    // Both edges count as inside. A block that ends at 1000 or starts at 4000 is held, and one a
    // pixel further out is not.
    const QList<Case> cases = {{0, 999, false}, {0, 1000, true}, {4000, 110, true}, {4001, 110, false}, {1500, 10, true}};
    for (const Case &c : cases)
        EXPECT_EQ(window.holds({c.left, c.width}), c.held) << c.left << "+" << c.width;
    EXPECT_EQ(EpgGrid::pageOf(0, 1000), 0);
    EXPECT_EQ(EpgGrid::pageOf(999.9, 1000), 0);
    // A viewport without width, by which nothing can be divided, gives page 0.
    EXPECT_EQ(EpgGrid::pageOf(500, 0), 0);
}

TEST(EpgGridRules, ScrollTargetsPutTheTimeOneColumnFromTheLeft)
{
    const EpgGrid::Day day = EpgGrid::dayOf(QDate(2026, 3, 28), kGridBerlin);
    // The furthest scroll position for a viewport 800 pixels wide: 5280 - 800 = 4480.
    const double max = day.width() - 800;
    // Ten past midnight lies at about 37 pixels. One column less would be negative, so the target
    // stops at 0.
    EXPECT_DOUBLE_EQ(EpgGrid::scrollTargetFor(EpgGrid::xOf(day, gridLocalMs(day.date, 0, 10, kGridBerlin)), max), 0);
    EXPECT_DOUBLE_EQ(EpgGrid::scrollTargetFor(EpgGrid::xOf(day, gridLocalMs(day.date, 20, 0, kGridBerlin)), max),
                     4400 - 110);
    // 23:45 lies at 5225, and one column less is 5115. That is beyond the 4480 the view can scroll
    // to, so the maximum is returned.
    EXPECT_DOUBLE_EQ(EpgGrid::scrollTargetFor(EpgGrid::xOf(day, gridLocalMs(day.date, 23, 45, kGridBerlin)), max), max);
}

TEST(EpgGridRules, WhatAProgrammeOffersAtTheMoment)
{
    const qint64 now = gridLocalMs(QDate(2026, 3, 28), 20, 0, kGridBerlin);
    constexpr qint64 day = 86'400'000;
    struct Case {
        const char *name;
        qint64 start;
        qint64 end;
        bool recordable;
        int archiveDays;
        bool play, record, watch, bell;
    };
    // The start belongs to the programme and the end does not: at its start it can be played, at
    // its end only watched from the archive. The archive limit is measured from the start, so a
    // programme that began 3 days and a minute ago is out although it ended within the 3 days.
    // Zero archive days offer nothing once it has ended.
    const QList<Case> cases = {
        {"starts now", now, now + 3600'000, true, 3, true, true, false, false},
        {"ends now", now - 3600'000, now, true, 3, false, false, true, false},
        {"in the future", now + kGridMinute, now + 3600'000, true, 3, false, true, false, true},
        {"future, stream not recordable", now + kGridMinute, now + 3600'000, false, 3, false, false, false, true},
        {"3 days and a minute ago", now - 3 * day - kGridMinute, now - 3 * day + 3600'000, true, 3, false, false, false,
         false},
        {"2 days 23 hours ago", now - 3 * day + 3600'000, now - 3 * day + 7200'000, true, 3, false, false, true, false},
        {"ended, an M3U channel", now - 3600'000, now - 1800'000, true, 0, false, false, false, false},
    };
    for (const Case &c : cases) {
        const EpgGrid::Offer offer = EpgGrid::offerFor(c.start, c.end, now, c.recordable, c.archiveDays);
        EXPECT_EQ(offer.play, c.play) << c.name;
        EXPECT_EQ(offer.record, c.record) << c.name;
        EXPECT_EQ(offer.watchFromStart, c.watch) << c.name;
        EXPECT_EQ(offer.bell, c.bell) << c.name;
    }
    // Forty seconds ask for 30 minutes rather than none, while 90 minutes and 59 seconds are cut
    // down to 90.
    EXPECT_EQ(EpgGrid::catchUpMinutes(0, 40'000), 30);
    EXPECT_EQ(EpgGrid::catchUpMinutes(0, 90 * kGridMinute + 59'000), 90);
}

TEST(EpgGridRules, TheTimeLineOfTheRunningProgramme)
{
    const qint64 start = gridLocalMs(QDate(2026, 3, 28), 20, 0, kGridBerlin);
    struct Case {
        const char *name;
        qint64 start;
        qint64 end;
        qint64 now;
        bool live;
        double fraction;
        qint64 left;
    };
    // Elapsed and remaining time are each cut to whole minutes on their own: 15:59 into an hour
    // gives 15 / 60 = 0.25, and the 44:01 still to run give 44, not 45. Before the start, the
    // minutes left run to the end, 1440 + 60. A programme shorter than a minute has no whole
    // minute to divide by, and its fraction is 0.
    const QList<Case> cases = {
        {"a quarter in", start, start + 60 * kGridMinute, start + 15 * kGridMinute + 59'000, true, 0.25, 44},
        {"tomorrow's", start + 86'400'000, start + 86'400'000 + 3600'000, start, false, 0, 24 * 60 + 60},
        {"under one minute long", start, start + 59'000, start + 30'000, true, 0, 0},
        {"at its end", start, start + 3600'000, start + 3600'000, false, 1, 0},
    };
    for (const Case &c : cases) {
        const EpgGrid::Progress progress = EpgGrid::progressOf(c.start, c.end, c.now);
        EXPECT_EQ(progress.live, c.live) << c.name;
        EXPECT_DOUBLE_EQ(progress.fraction, c.fraction) << c.name;
        EXPECT_EQ(progress.minutesLeft, c.left) << c.name;
    }
}
