// What the downloads tab makes of the records: grouping, order and the status texts.
#include "playback/downloads/downloads_list.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Status defaults to completed, so a test passes one only where the completed count or the active
// flag depends on it.
DownloadItem listItem(const QString &id, const QString &name, const QString &status = u"completed"_s)
{
    DownloadItem item;
    item.id = id;
    item.name = name;
    item.status = status;
    return item;
}

QStringList namesOf(const QList<DownloadItem> &items)
{
    QStringList names;
    for (const DownloadItem &item : items)
        names.append(item.name);
    return names;
}
} // namespace

TEST(DownloadsList, SeriesRowsComeFirstByNameThenSinglesInRecordOrder)
{
    const QList<DownloadItem> items = {
        listItem(u"http://a"_s, u"Film"_s),
        listItem(u"http://b"_s, u"show - S1E1"_s),
        listItem(u"http://c"_s, u"Show - S1E10"_s),
        listItem(u"http://d"_s, u"Show - s1e2"_s),
        listItem(u"http://e"_s, u"Show - S2E1"_s, u"queued"_s),
        listItem(u"http://f"_s, u"Show - S1E2"_s),
        listItem(u"rec_http://g"_s, u"News"_s, u"recording"_s),
    };
    // Seven records make five rows: S1E10 and S1E2 are the two completed episodes of Show, the
    // queued S2E1 makes that row active, and lower-case show stays a series of its own.
    const QList<DownloadsList::Row> rows = DownloadsList::overview(items);
    ASSERT_EQ(rows.size(), 5);
    EXPECT_TRUE(rows[0].isSeries);
    EXPECT_EQ(rows[0].seriesName, u"Show"_s) << "upper case sorts before lower case";
    EXPECT_EQ(rows[0].completed, 2);
    EXPECT_TRUE(rows[0].active);
    EXPECT_EQ(rows[1].seriesName, u"show"_s);
    EXPECT_FALSE(rows[1].active);
    EXPECT_EQ(rows[2].item.name, u"Film"_s);
    EXPECT_EQ(rows[3].item.name, u"Show - s1e2"_s) << "a lower-case marker is no episode";
    EXPECT_EQ(rows[4].item.name, u"News"_s);

    // Episodes sort by season and episode as numbers: S1E2 precedes S1E10 although it comes later
    // in the records and plain text order would put it last of the two.
    EXPECT_EQ(namesOf(DownloadsList::episodes(items, u"Show"_s)),
              (QStringList{u"Show - S1E2"_s, u"Show - S1E10"_s, u"Show - S2E1"_s}));
    EXPECT_TRUE(DownloadsList::episodes(items, u"Gone"_s).isEmpty());
}

TEST(DownloadsList, StatusTexts)
{
    EXPECT_EQ(DownloadsList::percentText(0.456), u"%45"_s);
    EXPECT_EQ(DownloadsList::percentText(1.3), u"%100"_s);
    EXPECT_EQ(DownloadsList::percentText(-1), u"%0"_s);
    // In a double 0.29 * 100 falls just below 29, so bare truncation would give 28; yet 0.456
    // above must stay 45 and not round up to 46.
    EXPECT_EQ(DownloadsList::percentText(0.29), u"%29"_s);
    // A megabyte is 1024 * 1024 bytes here: 1572864 / 1048576 = 1.5.
    EXPECT_EQ(DownloadsList::megabytesText(1572864), u"1.5"_s);
    EXPECT_EQ(DownloadsList::megabytesText(0), u"0.0"_s);
    struct Case {
        qint64 seconds;
        QString text;
    };
    // 3725 s = 1 h + 2 min + 5 s. The hours field appears from 3600 s on and grows past two digits
    // instead of wrapping.
    for (const Case &c : QList<Case>{{3725, u"01:02:05"_s}, {65, u"01:05"_s}, {0, u"00:00"_s}, {3600, u"01:00:00"_s},
                                     {3599, u"59:59"_s}, {100 * 3600, u"100:00:00"_s}})
        EXPECT_EQ(DownloadsList::runningTimeText(c.seconds), c.text) << c.seconds;
}

TEST(DownloadsList, WatchBarOfACompletedItem)
{
    EXPECT_EQ(DownloadsList::watchedPercent(300, 1000), 30);
    EXPECT_EQ(DownloadsList::watchedPercent(0, 1000), std::nullopt) << "never played";
    // A zero duration gives no percentage, as there is nothing to divide by; a position past the
    // end is capped, so 2000 of 1000 gives 100 and not 200.
    EXPECT_EQ(DownloadsList::watchedPercent(500, 0), std::nullopt);
    EXPECT_EQ(DownloadsList::watchedPercent(2000, 1000), 100);
}
