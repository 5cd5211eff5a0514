#include "metadata/smart_name_matcher.h"

#include "metadata/tmdb_lookup.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/sync_wait.h"

#include <QCborArray>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kDayMs = 24LL * 3600 * 1000;

// TMDB as title matching sees it: scripted answers per query, failures on demand, and a
// record of every request.
class FakeTmdb : public TmdbLookup {
public:
    QHash<QString, QList<TmdbContent>> searchAnswers; // by query; unknown queries answer []
    QSet<QString> failingQueries;
    QList<TmdbContent> discoverAnswer;
    bool discoverFails = false;
    QHash<qint64, TmdbContent> details;
    QList<TmdbImage> logos{TmdbImage{.filePath = u"/logo.png"_s}};
    QStringList searches;  // "query|type|year"
    QStringList discovers; // "type|date"
    int logoRequests = 0;

    QCoro::Task<std::optional<QList<TmdbContent>>> search(QString query, QString type, QString year) override
    {
        searches << QString(query + u'|' + type + u'|' + year);
        if (failingQueries.contains(query))
            co_return std::nullopt;
        co_return searchAnswers.value(query);
    }
    QCoro::Task<std::optional<QList<TmdbContent>>> discoverByExactDate(QString type, QString date) override
    {
        discovers << QString(type + u'|' + date);
        if (discoverFails)
            co_return std::nullopt;
        co_return discoverAnswer;
    }
    QCoro::Task<std::optional<TmdbContent>> getDetails(qint64 id, QString type) override
    {
        if (!details.contains(id))
            co_return std::nullopt;
        co_return details.value(id);
    }
    QCoro::Task<QList<TmdbImage>> getLogos(qint64 id, QString type) override
    {
        ++logoRequests;
        co_return logos;
    }
};

struct Title {
    qint64 id;
    QString title;
    QString originalTitle = {};
    QString releaseDate = {};
    QString language = u"en"_s;
    bool genres = true;
};

TmdbContent content(const Title &t)
{
    QCborMap map;
    map.insert(u"id"_s, t.id);
    map.insert(u"title"_s, t.title);
    map.insert(u"original_title"_s, t.originalTitle.isEmpty() ? t.title : t.originalTitle);
    map.insert(u"release_date"_s, t.releaseDate);
    map.insert(u"original_language"_s, t.language);
    QCborArray genres;
    if (t.genres)
        genres.append(QCborMap{{u"id"_s, 18}, {u"name"_s, u"Dram"_s}});
    map.insert(u"genres"_s, genres);
    return *TmdbContent::fromJson(map);
}

class SmartNameMatcherTest : public ::testing::Test {
protected:
    SmartNameMatcherTest() { store.setHome(dir.path()); }
    ~SmartNameMatcherTest() override { syncWait(store.closeAll()); }

    std::optional<TmdbContent> match(const QString &name, const QString &type = u"movie"_s,
                                     SmartNameMatcher::MatchOptions options = {})
    {
        return syncWait(matcher.match(name, type, options));
    }
    std::shared_ptr<Box> box() { return syncWait(store.openBox(Storage::Boxes::tmdbMappings.name)); }

    QTemporaryDir dir;
    BoxStore store;
    ManualClock clock;
    FakeTmdb tmdb;
    SmartNameMatcher matcher{tmdb, store, clock};
};

} // namespace

TEST(SmartNameMatcherText, CleanIptvNameTable)
{
    struct Case {
        QString title;
        QString cleaned;
    };
    const Case cases[] = {
        {u"[TR] Karanlık Vadi S01E05 1080p"_s, u"Karanlık Vadi"_s},
        {u"[VIP] 2012"_s, u""_s},
        {u"IMDB 7.5 Film Adı (2019)"_s, u"Adı"_s},
        {u"IMDB 8.1 Some Title 2010"_s, u"Some Title"_s},
        {u"Title2010"_s, u"Title"_s},
        {u"Show 1x02 Finale"_s, u"Show Finale"_s},
        {u"Kara Sevda BÖLÜM 12"_s, u"Kara Sevda"_s},
        {u"Harry Potter Part 2"_s, u"Harry Potter"_s},
        {u"Part 2 of Something"_s, u"of Something"_s},
        {u"The Matrix (1999) 1080p BluRay x264"_s, u"The Matrix"_s},
        {u"Inception.2010.1080p.BluRay.x264-YTS"_s, u"Inception"_s},
        {u"Avengers: Endgame 2019 HDR 4K"_s, u"Avengers Endgame"_s},
        {u"HDTV Show"_s, u"HDTV Show"_s},
        {u"Disney+ Originals"_s, u"Originals"_s},
        {u"Yüzüklerin Efendisi TÜRKÇE DUBLAJ"_s, u"Yüzüklerin Efendisi TÜRKÇE"_s},
        {u"Yüzüklerin Efendisi Turkish"_s, u"Yüzüklerin Efendisi Turkish"_s},
        {u"Yüzüklerin Efendisi TURKİSH"_s, u"Yüzüklerin Efendisi"_s},
        {u"SİNEMA Keyfi"_s, u"Keyfi"_s},
        {u"sinema keyfi"_s, u"sinema keyfi"_s},
        {u"HD İZLE Kesintisiz"_s, u"İZLE Kesintisiz"_s},
        {u"TMDB Top 250 8.5 The Godfather"_s, u"The Godfather"_s},
        {u"IMDb7.5 Title"_s, u"IMDb7 5 Title"_s},
        {u"Amélie\u00A0(2001)\u00A0FRA"_s, u"Amélie"_s},
        {u"Niño\u00A0S01\u00A0E02"_s, u"Niño"_s},
        {u"Çılgın Dersane 3: Kamp"_s, u"Çılgın Dersane 3 Kamp"_s},
        {u"ŞAHSİYET S01E01"_s, u"ŞAHSİYET"_s},
        {u"Işıklar Sönmesin 1980"_s, u"Işıklar Sönmesin"_s},
        {u"İstanbul 1453"_s, u"İstanbul 1453"_s},
        {u"Ömer1999"_s, u"Ömer"_s},
        {u"_2010_"_s, u"2010"_s},
        {u"Mr. & Mrs. Smith"_s, u"Mr & Mrs Smith"_s},
        {u"Spider-Man: No Way Home"_s, u"Spider Man No Way Home"_s},
        {u"Dune\u2003Part\u2003Two"_s, u"Dune Part Two"_s},
        {u"\uFEFFTitle With BOM"_s, u"Title With BOM"_s},
        {u"Title\u0085Next"_s, u"Title\u0085Next"_s},
        {u"FULL HD FULLHD FULL  HD"_s, u"FULL"_s},
        {u"The Office S09E23 720p WEB-DL"_s, u"The Office"_s},
        {u"S1E123"_s, u"3"_s},
        {u""_s, u""_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SmartNameMatcher::cleanIptvName(c.title), c.cleaned) << c.title.toStdString();
}

TEST(SmartNameMatcherText, ExtractYearAndTrailingDoubles)
{
    EXPECT_EQ(SmartNameMatcher::extractYear(u"IMDB 8.1 Some Title 2010"), u"2010"_s);
    EXPECT_EQ(SmartNameMatcher::extractYear(u"Title2010"), u"2010"_s);
    EXPECT_EQ(SmartNameMatcher::extractYear(u"IMDB 2019"), u"2019"_s);
    EXPECT_EQ(SmartNameMatcher::extractYear(u"Sezon 1"), std::nullopt);
    EXPECT_EQ(SmartNameMatcher::collapseTrailingDoubles(u"Sunsett"), u"Sunset"_s);
    EXPECT_EQ(SmartNameMatcher::collapseTrailingDoubles(u"Bell Hill"), u"Bel Hil"_s);
}

TEST(SmartNameMatcherText, PickBestExactScores)
{
    const TmdbContent sameYear = content({1, u"Kayıp"_s, {}, u"2019-03-01"_s, u"en"_s});
    const TmdbContent hintedLanguage = content({2, u"Kayıp"_s, {}, u"2015-01-01"_s, u"tr"_s});
    const TmdbContent sameDate = content({3, u"Kayıp"_s, {}, u"2019-05-24"_s, u"en"_s});
    const QList<TmdbContent> both{hintedLanguage, sameYear};
    // The year (4 points) beats the language (2 points).
    EXPECT_EQ(SmartNameMatcher::pickBestExact(both, u"tr"_s, std::nullopt, u"2019"_s).id(), 1);
    // The release date (8 points) beats both.
    EXPECT_EQ(SmartNameMatcher::pickBestExact({hintedLanguage, sameYear, sameDate}, u"tr"_s, u"2019-05-24"_s,
                                              u"2019"_s)
                  .id(),
              3);
    // Equal scores keep the earlier hit.
    EXPECT_EQ(SmartNameMatcher::pickBestExact(both, std::nullopt, std::nullopt, std::nullopt).id(), 2);
}

TEST_F(SmartNameMatcherTest, TitleThatCleansToNothingIsNeitherSearchedNorRemembered)
{
    EXPECT_FALSE(match(u"[VIP] 2012"_s));
    EXPECT_TRUE(tmdb.searches.isEmpty());
    EXPECT_TRUE(box()->isEmpty());
}

TEST_F(SmartNameMatcherTest, ExactMatchIsEnrichedStoredAndReused)
{
    LogCapture log;
    const TmdbContent other = content({7, u"Karanlık Sular"_s});
    const TmdbContent exact = content({8, u"Dark Valley"_s, u"KARANLIK VADİ"_s, u"2019-05-24"_s, u"tr"_s});
    tmdb.searchAnswers.insert(u"Karanlık Vadi"_s, {other, exact});
    const auto found = match(u"[TR] Karanlık Vadi S01E05 1080p"_s, u"tv"_s);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id(), 8);
    EXPECT_EQ(tmdb.searches, QStringList{u"Karanlık Vadi|tv|"_s});
    EXPECT_EQ(tmdb.logoRequests, 1); // no details answer: the search result, with its logos fetched
    EXPECT_EQ(found->logos()->size(), 1);
    EXPECT_EQ(found->cachedAt(), clock.nowUtc());
    EXPECT_TRUE(log.contains(u"TMDB Match Found: [TR] Karanlık Vadi S01E05 1080p (+ ) -> Dark Valley"_s));

    const QCborValue stored = box()->get(u"tv_karanlık vadi__"_s);
    ASSERT_TRUE(stored.isMap());
    EXPECT_EQ(stored.toMap().value("id"_L1).toInteger(), 8);
    EXPECT_TRUE(stored.toMap().contains("cached_at"_L1));

    // The second call is answered from the box.
    const auto again = match(u"[TR] Karanlık Vadi S01E05 1080p"_s, u"tv"_s);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id(), 8);
    EXPECT_EQ(tmdb.searches.size(), 1);
}

TEST_F(SmartNameMatcherTest, DetailsReplaceTheSearchResult)
{
    tmdb.searchAnswers.insert(u"Ayla"_s, {content({11, u"Ayla"_s})});
    QCborMap full = content({11, u"Ayla: The Daughter of War"_s, u"Ayla"_s}).toJson();
    full.insert(u"images"_s, QCborMap{{u"logos"_s, QCborArray{QCborMap{{u"file_path"_s, u"/own.png"_s}}}}});
    tmdb.details.insert(11, *TmdbContent::fromJson(full));
    const auto found = match(u"Ayla (2017)"_s);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->displayName(), u"Ayla: The Daughter of War"_s);
    EXPECT_EQ(tmdb.logoRequests, 0); // it came with its own logos
    EXPECT_EQ(tmdb.searches, QStringList{u"Ayla|movie|2017"_s});
}

TEST_F(SmartNameMatcherTest, TitleRulesInOrder)
{
    struct Case {
        const char *rule;
        QString name;
        QList<Title> results;
        std::optional<qint64> chosen;
    };
    const Case cases[] = {
        {"exact, through folding", u"YÜZÜKLERİN EFENDİSİ"_s,
         {{1, u"Yüzüklerin Efendisi: İki Kule"_s}, {2, u"The Lord of the Rings"_s, u"Yuzuklerin Efendisi"_s}}, 2},
        {"pre-cleaned: the same words without blanks", u"Spiderman"_s, {{3, u"Venom"_s}, {4, u"Spider-Man"_s}}, 4},
        {"pre-cleaned: prefix rule", u"Yahşi Batı"_s, {{5, u"Yahşi Cazibe"_s}, {6, u"Yahşi Batı 2"_s}}, 6},
        {"near rule", u"The Godfathr"_s, {{7, u"Godfather Jr"_s}, {8, u"The Godfather"_s}}, 8},
        {"an exact hit beats an earlier partial one", u"Cars"_s, {{9, u"Cars 3"_s}, {10, u"Cars"_s}}, 10},
        {"first result rule", u"Cars"_s, {{9, u"Cars 3"_s}}, 9},
        {"first result at a ratio of exactly 0.5", u"Cars"_s, {{11, u"Cars 123"_s}}, 11},
        {"first result below a ratio of 0.5", u"Cars"_s, {{12, u"Cars 1234"_s}}, std::nullopt},
        {"nothing close", u"Kelebek"_s, {{13, u"Butterfly Effect"_s}}, std::nullopt},
    };
    for (const Case &c : cases) {
        FakeTmdb fake;
        QList<TmdbContent> results;
        for (const Title &t : c.results)
            results << content(t);
        fake.searchAnswers.insert(SmartNameMatcher::cleanIptvName(c.name), results);
        QTemporaryDir caseDir;
        BoxStore caseStore;
        caseStore.setHome(caseDir.path());
        SmartNameMatcher caseMatcher(fake, caseStore, clock);
        const auto found = syncWait(caseMatcher.match(c.name, u"movie"_s));
        EXPECT_EQ(found ? std::optional<qint64>(found->id()) : std::nullopt, c.chosen) << c.rule;
        syncWait(caseStore.closeAll());
    }
}

TEST_F(SmartNameMatcherTest, ExactDateFallback)
{
    LogCapture log;
    // Search finds nothing close; a title released that day with 70 % similarity is taken.
    tmdb.searchAnswers.insert(u"abcdefghij"_s, {content({20, u"Unrelated Title"_s})});
    tmdb.discoverAnswer = {content({21, u"abcdefgxyzq"_s}), content({22, u"abcdefgXYZ"_s}), content({23, u"abcdefgUVW"_s})};
    const auto found = match(u"abcdefghij"_s, u"movie"_s, {std::nullopt, u"2019-05-24"_s, std::nullopt});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id(), 22); // exactly 0.7; the later equal one does not replace it
    EXPECT_EQ(tmdb.discovers, QStringList{u"movie|2019-05-24"_s});
    EXPECT_TRUE(log.contains(u"TMDB tarih çapası: 2019-05-24 → abcdefgXYZ (benzerlik 0.70)"_s));
    EXPECT_TRUE(box()->contains(u"movie_abcdefghij_2019-05-24_"_s)); // the release date keys it

    // Below 0.7 nothing is taken and the miss is remembered.
    tmdb.discoverAnswer = {content({24, u"abcdefXYZW"_s})};
    EXPECT_FALSE(match(u"abcdefghij"_s, u"movie"_s, {u"2020"_s, u"2020-01-01"_s, std::nullopt}));
    EXPECT_TRUE(box()->get(u"movie_abcdefghij_2020-01-01_"_s).toMap().contains("nomatch"_L1));

    // Dates that are not ten characters long are not tried.
    for (const QString &date : {u"2019"_s, u"2019-5-24"_s}) {
        tmdb.discovers.clear();
        EXPECT_FALSE(match(u"abcdefghij"_s, u"movie"_s, {std::nullopt, date, std::nullopt}));
        EXPECT_TRUE(tmdb.discovers.isEmpty()) << date.toStdString();
    }
}

TEST_F(SmartNameMatcherTest, EmptySearchesFallBackToTheRawNameThenTheCollapsedTitle)
{
    const auto found = match(u"Sunsett 1080p"_s);
    EXPECT_FALSE(found);
    EXPECT_EQ(tmdb.searches,
              (QStringList{u"Sunsett|movie|"_s, u"Sunsett 1080p|movie|"_s, u"Sunset|movie|"_s}));
}

TEST_F(SmartNameMatcherTest, NoMatchHoldsForSevenDays)
{
    LogCapture log;
    tmdb.searchAnswers.insert(u"Kelebek"_s, {content({30, u"Butterfly Effect"_s})});
    EXPECT_FALSE(match(u"Kelebek"_s));
    EXPECT_TRUE(log.contains(u"TMDB Match REJECTED (güvenilir eşleşme yok): Kelebek"_s));
    const QCborMap record = box()->get(u"movie_kelebek__"_s).toMap();
    EXPECT_EQ(record.value("nomatch"_L1).toInteger(), clock.epochMs());
    EXPECT_EQ(record.value("v"_L1).toInteger(), 3);

    clock.advance(6 * kDayMs);
    EXPECT_FALSE(match(u"Kelebek"_s));
    EXPECT_EQ(tmdb.searches.size(), 1);

    clock.advance(2 * kDayMs);
    EXPECT_FALSE(match(u"Kelebek"_s));
    EXPECT_EQ(tmdb.searches.size(), 2);
}

TEST_F(SmartNameMatcherTest, OldNoMatchRecordsAndDoubledTitlesAreSearchedAgain)
{
    // A record of an older form (no "v") is deleted and searched again.
    syncWait(box()->put(u"movie_kelebek__"_s, QCborMap{{u"nomatch"_s, clock.epochMs()}}));
    EXPECT_FALSE(match(u"Kelebek"_s));
    EXPECT_EQ(tmdb.searches.size(), 1);

    // A miss of a title with a trailing doubled letter never blocks a new search.
    syncWait(box()->put(u"movie_sunsett__"_s, QCborMap{{u"nomatch"_s, clock.epochMs()}, {u"v"_s, 3}}));
    tmdb.searches.clear();
    EXPECT_FALSE(match(u"Sunsett"_s));
    EXPECT_FALSE(tmdb.searches.isEmpty());
}

TEST_F(SmartNameMatcherTest, StoredMatchWithoutGenresIsSearchedAgain)
{
    syncWait(box()->put(u"movie_ayla__"_s, content({40, u"Ayla"_s, {}, {}, u"tr"_s, false}).toJson()));
    tmdb.searchAnswers.insert(u"Ayla"_s, {content({41, u"Ayla"_s})});
    const auto found = match(u"Ayla"_s);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id(), 41);
    EXPECT_EQ(box()->get(u"movie_ayla__"_s).toMap().value("id"_L1).toInteger(), 41);
}

TEST_F(SmartNameMatcherTest, FailedRequestsAreNotRememberedAsMisses)
{
    // A failed search: no result, no record, no exact-date attempt; the next call searches.
    tmdb.failingQueries.insert(u"Kelebek"_s);
    EXPECT_FALSE(match(u"Kelebek"_s, u"movie"_s, {std::nullopt, u"2019-05-24"_s, std::nullopt}));
    EXPECT_TRUE(tmdb.discovers.isEmpty());
    EXPECT_TRUE(box()->isEmpty());
    tmdb.failingQueries.clear();
    EXPECT_FALSE(match(u"Kelebek"_s, u"movie"_s, {std::nullopt, u"2019-05-24"_s, std::nullopt}));
    EXPECT_EQ(tmdb.searches.size(), 2);

    // A failure of the fallback search (the raw name) counts the same.
    QTemporaryDir otherDir;
    BoxStore otherStore;
    otherStore.setHome(otherDir.path());
    FakeTmdb fake;
    fake.failingQueries.insert(u"Kelebek 1080p"_s);
    SmartNameMatcher other(fake, otherStore, clock);
    EXPECT_FALSE(syncWait(other.match(u"Kelebek 1080p"_s, u"movie"_s)));
    EXPECT_TRUE(syncWait(otherStore.openBox(Storage::Boxes::tmdbMappings.name))->isEmpty());
    syncWait(otherStore.closeAll());

    // A failed exact-date request is not a miss either.
    tmdb.discoverFails = true;
    EXPECT_FALSE(match(u"Uçurtma"_s, u"movie"_s, {std::nullopt, u"2019-05-24"_s, std::nullopt}));
    EXPECT_FALSE(box()->contains(u"movie_uçurtma_2019-05-24_"_s));
}

TEST_F(SmartNameMatcherTest, UnusableBoxGivesNoMatch)
{
    LogCapture log;
    QTemporaryDir blockedDir;
    const QString notAFolder = blockedDir.filePath(u"file"_s);
    QFile file(notAFolder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    BoxStore blocked;
    blocked.setHome(notAFolder);
    SmartNameMatcher broken(tmdb, blocked, clock);
    EXPECT_FALSE(syncWait(broken.match(u"Kelebek"_s, u"movie"_s)));
    EXPECT_TRUE(log.contains(u"SmartNameMatcher: eşleme kutusu kullanılamadı"_s));
}
