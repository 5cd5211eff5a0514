/*
 * Checks how TMDB trend entries are paired with local movies and series. Small factories build
 * both sides from only the fields a case needs, a payload carries them into one static call, and
 * the result is read back through keys and ids. The first tests pin the scoring rules one pair at
 * a time. The later ones cover what depends on several items or calls: taken keys, ties and a
 * reused index. The last compares the index with a brute-force scan over generated titles.
 */
#include "catalogue/home/trend_matcher.h"

#include "metadata/tmdb_text.h"
#include "support/fake_tmdb.h"

#include <gtest/gtest.h>
#include <random>

using namespace Qt::StringLiterals;

namespace {

// The number in the URL sets apart items of the same name. With id 0 it comes from the name's
// hash, so two such items with one name would share a URL.
M3UChannel movie(const QString &name, std::optional<QString> year = std::nullopt, int id = 0)
{
    M3UChannel::Fields fields;
    fields.name = name;
    fields.url = u"http://h/movie/u/p/"_s + QString::number(id ? id : qHash(name) % 100000) + u".mp4"_s;
    fields.type = StreamType::movie;
    fields.year = year;
    return M3UChannel(fields);
}

TVSeries series(const QString &name, const QString &group, std::optional<QString> year = std::nullopt)
{
    TVSeries::Fields fields;
    fields.name = name;
    fields.group = group;
    fields.seriesId = u"s-"_s + name;
    fields.year = year;
    return TVSeries(fields);
}

TmdbContent tmdbMovie(qint64 id, const QString &title, std::optional<QString> date, const QString &original = {})
{
    QCborMap json{{u"id"_s, id}, {u"title"_s, title}};
    // A missing date and an empty one are different inputs: std::nullopt leaves the field out,
    // while an empty string is stored as it is. The score table uses both.
    if (date)
        json.insert(u"release_date"_s, *date);
    if (!original.isEmpty())
        json.insert(u"original_title"_s, original);
    return tmdbEntry(json);
}

TmdbContent tmdbSeries(qint64 id, const QString &name, std::optional<QString> date, bool animated)
{
    QCborMap json{{u"id"_s, id}, {u"name"_s, name}};
    if (date)
        json.insert(u"first_air_date"_s, *date);
    if (animated)
        json.insert(u"genre_ids"_s, QCborArray{16, 35});
    return tmdbEntry(json);
}

// Runs one movie call on its own copy of the local items. `used` holds keys taken by earlier pages
// and is the only thing a test can carry over this way, as the index stays at its default.
TrendMatcher::Result matchMovies(const std::vector<M3UChannel> &local, QList<TmdbContent> page, QSet<QString> used = {})
{
    TrendMatcher::Payload payload;
    payload.page = std::move(page);
    payload.isMovie = true;
    payload.movies = std::make_shared<const std::vector<M3UChannel>>(local);
    payload.usedKeys = std::move(used);
    return TrendMatcher::match(std::move(payload));
}

} // namespace

// The score table: title 100 or original title 85, the year rules, the animation rule.
TEST(TrendMatcher, MovieScoreTable)
{
    struct Case {
        const char *what;
        M3UChannel local;
        TmdbContent remote;
        bool accepted;
    };
    const Case cases[] = {
        {"same title, no local year", movie(u"[TR] Dune"_s), tmdbMovie(1, u"Dune"_s, u"2021-09-15"_s), true},
        {"original title only, +20", movie(u"Amélie"_s, u"2001"_s), tmdbMovie(2, u"Die fabelhafte Welt"_s, u"2001-04-25"_s, u"Amélie"_s), true},
        {"original title only, no years: 85", movie(u"Amélie"_s), tmdbMovie(2, u"Anders"_s, std::nullopt, u"Amélie"_s), true},
        {"years two apart: rejected", movie(u"Dune"_s, u"2021"_s), tmdbMovie(3, u"Dune"_s, u"2019-01-01"_s), false},
        {"years one apart: accepted", movie(u"Dune"_s, u"2020"_s), tmdbMovie(3, u"Dune"_s, u"2019-01-01"_s), true},
        {"year from the local name", movie(u"Dune 2021"_s), tmdbMovie(3, u"Dune"_s, u"1984-12-14"_s), false},
        {"empty TMDB date reads as year 0: rejected", movie(u"Dune"_s, u"2021"_s), tmdbMovie(4, u"Dune"_s, u""_s), false},
        {"empty TMDB date, no local year: title alone", movie(u"Dune"_s), tmdbMovie(4, u"Dune"_s, u""_s), true},
        {"other title", movie(u"Heat"_s), tmdbMovie(5, u"Dune"_s, u"2021-01-01"_s), false},
    };
    for (const Case &c : cases) {
        // Each pair is matched alone, so no rival item can cause a rejection. An accepted pair
        // must be recorded in both directions: local key to TMDB record, and TMDB id to local key.
        const TrendMatcher::Result result = matchMovies({c.local}, {c.remote});
        EXPECT_EQ(result.matchedItems.size(), c.accepted ? 1u : 0u) << c.what;
        if (c.accepted) {
            EXPECT_EQ(result.matchedData.value(c.local.key()).id(), c.remote.id()) << c.what;
            EXPECT_EQ(result.tmdbIdToKey.value(c.remote.id()), c.local.key()) << c.what;
        }
    }
}

TEST(TrendMatcher, AnimationMustAgreeForSeries)
{
    struct Case {
        const char *what;
        QString group;
        bool animated;
        bool accepted;
    };
    // Title and year agree in every case, so the group and the genres alone decide. The rule works
    // both ways, and the 25 gained by an equal year cannot make up for the 60 lost.
    const Case cases[] = {
        {"animated TMDB, plain group: 100 - 60 + 25 = 65", u"Yabancı Diziler"_s, true, false},
        {"plain TMDB, animation group", u"Çizgi Filmler"_s, false, false},
        {"animated TMDB, anime group", u"Anime"_s, true, true},
        {"plain both", u"Dizi"_s, false, true},
    };
    for (const Case &c : cases) {
        TrendMatcher::Payload payload;
        payload.isMovie = false;
        payload.series = std::make_shared<const std::vector<TVSeries>>(std::vector<TVSeries>{series(u"Dark"_s, c.group, u"2017"_s)});
        payload.page = {tmdbSeries(7, u"Dark"_s, u"2017-12-01"_s, c.animated)};
        EXPECT_EQ(TrendMatcher::match(std::move(payload)).matchedItems.size(), c.accepted ? 1u : 0u) << c.what;
    }
}

TEST(TrendMatcher, ALocalItemIsTakenOncePerCallAndAcrossPages)
{
    const std::vector<M3UChannel> local{movie(u"Dune"_s, {}, 1), movie(u"Dune Part Two"_s, {}, 2)};
    // The page's second "Dune" finds its only equal already taken. It must not fall back to "Dune
    // Part Two", so one match is left.
    const TrendMatcher::Result first = matchMovies(local, {tmdbMovie(1, u"Dune"_s, {}), tmdbMovie(9, u"Dune"_s, {})});
    ASSERT_EQ(first.matchedItems.size(), 1u);
    const QString taken = first.matchedKeys.first();
    EXPECT_EQ(taken, local[0].key());
    // The next page is a separate call that knows of the first only through the key handed in, so
    // the entry that matched before now finds nothing.
    const TrendMatcher::Result second = matchMovies(local, {tmdbMovie(1, u"Dune"_s, {})}, {taken});
    EXPECT_TRUE(second.matchedItems.empty());
}

TEST(TrendMatcher, TheLowerPositionWinsATieAndThePrefixRuleFindsLongerTitles)
{
    const std::vector<M3UChannel> local{movie(u"The Batman"_s, {}, 1), movie(u"The Batman"_s, {}, 2),
                                        movie(u"Avatar The Way"_s, {}, 3)};
    // Both Batman items fit equally well, and position 0 is expected. "Avatar The Way of" has one
    // word more than local[2], so equality cannot find it and the prefix rule must. The keys are
    // expected in page order.
    const TrendMatcher::Result result = matchMovies(local, {tmdbMovie(1, u"The Batman"_s, {}), tmdbMovie(2, u"Avatar The Way of"_s, {})});
    ASSERT_EQ(result.matchedKeys.size(), 2);
    EXPECT_EQ(result.matchedKeys[0], local[0].key());
    EXPECT_EQ(result.matchedKeys[1], local[2].key());
}

TEST(TrendMatcher, AReusedIndexGivesTheSameResults)
{
    std::vector<M3UChannel> local;
    for (int i = 0; i < 200; ++i)
        local.push_back(movie(u"Title "_s + QString::number(i), u"2020"_s, i + 1));
    local.push_back(movie(u"Dune"_s, u"2021"_s, 999));
    const ChannelList list = std::make_shared<const std::vector<M3UChannel>>(local);
    const QList<TmdbContent> page{tmdbMovie(1, u"Title 5"_s, u"2020-01-01"_s), tmdbMovie(2, u"Dune"_s, u"2021-01-01"_s)};

    TrendMatcher::Payload fresh{page, true, list, {}, {}, nullptr};
    const TrendMatcher::Result built = TrendMatcher::match(fresh);
    // Index positions mean something only for the list they were built from, so both payloads
    // share one `list`. The equal index pointers below show that the given index is handed on, not
    // replaced by a new one.
    TrendMatcher::Payload reused{page, true, list, {}, {}, built.index};
    const TrendMatcher::Result again = TrendMatcher::match(reused);
    EXPECT_EQ(again.index, built.index);
    EXPECT_EQ(again.matchedKeys, built.matchedKeys);
    EXPECT_EQ(built.matchedKeys.size(), 2);
}

// The index finds exactly the positions the plain rule finds: the same compact key, or the
// same first word and the prefix rule.
TEST(TrendMatcher, IndexCandidatesEqualThePlainRuleOverRandomTitles)
{
    // The words are picked to collide: "knight rises" and "knightrises" give the same key once
    // spaces are gone, while "dar", "dark" and "darkness" begin alike without being the same first
    // word.
    const QStringList words{u"the"_s, u"dark"_s, u"knight"_s, u"rises"_s, u"kara"_s, u"şövalye"_s, u"night"_s,
                            u"darkness"_s, u"a"_s, u"dar"_s, u"knightrises"_s};
    std::mt19937 random(1214);
    auto title = [&] {
        QString text;
        const int count = 1 + int(random() % 4);
        for (int i = 0; i < count; ++i)
            text += (i ? u" "_s : QString()) + words[qsizetype(random() % words.size())];
        return text;
    };
    std::vector<QString> names;
    for (int i = 0; i < 600; ++i)
        names.push_back(title());
    const auto index = TrendMatcher::LocalTitleIndex::build(
        int(names.size()), [&](int i) { return names[size_t(i)]; }, [](int) { return std::optional<QString>(); });
    auto firstWordOf = [](const QString &folded) { return folded.section(u' ', 0, 0); };
    for (int round = 0; round < 300; ++round) {
        const QString query = title();
        const QString folded = TmdbText::swsForm(TrendMatcher::cleanedTitle(query));
        QString key = folded;
        key.remove(u' ');
        std::vector<int> expected;
        for (int i = 0; i < int(names.size()); ++i) {
            // The index's own folded form is reused here, so this test judges how candidates are
            // found, not how local names are folded.
            const QString &local = index.folded[size_t(i)];
            if (TrendMatcher::cleanedTitle(names[size_t(i)]).isEmpty())
                continue;
            QString localKey = local;
            localKey.remove(u' ');
            // Positions are added in rising order and the vectors are compared element by element,
            // so candidates() must return them ascending and without repeats.
            if (localKey == key || (firstWordOf(local) == firstWordOf(folded) && TmdbText::prefixRuleMatch(local, folded)))
                expected.push_back(i);
        }
        EXPECT_EQ(index.candidates(query), expected) << query.toStdString();
    }
}
