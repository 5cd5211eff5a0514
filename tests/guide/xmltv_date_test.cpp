#include "guide/xmltv_date.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

namespace {
qint64 utcMs(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc()).toMSecsSinceEpoch();
}
} // namespace

TEST(XmltvDate, ReadsStampsWithTheirOffsets)
{
    struct Case {
        const char *stamp;
        std::optional<qint64> expected;
    };
    const Case cases[] = {
        {"20240301120000 +0200", utcMs(2024, 3, 1, 10, 0)},
        {"20240301120000 -05:30", utcMs(2024, 3, 1, 17, 30)},
        {"20240301120000", utcMs(2024, 3, 1, 12, 0)},
        {"20240301120000 Z", utcMs(2024, 3, 1, 12, 0)},
        {"20240301120000 +2", utcMs(2024, 3, 1, 12, 0)}, // too short for an offset
        {"20240301120000+0100", utcMs(2024, 3, 1, 11, 0)},
        {"20240301120000   +0000  ", utcMs(2024, 3, 1, 12, 0)},
        {"20240301120000 +ab30", utcMs(2024, 3, 1, 11, 30)}, // a part that is no number counts 0
        // Without seconds: twelve digits, then the offset as after fourteen.
        {"202403011200", utcMs(2024, 3, 1, 12, 0)},
        {"202403011200 +0200", utcMs(2024, 3, 1, 10, 0)},
        {"202403011200-05:30", utcMs(2024, 3, 1, 17, 30)},
        {"202403011200 Z", utcMs(2024, 3, 1, 12, 0)},
        {"202403011260", utcMs(2024, 3, 1, 13, 0)},
        {"2024030112000", std::nullopt}, // thirteen digits: neither form
        {"2024030112000 +0200", std::nullopt},
        {"20240301120 +0200", std::nullopt},
        {"2024030112", std::nullopt},
        {"2024O301120000", std::nullopt},
        {"", std::nullopt},
        // Fields beyond their range carry over as the calendar does.
        {"20241301120000", utcMs(2025, 1, 1, 12, 0)},
        {"20240230000000", utcMs(2024, 3, 1, 0, 0)}, // 2024 is a leap year
        {"20230229000000", utcMs(2023, 3, 1, 0, 0)},
        {"20240301246000", utcMs(2024, 3, 2, 1, 0)},
        {"20241231235960 -0100", utcMs(2025, 1, 1, 1, 0)},
        {"20240001000000", utcMs(2023, 12, 1, 0, 0)},
        {"19691231235959", -1000},
        {"21000301000000", utcMs(2100, 3, 1, 0, 0)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(XmltvDate::parse(c.stamp), c.expected) << c.stamp;
}

TEST(XmltvDate, CountsDaysLikeTheCalendar)
{
    // Every day of four centuries against Qt's calendar, leap rules included.
    const QDate epoch(1970, 1, 1);
    for (QDate day(1900, 1, 1); day < QDate(2300, 1, 1); day = day.addDays(1)) {
        ASSERT_EQ(XmltvDate::daysFromCivil(day.year(), day.month(), day.day()), epoch.daysTo(day))
            << day.toString(Qt::ISODate).toStdString();
    }
}
