/*
 * Tests the catalogue's stored form from the text up to the files. CatalogSnapshot turns channels
 * and series into JSON and back, in one walk or in pieces on several threads; ProtectedFile seals
 * that text under a key; CatalogCache keeps such files by name and takes over plain files and an
 * older box. Content is compared through the models' toJson. The file tests write first and then
 * change the raw bytes on disk, so what is read next depends on the last write to the path.
 */
#include "catalogue/snapshot/catalog_snapshot.h"

#include "catalogue/snapshot/catalog_cache.h"
#include "platform/format_error.h"
#include "platform/json.h"
#include "platform/log.h"
#include "storage/box_store.h"
#include "storage/protected_file.h"
#include "support/sync_wait.h"

#include <QCborArray>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Both keys have the same length, so a failure under the second one comes from its value and not
// from its size.
const QByteArray kKey(32, '\x2a');
const QByteArray kOtherKey(32, '\x17');

// Three channels for the hard cases: one with its optional fields filled and a name full of
// characters JSON must escape, one with only the basic fields, and one with a broken name. The
// cast of the first is present but empty, while the second has none at all.
std::vector<M3UChannel> sampleChannels()
{
    M3UChannel::Fields full;
    full.name = u"Karanlık \"Vadi\" \\ 1\n\t\x01 😀"_s;
    full.url = u"http://example.com/movie/u/p/42.mkv"_s;
    full.logo = u"http://img/ş.png"_s;
    full.group = u"Yerli Filmler"_s;
    full.type = StreamType::movie;
    full.streamId = u"42"_s;
    full.categoryId = u"7"_s;
    full.plot = u"Bir gün… ☕"_s;
    full.cast = u""_s;
    full.director = u"D"_s;
    full.rating = u"7.5"_s;
    full.year = u"2020"_s;
    full.duration = u"01:30:00"_s;
    full.tvgId = u"tvg.1"_s;
    full.dateAdded = 1'700'000'000;
    full.chno = 12;
    M3UChannel::Fields bare;
    bare.name = u"Haber"_s;
    bare.url = u"http://h/1"_s;
    bare.group = u"Haber"_s;
    // Copied once bare is filled, so the two differ only in type and name.
    M3UChannel::Fields episode = bare;
    episode.type = StreamType::series;
    // A high surrogate without its partner fits in a QString but changes when written as UTF-8.
    // Tests that compare these channels after a round trip must allow for that: one patches its
    // expected value, another compares two decoded lists.
    episode.name = QString(u"Lone "_s + QChar(0xD800) + u" surrogate"_s);
    return {M3UChannel(full), M3UChannel(bare), M3UChannel(episode)};
}

std::vector<TVSeries> sampleSeries()
{
    TVSeries::Fields full;
    full.name = u"Dizi \"A\""_s;
    full.logo = u"l"_s;
    full.group = u"Diziler"_s;
    full.seriesId = u"s1"_s;
    full.genre = u"Dram"_s;
    full.releaseDate = u"2020-01-01"_s;
    full.dateAdded = 5;
    TVSeries::Fields bare;
    bare.name = u"B"_s;
    return {TVSeries(full), TVSeries(bare)};
}

// Lets whole lists be compared, order included, without an equality operator on the models. It
// only sees what toJson writes, so a field missing there would go unnoticed.
template <typename T>
QCborArray asJson(const std::vector<T> &items)
{
    QCborArray array;
    for (const T &item : items)
        array.append(item.toJson());
    return array;
}

} // namespace

TEST(CatalogSnapshotTest, RoundTripKeepsEveryFieldInTheModelsJsonForm)
{
    const std::vector<M3UChannel> channels = sampleChannels();
    const QByteArray text = CatalogSnapshot::encodeChannels(channels);
    // The text is the models' own JSON form, so any JSON reader gets the same maps...
    QCborArray expected = asJson(channels);
    // ...except the lone surrogate, which UTF-8 cannot hold.
    QCborMap episode = expected[2].toMap();
    episode.insert(u"name"_s, QString(u"Lone "_s + QChar(0xFFFD) + u" surrogate"_s));
    // toMap gave a copy, so the patched map has to be put back into the array.
    expected[2] = episode;
    EXPECT_EQ(Json::parse(QByteArrayView(text)), QCborValue(expected));
    EXPECT_EQ(asJson(CatalogSnapshot::decodeChannels(text)), expected);

    const std::vector<TVSeries> series = sampleSeries();
    const QByteArray seriesText = CatalogSnapshot::encodeSeries(series);
    EXPECT_EQ(Json::parse(QByteArrayView(seriesText)), QCborValue(asJson(series)));
    EXPECT_EQ(asJson(CatalogSnapshot::decodeSeries(seriesText)), asJson(series));

    // A text that begins with a byte-order mark keeps it.
    M3UChannel::Fields bom;
    // The mark stands at the start of the name, not of the JSON text. A converter that takes a
    // leading mark for a signature would drop it when it decodes this one value.
    bom.name = QString(QChar(0xFEFF) + u"Haber"_s);
    const std::vector<M3UChannel> withBom = CatalogSnapshot::decodeChannels(CatalogSnapshot::encodeChannels({M3UChannel(bom)}));
    ASSERT_EQ(withBom.size(), 1u);
    EXPECT_EQ(withBom[0].name(), bom.name);

    EXPECT_EQ(CatalogSnapshot::encodeChannels({}), "[]");
    // No bytes at all read as an empty list, not as an error, although an empty list is written as
    // "[]".
    EXPECT_TRUE(CatalogSnapshot::decodeChannels("").empty());
}

TEST(CatalogSnapshotTest, DecodingFollowsTheModelRules)
{
    // The defaults are what a decoded channel holds when its text gives no usable value: an empty
    // name, no date and the live type. Rows that fail need only the first two members.
    struct Case {
        const char *text;
        bool fails;
        QString name = {};
        std::optional<qint64> dateAdded = std::nullopt;
        StreamType type = StreamType::live;
    };
    // The accepted rows show where reading is lenient: a date given as "123" becomes 123, while
    // 1.5 gives no date; null reads as the default; unknown keys are skipped along with what they
    // contain; of two equal keys the last wins. The failing rows show where it is strict: a root
    // that is not an array, an element that is not an object, a number as name, a type written 1.0
    // or beyond the last value 2, a missing bracket, anything after the array, and a byte that is
    // not UTF-8.
    const Case cases[] = {
        {R"([{"name":"A","dateAdded":"123","type":2}])", false, u"A"_s, 123, StreamType::series},
        {R"([{"name":null,"dateAdded":1.5,"type":null,"extra":{"x":[1]}}])", false, u""_s},
        {R"([{"name":"A","name":"B"}])", false, u"B"_s},
        {R"({"name":"A"})", true},
        {R"([1])", true},
        {R"([{"name":5}])", true},
        {R"([{"type":1.0}])", true},
        {R"([{"type":3}])", true},
        {R"([{"name":"A"})", true},
        {R"([{"name":"A"}] x)", true},
        {R"([{"name":"A"}][])", true},
        {"[{\"name\":\"\xff\"}]", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        if (c.fails) {
            EXPECT_THROW(CatalogSnapshot::decodeChannels(QByteArrayView(c.text)), FormatError);
            continue;
        }
        const std::vector<M3UChannel> items = CatalogSnapshot::decodeChannels(QByteArrayView(c.text));
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].name(), c.name);
        EXPECT_EQ(items[0].dateAdded(), c.dateAdded);
        EXPECT_EQ(items[0].type(), c.type);
    }
}

TEST(CatalogSnapshotTest, DamagedOrForeignFilesFailToDecode)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"catalog_cache_xtream_cache_channels.bin"_s);
    const QByteArray text = CatalogSnapshot::encodeChannels(sampleChannels());
    ProtectedFile(path, kKey).write(text);
    EXPECT_EQ(CatalogSnapshot::decodeChannelsFromFile(ProtectedFile(path, kKey)).size(), 3u);
    // Sealed under another device's key.
    EXPECT_ANY_THROW(CatalogSnapshot::decodeChannelsFromFile(ProtectedFile(path, kOtherKey)));
    // Cut off in the middle.
    QFile file(path);
    // ReadWrite keeps the existing content; WriteOnly alone would empty the file before it could
    // be cut in half.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.resize(file.size() / 2);
    file.close();
    EXPECT_ANY_THROW(CatalogSnapshot::decodeChannelsFromFile(ProtectedFile(path, kKey)));
    // A plain file from before the envelope still reads.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The plain JSON replaces the halved file, and the reader accepts it even though it is given a
    // key.
    file.write(text);
    file.close();
    EXPECT_EQ(CatalogSnapshot::decodeChannelsFromFile(ProtectedFile(path, kKey)).size(), 3u);
}

// Large lists are written in slices and read in batches on several threads: the items come
// back in file order, and a bad element far down the list still fails the whole decode.
TEST(CatalogSnapshotTest, LargeListsKeepTheirOrderAndFailOnALateBadElement)
{
    std::vector<M3UChannel> channels;
    std::vector<TVSeries> series;
    for (int i = 0; i < 20'000; ++i) {
        M3UChannel::Fields fields;
        fields.name = u"Kanal "_s + QString::number(i) + u" ş"_s;
        fields.url = u"http://example.com/live/u/p/"_s + QString::number(i) + u".ts"_s;
        fields.group = u"Grup "_s + QString::number(i % 7);
        // Only each third channel has a stream id, so neighbours differ in which fields they carry
        // and a mix-up between them shows in the comparison.
        fields.streamId = (i % 3 == 0) ? std::optional<QString>(QString::number(i)) : std::nullopt;
        channels.emplace_back(fields);
        TVSeries::Fields show;
        show.name = u"Dizi "_s + QString::number(i);
        show.group = fields.group;
        series.emplace_back(show);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(u"channels.bin"_s);
    const QByteArray text = CatalogSnapshot::encodeChannels(channels);
    ProtectedFile(path, kKey).write(text);
    EXPECT_EQ(asJson(CatalogSnapshot::decodeChannelsFromFile(ProtectedFile(path, kKey))), asJson(channels));
    EXPECT_EQ(asJson(CatalogSnapshot::decodeSeries(CatalogSnapshot::encodeSeries(series))), asJson(series));

    QByteArray damaged = text;
    // Puts a bare number in front of the last channel. The text remains well-formed JSON, so only
    // the rule that elements are objects can reject it. The search relies on name being the first
    // key written.
    damaged.insert(damaged.lastIndexOf("{\"name\""), "7,");
    EXPECT_THROW(CatalogSnapshot::decodeChannels(damaged), FormatError);
}

// Large snapshots are read in pieces on several threads, cut where one element ends and the
// next begins. Whatever the piece size, the items are those of one walk over the whole text,
// in order; texts where a cut cannot be trusted are read whole; a protected file hands out
// nothing unless all of it is authentic.
TEST(CatalogSnapshotTest, PiecesReadExactlyWhatOneWalkReads)
{
    std::vector<M3UChannel> channels = sampleChannels();
    for (int i = 0; i < 3'000; ++i) {
        M3UChannel::Fields fields;
        // Each fifth name carries escaped quotes and characters of several bytes, so that small
        // pieces can end in the middle of them.
        fields.name = u"Kanal "_s + QString::number(i) + (i % 5 == 0 ? u" \"ş\" 😀"_s : u""_s);
        fields.url = u"http://example.com/live/u/p/"_s + QString::number(i) + u".ts"_s;
        fields.group = u"Grup "_s + QString::number(i % 7);
        fields.type = StreamType(i % 3);
        fields.chno = (i % 4 == 0) ? std::optional<qint64>(i) : std::nullopt;
        // The plot looks like the border between two channels, but it is inside a text value and
        // must not split the channel.
        fields.plot = (i % 11 == 0) ? std::optional<QString>(u"},{\"name\":\"x\"}"_s) : std::nullopt;
        channels.emplace_back(fields);
    }
    const QByteArray text = CatalogSnapshot::encodeChannels(channels);
    // The reference: a piece size far above the length of the text, and one thread, so nothing is
    // cut. The cast comes before the shift because 1 << 40 does not fit in an int.
    const CatalogSnapshot::ReadOptions whole{qsizetype(1) << 40, 1};
    // Taken from a decode and not from channels, since the lone surrogate in the samples does not
    // come back as it was.
    const QCborArray expected = asJson(CatalogSnapshot::decodeChannels(text, whole));
    ASSERT_EQ(expected.size(), qsizetype(channels.size()));
    // The sizes run from less than one element, as a generated url alone takes at least 32 bytes,
    // to many elements per piece.
    for (const qsizetype pieceBytes : {16, 48, 1008, 65536}) {
        for (const int threads : {1, 4}) {
            // Puts both settings into one number: 1008 bytes on 4 threads shows as 10084.
            SCOPED_TRACE(pieceBytes * 10 + threads);
            EXPECT_EQ(asJson(CatalogSnapshot::decodeChannels(text, {pieceBytes, threads})), expected);
        }
    }

    // Texts whose cuts do not all fall between elements: a text value that ends in "},{"
    // followed by a key, and a list of objects inside an element.
    const QByteArray tricky = R"([{"name":"a},{","url":"u"},{"name":"b","extra":[{"x":1},{"y":2}]},{"name":"c"}])";
    const QCborArray trickyExpected = asJson(CatalogSnapshot::decodeChannels(tricky, whole));
    ASSERT_EQ(trickyExpected.size(), 3);
    // Makes sure the reference kept the braces inside the name; otherwise two equally wrong
    // readings would pass as equal.
    EXPECT_EQ(trickyExpected[0].toMap().value(u"name"_s).toString(), u"a},{"_s);
    for (const qsizetype pieceBytes : {16, 32})
        EXPECT_EQ(asJson(CatalogSnapshot::decodeChannels(tricky, {pieceBytes, 2})), trickyExpected);
    // A bad element far down the list fails the whole read, however it is cut.
    QByteArray damaged = text;
    // The plots contain a similar text, but their quotes are escaped there, so the search still
    // lands on the last real channel.
    damaged.insert(damaged.lastIndexOf("{\"name\""), "7,");
    EXPECT_THROW(CatalogSnapshot::decodeChannels(damaged, {64, 4}), FormatError);

    // The same from protected files, sealed and legacy plain.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"channels.bin"_s);
    const CatalogSnapshot::ReadOptions pieces{4096, 3};
    ProtectedFile(path, kKey).write(text);
    EXPECT_EQ(asJson(CatalogSnapshot::decodeChannelsFromFile(ProtectedFile(path, kKey), pieces)), expected);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Keeps the intact sealed bytes, so that each damaged file below starts from a good one and
    // has a single thing wrong with it.
    const QByteArray sealed = file.readAll();
    file.close();
    // ASSERT_TRUE leaves only the function it stands in, here the lambda, which must therefore
    // return nothing. A failed open is reported, but the test goes on.
    auto rewrite = [&](const QByteArray &bytes) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
    };
    rewrite(text);
    EXPECT_EQ(asJson(CatalogSnapshot::decodeChannelsFromFile(ProtectedFile(path, kKey), pieces)), expected);
    // One changed byte anywhere in the ciphertext, or a cut, and nothing is handed out.
    for (const qsizetype at : {qsizetype(40), sealed.size() / 2, sealed.size() - 1}) {
        QByteArray changed = sealed;
        // Flipping one bit guarantees that the byte really differs, whatever it was.
        changed[at] = char(changed[at] ^ 0x04);
        rewrite(changed);
        EXPECT_ANY_THROW(CatalogSnapshot::decodeChannelsFromFile(ProtectedFile(path, kKey), pieces)) << at;
    }
    // The bytes that remain are unchanged, so here it is the missing end that has to be noticed,
    // not a wrong byte.
    rewrite(sealed.left(sealed.size() - 4096));
    EXPECT_ANY_THROW(CatalogSnapshot::decodeChannelsFromFile(ProtectedFile(path, kKey), pieces));
}

// Gives each test its own folder, shared by the box store and the cache, so that the cache can
// find an older box beside its files.
class CatalogCacheTest : public ::testing::Test {
protected:
    void SetUp() override { boxes.setHome(dir.path()); }
    // Declared before boxes and so destroyed after it: the folder is removed only once the store
    // is gone.
    QTemporaryDir dir;
    BoxStore boxes;
};

TEST_F(CatalogCacheTest, StoresTextsSealed)
{
    CatalogCache cache(dir.path(), kKey, &boxes);
    LogCapture log;
    EXPECT_EQ(syncWait(cache.getString(u"trend_m"_s)), std::nullopt);
    // A key that was never stored is a normal answer and must not leave a line in the log.
    EXPECT_TRUE(log.lines().isEmpty());
    syncWait(cache.putString(u"cached_m3u_data_v2"_s, u"#EXTM3U\nçok güzel"_s));
    EXPECT_EQ(syncWait(cache.getString(u"cached_m3u_data_v2"_s)), u"#EXTM3U\nçok güzel"_s);
    QFile file(cache.pathOf(u"cached_m3u_data_v2"_s));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Reads the raw file past the cache: a word of the stored text must not be visible in it.
    EXPECT_FALSE(file.readAll().contains("güzel"));
    syncWait(cache.clear());
    EXPECT_FALSE(QFile::exists(cache.pathOf(u"cached_m3u_data_v2"_s)));
    syncWait(cache.clear()); // nothing left: quiet
}

TEST_F(CatalogCacheTest, LegacyPlainFileIsSealedOnFirstUse)
{
    CatalogCache cache(dir.path(), kKey, &boxes);
    const QByteArray text = CatalogSnapshot::encodeSeries(sampleSeries());
    QFile file(cache.pathOf(u"xtream_cache_series"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Written straight to the path the cache uses for this key, so the cache finds plain JSON
    // there.
    file.write(text);
    file.close();
    const std::optional<ProtectedFile> handle = syncWait(cache.filePath(u"xtream_cache_series"_s));
    ASSERT_TRUE(handle);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Asking for the file was enough to replace the plain bytes on disk, and the handle returned
    // still reads the same series.
    EXPECT_NE(file.readAll(), text);
    EXPECT_EQ(asJson(CatalogSnapshot::decodeSeriesFromFile(*handle)), asJson(sampleSeries()));
}

TEST_F(CatalogCacheTest, LegacyBoxMovesIntoFilesOnce)
{
    {
        // Fills the old box with three cases: an empty text, a normal one, and a key for which a
        // file will exist as well. The box is closed before the cache is made.
        BoxOptions lazy;
        lazy.lazy = true;
        std::shared_ptr<Box> legacy = syncWait(boxes.openBox(u"catalog_cache"_s, lazy));
        syncWait(legacy->put(u"trend_m"_s, u""_s));
        syncWait(legacy->put(u"trend_s"_s, u"[]"_s));
        syncWait(legacy->put(u"xtream_cache_channels"_s, u"[\"box\"]"_s));
        syncWait(legacy->close());
    }
    CatalogCache cache(dir.path(), kKey, &boxes);
    // Must be in place before the first read, which is when the test expects the box to have been
    // moved.
    ProtectedFile(cache.pathOf(u"xtream_cache_channels"_s), kKey).write("[\"file\"]");
    EXPECT_EQ(syncWait(cache.getString(u"trend_s"_s)), u"[]"_s);
    // The empty text gets no file, and for the channels the existing file wins over the box. The
    // box is gone afterwards, so there is nothing left to move a second time.
    EXPECT_FALSE(QFile::exists(cache.pathOf(u"trend_m"_s)));
    EXPECT_EQ(syncWait(cache.getString(u"xtream_cache_channels"_s)), u"[\"file\"]"_s);
    EXPECT_FALSE(boxes.boxFileExists(u"catalog_cache"_s));
}

TEST_F(CatalogCacheTest, StorageNotReadyReadsAsNoSnapshot)
{
    // The cache is given no key. Storing then does not throw: the call returns, the log names the
    // entry and the reason, and no file is written, not even a plain one.
    CatalogCache cache(dir.path(), QByteArray(), &boxes);
    LogCapture log;
    syncWait(cache.putString(u"trend_m"_s, u"[]"_s));
    EXPECT_TRUE(log.contains(u"CatalogCache put(trend_m) hatası: Device storage is not ready"_s));
    EXPECT_FALSE(QFile::exists(cache.pathOf(u"trend_m"_s)));
}
