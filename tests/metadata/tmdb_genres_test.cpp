/*
 * Checks the genre tables for films and series, the merged list and the lookup of a genre's name
 * in a language. The first test pins the ids and their order, and the others lean on that: the
 * size of the merged list and two row indexes follow from it. Expected names are written out, so a
 * changed translation shows up here.
 */
#include "metadata/tmdb_genres.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QStringList genreNames(const QList<TmdbGenreDef> &genres, const QString &language)
{
    QStringList names;
    for (const TmdbGenreDef &genre : genres)
        names << genre.name(language);
    return names;
}

} // namespace

TEST(TmdbGenres, TablesKeepTmdbsIdsInTheirRowOrder)
{
    QList<int> movieIds;
    for (const TmdbGenreDef &genre : TmdbGenres::movie())
        movieIds << genre.id;
    EXPECT_EQ(movieIds, (QList<int>{28, 12, 16, 35, 80, 99, 18, 10751, 14, 36, 27, 10402, 9648, 10749, 878, 53,
                                    10752, 37}));
    QList<int> tvIds;
    for (const TmdbGenreDef &genre : TmdbGenres::tv())
        tvIds << genre.id;
    EXPECT_EQ(tvIds, (QList<int>{10759, 16, 35, 80, 99, 18, 10751, 10762, 9648, 10765, 10766, 10768, 37}));
    // The ids both tables hold carry the same names in both.
    for (const TmdbGenreDef &tv : TmdbGenres::tv()) {
        for (const TmdbGenreDef &movie : TmdbGenres::movie()) {
            if (movie.id == tv.id) {
                // The names are pointers to UTF-16 text. Converting them compares the text, where
                // comparing the pointers would only compare addresses.
                EXPECT_EQ(QString::fromUtf16(movie.trName), QString::fromUtf16(tv.trName)) << tv.id;
                EXPECT_EQ(QString::fromUtf16(movie.enName), QString::fromUtf16(tv.enName)) << tv.id;
            }
        }
    }
}

TEST(TmdbGenres, CombinedHoldsEachIdOnceSortedByCodeUnits)
{
    const QList<TmdbGenreDef> turkish = TmdbGenres::combined(u"tr"_s);
    // The 18 film ids and 13 series ids have 8 in common: 18 + 13 - 8 = 23.
    ASSERT_EQ(turkish.size(), 23);
    QSet<int> ids;
    for (const TmdbGenreDef &genre : turkish)
        ids.insert(genre.id);
    EXPECT_EQ(ids.size(), 23); // 16 and the other shared ids once
    const QStringList names = genreNames(turkish, u"tr"_s);
    EXPECT_EQ(names.mid(0, 4), (QStringList{u"Aile"_s, u"Aksiyon"_s, u"Aksiyon & Macera"_s, u"Animasyon"_s}));
    // 'Ç' has a higher code unit than every Latin capital: no collation puts it after 'C'.
    const qsizetype child = names.indexOf(u"Çocuk"_s);
    // Only names that start with A to Z are held against "Çocuk". Were it missing, indexOf would
    // give -1 and these comparisons would all fail.
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names.at(i).front() >= u'A' && names.at(i).front() <= u'Z') {
            EXPECT_LT(i, child) << names.at(i).toStdString();
        }
    }
    EXPECT_EQ(names.first(), u"Aile"_s);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // The order follows the language asked for.
    EXPECT_EQ(genreNames(TmdbGenres::combined(u"en"_s), u"en"_s).first(), u"Action"_s);
    EXPECT_EQ(genreNames(TmdbGenres::combined(u"de"_s), u"de"_s).first(), u"Abenteuer"_s);
}

TEST(TmdbGenres, NamesFallBackToEnglish)
{
    // The struct carries just the Turkish and English names, so "Komödie" has to be found through
    // the id 35. Where that finds nothing, as for the id 123456 in French or for comedy in "ja",
    // the English name is given.
    const TmdbGenreDef comedy{35, u"Komedi", u"Comedy"};
    const TmdbGenreDef unknown{123456, u"Bilinmeyen", u"Unknown"};
    struct Case {
        const TmdbGenreDef &genre;
        QString language;
        QString name;
    };
    const Case cases[] = {
        {comedy, u"tr"_s, u"Komedi"_s},     {comedy, u"en"_s, u"Comedy"_s},   {comedy, u"de"_s, u"Komödie"_s},
        {comedy, u"ar"_s, u"كوميديا"_s},    {comedy, u"pl"_s, u"Komedia"_s},  {comedy, u"ja"_s, u"Comedy"_s},
        {unknown, u"fr"_s, u"Unknown"_s},   {unknown, u"tr"_s, u"Bilinmeyen"_s},
        // The languages whose names are our own choice.
        {TmdbGenres::tv()[10], u"fr"_s, u"Feuilleton"_s}, {TmdbGenres::tv()[11], u"fr"_s, u"Guerre & Politique"_s},
        {comedy, u"pt"_s, u"Comédia"_s},    {comedy, u"ru"_s, u"Комедия"_s},  {comedy, u"it"_s, u"Commedia"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.genre.name(c.language), c.name) << c.language.toStdString() << c.genre.id;
}
