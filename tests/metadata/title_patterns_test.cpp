#include "metadata/title_patterns.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Expected values are what an ECMAScript engine gives for each pattern (the patterns are
// written for one); the cases pin where PCRE2 would differ: \s with U+00A0 and U+FEFF but
// not U+0085, ASCII-only \b, and case folding that never maps ı/İ onto i/I.

namespace {
struct Case {
    QString input;
    QString expected;
};

void check(QString (*pattern)(QStringView), std::initializer_list<Case> cases, const char *name)
{
    for (const Case &c : cases)
        EXPECT_EQ(pattern(c.input), c.expected) << name << ": " << c.input.toStdString();
}
} // namespace

TEST(TitlePatterns, BracketPrefix)
{
    check(TitlePatterns::removeBracketPrefix,
          {
              {u"[TR] Başlık"_s, u" Başlık"_s},
              {u"(VIP) Film (2019)"_s, u" Film (2019)"_s},
              {u"[Açık"_s, u"[Açık"_s},
              {u"((İki)) Kat"_s, u") Kat"_s},
              {u"Başlık [TR]"_s, u"Başlık [TR]"_s},
              {u"[a\nb] c"_s, u"[a\nb] c"_s},
              {u"]ters["_s, u"]ters["_s},
          },
          "removeBracketPrefix");
}

TEST(TitlePatterns, RatingPrefixes)
{
    check(TitlePatterns::blankRatingPrefixes,
          {
              {u"IMDB 7.5 Film"_s, u"  Film"_s},
              {u"imdb: 7,8 Başlık"_s, u"  Başlık"_s},
              {u"TMDB Top 250 8.5 The Godfather"_s, u"  The Godfather"_s},
              {u"IMDb7.5 Title"_s, u"IMDb7.5 Title"_s},
              {u"IMDB 12345 Title"_s, u" 12345 Title"_s},
              {u"ImDb#-9 x"_s, u" -9 x"_s},
              {u"Film imdb"_s, u"Film  "_s},
              {u"XIMDB 5"_s, u"XIMDB 5"_s},
              {u"IMDB\u00A08.1\u00A0Ad"_s, u" \u00A0Ad"_s},
              {u"tmdb 7. Ad"_s, u" . Ad"_s},
              {u"İMDB 7 Ad"_s, u"İMDB 7 Ad"_s},
              {u"ımdb 7 Ad"_s, u"ımdb 7 Ad"_s},
          },
          "blankRatingPrefixes");
}

TEST(TitlePatterns, EpisodeMarkers)
{
    check(TitlePatterns::blankEpisodeMarkers,
          {
              {u"Dizi S01E05 Final"_s, u"Dizi   Final"_s},
              {u"s1 e2"_s, u" "_s},
              {u"S01\u00A0E02"_s, u" "_s},
              {u"S123E4"_s, u"S123E4"_s},
              {u"S1E123"_s, u" 3"_s},
              {u"XS01E02"_s, u"X "_s},
              {u"Show 1x02"_s, u"Show  "_s},
              {u"1x234"_s, u"1x234"_s},
              {u"123x4"_s, u"123x4"_s},
              {u"Sezon 2 Bölüm 3"_s, u"   "_s},
              {u"SEZON2"_s, u" "_s},
              {u"BÖLÜM 12"_s, u" "_s},
              {u"bölüm 7"_s, u" "_s},
              {u"Bolum 7"_s, u"Bolum 7"_s},
              {u"Season 10 Episode 5"_s, u"   "_s},
              {u"Episode 123"_s, u"Episode 123"_s},
              {u"Part 2 ve Part2"_s, u"  ve  "_s},
              {u"Apart 2"_s, u"Apart 2"_s},
              {u"Part 3a"_s, u"Part 3a"_s},
              {u"Party 1"_s, u"Party 1"_s},
          },
          "blankEpisodeMarkers");
}

TEST(TitlePatterns, ReleaseTags)
{
    check(TitlePatterns::blankReleaseTags,
          {
              {u"Film 1080p BluRay"_s, u"     "_s},
              {u"HDTV Show"_s, u"HDTV Show"_s},
              {u"Movie HDR10"_s, u"Movie HDR10"_s},
              {u"HDR"_s, u" "_s},
              {u"Disney+ Originals"_s, u" + Originals"_s},
              {u"Disney+"_s, u" +"_s},
              {u"AppleTV+ Show"_s, u" + Show"_s},
              {u"DD+5.1 AAC"_s, u"   "_s},
              {u"FULL HD FULLHD FULL  HD"_s, u"    FULL   "_s},
              {u"FULL\u00A0HD"_s, u" "_s},
              {u"H.264 H264 H.265 h265"_s, u"       "_s},
              {u"WEB-DL WEBDL WEB DL"_s, u"    WEB DL"_s},
              {u"ENG EN ENGLISH"_s, u"    ENGLISH"_s},
              {u"TURKİSH Turkish turkİsh"_s, u"  Turkish  "_s},
              {u"SİNEMA sinema"_s, u"  sinema"_s},
              {u"HD İZLE"_s, u"  İZLE"_s},
              {u"HD izle"_s, u"  izle"_s},
              {u"KESİNTİSİZ kesintisiz"_s, u"  kesintisiz"_s},
              {u"Güncel GÜNCEL güncel"_s, u"     "_s},
              {u"ALTYAZI ALTYAZILI"_s, u"   "_s},
              {u"4K 4k UHD"_s, u"     "_s},
              {u"x264 X265"_s, u"   "_s},
              {u"tr TR Tr"_s, u"     "_s},
              {u"İZLE Yeni yeni"_s, u"İZLE    "_s},
              {u"ORIJINAL Orijinal orijinal"_s, u"     "_s},
          },
          "blankReleaseTags");
}

TEST(TitlePatterns, ParenYears)
{
    check(TitlePatterns::blankParenYears,
          {
              {u"Film (2019)"_s, u"Film  "_s},
              {u"(19999)"_s, u"(19999)"_s},
              {u"(201)"_s, u"(201)"_s},
              {u"((2019))"_s, u"( )"_s},
              {u"( 2019)"_s, u"( 2019)"_s},
          },
          "blankParenYears");
}

TEST(TitlePatterns, Years)
{
    check(TitlePatterns::blankYears,
          {
              {u"Film 2019"_s, u"Film  "_s},
              {u"Title2010"_s, u"Title "_s},
              {u"_2010_"_s, u"_2010_"_s},
              {u"2010a"_s, u"2010a"_s},
              {u"x2010"_s, u"x "_s},
              {u"Ölüm2020"_s, u"Ölüm "_s},
              {u"20201"_s, u"20201"_s},
              {u"1899 1900 2099 2100"_s, u"1899     2100"_s},
              {u"19992000"_s, u"19992000"_s},
              {u"Film 2019!"_s, u"Film  !"_s},
              {u"2019_x"_s, u"2019_x"_s},
          },
          "blankYears");
}

TEST(TitlePatterns, Separators)
{
    check(TitlePatterns::blankSeparators,
          {
              {u"Spider-Man: No Way Home!"_s, u"Spider Man  No Way Home "_s},
              {u"a.b_c+d(e)f[g]h|i"_s, u"a b c d e f g h i"_s},
              {u"Mr. & Mrs. Smith, Jr?"_s, u"Mr  & Mrs  Smith, Jr?"_s},
          },
          "blankSeparators");
}

TEST(TitlePatterns, Spaces)
{
    check(TitlePatterns::collapseSpaces,
          {
              {u"  a \u00A0 b\t\tc  "_s, u"a b c"_s},
              {u"\uFEFFTitle\u2003Two\u3000"_s, u"Title Two"_s},
              {u"Title\u0085Next"_s, u"Title\u0085Next"_s},
              {u"\u0085edge\u0085"_s, u"edge"_s},
          },
          "collapseSpaces");
}

TEST(TitlePatterns, TrailingDoubles)
{
    check(TitlePatterns::collapseTrailingDoubles,
          {
              {u"Sunsett"_s, u"Sunset"_s},
              {u"Bell Hill"_s, u"Bel Hil"_s},
              {u"Bell  Hill "_s, u"Bel  Hil "_s},
              {u"SSS"_s, u"S"_s},
              {u"ıııı"_s, u"ı"_s},
              {u"Tooo  "_s, u"To  "_s},
              {u"Mississippi"_s, u"Mississippi"_s},
              {u"Cuz Buzz"_s, u"Cuz Buz"_s},
              {u"aaB"_s, u"aaB"_s},
              {u"ĞĞ ğğ"_s, u"Ğ ğ"_s},
              {u"éé"_s, u"éé"_s},
              {u"Aa"_s, u"Aa"_s},
          },
          "collapseTrailingDoubles");
}

TEST(TitlePatterns, FirstYearAfterRatingPrefixes)
{
    const struct {
        QString input;
        std::optional<QString> year;
    } cases[] = {
        {u"IMDB 8.1 Some Title 2010"_s, u"2010"_s},
        {u"Title2010"_s, u"2010"_s},
        {u"IMDB 2019"_s, u"2019"_s},
        {u"Film (1999) 2005"_s, u"1999"_s},
        {u"No year"_s, std::nullopt},
        {u"IMDB 19991 2000"_s, u"2000"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TitlePatterns::firstYear(TitlePatterns::blankRatingPrefixes(c.input)), c.year) << c.input.toStdString();
}

TEST(TitlePatterns, CleanerGivesWhatCleanGivesTitleAfterTitle)
{
    // One cleaner in turn on titles of every length: nothing of a longer title may remain
    // in the buffers it keeps for the next, also once a title outgrew them.
    const QString longTitle = u"[TR] "_s + u"Uzun Başlık "_s.repeated(40) + u"(2019) 1080p"_s;
    const QStringList titles{
        u"[TR] Karanlık Vadi S01E05 1080p"_s,
        u"Heat"_s,
        longTitle,
        u"Up"_s,
        u""_s,
        u"1080p"_s,
        u"IMDB 7.5 Film Adı (2019)"_s,
        longTitle + longTitle,
        u"Ömer1999"_s,
    };
    TitlePatterns::Cleaner cleaner;
    for (const QString &title : titles)
        EXPECT_EQ(cleaner.clean(title).toString(), TitlePatterns::clean(title)) << title.toStdString();
    EXPECT_EQ(TitlePatterns::clean(longTitle), (u"Uzun Başlık "_s.repeated(40)).trimmed());
}
