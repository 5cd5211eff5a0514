// The guide hand-off, effective ratings, language hints, the TMDB cache keys and custom groups.
#include "catalogue/channel.h"
#include "catalogue/categories/custom_group.h"
#include "catalogue/rating_index.h"
#include "guide/epg_hand_off.h"
#include "metadata/smart_name_matcher.h"
#include "metadata/tmdb_cache_maintenance.h"
#include "platform/clock.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "support/fake_tmdb.h"
#include "support/sync_wait.h"

#include <QCborArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Stands in for the guide loader and remembers the source lists it is asked for, so a test can
// tell whether loadEpg called it at all. It fetches nothing, which makes the count of calls the
// whole result.
class RecordingGuide : public EpgLoader {
public:
    // Holds one entry per call, not per source, so two sources passed together would still count
    // as one load.
    QList<QStringList> loads;
    QCoro::Task<void> loadMultiple(QStringList sources, bool force) override
    {
        // The hand-off is expected to ask without forcing; a call with force set fails the test
        // from inside the double.
        EXPECT_FALSE(force);
        loads.append(sources);
        // The body awaits nothing, so this statement is what makes it a coroutine that can return
        // a Task.
        co_return;
    }
};
} // namespace

TEST(EpgHandOff, GuideSourcePrecedence)
{
    SettingsState xtream;
    // The space and the ampersand in the credentials need percent-encoding in the query: "us er"
    // becomes us%20er and "p&ss" becomes p%26ss. A bare ampersand would end the password parameter
    // after "p".
    xtream.loginType = u"xtream"_s;
    xtream.xtreamServer = u"http://tv.example:8080/"_s;
    xtream.xtreamUsername = u"us er"_s;
    xtream.xtreamPassword = u"p&ss"_s;
    SettingsState withGuides = xtream;
    withGuides.epgUrls = {u"http://guide/a.xml"_s};
    SettingsState bareHost = xtream;
    // The leading space, the two trailing slashes and the absent scheme must all be normalised,
    // giving the same address as the plain account above.
    bareHost.xtreamServer = u" tv.example:8080// "_s;
    SettingsState https = xtream;
    https.xtreamServer = u"HTTPS://tv.example"_s;
    SettingsState m3u;
    struct Case {
        const char *what;
        const SettingsState *settings;
        std::optional<QString> discovered;
        QStringList expected;
    };
    // The rows go down the order of precedence: the user's guides, the account's guide, the
    // playlist's guide, nothing. The first two also pass a playlist guide, to show that it loses
    // to both.
    const Case cases[] = {
        {"user guides win over the account", &withGuides, u"http://pl/g.xml"_s, {u"http://guide/a.xml"_s}},
        {"the account's guide", &xtream, u"http://pl/g.xml"_s,
         {u"http://tv.example:8080/xmltv.php?username=us%20er&password=p%26ss"_s}},
        {"a server without a scheme is reached over HTTP", &bareHost, std::nullopt,
         {u"http://tv.example:8080/xmltv.php?username=us%20er&password=p%26ss"_s}},
        {"https is kept", &https, std::nullopt, {u"HTTPS://tv.example/xmltv.php?username=us%20er&password=p%26ss"_s}},
        {"the playlist's own guide", &m3u, u"http://pl/g.xml"_s, {u"http://pl/g.xml"_s}},
        {"none", &m3u, std::nullopt, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(EpgHandOff::sourcesFor(*c.settings, c.discovered), c.expected) << c.what;
        RecordingGuide guide;
        syncWait(EpgHandOff::loadEpg(guide, *c.settings, c.discovered));
        // With no source the guide must not be called at all, which differs from one call with an
        // empty list.
        EXPECT_EQ(guide.loads.size(), c.expected.isEmpty() ? 0 : 1) << c.what;
    }
}

TEST(RatingIndex, EffectiveRatingTable)
{
    struct Case {
        std::optional<QString> text;
        std::optional<double> expected;
    };
    // A whole number counts as no rating, so "7" and "8.0" give nothing while "7.3" and "0.5"
    // pass. Negative numbers, other text and an absent value give nothing as well.
    const Case cases[] = {
        {u"7"_s, std::nullopt}, {u"8.0"_s, std::nullopt}, {u"7.3"_s, 7.3},           {u"0.5"_s, 0.5},
        {u"-2.5"_s, std::nullopt}, {u"n/a"_s, std::nullopt}, {std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        M3UChannel::Fields fields;
        fields.name = u"Nothing Known"_s;
        fields.rating = c.text;
        // With a null first argument, the expected value follows from the rating text alone.
        EXPECT_EQ(RatingIndex::effectiveRating(nullptr, M3UChannel(fields), false), c.expected)
            << c.text.value_or(u"(none)"_s).toStdString();
    }
}

TEST(SmartNameMatcher, LanguageHintTable)
{
    struct Case {
        QString group;
        std::optional<QString> hint;
    };
    // "ALMAN | TÜRK" names two languages and must give tr, although the German one stands first. A
    // group with no known word and an empty group both give no hint, not an empty string.
    const Case cases[] = {
        {u"TÜRKÇE FİLMLER"_s, u"tr"_s},    {u"Kore Dizileri"_s, u"ko"_s},     {u"ALMAN | TÜRK"_s, u"tr"_s},
        {u"Bollywood"_s, u"hi"_s},         {u"Fransız Sineması"_s, u"fr"_s}, {u"Action"_s, std::nullopt},
        {u""_s, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SmartNameMatcher::languageHintFromGroup(c.group), c.hint) << c.group.toStdString();
}

TEST(SmartNameMatcher, MatchByTmdbIdAnswersTheSecondCallFromTheBox)
{
    // Declared before the store so that it is destroyed after it: the directory is removed once
    // the store is gone.
    QTemporaryDir dir;
    BoxStore boxes;
    boxes.setHome(dir.path());
    FakeTmdb tmdb;
    ManualClock clock;
    // Id 42 is the one entry given to the fake, so the lookup of id 7 at the end must come back
    // empty.
    tmdb.details.insert(42, tmdbEntry(QCborMap{{u"id"_s, 42}, {u"title"_s, u"Dune"_s},
                                               {u"genres"_s, QCborArray{QCborMap{{u"id"_s, 878}}}}}));
    SmartNameMatcher matcher(tmdb, boxes, clock);
    const std::optional<TmdbContent> first = syncWait(matcher.matchByTmdbId(42, u"movie"_s));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->hasLogos());
    EXPECT_TRUE(first->cachedAt());
    const std::optional<TmdbContent> second = syncWait(matcher.matchByTmdbId(42, u"movie"_s));
    // The count is taken after two lookups of the same id and before the one for id 7, so a value
    // of 1 means the second answer did not come from TMDB.
    EXPECT_EQ(tmdb.detailCalls, 1);
    EXPECT_EQ(second->id(), 42);
    EXPECT_FALSE(syncWait(matcher.matchByTmdbId(7, u"movie"_s)));
}

TEST(TmdbCacheKeys, RawXtreamUrlKeysMoveToItemKeysAndReadAsThem)
{
    QTemporaryDir dir;
    BoxStore boxes;
    boxes.setHome(dir.path());
    std::shared_ptr<Box> cache = syncWait(boxes.openBox(u"tmdb_cache"_s));
    // An old key is the whole stream URL, user name and password included. The item key keeps
    // host, kind and stream id, here tv.example, movie and 55, and drops the port, the credentials
    // and the extension.
    const QString legacy = u"http://tv.example:8080/movie/user/secret/55.mkv"_s;
    const QCborMap entry{{u"id"_s, 5}, {u"title"_s, u"Old"_s}};
    syncWait(cache->put(legacy, entry));
    syncWait(cache->put(u"http://plain.example/film.mp4"_s, QCborMap{{u"id"_s, 6}}));
    syncWait(cache->put(u"series-77"_s, QCborMap{{u"id"_s, 7}}));
    syncWait(cache->put(u"genre_titles_v2_movie_28_tr"_s, QCborMap{{u"ts"_s, 1}, {u"titles"_s, QCborArray{}}}));

    // Reading comes before the move, so the old key is still in the box and has to be translated
    // on the way out.
    const QHash<QString, TmdbContent> read = syncWait(TmdbCacheMaintenance::readAll(cache));
    EXPECT_TRUE(read.contains(u"xt|tv.example|movie|55"_s)); // legacy keys read as item keys
    EXPECT_FALSE(read.contains(legacy));
    // Four entries were put: the old Xtream key, the plain URL, the series and the genre titles.
    // The first three are records.
    EXPECT_EQ(read.size(), 3); // the auxiliary entry is no record

    // The returned count is of moved entries. The plain URL has no Xtream shape and series-77 is
    // no URL, so one entry moves, with its value unchanged.
    EXPECT_EQ(syncWait(TmdbCacheMaintenance::moveUrlKeys(*cache)), 1);
    EXPECT_FALSE(cache->contains(legacy));
    EXPECT_EQ(cache->get(u"xt|tv.example|movie|55"_s).toMap(), entry);
    EXPECT_TRUE(TmdbCacheMaintenance::isMovieKey(u"xt|tv.example|movie|55"_s));
    EXPECT_FALSE(TmdbCacheMaintenance::isMovieKey(u"series-77"_s));
}

TEST(TmdbContent, CachedAtIsWrittenInUtcWithZAndBothFormsAreRead)
{
    // 09:05:03 at three hours ahead of UTC is 06:05:03 UTC, the time expected in the written text.
    // The older form with +03:00 must read back as the same instant.
    const QDateTime local = QDateTime(QDate(2026, 12, 14), QTime(9, 5, 3), Qt::OffsetFromUTC, 3 * 3600);
    const TmdbContent entry = tmdbEntry(QCborMap{{u"id"_s, 1}}).copyWith({.cachedAt = local});
    const QString written = entry.toJson().value(u"cached_at"_s).toString();
    EXPECT_EQ(written, u"2026-12-14T06:05:03.000Z"_s);
    EXPECT_EQ(entry.cachedAt()->toMSecsSinceEpoch(), local.toMSecsSinceEpoch());
    const TmdbContent legacy = tmdbEntry(QCborMap{{u"id"_s, 1}, {u"cached_at"_s, u"2026-12-14T09:05:03.000+03:00"_s}});
    EXPECT_EQ(legacy.cachedAt()->toMSecsSinceEpoch(), local.toMSecsSinceEpoch());
}

TEST(CustomGroup, FromMapTable)
{
    struct Case {
        const char *what;
        QCborMap map;
        std::optional<CustomGroup> expected;
    };
    // The id comes from the first argument, not from the map. An empty map still gives a group,
    // with type "mixed", an empty name and no items, but a single item that is not text rejects
    // the whole group.
    const Case cases[] = {
        {"full", QCborMap{{u"name"_s, u"Spor"_s}, {u"type"_s, u"live"_s}, {u"items"_s, QCborArray{u"a"_s}}},
         CustomGroup{u"cg_1"_s, u"Spor"_s, u"live"_s, {u"a"_s}}},
        {"missing fields", QCborMap{}, CustomGroup{u"cg_1"_s, {}, u"mixed"_s, {}}},
        {"a non-text item", QCborMap{{u"items"_s, QCborArray{u"a"_s, 3}}}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CustomGroup::fromMap(u"cg_1"_s, c.map), c.expected) << c.what;
}
