/*
 * Checks the catalogue search from whole queries down to the byte scans beneath it. The upper
 * tests fill a SearchCatalogue, make a CatalogueSearch from it and translate the positions it
 * returns back into names; several run with and without a TitleIndex, because both ways must give
 * equal results. The lower tests drive SlotTexts directly: names are appended to one block, a scan
 * marks the slots of entries that contain a pattern, and the marks are compared with a plain
 * contains on each name. Their random data comes from fixed seeds, so a failure repeats.
 */
#include "catalogue/search/catalogue_search.h"

#include "catalogue/search/search_index.h"
#include "catalogue/notifier/title_index.h"
#include "support/fake_tmdb.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The ending follows the type, so a live channel and a movie of the same name have different URLs.
// Tests also use a movie's URL as the key of its TMDB record.
M3UChannel searchItem(const QString &name, StreamType type, const QString &group = u"Group"_s)
{
    M3UChannel::Fields f;
    f.name = name;
    f.url = u"http://example.test/"_s + QString::number(qHash(name)) + (type == StreamType::live ? u".ts"_s : u".mp4"_s);
    f.group = group;
    f.type = type;
    return M3UChannel(f);
}

// The id is the name behind "s-". TMDB records for series are stored under that id, not under a
// URL.
TVSeries searchShow(const QString &name, const QString &group = u"Shows"_s)
{
    TVSeries::Fields f;
    f.name = name;
    f.group = group;
    f.seriesId = u"s-"_s + name;
    return TVSeries(f);
}

struct SearchCatalogue {
    std::vector<M3UChannel> channels;
    std::vector<TVSeries> series;
    QSet<QString> hidden;
    QHash<QString, TmdbContent> tmdb;
    bool useTitleIndex = false;

    // The index is built from the same list objects that go to the search, so its positions fit
    // them. Without useTitleIndex both the index and the pointer to its search forms are null.
    // That pointer leads into the index and is valid only as long as the index lives.
    CatalogueSearch make() const
    {
        const ChannelList list = std::make_shared<const std::vector<M3UChannel>>(channels);
        const SeriesList seriesList = std::make_shared<const std::vector<TVSeries>>(series);
        std::shared_ptr<const TitleIndex> index;
        if (useTitleIndex)
            index = std::make_shared<const TitleIndex>(TitleIndex::build(list, seriesList));
        return CatalogueSearch(list, seriesList, std::make_shared<const QSet<QString>>(hidden),
                               std::make_shared<const QHash<QString, TmdbContent>>(tmdb), index,
                               index ? &index->searchForms() : nullptr);
    }
};

struct SearchFound {
    QStringList live;
    QStringList movies;
    QStringList series;
};

// Live and movie results are both positions in the channel list, while series results are
// positions in the series list. The lists are taken from the search itself, so the positions fit
// even when the catalogue object has changed since.
SearchFound searchNamesOf(const CatalogueSearch &search, const CatalogueSearch::Results &results)
{
    SearchFound out;
    for (int i : results.live)
        out.live.append(search.channels()->at(size_t(i)).name());
    for (int i : results.movies)
        out.movies.append(search.channels()->at(size_t(i)).name());
    for (int i : results.series)
        out.series.append(search.series()->at(size_t(i)).name());
    return out;
}

SearchFound searchFor(const CatalogueSearch &search, const QString &query, std::optional<int> genre = std::nullopt,
           const QStringList &alternatives = {})
{
    return searchNamesOf(search, search.find(query, genre, alternatives));
}

} // namespace

// Names and queries meet in lower case and in the Turkish-aware folded form: plain lower
// case turns "İ" into "i" followed by a combining dot, and "I" into "i" where Turkish has "ı".
TEST(CatalogueSearch, TurkishLettersMatchInEitherForm)
{
    // Expected results hold for all three kinds alike, since each case puts the same name into a
    // live channel, a movie and a series.
    struct Case {
        QString name;
        QString query;
        bool found;
    };
    // Some pairs meet only in the folded form. "Istanbul Haber" in plain lower case starts with
    // "istanbul", which does not contain the typed "ıstanbul"; folding turns the "ı" of the query
    // into "i" and they match.
    const Case cases[] = {
        {u"İSTANBUL HABER"_s, u"istanbul"_s, true},
        {u"İSTANBUL HABER"_s, u"İstanbul"_s, true},
        {u"Istanbul Haber"_s, u"ıstanbul"_s, true},
        {u"KIRMIZI ODA"_s, u"kırmızı"_s, true},
        {u"Kırmızı Oda"_s, u"kirmizi"_s, true},
        {u"ÇAĞRI"_s, u"çağrı"_s, true},
        {u"ÇAĞRI"_s, u"cagri"_s, true},
        {u"Şahin Tepesi"_s, u"sahin"_s, true},
        {u"Gönül Dağı"_s, u"GÖNÜL"_s, true},
        {u"Gönül Dağı"_s, u"gonul dagi"_s, true},
        {u"İSTANBUL HABER"_s, u"ankara"_s, false},
        {u"Kırmızı Oda"_s, u"kirmizi  oda"_s, false}, // two blanks: contains, not fuzzy
    };
    // The index brings prepared forms of the names, and without it the search has to make its own.
    // Both runs share one table of expectations.
    for (bool useIndex : {false, true}) {
        for (const Case &c : cases) {
            SearchCatalogue catalogue;
            catalogue.useTitleIndex = useIndex;
            catalogue.channels = {searchItem(c.name, StreamType::live), searchItem(c.name, StreamType::movie)};
            catalogue.series = {searchShow(c.name)};
            const CatalogueSearch search = catalogue.make();
            const SearchFound found = searchFor(search, c.query);
            const QStringList expected = c.found ? QStringList{c.name} : QStringList{};
            EXPECT_EQ(found.live, expected) << c.name.toStdString() << " / " << c.query.toStdString();
            EXPECT_EQ(found.movies, expected) << c.name.toStdString() << " / " << c.query.toStdString();
            EXPECT_EQ(found.series, expected) << c.name.toStdString() << " / " << c.query.toStdString();
        }
    }
}

TEST(CatalogueSearch, KeepsCatalogueOrderAndLeavesOutHiddenGroupsAndOtherKinds)
{
    SearchCatalogue catalogue;
    // Each item but the last has a reason to be here: "Star Adult" matches but is hidden, the
    // "Star Trek" episode matches but is neither a live channel nor a movie, and "Morning Star"
    // has the word at its end.
    catalogue.channels = {searchItem(u"Star News"_s, StreamType::live), searchItem(u"Starship"_s, StreamType::movie),
                          searchItem(u"Star Adult"_s, StreamType::live, u"XXX"_s), searchItem(u"A Star Is Born"_s, StreamType::movie),
                          searchItem(u"Star Trek S01E01"_s, StreamType::series), searchItem(u"Morning Star"_s, StreamType::live)};
    catalogue.series = {searchShow(u"Star Trek"_s), searchShow(u"Stargate"_s, u"XXX"_s), searchShow(u"Dark"_s)};
    catalogue.hidden = {u"XXX"_s};
    const CatalogueSearch search = catalogue.make();
    const SearchFound found = searchFor(search, u"STAR"_s);
    // Results follow the list, not the quality of the match. The episode appears nowhere, because
    // series results come from the series list alone.
    EXPECT_EQ(found.live, (QStringList{u"Star News"_s, u"Morning Star"_s}));
    EXPECT_EQ(found.movies, (QStringList{u"Starship"_s, u"A Star Is Born"_s}));
    EXPECT_EQ(found.series, (QStringList{u"Star Trek"_s}));
    // Nothing typed and no genre: nothing at all.
    const SearchFound idle = searchFor(search, QString());
    EXPECT_TRUE(idle.live.isEmpty() && idle.movies.isEmpty() && idle.series.isEmpty());
}

// The plain comparison takes the query as typed: a trailing blank must be followed by more.
TEST(CatalogueSearch, TrailingBlankTakesPartInThePlainComparison)
{
    SearchCatalogue catalogue;
    catalogue.channels = {searchItem(u"Dune"_s, StreamType::movie), searchItem(u"Dune Part Two"_s, StreamType::movie)};
    const CatalogueSearch search = catalogue.make();
    EXPECT_EQ(searchFor(search, u"dune "_s).movies, (QStringList{u"Dune Part Two"_s}));
    EXPECT_EQ(searchFor(search, u"dune"_s).movies, (QStringList{u"Dune"_s, u"Dune Part Two"_s}));
}

TEST(CatalogueSearch, FindsTitlesByTheirStoredTmdbTitles)
{
    SearchCatalogue catalogue;
    catalogue.channels = {searchItem(u"Le Fabuleux Destin"_s, StreamType::movie), searchItem(u"Other Film"_s, StreamType::movie),
                          searchItem(u"Amelie Live"_s, StreamType::live)};
    catalogue.series = {searchShow(u"La Casa de Papel"_s)};
    // The movie's record is stored under its URL and the one for the series under its id. Movie
    // records keep their titles in title and original_title, series records in name and
    // original_name, so both pairs of fields have to be read.
    catalogue.tmdb.insert(catalogue.channels[0].url(),
                          tmdbEntry(QCborMap{{u"id"_s, 194}, {u"title"_s, u"Amélie"_s},
                                             {u"original_title"_s, u"Le Fabuleux Destin d'Amélie Poulain"_s}}));
    catalogue.tmdb.insert(u"s-La Casa de Papel"_s,
                          tmdbEntry(QCborMap{{u"id"_s, 71446}, {u"name"_s, u"Money Heist"_s},
                                             {u"original_name"_s, u"La casa de papel"_s}}));
    const CatalogueSearch search = catalogue.make();
    EXPECT_EQ(searchFor(search, u"amélie"_s).movies, (QStringList{u"Le Fabuleux Destin"_s}));
    EXPECT_EQ(searchFor(search, u"poulain"_s).movies, (QStringList{u"Le Fabuleux Destin"_s})); // original_title
    // "money" occurs nowhere in the catalogue name, so the series can only be found through the
    // name in its record.
    EXPECT_EQ(searchFor(search, u"money"_s).series, (QStringList{u"La Casa de Papel"_s}));
    // TMDB titles never find live channels.
    EXPECT_TRUE(searchFor(search, u"amélie"_s).live.isEmpty());
}

TEST(CatalogueSearch, GenreAloneListsOnlyMoviesAndSeriesGenreWithQueryKeepsLive)
{
    constexpr int kDrama = 18;
    SearchCatalogue catalogue;
    // Each movie tests one way to a genre. "Quiet Film" sits in an Action category and is drama
    // only by its record, "Court Film" has no record and is drama only by its category, and "Loud
    // Film" is neither.
    catalogue.channels = {searchItem(u"Drama Live"_s, StreamType::live, u"Dramas"_s),
                          searchItem(u"Quiet Film"_s, StreamType::movie, u"Action"_s),
                          searchItem(u"Loud Film"_s, StreamType::movie, u"Action"_s),
                          searchItem(u"Court Film"_s, StreamType::movie, u"Yerli Dram"_s)};
    catalogue.series = {searchShow(u"Court Show"_s, u"Comedy"_s), searchShow(u"Long Show"_s, u"Dramatic Series"_s)};
    catalogue.tmdb.insert(catalogue.channels[1].url(),
                          tmdbEntry(QCborMap{{u"id"_s, 1}, {u"title"_s, u"Quiet"_s},
                                             {u"genres"_s, QCborArray{QCborMap{{u"id"_s, kDrama}, {u"name"_s, u"Drama"_s}}}}}));
    const CatalogueSearch search = catalogue.make();
    const SearchFound genreOnly = searchFor(search, QString(), kDrama);
    EXPECT_TRUE(genreOnly.live.isEmpty());
    EXPECT_EQ(genreOnly.movies, (QStringList{u"Quiet Film"_s, u"Court Film"_s})); // TMDB genre; category "dram"
    EXPECT_EQ(genreOnly.series, (QStringList{u"Long Show"_s}));
    // The query is matched against names and stored titles, not categories: "Court Film" lies in
    // "Yerli Dram" and "Quiet Film" has the drama genre, yet neither contains "drama". The live
    // channel is found by its name.
    const SearchFound withQuery = searchFor(search, u"drama"_s, kDrama);
    EXPECT_EQ(withQuery.live, (QStringList{u"Drama Live"_s}));
    EXPECT_TRUE(withQuery.movies.isEmpty());
    EXPECT_EQ(searchFor(search, u"court"_s, kDrama).movies, (QStringList{u"Court Film"_s}));
    // "Court Show" matches the query but its category is Comedy and it has no record, so a genre
    // narrows the result of a query and does not widen it.
    EXPECT_TRUE(searchFor(search, u"court"_s, kDrama).series.isEmpty());
}

// A category's hidden state and genre keywords are settled once per category: each item of
// it gets the same answer wherever it stands in the lists (next to its neighbours or apart,
// among live channels, movies or series), and no other category shares it.
TEST(CatalogueSearch, CategoryTestsReachEveryItemOfTheCategoryWhereverItStands)
{
    constexpr int kDrama = 18;
    SearchCatalogue catalogue;
    // "Yerli Dram" stands at positions 1, 2, 5, 7 and 9, with other categories in between. An
    // answer remembered only for the previous item, or carried over to the next category, would
    // show up as a missing or extra film.
    catalogue.channels = {searchItem(u"Live Drama One"_s, StreamType::live, u"Dramas"_s),
                          searchItem(u"Film A1"_s, StreamType::movie, u"Yerli Dram"_s),
                          searchItem(u"Film A2"_s, StreamType::movie, u"Yerli Dram"_s),
                          searchItem(u"Film B1"_s, StreamType::movie, u"Action"_s),
                          searchItem(u"Film H1"_s, StreamType::movie, u"Hidden Dram"_s),
                          searchItem(u"Film A3"_s, StreamType::movie, u"Yerli Dram"_s),
                          searchItem(u"Film B2"_s, StreamType::movie, u"Action"_s),
                          searchItem(u"Film E1"_s, StreamType::series, u"Yerli Dram"_s),
                          searchItem(u"Film H2"_s, StreamType::movie, u"Hidden Dram"_s),
                          searchItem(u"Film A4"_s, StreamType::movie, u"Yerli Dram"_s),
                          searchItem(u"Live Drama Two"_s, StreamType::live, u"Hidden Dram"_s)};
    catalogue.series = {searchShow(u"Show A"_s, u"Yerli Dram"_s), searchShow(u"Show B"_s, u"Action"_s),
                        searchShow(u"Show H"_s, u"Hidden Dram"_s), searchShow(u"Show D"_s, u"Dramas"_s)};
    // This category also contains the genre keyword "dram", so its items would pass the genre
    // test. Being hidden has to win.
    catalogue.hidden = {u"Hidden Dram"_s};
    for (bool useIndex : {false, true}) {
        catalogue.useTitleIndex = useIndex;
        const CatalogueSearch search = catalogue.make();
        // "film b" with the genre gives nothing because both matches are in Action. "drama" finds
        // only the first live channel, since the second is hidden, and "Film E1" never appears
        // because it is an episode.
        const struct {
            QString query;
            std::optional<int> genre;
            QStringList live, movies, series;
        } cases[] = {
            {QString(), kDrama, {}, {u"Film A1"_s, u"Film A2"_s, u"Film A3"_s, u"Film A4"_s}, {u"Show A"_s, u"Show D"_s}},
            {u"film"_s, std::nullopt, {}, {u"Film A1"_s, u"Film A2"_s, u"Film B1"_s, u"Film A3"_s, u"Film B2"_s, u"Film A4"_s}, {}},
            {u"film b"_s, kDrama, {}, {}, {}},
            {u"drama"_s, kDrama, {u"Live Drama One"_s}, {}, {}},
            {u"show"_s, kDrama, {}, {}, {u"Show A"_s, u"Show D"_s}},
            {u"show"_s, std::nullopt, {}, {}, {u"Show A"_s, u"Show B"_s, u"Show D"_s}},
        };
        for (const auto &c : cases) {
            const SearchFound found = searchFor(search, c.query, c.genre);
            const std::string label = c.query.toStdString() + (c.genre ? " + genre" : "") + (useIndex ? ", index" : "");
            EXPECT_EQ(found.live, c.live) << label;
            EXPECT_EQ(found.movies, c.movies) << label;
            EXPECT_EQ(found.series, c.series) << label;
        }
    }
}

// Alternative titles: all of them by plain containment; those of six letters and digits or
// more also with every other character left out on both sides.
TEST(CatalogueSearch, AlternativeTitlesShortOnesOnlyByPlainContainment)
{
    struct Case {
        QString name;
        QString alternative;
        bool found;
    };
    // The limit of six keeps short titles from matching by accident. "E.T. The Extra-Terrestrial"
    // without punctuation and blanks begins with "et", so "e t" would be found there if the
    // compact comparison applied to it. "haus des geldes" becomes "hausdesgeldes", thirteen
    // letters, and is found in "hausdesgeldes2017".
    const Case cases[] = {
        {u"Haus des Geldes"_s, u"haus des geldes"_s, true},
        {u"Haus.des.Geldes.2017"_s, u"haus des geldes"_s, true},  // compact comparison
        {u"SPIDER-MAN: NO WAY HOME"_s, u"spider man"_s, true},     // "spiderman", nine letters
        {u"E.T. The Extra-Terrestrial"_s, u"e t"_s, false},        // "et" is short: plain only
        {u"E T Phone Home"_s, u"e t"_s, true},
        {u"Up-Hill"_s, u"up hill"_s, true},                        // "uphill", six: compact
        {u"Up-Hill"_s, u"up hil"_s, false},                        // "uphil", five: plain only
        {u"Uphill Climb"_s, u"up hill"_s, true},
        {u"Dağ"_s, u"dag"_s, true},                                // folded
        {u"Something Else"_s, u"haus des geldes"_s, false},
    };
    for (bool useIndex : {false, true}) {
        for (const Case &c : cases) {
            SearchCatalogue catalogue;
            catalogue.useTitleIndex = useIndex;
            catalogue.channels = {searchItem(c.name, StreamType::movie), searchItem(c.name, StreamType::live)};
            const CatalogueSearch search = catalogue.make();
            // The typed query occurs in no name, so whatever is found was found through the
            // alternative.
            const SearchFound found = searchFor(search, u"zzz-no-name-match"_s, std::nullopt, {c.alternative});
            const QStringList expected = c.found ? QStringList{c.name} : QStringList{};
            EXPECT_EQ(found.movies, expected) << c.name.toStdString() << " / " << c.alternative.toStdString();
            EXPECT_EQ(found.live, expected) << c.name.toStdString() << " / " << c.alternative.toStdString();
        }
    }
}

// Many alternatives at once go through one automaton: each finds what it finds alone.
TEST(CatalogueSearch, ManyAlternativesFindTheUnionOfEachAlone)
{
    SearchCatalogue catalogue;
    QStringList alternatives;
    // 7919 and 1000 have no common factor, so the 200 numbers are all different and appear in a
    // mixed order.
    for (int i = 0; i < 200; ++i)
        catalogue.channels.push_back(searchItem(u"Title %1 of the list"_s.arg(i * 7919 % 1000), StreamType::movie));
    // The blank at the end closes the number in the plain comparison, where "title 37 " does not
    // fit "Title 370 of the list". The compact comparison leaves the blank out and can match
    // longer numbers, so the expected results are gathered from single searches and not written
    // down.
    for (int i = 0; i < 64; ++i)
        alternatives.append(u"title %1 "_s.arg(i * 37 % 1000));
    alternatives.append(u"of the"_s); // plain, short: every title
    const CatalogueSearch search = catalogue.make();
    // The union of searches with one alternative each is the reference for the search that gets
    // them together.
    QSet<int> alone;
    for (const QString &alternative : alternatives) {
        for (int i : search.find(u"zzz"_s, std::nullopt, {alternative}).movies)
            alone.insert(i);
    }
    const std::vector<int> together = search.find(u"zzz"_s, std::nullopt, alternatives).movies;
    EXPECT_EQ(QSet<int>(together.begin(), together.end()), alone);
    // The comparison of sets above would hide a position returned twice; the size shows that each
    // title came once.
    EXPECT_EQ(int(together.size()), 200);
    // With the alternative that matches every title gone, a search that simply returned everything
    // would now fail.
    alternatives.removeLast();
    std::set<int> expected;
    for (const QString &alternative : alternatives) {
        for (int i : search.find(u"zzz"_s, std::nullopt, {alternative}).movies)
            expected.insert(i);
    }
    // The result must be a real part of the list: larger than nothing and smaller than the 200
    // titles.
    const std::vector<int> some = search.find(u"zzz"_s, std::nullopt, alternatives).movies;
    EXPECT_EQ(std::set<int>(some.begin(), some.end()), expected);
    EXPECT_LT(some.size(), size_t(200));
    EXPECT_FALSE(some.empty());
}

// The sampled multi-pattern pass against a plain containment test of every entry: patterns
// taken from anywhere in the names (first and last bytes of an entry, the block's first and
// last entry), patterns that exist only across two neighbouring entries, absent ones, and
// sets whose shortest pattern gives every stride from 1 to 8; with the block's gram counts
// and without them.
TEST(SlotTextsSampled, FindsExactlyTheEntriesThatContainAPattern)
{
    // A fixed seed makes the names and patterns the same on each run.
    quint32 seed = 12345;
    const auto next = [&seed](quint32 below) {
        // The product wraps around at 32 bits, which is well defined for unsigned numbers. The
        // lowest eight bits are dropped because they repeat after short periods in a generator of
        // this kind. The bound must not be 0, as it is used as a divisor.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    const char *words[] = {"the", "star", "night", "of", "return", "kara", "orman", "ışık", "2019", "a", "b-c"};
    std::vector<QByteArray> names;
    for (int i = 0; i < 600; ++i) {
        QByteArray name;
        const int count = 1 + int(next(6));
        for (int w = 0; w < count; ++w) {
            if (w)
                name += ' ';
            name += words[next(std::size(words))];
        }
        // Every seventh name, starting with the first, ends in its own number, so some endings are
        // rare or occur once.
        if (i % 7 == 0)
            name += QByteArray::number(i);
        names.push_back(name);
    }
    // Entries appended without a slot number take the slots in order, so entry i is read from mark
    // i below.
    SlotTexts texts;
    for (const QByteArray &name : names)
        texts.append(name);
    // The counts cover what the block holds now, so they are taken after the last append and
    // before the patterns are prepared.
    texts.countGrams();
    const std::vector<quint16> noCounts;

    // A pattern of n bytes has n - 3 places where four consecutive bytes can start, so looking at
    // each (n - 3)th position still meets one of them. A shortest pattern of 4 bytes gives stride
    // 1 and one of 11 gives 8; with 12 the stride stays at 8.
    for (int stride = 1; stride <= 9; ++stride) {
        const int shortest = stride + 3;
        std::vector<QByteArray> patterns;
        for (int p = 0; p < 40; ++p) {
            const QByteArray &name = names[next(quint32(names.size()))];
            // Names shorter than the shortest pattern are passed over, so fewer than 40 patterns
            // may result. Taking a shorter piece would change the stride under test.
            if (name.size() < shortest)
                continue;
            // The length runs from shortest up to the whole name. For a name of 10 bytes and a
            // shortest of 4, next(7) gives 0 to 6 and the length is 4 to 10; the start is then
            // chosen so that the piece ends inside the name.
            const qsizetype length = shortest + qsizetype(next(quint32(name.size() - shortest + 1)));
            const qsizetype from = qsizetype(next(quint32(name.size() - length + 1)));
            patterns.push_back(name.mid(from, length));
        }
        // Begins as the first entry does and then goes on with letters no name has, so a scan that
        // accepts a pattern by its beginning alone would mark entry 0.
        patterns.push_back(names.front() + QByteArray(shortest, 'z'));
        if (names.front().size() >= shortest)
            patterns.push_back(names.front().left(shortest)); // at the very start of the block
        // This one is always added with exactly the shortest length, which fixes the expected
        // stride whatever the random pieces turned out to be.
        patterns.push_back(QByteArray(shortest, 'q'));                        // in no name
        // Entries lie in one block, so a scan could see the end of one and the start of the next
        // as connected text. Such a piece may still occur inside some other name, which is why
        // expectations are computed for each name.
        for (size_t i = 0; i + 1 < names.size(); ++i) { // one that spans the end of an entry
            if (names[i].size() >= shortest) {
                patterns.push_back(names[i].right(shortest - 1) + names[i + 1].left(1));
                break;
            }
        }
        // The last bytes of the block are where a scan is most likely to stop early. If the last
        // name is too short, a run of "x" fills in.
        patterns.push_back(names.back().size() >= shortest ? names.back().right(shortest) : QByteArray(shortest, 'x'));
        SCOPED_TRACE(stride);
        // The counts may guide which parts of the patterns are looked for, but the marks must be
        // the same with an empty list of counts.
        for (const std::vector<quint16> *counts : {&texts.gramCounts(), &noCounts}) {
            const SampledPatterns sampled(patterns, *counts);
            EXPECT_EQ(sampled.stride(), std::min(stride, 8));
            std::vector<char> marks(names.size(), 0);
            texts.markContainingAny(sampled, marks);
            for (size_t i = 0; i < names.size(); ++i) {
                const bool expected = std::any_of(patterns.begin(), patterns.end(),
                                                  [&](const QByteArray &p) { return names[i].contains(p); });
                EXPECT_EQ(bool(marks[i]), expected) << names[i].toStdString();
            }
        }
    }
    // One pattern of three bytes makes the whole set unsuitable, while four bytes are enough.
    EXPECT_FALSE(SampledPatterns::suits({"abcd", "abc"}));
    EXPECT_TRUE(SampledPatterns::suits({"abcd", "abcde"}));
}

// The single-needle pass against a plain containment test of every entry: needles of every
// length from 1 to 24 taken from anywhere in the names (an entry's first and last bytes, the
// block's first and last entry, inside multi-byte letters), needles that exist only across
// two neighbouring entries, absent ones; over a block of many entries and over blocks shorter
// than one comparison window, with every entry a slot and with sparse slots.
TEST(SlotTextsContaining, FindsExactlyTheEntriesThatContainANeedle)
{
    quint32 seed = 424242;
    const auto next = [&seed](quint32 below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    // Words such as "xx" and "thethe" repeat themselves, so a comparison often begins to match and
    // then has to resume at an overlapping position. The Turkish letters take two bytes each in
    // UTF-8.
    const char *words[] = {"the", "star", "night", "of", "return", "kara", "orman", "ışık", "çağrı", "2019",
                           "a", "b-c", "İstanbul", "xx", "thethe"};
    // The generator is shared with the code below and moves on with each call, so the blocks of
    // 600, 3 and 1 names are not cut from the same sequence.
    const auto makeNames = [&](int count) {
        std::vector<QByteArray> names;
        for (int i = 0; i < count; ++i) {
            QByteArray name;
            const int wordCount = 1 + int(next(7));
            for (int w = 0; w < wordCount; ++w) {
                if (w)
                    name += ' ';
                name += words[next(std::size(words))];
            }
            names.push_back(name);
        }
        return names;
    };
    for (const int count : {600, 3, 1}) {
        const std::vector<QByteArray> names = makeNames(count);
        // "q" and "zz" occur in no name. "thethethethe" begins like a word that does occur, and
        // the last needle is longer than the 24 bytes tried below and can exceed a whole block of
        // one name.
        std::vector<QByteArray> needles = {"q", "zz", "thethethethe", "kara orman star night return 2019 zzz"};
        for (int length = 1; length <= 24; ++length) {
            for (int n = 0; n < 6; ++n) {
                const QByteArray &name = names[next(quint32(names.size()))];
                if (name.size() < length)
                    continue;
                // Pieces are cut by bytes, so one may start or end in the middle of a letter. The
                // search works on bytes and must find it all the same.
                needles.push_back(name.mid(qsizetype(next(quint32(name.size() - length + 1))), length));
            }
            if (names.front().size() >= length)
                needles.push_back(names.front().left(length));
            if (names.back().size() >= length)
                needles.push_back(names.back().right(length));
            for (size_t i = 0; i + 1 < names.size(); ++i) { // across the end of an entry
                // With length 1 the piece would take nothing from the first entry and one byte
                // from the second, so it would cross no boundary.
                if (names[i].size() >= length && length > 1) {
                    needles.push_back(names[i].right(length - 1) + names[i + 1].left(1));
                    break;
                }
            }
        }
        for (const bool sparse : {false, true}) {
            SlotTexts texts;
            // Sparse slots leave gaps: entries 0, 1 and 2 go to slots 1, 4 and 7. This shows that
            // a hit is marked at the slot given on append and not at the entry's number.
            const auto slotOf = [sparse](size_t entry) { return sparse ? entry * 3 + 1 : entry; };
            for (size_t i = 0; i < names.size(); ++i) {
                if (sparse)
                    texts.append(names[i], int(slotOf(i)));
                else
                    texts.append(names[i]);
            }
            texts.squeeze();
            for (const QByteArray &needle : needles) {
                SCOPED_TRACE(needle.toStdString());
                // The slot after the last entry gives a size that holds every used slot. Three
                // sparse entries use slots up to 7 and get 10 marks.
                std::vector<char> marks(slotOf(names.size()), 0);
                texts.markContaining(needle, marks);
                for (size_t i = 0; i < names.size(); ++i)
                    EXPECT_EQ(bool(marks[slotOf(i)]), names[i].contains(needle)) << names[i].toStdString();
                // Comparing the totals shows that no slot in a gap was marked, which the loop over
                // the entries cannot see.
                EXPECT_EQ(std::count(marks.begin(), marks.end(), 1),
                          std::count_if(names.begin(), names.end(), [&](const QByteArray &n) { return n.contains(needle); }));
            }
        }
    }
}

// The automaton's pass in every form this processor runs (byte by byte, and by byte shuffles
// of sixteen and thirty-two positions) against a plain containment test of every entry:
// pattern sets whose shortest pattern is 1 to 5 bytes, up to 72 patterns (more than the
// shuffle forms' eight groups hold apart), patterns at the block's first and last bytes,
// across two entries, inside multi-byte letters, absent ones, and patterns that are prefixes
// or suffixes of others; over a block of many entries and over blocks shorter than one window,
// with every entry a slot and with sparse slots.
TEST(SlotTextsAutomaton, EveryScanFormFindsExactlyTheEntriesThatContainAPattern)
{
    quint32 seed = 777;
    const auto next = [&seed](quint32 below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    // Tags in brackets and "tr:" bring in punctuation, and "thethe" contains "the" twice, so
    // patterns can overlap or be part of one another.
    const char *words[] = {"the", "star", "night", "of", "return", "kara", "orman", "ışık", "çağrı", "2019",
                           "a", "b-c", "[tr]", "tr:", "xx", "thethe", "(vip)"};
    const auto makeNames = [&](int count) {
        std::vector<QByteArray> names;
        for (int i = 0; i < count; ++i) {
            QByteArray name;
            const int wordCount = 1 + int(next(7));
            for (int w = 0; w < wordCount; ++w) {
                if (w)
                    name += ' ';
                name += words[next(std::size(words))];
            }
            names.push_back(name);
        }
        return names;
    };
    // The list depends on the processor that runs the test. The byte-by-byte form must come first
    // in it, so at least one form is tested on any machine.
    const std::vector<SlotTexts::ScanForm> forms = SlotTexts::scanForms();
    ASSERT_EQ(forms.front(), SlotTexts::ScanForm::Scalar);
    for (const int count : {600, 3, 1}) {
        const std::vector<QByteArray> names = makeNames(count);
        for (const bool sparse : {false, true}) {
            // Entry i goes to slot 2i + 1 when sparse, so the even slots belong to no entry and
            // have to stay unmarked.
            const auto slotOf = [sparse](size_t i) { return sparse ? 2 * i + 1 : i; };
            SlotTexts texts;
            for (size_t i = 0; i < names.size(); ++i) {
                if (sparse)
                    texts.append(names[i], int(slotOf(i)));
                else
                    texts.append(names[i]);
            }
            texts.squeeze();
            for (int shortest = 1; shortest <= 5; ++shortest) {
                for (const int setSize : {1, 8, 32, 72}) {
                    std::vector<QByteArray> patterns;
                    // It has exactly the shortest length and is in every set, which fixes the
                    // length of the shortest pattern.
                    patterns.push_back(QByteArray(shortest, 'q')); // in no name
                    if (names.front().size() >= shortest)
                        patterns.push_back(names.front().left(shortest));
                    if (names.back().size() >= shortest)
                        patterns.push_back(names.back().right(shortest));
                    for (size_t i = 0; i + 1 < names.size(); ++i) { // across the end of an entry
                        // A pattern of one byte cannot lie across two entries, so this kind starts
                        // at a length of two.
                        if (names[i].size() >= shortest && shortest > 1) {
                            patterns.push_back(names[i].right(shortest - 1) + names[i + 1].left(1));
                            break;
                        }
                    }
                    // Fills the set up to the size wanted. The patterns added above count towards
                    // it, so setSize is a lower bound for the smallest sets.
                    while (int(patterns.size()) < setSize) {
                        const QByteArray &name = names[next(quint32(names.size()))];
                        // Lengths run from shortest to shortest + 3, so a set mixes lengths but
                        // holds nothing below the minimum under test.
                        const qsizetype length = shortest + qsizetype(next(4));
                        if (name.size() < length)
                            continue;
                        const QByteArray pattern = name.mid(qsizetype(next(quint32(name.size() - length + 1))), length);
                        // Rarely found ones too: most patterns of a large set end in a letter
                        // no name has, so the pass reads far between hits.
                        patterns.push_back(setSize > 8 && next(4) != 0 ? pattern.left(shortest) + 'z' : pattern);
                    }
                    // One automaton is built per set and used by each scan form, so a difference
                    // between forms comes from the scan and not from the patterns.
                    const MultiPattern automaton(patterns);
                    // The expectation is worked out once by plain containment and laid out by
                    // slot, with 0 in the slots that belong to no entry.
                    std::vector<char> expected(slotOf(names.size()), 0);
                    for (size_t i = 0; i < names.size(); ++i) {
                        expected[slotOf(i)] = std::any_of(patterns.begin(), patterns.end(),
                                                          [&](const QByteArray &p) { return names[i].contains(p); });
                    }
                    for (const SlotTexts::ScanForm form : forms) {
                        SCOPED_TRACE(testing::Message() << "entries " << count << ", sparse " << sparse
                                                        << ", shortest " << shortest << ", patterns " << setSize
                                                        << ", form " << int(form));
                        // Fresh marks for each form, because hits left by an earlier form would
                        // hide what this one misses.
                        std::vector<char> marks(slotOf(names.size()), 0);
                        texts.markContainingAny(automaton, marks, form);
                        // Comparing the whole vector covers missed entries, false hits and marks
                        // in unused slots in one step.
                        EXPECT_EQ(marks, expected);
                    }
                }
            }
        }
    }
}
