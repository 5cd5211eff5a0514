/*
 * Pins the title normalising and comparison helpers with tables of literal rows and exact expected
 * results. The first test covers the text forms, the next two the similarity score and the prefix
 * rule on their own, and the last the short keys and the combined match. Rows share no state, and
 * the input is streamed into the failure message so that a failing row can be found.
 */
#include "metadata/tmdb_text.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(TmdbText, FoldingTable)
{
    struct Case {
        QString input;
        QString trLower;
        QString foldTr;
        QString swsForm;
        QString matchKey;
    };
    const Case cases[] = {
        {u"IŞIK İSTANBUL"_s, u"ışık istanbul"_s, u"IsIK iSTANBUL"_s, u"IsIK iSTANBUL"_s, u"IsIKiSTANBUL"_s},
        {u"Çağrı ÖZGÜR"_s, u"çağrı özgür"_s, u"cagri oZGuR"_s, u"cagri oZGuR"_s, u"cagrioZGuR"_s},
        {u"ÀÉÎ Ünal"_s, u"àéî ünal"_s, u"ÀÉi unal"_s, u"ÀÉi unal"_s, u"ÀÉiunal"_s},
        {u"Kâşif"_s, u"kâşif"_s, u"Kasif"_s, u"Kasif"_s, u"Kasif"_s},
        {u"  Yüzüklerin   Efendisi: Kralın Dönüşü! "_s, u"  yüzüklerin   efendisi: kralın dönüşü! "_s,
         u"  Yuzuklerin   Efendisi: Kralin Donusu! "_s, u"Yuzuklerin Efendisi Kralin Donusu"_s,
         u"YuzuklerinEfendisiKralinDonusu"_s},
        // A non-breaking space is white space; a combining accent is neither letter nor digit.
        {u"Amélie\u00A0(2001)"_s, u"amélie\u00A0(2001)"_s, u"Amélie\u00A0(2001)"_s, u"Amélie 2001"_s, u"Amélie2001"_s},
        {u"a\u0301b"_s, u"a\u0301b"_s, u"a\u0301b"_s, u"ab"_s, u"ab"_s},
        {u"Spider-Man 2"_s, u"spider-man 2"_s, u"Spider-Man 2"_s, u"SpiderMan 2"_s, u"SpiderMan2"_s},
        // Letters outside the basic plane stay whole, symbols go whole.
        {u"𝐀bc😀d"_s, u"𝐀bc😀d"_s, u"𝐀bc😀d"_s, u"𝐀bcd"_s, u"𝐀bcd"_s},
        {u"\uFEFFTitle\u2003Two"_s, u"\uFEFFtitle\u2003two"_s, u"\uFEFFTitle\u2003Two"_s, u"Title Two"_s, u"TitleTwo"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TmdbText::trLower(c.input), c.trLower) << c.input.toStdString();
        EXPECT_EQ(TmdbText::foldTr(c.input), c.foldTr) << c.input.toStdString();
        EXPECT_EQ(TmdbText::swsForm(c.input), c.swsForm) << c.input.toStdString();
        EXPECT_EQ(TmdbText::matchKey(c.input), c.matchKey) << c.input.toStdString();
    }
}

TEST(TmdbText, SimilarityAndNearMatch)
{
    // The score is one minus the edit distance over the longer length: kitten to sitting takes 3
    // edits over 7 characters, giving 4/7. Equal texts count as near even when short, as 'same'
    // and the empty pair show.
    struct Case {
        QString a;
        QString b;
        double similarity;
        bool near;
    };
    const Case cases[] = {
        {u"same"_s, u"same"_s, 1.0, true},
        {u""_s, u""_s, 1.0, true},
        {u""_s, u"abc"_s, 0.0, false},
        {u"kitten"_s, u"sitting"_s, 4.0 / 7.0, false},
        {u"the godfather"_s, u"the godfathr"_s, 12.0 / 13.0, true},
        {u"abcdefgh"_s, u"abcdefgX"_s, 7.0 / 8.0, false}, // 0.875 is below 0.88
        {u"abcdefghi"_s, u"abcdefghX"_s, 8.0 / 9.0, true},
        {u"abcde"_s, u"abcdX"_s, 0.8, false},                  // the longer text must exceed 5
        {u"interstellar"_s, u"interstellar 2"_s, 12.0 / 14.0, false},
        {u"abcdefghijklmnopqrstuvwxyz"_s, u"abcdefghijklmnopqrstuv"_s, 22.0 / 26.0, false}, // lengths differ by 4
    };
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(TmdbText::titleSimilarity(c.a, c.b), c.similarity) << c.a.toStdString();
        EXPECT_EQ(TmdbText::titlesNearMatch(c.a, c.b), c.near) << c.a.toStdString();
    }
}

TEST(TmdbText, PrefixRule)
{
    // Unless the texts are equal, the shorter one must end at a word end of the longer and cover
    // enough of it. 'harry potter' covers 12 of 14 characters, 0.86, and a blank follows, so it
    // passes; 'alien resurrec' reaches 14 of 18, 0.78, but stops inside a word.
    struct Case {
        QString a;
        QString b;
        bool match;
    };
    const Case cases[] = {
        {u"dune part two"_s, u"dune part"_s, false}, // 9 / 13 is below 0.75
        {u"the matrix reloaded"_s, u"the matrix"_s, false},
        {u"alien resurrection"_s, u"alien resurrec"_s, false}, // not at a word end
        {u"star wars"_s, u"star wars"_s, true},
        {u"abc"_s, u"abc"_s, false}, // shorter than 4
        {u"lost city"_s, u"lost citya"_s, false},
        {u"harry potter 7"_s, u"harry potter"_s, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TmdbText::prefixRuleMatch(c.a, c.b), c.match) << c.a.toStdString() << " / " << c.b.toStdString();
        // The result must not depend on which argument is the longer title.
        EXPECT_EQ(TmdbText::prefixRuleMatch(c.b, c.a), c.match) << c.b.toStdString();
    }
}

TEST(TmdbText, QuickKeysAndPreCleanedMatch)
{
    struct KeyCase {
        QString input;
        QString cheapKey;
        QString firstWord;
    };
    const KeyCase keys[] = {
        {u"Çağrı 2!"_s, u"cagri2"_s, u"Çağrı"_s},
        {u"IRON MAN"_s, u"ironman"_s, u"IRON"_s},
        {u"Amélie: Le Fabuleux"_s, u"amélielefabuleux"_s, u"Amélie:"_s},
        {u"dune"_s, u"dune"_s, u"dune"_s},
        {u""_s, u""_s, u""_s},
        {u" lead"_s, u"lead"_s, u""_s},
    };
    for (const KeyCase &c : keys) {
        EXPECT_EQ(TmdbText::cheapKey(c.input), c.cheapKey) << c.input.toStdString();
        EXPECT_EQ(TmdbText::matchFirstWord(c.input), c.firstWord) << c.input.toStdString();
    }
    struct MatchCase {
        QString a;
        QString b;
        bool expected;
    };
    // 'the office: us' fits the prefix rule once its colon is gone: 10 of 13 characters is 0.77,
    // while 10 of 14 would be 0.71, under the 0.75 limit.
    const MatchCase matches[] = {
        {u"spider-man"_s, u"spider man"_s, true}, // both become 'spiderman' without blanks
        {u"the office"_s, u"the office: us"_s, true},
        {u"dark"_s, u"darker"_s, false},
        {u"star wars"_s, u"star wars episode"_s, false},
        {u"kuruluş osman"_s, u"kurulus osman"_s, true},
    };
    for (const MatchCase &c : matches)
        EXPECT_EQ(TmdbText::preCleanedMatch(c.a, c.b), c.expected) << c.a.toStdString() << " / " << c.b.toStdString();
}
