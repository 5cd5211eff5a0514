// The records and names downloads and recordings are kept under.
#include "playback/downloads/download_item.h"
#include "playback/downloads/http_ranges.h"

#include <QCborMap>
#include <QDateTime>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// An absent key takes its default, but a key present with the wrong kind of value fails the whole
// read, so no half-filled record comes back. The time passed in is used for a map that has no
// timestamp.
TEST(DownloadItem, ReadsStoredMapsWithDefaultsAndRefusesWrongKinds)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123);
    struct Case {
        const char *name;
        QCborMap map;
        std::optional<QString> status; // none: the read fails
        double progress = 0.0;
    };
    // CBOR keeps integers and reals apart. Progress accepts both, so 1 is read as 1.0, while
    // totalSize refuses 1.5 instead of dropping the fraction.
    const QList<Case> cases = {
        {"empty map", {}, u"pending"_s},
        {"progress 1 as an integer", QCborMap{{u"progress"_s, 1}}, u"pending"_s, 1.0},
        {"status kept", QCborMap{{u"status"_s, u"paused"_s}, {u"progress"_s, 0.25}}, u"paused"_s, 0.25},
        {"number where text is expected", QCborMap{{u"name"_s, 5}}, std::nullopt},
        {"real where an integer is expected", QCborMap{{u"totalSize"_s, 1.5}}, std::nullopt},
        {"text progress", QCborMap{{u"progress"_s, u"0.5"_s}}, std::nullopt},
        {"unreadable timestamp", QCborMap{{u"timestamp"_s, u"yesterday"_s}}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto item = DownloadItem::fromJson(c.map, now);
        // Has to stop the test on a mismatch: further down, *c.status is read whenever there is an
        // item, which is sound only if both are present together.
        ASSERT_EQ(item.has_value(), c.status.has_value());
        if (!item)
            continue;
        EXPECT_EQ(item->status, *c.status);
        EXPECT_EQ(item->progress, c.progress);
        if (!c.map.contains(u"timestamp"_s)) {
            EXPECT_EQ(item->timestamp, now);
        }
    }
}

TEST(DownloadItem, WritesTheTenKeysInOrderAndReadsThemBack)
{
    DownloadItem item;
    item.id = u"http://host/movie/1.mkv"_s;
    item.name = u"Film"_s;
    item.url = item.id;
    item.filePath = u"/data/downloads/tivalo_0123456789abcdef.mkv"_s;
    item.totalSize = 1000;
    item.downloadedSize = 500;
    item.progress = 0.5;
    item.status = u"paused"_s;
    // Given without a time zone, so it is local time and the text expected below carries no
    // offset. The 321 milliseconds have to survive as well.
    item.timestamp = QDateTime(QDate(2026, 12, 15), QTime(6, 5, 4, 321));
    const QCborMap map = item.toJson();
    // Collected by iterating, since QCborMap keeps the order of insertion and the order is part of
    // what is checked.
    QStringList keys;
    for (auto it = map.begin(); it != map.end(); ++it)
        keys.append(it.key().toString());
    EXPECT_EQ(keys, (QStringList{u"id"_s, u"name"_s, u"url"_s, u"logo"_s, u"filePath"_s, u"totalSize"_s,
                                 u"downloadedSize"_s, u"progress"_s, u"status"_s, u"timestamp"_s}));
    EXPECT_EQ(map.value(u"timestamp"_s).toString(), u"2026-12-15T06:05:04.321"_s);
    // The fallback time is invalid, so the items can be equal only if the timestamp was read from
    // the map.
    EXPECT_EQ(DownloadItem::fromJson(map, QDateTime()), item);
}

TEST(DownloadNames, ExtensionsComeFromThePathAndAreShortPlainText)
{
    struct Case {
        QString url;
        QString extension;
    };
    // Only the last segment of the path counts, so the dots in "?id=7.x" and "/a.b/file" are
    // ignored. An ending that is empty, too long ("backup") or not plain letters and digits
    // ("m%2F") gives mp4. Upper case is kept, and a text that is no proper address still yields
    // its ending.
    const QList<Case> cases = {
        {u"http://h/movie/u/p/1.mkv"_s, u"mkv"_s},
        {u"http://h/play?id=7.x"_s, u"mp4"_s},
        {u"http://h/file.backup"_s, u"mp4"_s},
        {u"http://h/a.b/file"_s, u"mp4"_s},
        {u"http://h/file.m%2F"_s, u"mp4"_s},
        {u"http://h/film.MP4"_s, u"MP4"_s},
        {u"http://h/film."_s, u"mp4"_s},
        {u"not a url at all.avi"_s, u"avi"_s},
        {u"http://h/x.ts"_s, u"ts"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DownloadNames::extensionFor(c.url), c.extension) << c.url.toStdString();
}

TEST(DownloadNames, DownloadNamesAreStablePerIdAndDifferBetweenIds)
{
    // The same id and address must give the same name on each call, or a file could not be found
    // again from its record.
    const QString a = DownloadNames::downloadFileName(u"http://h/movie/u/p/1.mkv"_s, u"http://h/movie/u/p/1.mkv"_s);
    EXPECT_EQ(a, DownloadNames::downloadFileName(u"http://h/movie/u/p/1.mkv"_s, u"http://h/movie/u/p/1.mkv"_s));
    EXPECT_TRUE(QRegularExpression(u"^tivalo_[0-9a-f]{16}\\.mkv$"_s).match(a).hasMatch()) << a.toStdString();
    // Ids a 32-bit string hash maps to one value ("Aa" and "BB" share Java's hashCode).
    EXPECT_NE(DownloadNames::downloadFileName(u"Aa"_s, u"x.mp4"_s), DownloadNames::downloadFileName(u"BB"_s, u"x.mp4"_s));
}

TEST(DownloadNames, RecordingNamesAreSanitisedAndCut)
{
    struct Case {
        QString name;
        QString file;
    };
    // A run of characters that are not allowed becomes one underscore: in "News: 24/7 (HD)" both
    // ": " and " (" shrink to one each, and the closing bracket's underscore meets the one before
    // the time. Hyphens and underscores stay, Ğ does not. The name is cut to 100 characters before
    // the time is added, so the time is kept whole; an empty name leaves just the underscore and
    // the time.
    const QList<Case> cases = {
        {u"News: 24/7 (HD)"_s, u"News_24_7_HD__1700000000000.ts"_s},
        {u"../../etc/passwd"_s, u"_etc_passwd_1700000000000.ts"_s},
        {u"Kanal Ğ-Spor_1"_s, u"Kanal_-Spor_1_1700000000000.ts"_s},
        {u""_s, u"_1700000000000.ts"_s},
        {QString(150, u'a'), QString(100, u'a') + u"_1700000000000.ts"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DownloadNames::recordingFileName(c.name, 1'700'000'000'000), c.file) << c.name.toStdString();
}

TEST(HttpRanges, ContentLengthIsOnePlainNumber)
{
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    struct Case {
        const char *name;
        Headers headers;
        std::optional<qint64> length;
    };
    // The header name matches in any case and spaces around the number are dropped. Two headers
    // are refused even when they agree, as is their folded form "42, 42". 9999999999999999999 is
    // above the largest qint64, 9223372036854775807, and gives nullopt.
    const QList<Case> cases = {
        {"missing", {{"Content-Type", "video/mp4"}}, std::nullopt},
        {"plain", {{"content-length", "1048576"}}, 1048576},
        {"spaces around", {{"Content-Length", " 42 "}}, 42},
        {"two headers", {{"Content-Length", "42"}, {"Content-Length", "42"}}, std::nullopt},
        {"folded into one", {{"Content-Length", "42, 42"}}, std::nullopt},
        {"signed", {{"Content-Length", "-1"}}, std::nullopt},
        {"plus", {{"Content-Length", "+5"}}, std::nullopt},
        {"hex", {{"Content-Length", "0x10"}}, std::nullopt},
        {"too large", {{"Content-Length", "9999999999999999999"}}, std::nullopt},
        {"empty", {{"Content-Length", ""}}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HttpRanges::contentLength(c.headers), c.length) << c.name;
}

TEST(HttpRanges, ContentRangeForms)
{
    using R = HttpRanges::ContentRange;
    struct Case {
        QByteArray value;
        std::optional<R> range;
    };
    const QList<Case> cases = {
        {"bytes 100-199/1000", R{100, 199, 1000}},
        {"bytes 0-0/*", R{0, 0, std::nullopt}},
        {"bytes */1000", R{-1, -1, 1000}},
        {"bytes */*", std::nullopt},
        {"bytes 200-100/1000", std::nullopt},
        {"bytes 100-1000/1000", std::nullopt},
        {"items 1-2/3", std::nullopt},
        {"bytes 1-2", std::nullopt},
        {"bytes -1-2/3", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HttpRanges::parseContentRange(c.value), c.range) << c.value.toStdString();
}
