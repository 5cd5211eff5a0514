/*
 * Checks how TMDB title records and list pages are read, written and copied. Small helpers read
 * one input along two paths, from a parsed map and straight from JSON text, and expect the same
 * record or the same failure from both. The first tests use stored answers and hand-built maps to
 * pin field rules, defaults and rejected kinds. The later ones feed raw text whose exact spelling
 * matters, then texts of many lengths, threads and dropped records, where kept strings and lists
 * must survive the record they were read from.
 */
#include "metadata/tmdb_models.h"
#include "platform/format_error.h"
#include "platform/json.h"
#include "support/fake_tmdb_server.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// A fixture that parsed to something other than a map would come back from toMap() as an empty
// map, so the mistake would show up later as a record without an id, not here.
QCborMap sampleMap(const QString &name)
{
    return Json::parse(FakeTmdbServer::fixture(name)).toMap();
}

// The record of `map`, read from the map and from its JSON text, which must agree.
std::optional<TmdbContent> readBothWays(const QCborMap &map, QString *error = nullptr)
{
    // The caller's error is filled by the map read, while the text read reports into its own
    // string. The two messages are not compared, since their wording may differ between the paths.
    std::optional<TmdbContent> content = TmdbContent::fromJson(map, error);
    QString textError;
    const std::optional<TmdbContent> fromText = TmdbContent::fromJsonBytes(Json::write(map), &textError);
    // Comparing the optionals covers both outcomes: two equal records, or two failures. A record
    // on one side and none on the other is a mismatch, and the text reader's message is then
    // printed.
    EXPECT_EQ(fromText, content) << textError.toStdString();
    // The text reader must leave its error empty exactly when the map gave a record, so callers
    // may rely on the message as well as on the missing result.
    EXPECT_EQ(textError.isEmpty(), content.has_value());
    return content;
}

// For inputs that must read. GoogleTest's fatal assertions need a function returning void, so a
// failed read throws instead: that ends the test with the reader's message, before a caller can
// use a record that does not exist.
TmdbContent readRecord(const QCborMap &map)
{
    QString error;
    std::optional<TmdbContent> content = readBothWays(map, &error);
    if (!content)
        throw std::runtime_error(error.toStdString());
    return *content;
}

// What the codec's map of `json` reads as: none when the text is no JSON object.
std::optional<TmdbContent> readThroughCodec(const QByteArray &json)
{
    // Turns the codec's exception into the same "no record" that the text reader returns, which
    // lets the two results be compared directly. Just FormatError is caught, so an unexpected
    // exception still fails the test.
    try {
        const QCborValue value = Json::parse(json);
        // The map check matters because toMap() on a list or a text would give an empty map.
        // Testing first makes the reference answer for `[1]` depend on its kind and not on a
        // missing id.
        return value.isMap() ? TmdbContent::fromJson(value.toMap()) : std::nullopt;
    } catch (const FormatError &) {
        return std::nullopt;
    }
}

// The written form's keys in their written order. They are compared as a list, so a key that is
// added, dropped or moved fails the tests, and a change to the stored form has to be made here
// too. The key external_ids is left out on purpose: its IMDb id is written as imdb_id.
const QStringList kWrittenKeys{
    u"id"_s, u"title"_s, u"name"_s, u"original_title"_s, u"original_name"_s, u"overview"_s, u"tagline"_s,
    u"poster_path"_s, u"textless_poster_path"_s, u"backdrop_path"_s, u"media_type"_s, u"vote_average"_s,
    u"release_date"_s, u"first_air_date"_s, u"original_language"_s, u"images"_s, u"runtime"_s, u"genres"_s,
    u"genre_ids"_s, u"vote_count"_s, u"seasons"_s, u"videos"_s, u"similar"_s, u"recommendations"_s, u"credits"_s,
    u"status"_s, u"imdb_id"_s, u"cached_at"_s};

// QCborMap keeps its entries in insertion order, so the list shows the order in which the writer
// added them. Sorting here would hide a change of order.
QStringList keysOf(const QCborMap &map)
{
    QStringList keys;
    for (auto it = map.begin(); it != map.end(); ++it)
        keys << it.key().toString();
    return keys;
}

} // namespace

// Takes each stored answer through a full circle: map to record, record to written map, that map
// through JSON text, and back to a record. Both the record and its second writing must equal the
// first, so neither reading nor writing may lose or alter a field.
TEST(TmdbContent, RealAnswersReadWriteAndReadBackEqual)
{
    struct Case {
        QString file;
        // A 0 here means that the id is not checked for this answer; an empty displayName below
        // works the same way. The IMDb id has no such escape: none means that the record must have
        // none.
        qint64 id;
        QString displayName;
        std::optional<QString> imdbId;
    };
    const Case cases[] = {
        {u"ceg_movies_details_with_append_to_response.json"_s, 12313, u"Rock Crystal"_s,
         u"tt0409732"_s},
        // A series answer holds its IMDb id only inside external_ids.
        {u"ceg_tv_series_details_with_append_to_response.json"_s, 1399, {}, u"tt2934286"_s},
        {u"jd_tv-details-complex.json"_s, 0, {}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const QCborMap answer = sampleMap(c.file);
        const TmdbContent record = readRecord(answer);
        // Straight from TMDB's text, as the client reads its answers.
        EXPECT_EQ(TmdbContent::fromJsonBytes(FakeTmdbServer::fixture(c.file)), record);
        if (c.id) {
            EXPECT_EQ(record.id(), c.id);
        }
        if (!c.displayName.isEmpty()) {
            EXPECT_EQ(record.displayName(), c.displayName);
        }
        EXPECT_EQ(record.imdbId(), c.imdbId);

        const QCborMap written = record.toJson();
        // The full key list is expected even when the answer lacked some of the fields, because
        // absent values are written as null and not left out.
        EXPECT_EQ(keysOf(written), kWrittenKeys);
        EXPECT_FALSE(written.contains(u"external_ids"_s));
        // For a record without an IMDb id the written value is null, and toString() on null gives
        // an empty string, which is what value_or supplies on the other side.
        EXPECT_EQ(written.value(u"imdb_id"_s).toString(), c.imdbId.value_or(QString()));
        // Through JSON text too, as the stored form travels.
        const TmdbContent back = readRecord(Json::parse(Json::write(written)).toMap());
        EXPECT_EQ(back, record);
        // Comparing the written maps as well as the records catches a value that changes its kind
        // on the way, such as a vote that goes out as a double and returns as an integer.
        EXPECT_EQ(back.toJson(), written);
    }
    const TmdbContent movie = readRecord(sampleMap(u"ceg_movies_details_with_append_to_response.json"_s));
    // These checks are fatal because the following lines dereference the optionals. The emptiness
    // check after it is not fatal, yet front() below needs at least one similar title in the
    // fixture.
    ASSERT_TRUE(movie.similar());
    EXPECT_FALSE(movie.similar()->empty());
    // A list-result record inside: every key of the written form, most of them null.
    EXPECT_EQ(keysOf(movie.similar()->front().toJson()), kWrittenKeys);
    // A title from the similar list came without credits of its own, and that absence must be
    // written as an explicit null under the key.
    EXPECT_TRUE(movie.similar()->front().toJson().value(u"credits"_s).isNull());
    ASSERT_TRUE(movie.cast());
    EXPECT_FALSE(movie.cast()->isEmpty());
    ASSERT_TRUE(movie.videos());
    ASSERT_TRUE(movie.logos());
    EXPECT_EQ(movie.logos()->size(), 1);
    const QCborMap images = movie.toJson().value(u"images"_s).toMap();
    EXPECT_EQ(keysOf(images), QStringList{u"logos"_s}); // posters and backdrops are not kept
}

// The choice among posters looks at those whose language is null and takes the highest vote, the
// earlier one on a tie. In the first case /en.jpg drops out despite its 9.0, /a.jpg and /b.jpg tie
// at 5.2, and /a.jpg stays because an equal vote does not replace it.
TEST(TmdbContent, TextlessPosterRule)
{
    // A vote of none leaves the key out of the map altogether, so the case without a vote tests a
    // missing field and not a null one.
    auto poster = [](QCborValue language, std::optional<double> vote, const QString &path) {
        QCborMap map{{u"iso_639_1"_s, language}, {u"file_path"_s, path}};
        if (vote)
            map.insert(u"vote_average"_s, *vote);
        return map;
    };
    struct Case {
        const char *what;
        QCborMap record;
        // None means that the record must end up without a textless poster, which differs from a
        // failed read: readRecord would throw on that.
        std::optional<QString> expected;
    };
    const QCborValue null(QCborValue::Null);
    const Case cases[] = {
        {"the first of the best language-free posters",
         {{u"id"_s, 1},
          {u"images"_s, QCborMap{{u"posters"_s, QCborArray{poster(u"en"_s, 9.0, u"/en.jpg"_s),
                                                           poster(null, 5.2, u"/a.jpg"_s),
                                                           poster(null, 5.2, u"/b.jpg"_s)}}}}},
         u"/a.jpg"_s},
        {"a higher vote later wins",
         {{u"id"_s, 1},
          {u"images"_s, QCborMap{{u"posters"_s, QCborArray{poster(null, 1, u"/a.jpg"_s), poster(null, 7, u"/b.jpg"_s)}}}}},
         u"/b.jpg"_s},
        {"the only language-free poster has no vote",
         {{u"id"_s, 1},
          {u"images"_s, QCborMap{{u"posters"_s, QCborArray{poster(u"tr"_s, 9, u"/tr.jpg"_s), poster(null, {}, u"/n.jpg"_s)}}}}},
         u"/n.jpg"_s},
        {"every poster has a language",
         {{u"id"_s, 1}, {u"images"_s, QCborMap{{u"posters"_s, QCborArray{poster(u"tr"_s, 9, u"/tr.jpg"_s)}}}}},
         std::nullopt},
        {"a stored record: null and no posters", {{u"id"_s, 1}, {u"textless_poster_path"_s, null}}, std::nullopt},
        {"the stored value wins over posters",
         {{u"id"_s, 1}, {u"textless_poster_path"_s, u"/kept.jpg"_s},
          {u"images"_s, QCborMap{{u"posters"_s, QCborArray{poster(null, 9, u"/other.jpg"_s)}}}}},
         u"/kept.jpg"_s},
    };
    for (const Case &c : cases) {
        const TmdbContent record = readRecord(c.record);
        EXPECT_EQ(record.textlessPosterPath(), c.expected) << c.what;
        // Written and read back, the choice stays although the posters are gone.
        EXPECT_EQ(readRecord(record.toJson()).textlessPosterPath(), c.expected) << c.what;
    }
}

TEST(TmdbContent, DefaultsAndNumbers)
{
    // Each part holds little more than the fields it cannot do without, so whatever else is read
    // from it must be a default. The map also mixes in camel-case spellings (originalLanguage,
    // seasonNumber, filePath), which must be accepted beside the snake-case ones.
    const TmdbContent record = readRecord(QCborMap{
        {u"id"_s, 7},
        {u"vote_average"_s, 8},
        {u"originalLanguage"_s, u"ko"_s},
        {u"credits"_s, QCborMap{{u"cast"_s, QCborArray{QCborMap{{u"id"_s, 1}}}}}},
        {u"videos"_s, QCborMap{{u"results"_s, QCborArray{QCborMap{{u"id"_s, u"v"_s}, {u"key"_s, u"k"_s}}}}}},
        {u"genres"_s, QCborArray{QCborMap{{u"id"_s, 18}}}},
        {u"seasons"_s, QCborArray{QCborMap{{u"id"_s, 3}, {u"seasonNumber"_s, 2}}}},
        {u"images"_s, QCborMap{{u"logos"_s, QCborArray{QCborMap{{u"filePath"_s, u"/l.png"_s}}}}}},
        {u"external_ids"_s, u"not a map"_s}, // counts as absent
    });
    ASSERT_TRUE(record.voteAverage());
    EXPECT_EQ(*record.voteAverage(), 8.0);
    // The vote arrives as the integer 8 and has to leave as a double. Written as an integer, it
    // would make two equal records produce different stored maps.
    EXPECT_TRUE(record.toJson().value(u"vote_average"_s).isDouble());
    EXPECT_EQ(record.originalLanguage(), u"ko"_s);
    // A missing name is not treated alike everywhere: a cast member and a video get "N/A", while a
    // genre gets an empty string. Code that tests for a missing name has to know which of the two
    // it handles.
    EXPECT_EQ(record.cast()->first().name, u"N/A"_s);
    EXPECT_EQ(record.videos()->first().site, u"N/A"_s);
    EXPECT_EQ(record.videos()->first().name, u"N/A"_s);
    EXPECT_EQ(record.genres()->first().name, u""_s);
    EXPECT_EQ(record.seasons()->first().seasonNumber, 2);
    // With just a path given, the logo's other fields fall back to 1.0, 0, 0 and no language.
    // Comparing the whole image checks all of them at once.
    EXPECT_EQ(record.logos()->first(), (TmdbImage{u"/l.png"_s, 1.0, 0, 0, std::nullopt}));
    EXPECT_FALSE(record.imdbId());
}

// One value of the wrong kind, however deep inside, costs the whole record; it is neither skipped
// nor replaced by a default. Apart from the cases about the id itself, every map has a valid id,
// so the failure must come from the part that the case names.
TEST(TmdbContent, AWrongKindFailsTheWholeRead)
{
    struct Case {
        const char *what;
        QCborMap record;
    };
    // Numbers are not converted for the reader's convenience. An id of 5.0 fails although it is
    // whole, and the text "5" fails as well. The double must also fail when read from text, so the
    // written JSON has to keep it distinct from the integer 5.
    const Case cases[] = {
        {"no id", {{u"title"_s, u"x"_s}}},
        {"a text id", {{u"id"_s, u"5"_s}}},
        {"a double id", {{u"id"_s, 5.0}}},
        {"a number title", {{u"id"_s, 1}, {u"title"_s, 5}}},
        {"a text vote", {{u"id"_s, 1}, {u"vote_average"_s, u"8"_s}}},
        {"a fractional runtime", {{u"id"_s, 1}, {u"runtime"_s, 1.5}}},
        {"a genre that is no map", {{u"id"_s, 1}, {u"genres"_s, QCborArray{18}}}},
        {"a text genre id", {{u"id"_s, 1}, {u"genre_ids"_s, QCborArray{u"18"_s}}}},
        {"logos that are no list", {{u"id"_s, 1}, {u"images"_s, QCborMap{{u"logos"_s, u"x"_s}}}}},
        {"a logo height as text", {{u"id"_s, 1}, {u"images"_s, QCborMap{{u"logos"_s, QCborArray{QCborMap{{u"height"_s, u"9"_s}}}}}}}},
        {"a video without key", {{u"id"_s, 1}, {u"videos"_s, QCborMap{{u"results"_s, QCborArray{QCborMap{{u"id"_s, u"v"_s}}}}}}}},
        {"a cast member without id", {{u"id"_s, 1}, {u"credits"_s, QCborMap{{u"cast"_s, QCborArray{QCborMap{}}}}}}},
        {"a broken similar title", {{u"id"_s, 1}, {u"similar"_s, QCborMap{{u"results"_s, QCborArray{QCborMap{{u"id"_s, u"2"_s}}}}}}}},
        {"a cached_at that is no time", {{u"id"_s, 1}, {u"cached_at"_s, u"yesterday"_s}}},
        {"an IMDb id as number in external_ids", {{u"id"_s, 1}, {u"external_ids"_s, QCborMap{{u"imdb_id"_s, 5}}}}},
    };
    for (const Case &c : cases) {
        QString error;
        EXPECT_FALSE(readBothWays(c.record, &error)) << c.what;
        // A failure has to explain itself: an empty message would leave the log with nothing to
        // say about a rejected answer.
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
    // Valid JSON that is a list, then two numbers too large for a double. These are given as text
    // because a map built in code would have to hold an infinity, which JSON cannot express.
    EXPECT_FALSE(TmdbContent::fromJsonBytes("[1]"));
    EXPECT_FALSE(TmdbContent::fromJsonBytes("{\"id\": 1e999}"));
    EXPECT_FALSE(TmdbContent::fromJsonBytes("{\"id\": 1, \"vote_average\": 1e999}")); // cannot be written back
}

TEST(TmdbContent, ListPages)
{
    struct Case {
        const char *what;
        QCborMap page;
        // The number of results expected on the page. Zero is a successful read: a page whose
        // results are missing or null is an empty page, whereas one result of the wrong kind fails
        // the page.
        std::optional<size_t> results; // none: fails
    };
    const Case cases[] = {
        {"a real search page", sampleMap(u"ceg_search_movie.json"_s), 20},
        {"no results", {{u"page"_s, 1}}, 0},
        {"null results", {{u"results"_s, QCborValue(QCborValue::Null)}}, 0},
        {"page as text", {{u"page"_s, u"1"_s}, {u"results"_s, QCborArray{}}}, std::nullopt},
        {"a result that is no map", {{u"results"_s, QCborArray{1}}}, std::nullopt},
        {"total_results as a double", {{u"total_results"_s, 2.5}}, std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<TmdbTrendingResponse> page = TmdbTrendingResponse::fromJson(c.page);
        // Fatal on purpose: once both sides are known to agree, `page` being set also proves that
        // c.results and, after the next check, fromText may be dereferenced.
        ASSERT_EQ(page.has_value(), c.results.has_value()) << c.what;
        const std::optional<TmdbTrendingResponse> fromText = TmdbTrendingResponse::fromJsonBytes(Json::write(c.page));
        ASSERT_EQ(fromText.has_value(), c.results.has_value()) << c.what;
        if (page) {
            EXPECT_EQ(page->results.size(), *c.results) << c.what;
            EXPECT_EQ(fromText->results, page->results) << c.what;
        }
    }
    EXPECT_FALSE(TmdbTrendingResponse::fromJsonBytes("[]"));
}

// In copyWith an unset field means "leave as it is", so a field that has a value cannot be emptied
// through it. An empty list is a value and does replace the old one.
TEST(TmdbContent, CopyWithCannotClearAndDisplayName)
{
    const TmdbContent record = readRecord({{u"id"_s, 1}, {u"tagline"_s, u"Old"_s}, {u"name"_s, u"Dizi"_s}});
    EXPECT_EQ(record.copyWith({.tagline = std::nullopt}), record);
    // A fixed instant instead of the current time, so the written text is known in advance:
    // 1,700,000,000,000 ms is written in UTC with three digits of milliseconds, as the check below
    // spells out.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    const TmdbContent stamped = record.copyWith({.cachedAt = t});
    EXPECT_EQ(stamped.cachedAt(), t);
    QCborMap before = record.toJson();
    QCborMap after = stamped.toJson();
    EXPECT_EQ(after.value(u"cached_at"_s).toString(), u"2023-11-14T22:13:20.000Z"_s);
    // The stamp is taken out of both maps because the untouched record has the key too, with null
    // as its value. What remains must match exactly.
    after.remove(u"cached_at"_s);
    before.remove(u"cached_at"_s);
    EXPECT_EQ(after, before); // nothing else changed
    // No logos and an empty list of logos are two different states of the optional; the copy must
    // hold the second.
    EXPECT_EQ(record.copyWith({.logos = QList<TmdbImage>{}}).logos(), QList<TmdbImage>{});

    struct Case {
        QCborMap record;
        QString expected;
    };
    // The title goes before the name, and presence decides, not content: an empty title gives an
    // empty display name although a name follows. The original name is used when neither is there,
    // and "N/A" when nothing is.
    const Case cases[] = {
        {{{u"id"_s, 1}, {u"name"_s, u"Dizi"_s}}, u"Dizi"_s},
        {{{u"id"_s, 1}}, u"N/A"_s},
        {{{u"id"_s, 1}, {u"title"_s, u""_s}, {u"name"_s, u"Dizi"_s}}, u""_s},
        {{{u"id"_s, 1}, {u"original_name"_s, u"Orijinal"_s}}, u"Orijinal"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(readRecord(c.record).displayName(), c.expected);
}

// Read straight from JSON text, a record is what the codec's map of the same text gives,
// including where the text's own form matters: repeated keys, number forms, escapes, and
// faults in parts the record does not keep.
TEST(TmdbContent, FromTextReadsAsTheCodecsMap)
{
    // The brackets sit inside the outer object, which is a level itself: 511 lists make 512 levels
    // and still read, while 512 lists make 513 and fail. The pair marks both sides of the limit,
    // in a part that no record keeps.
    const QByteArray deepest = QByteArray(511, '[') + QByteArray(511, ']');
    const QByteArray tooDeep = QByteArray(512, '[') + QByteArray(512, ']');
    struct Case {
        const char *what;
        QByteArray json;
        // Whether the text must give a record. It is stated for each case, although the codec is
        // asked as well, because two readers that were wrong in the same way would otherwise pass.
        bool reads;
    };
    // Repeated keys follow one rule throughout: the last value counts, and a wrong kind earlier on
    // is forgotten. So title 5 then "B" reads, while "A" then 5 fails. A reader that reports a
    // fault as soon as it meets the first value would break this.
    const Case cases[] = {
        {"a repeated key takes its last value", R"({"id":1,"title":"A","title":"B"})", true},
        {"a wrong kind first, then a text", R"({"id":1,"title":5,"title":"B"})", true},
        {"a text first, then a wrong kind", R"({"id":1,"title":"A","title":5})", false},
        {"a repeated key inside a logo", R"({"id":1,"images":{"logos":[{"height":"x","height":3}]}})", true},
        {"an escaped key", R"({"id":1,"ti\u0074le":"Kaçış"})", true},
        {"escapes and a lone surrogate", R"({"id":1,"title":"a\"b\u00e7\ud83c\udfac\ud800"})", true},
        {"a text that begins with a byte-order mark", R"({"id":1,"title":"\ufeffX"})", true},
        {"-0 as a vote", R"({"id":1,"vote_average":-0})", true},
        {"-0 as the id", R"({"id":-0})", false},
        {"an integer beyond 64 bits as a vote", R"({"id":1,"vote_average":123456789012345678901234567890})", true},
        {"an integer beyond 64 bits as the id", R"({"id":123456789012345678901234567890})", false},
        {"an unsigned 64-bit id", R"({"id":18446744073709551615})", false},
        {"an unsigned 64-bit vote", R"({"id":1,"vote_average":18446744073709551615})", true},
        {"a vote beyond range", R"({"id":1,"vote_average":1e999})", false},
        {"a number beyond range where nothing is read", R"({"id":1,"budget":1e999})", true},
        {"a fault where nothing is read", R"({"id":1,"reviews":{"results":[1,]}})", false},
        {"a bad literal where nothing is read", R"({"id":1,"adult":tru})", false},
        {"invalid UTF-8 where nothing is read", "{\"id\":1,\"x\":\"\xff\"}", false},
        {"trailing text", R"({"id":1} x)", false},
        {"a byte-order mark before the text", "\xef\xbb\xbf{\"id\":1}", false},
        {"nesting to the limit where nothing is read", "{\"id\":1,\"x\":" + deepest + "}", true},
        {"nesting beyond the limit where nothing is read", "{\"id\":1,\"x\":" + tooDeep + "}", false},
        // Where a record's parts repeat a key, spell it the older way or hold a wrong kind.
        {"a repeated key in a similar title", R"({"id":1,"similar":{"results":[{"id":2,"title":"A","title":"B"}]}})", true},
        {"a repeated results list", R"({"id":1,"similar":{"results":[{"id":2}],"results":[{"id":3}]}})", true},
        {"a repeated id, the wrong kind last", R"({"id":1,"id":"1"})", false},
        {"a null id", R"({"id":null})", false},
        {"repeated logos, the list last", R"({"id":1,"images":{"logos":5,"logos":[]}})", true},
        {"a poster's language repeated, null last",
         R"({"id":1,"images":{"posters":[{"file_path":"/a","iso_639_1":"en","iso_639_1":null}]}})", true},
        {"posters voted as unsigned and as integers",
         R"({"id":1,"images":{"posters":[{"file_path":"/a","vote_average":18446744073709551615},{"file_path":"/b","vote_average":9}]}})",
         true},
        {"a textless poster given beside posters of any kind",
         R"({"id":1,"textless_poster_path":"/t","images":{"posters":[1,{"file_path":5}]}})", true},
        {"the newer spelling beside an older one of the wrong kind", R"({"id":1,"original_language":"en","originalLanguage":5})", true},
        {"an older spelling of the wrong kind alone", R"({"id":1,"original_language":null,"originalLanguage":5})", false},
        {"an IMDb id beside a wrong one in external_ids", R"({"id":1,"imdb_id":"tt1","external_ids":{"imdb_id":5}})", true},
        {"an IMDb id only in external_ids, repeated", R"({"id":1,"external_ids":{"imdb_id":5,"imdb_id":"tt2"}})", true},
        {"parts that are no maps", R"({"id":1,"images":[1],"videos":"x","credits":5,"similar":[],"external_ids":2})", true},
        {"null results and none", R"({"id":1,"similar":{"results":null},"recommendations":{"page":1},"videos":{}})", true},
        {"a cast member's id repeated", R"({"id":1,"credits":{"cast":[{"id":"x","id":4,"profilePath":"/p"}]}})", true},
        {"a season in the older spellings", R"({"id":1,"seasons":[{"id":3,"seasonNumber":2,"posterPath":"/p","episodeCount":9}]})", true},
        {"a video whose id is a number", R"({"id":1,"videos":{"results":[{"id":5,"key":"k"}]}})", false},
        {"a null among the genre ids", R"({"id":1,"genre_ids":[1,null]})", false},
        {"a broken time, then a good one", R"({"id":1,"cached_at":"x","cached_at":"2024-01-02T03:04:05.000Z"})", true},
        {"a logo with every field null", R"({"id":1,"images":{"logos":[{"file_path":null,"aspect_ratio":null,"height":null,"iso_639_1":null}]}})", true},
        // "-0" read as the codec reads it (a double) wherever a kept number is read.
        {"-0 as a similar title's id", R"({"id":1,"similar":{"results":[{"id":-0}]}})", false},
        {"-0 as a similar title's vote", R"({"id":1,"similar":{"results":[{"id":2,"vote_average":-0}]}})", true},
        {"-0 as a logo's height", R"({"id":1,"images":{"logos":[{"height":-0}]}})", false},
        {"-0 among the genre ids", R"({"id":1,"genre_ids":[3,-0]})", false},
        {"-0 as a poster's vote", R"({"id":1,"images":{"posters":[{"file_path":"/a","vote_average":-0},{"file_path":"/b","vote_average":0}]}})", true},
        {"-0 where nothing is read, zeros where it is", R"({"id":0,"runtime":0,"budget":-0})", true},
        {"-0 in a text, a zero id", R"({"id":0,"title":"-0"})", true},
        {"a list", "[1]", false},
        {"a text", R"("x")", false},
        {"nothing", "", false},
    };
    for (const Case &c : cases) {
        QString error;
        const std::optional<TmdbContent> record = TmdbContent::fromJsonBytes(c.json, &error);
        EXPECT_EQ(record.has_value(), c.reads) << c.what << ": " << error.toStdString();
        EXPECT_EQ(error.isEmpty(), c.reads) << c.what;
        // Compares content and not just success, so a text reader that kept the first of two
        // titles would fail here even though it returned a record.
        EXPECT_EQ(record, readThroughCodec(c.json)) << c.what;
    }
    // Three results are named outright. Equality with the codec shows that the readers agree, not
    // that the value is the intended one: the last title, the key with its escape resolved, and
    // the byte-order mark kept as part of the text.
    EXPECT_EQ(TmdbContent::fromJsonBytes(R"({"id":1,"title":"A","title":"B"})")->title(), u"B"_s);
    EXPECT_EQ(TmdbContent::fromJsonBytes(R"({"id":1,"ti\u0074le":"Kaçış"})")->title(), u"Kaçış"_s);
    EXPECT_EQ(TmdbContent::fromJsonBytes(R"({"id":1,"title":"\ufeffX"})")->title(), u"\ufeffX"_s);
}

TEST(TmdbContent, TextsOfAnyLengthAndScriptReadAsTheCodecsAndStayApart)
{
    // Lengths around the reader's steps (8 and 16 bytes at a time, a text long enough for an
    // allocation of its own, a full block), letters outside ASCII at either end of a step.
    QStringList texts;
    // For each length above 0 there are four texts: plain letters, one with a two-byte letter
    // first, one with it last, and one ending in a character that takes four bytes in UTF-8 and
    // two units in a QString. With the marked text added later that makes 18 × 4 + 1 + 1 = 74.
    for (int size : {0, 1, 7, 8, 9, 12, 15, 16, 17, 31, 32, 33, 511, 512, 513, 2047, 2048, 2049, 5000}) {
        const QString ascii(size, u'a');
        texts << ascii;
        // An empty text has no first or last letter to replace; indexing it below would be out of
        // range.
        if (size == 0)
            continue;
        QString first = ascii;
        // The assignment detaches `first` from `ascii`, which is still needed unchanged for the
        // texts after it. In UTF-8 the letter takes two bytes and so shifts all that follows by
        // one.
        first[0] = u'ç';
        QString last = ascii;
        last[size - 1] = u'ş';
        texts << first << last << ascii + u"🎬"_s;
    }
    texts << u"\ufeffX"_s;
    QCborArray similar;
    for (int copy = 0; copy < 8; ++copy) { // enough texts to fill several blocks
        for (qsizetype i = 0; i < texts.size(); ++i) {
            // The index stays below 74, so copies spaced by 1000 give distinct ids. Pairing each
            // title with the overview from the other end of the list puts short and long texts
            // next to each other: title 0 is empty and its overview is the last text.
            similar.append(QCborMap{{u"id"_s, copy * 1000 + i},
                                    {u"title"_s, texts[i]},
                                    {u"overview"_s, texts[texts.size() - 1 - i]}});
        }
    }
    const QCborMap map{{u"id"_s, 1}, {u"title"_s, u"Kaçış"_s}, {u"similar"_s, QCborMap{{u"results"_s, similar}}}};
    const TmdbContent record = readRecord(map);
    // Checks the first of the eight copies against the source texts; the others are covered by the
    // comparison of both readers inside readRecord.
    for (qsizetype i = 0; i < texts.size(); ++i)
        EXPECT_EQ((*record.similar())[size_t(i)].title(), texts[i]) << i;

    // Texts kept after their record is gone stay whole and apart when one of them changes.
    QString kept;
    QString neighbour;
    {
        const std::optional<TmdbContent> read = TmdbContent::fromJsonBytes(Json::write(map));
        ASSERT_TRUE(read);
        // Takes the QStrings out of a record that is about to go. Titles 1 and 2 are neighbours in
        // the answer, "a" and "ç", so a write past the end of one would be likely to show in the
        // other.
        kept = *(*read->similar())[1].title();
        neighbour = *(*read->similar())[2].title();
    }
    // Growing the kept text must give it storage of its own and not write on into memory shared
    // with other texts.
    kept.append(u'+');
    EXPECT_EQ(kept, texts[1] + u'+');
    EXPECT_EQ(neighbour, texts[2]);
    // QString promises that utf16() is terminated by a zero. Reading one unit past the text checks
    // that the promise also holds for a text read out of a record.
    EXPECT_EQ(neighbour.utf16()[neighbour.size()], 0);
}

TEST(TmdbContent, ReadsOnThreadsThatComeAndGoAgreeAndTheirTextsOutliveThem)
{
    // Each thread keeps its own parser for its next text and gives it up when it ends; the
    // texts of a record share blocks whose references were counted ahead on the reading
    // thread and are let go on whichever thread drops them last.
    const QByteArray answers[] = {
        FakeTmdbServer::fixture(u"ceg_movies_details_with_append_to_response.json"_s),
        FakeTmdbServer::fixture(u"ceg_tv_series_details_with_append_to_response.json"_s),
    };
    // Read on the test's own thread before any other starts, and kept to the end as the reference
    // for every slot.
    const std::optional<TmdbContent> expected[] = {TmdbContent::fromJsonBytes(answers[0]),
                                                   TmdbContent::fromJsonBytes(answers[1])};
    ASSERT_TRUE(expected[0] && expected[1]);
    ASSERT_TRUE(expected[0]->similar() && !expected[0]->similar()->empty());

    constexpr int kRounds = 3;
    constexpr int kThreads = 4;
    // Sized in full before the threads start. Each thread writes to its own element, so no lock is
    // needed; growing the vector while they run would move the elements under them.
    std::vector<std::optional<TmdbContent>> kept(kRounds * kThreads);
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The slot is computed and copied when the thread is made, because `t` and `round`
            // change while it runs. Everything else is captured by reference and outlives the
            // threads, which are joined within the same round.
            threads.emplace_back([&, slot = round * kThreads + t] {
                for (int i = 0; i < 5; ++i) {
                    // Alternates between the two answers, so each thread's parser is used again
                    // for a text of different size and shape.
                    std::optional<TmdbContent> record = TmdbContent::fromJsonBytes(answers[(slot + i) % 2]);
                    if (i == 4)
                        kept[size_t(slot)] = std::move(record); // outlives its thread
                }
            });
        }
        // Joining inside the round ends these threads before the next ones start, so later rounds
        // read on new threads after earlier ones have given up what they held.
        for (std::thread &thread : threads)
            thread.join();
    }
    QStringList overviews;
    for (size_t slot = 0; slot < kept.size(); ++slot) {
        // The last read of a slot has i = 4, hence (slot + 4) % 2: even slots hold the film and
        // odd ones the series.
        EXPECT_EQ(kept[slot], expected[(slot + 4) % 2]) << slot;
        if (slot % 2 == 0 && kept[slot] && kept[slot]->similar() && !kept[slot]->similar()->empty())
            overviews << (*kept[slot]->similar())[0].overview().value_or(QString()); // a movie's
    }
    kept.clear(); // the records go; the texts taken from them stay whole
    // Without this the loop below could run over nothing and pass.
    ASSERT_FALSE(overviews.isEmpty());
    // The two fallbacks differ on purpose. If the film's first similar title had no overview, the
    // kept text would be empty and the expected one "?", so the test would fail instead of
    // comparing nothing with nothing.
    for (const QString &overview : overviews)
        EXPECT_EQ(overview, (*expected[0]->similar())[0].overview().value_or(u"?"_s));
}

TEST(TmdbContent, CopiesAndTextsOutliveTheRecordTheyCameFrom)
{
    // A record's destructor lets go of its texts a block at a time; what a copy still shares
    // (its lists, its similar titles) or a caller took from it must stay whole.
    for (const QString &fixture : {u"ceg_movies_details_with_append_to_response.json"_s,
                                   u"ceg_tv_series_details_with_append_to_response.json"_s}) {
        const QByteArray answer = FakeTmdbServer::fixture(fixture);
        const std::optional<TmdbContent> expected = TmdbContent::fromJsonBytes(answer);
        ASSERT_TRUE(expected && expected->similar() && expected->hasCast()) << fixture.toStdString();
        // Declared outside the inner block so that they outlive `read`. By the time they are
        // checked, the record they came from has been destroyed.
        std::optional<TmdbContent> copy;
        std::optional<TmdbContent> changed;
        QString title;
        QString castName;
        QList<qint64> firstIds;
        QList<qint64> secondIds;
        {
            const std::optional<TmdbContent> read = TmdbContent::fromJsonBytes(answer);
            ASSERT_TRUE(read);
            copy = *read;
            // Just the tagline differs, so the lists of this copy can still share storage with the
            // record that is about to go.
            changed = read->copyWith({.tagline = u"changed"_s});
            title = (*read->similar())[0].displayName();
            castName = read->cast()->first().name;
            firstIds = (*read->similar())[0].genreIds().value_or(QList<qint64>());
            secondIds = (*read->similar())[1].genreIds().value_or(QList<qint64>());
        }
        // Lists of one answer may share storage: growing one kept list leaves the next intact.
        firstIds.append(-1);
        firstIds.append(-2);
        // Leaves out the two appended numbers and compares the rest with a fresh read: growing the
        // list must keep the ids it already had.
        EXPECT_EQ(firstIds.mid(0, firstIds.size() - 2), (*expected->similar())[0].genreIds().value_or(QList<qint64>()));
        EXPECT_EQ(secondIds, (*expected->similar())[1].genreIds().value_or(QList<qint64>()));
        EXPECT_EQ(copy, expected) << fixture.toStdString();
        EXPECT_EQ(changed->cast(), expected->cast());
        EXPECT_EQ(*changed->similar(), *expected->similar());
        // Drops one more owner of whatever is shared before the remaining lists are looked at, so
        // `changed` must hold them in its own right.
        copy.reset();
        EXPECT_EQ(changed->seasons(), expected->seasons());
        EXPECT_EQ(changed->videos(), expected->videos());
        EXPECT_EQ(title, (*expected->similar())[0].displayName());
        EXPECT_EQ(castName, expected->cast()->first().name);
    }
}
