/*
 * Checks the lookup that turns a language code into the language's own name. The first test walks
 * a table in which two-letter and three-letter codes of one language must all give the same name,
 * and counts what it walked. The second covers input that is not a clean table key: stray case and
 * spaces, unknown codes and no code at all.
 */
#include "playback/language_names.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(LanguageNames, NamesEachLanguageInItself)
{
    struct Case {
        QString name;
        QStringList codes;
    };
    // Some languages have two three-letter codes, such as ger and deu for Deutsch; streams may
    // carry either, so both must lead to the same name.
    const Case cases[] = {
        {u"Türkçe"_s, {u"tr"_s, u"tur"_s}},
        {u"English"_s, {u"en"_s, u"eng"_s}},
        {u"Español"_s, {u"es"_s, u"spa"_s}},
        {u"Deutsch"_s, {u"de"_s, u"ger"_s, u"deu"_s}},
        {u"Français"_s, {u"fr"_s, u"fre"_s, u"fra"_s}},
        {u"Italiano"_s, {u"it"_s, u"ita"_s}},
        {u"Português"_s, {u"pt"_s, u"por"_s}},
        {u"Русский"_s, {u"ru"_s, u"rus"_s}},
        {u"العربية"_s, {u"ar"_s, u"ara"_s}},
        {u"فارسی"_s, {u"fa"_s, u"per"_s, u"fas"_s}},
        {u"Kurdî"_s, {u"ku"_s, u"kur"_s}},
        {u"Azərbaycanca"_s, {u"az"_s, u"aze"_s}},
        {u"Ελληνικά"_s, {u"el"_s, u"gre"_s, u"ell"_s}},
        {u"Nederlands"_s, {u"nl"_s, u"dut"_s, u"nld"_s}},
        {u"Polski"_s, {u"pl"_s, u"pol"_s}},
        {u"हिन्दी"_s, {u"hi"_s, u"hin"_s}},
        {u"中文"_s, {u"zh"_s, u"chi"_s, u"zho"_s}},
        {u"日本語"_s, {u"ja"_s, u"jpn"_s}},
        {u"한국어"_s, {u"ko"_s, u"kor"_s}},
        {u"Български"_s, {u"bg"_s, u"bul"_s}},
        {u"Srpski"_s, {u"sr"_s, u"srp"_s}},
        {u"Română"_s, {u"ro"_s, u"rum"_s, u"ron"_s}},
        {u"Shqip"_s, {u"sq"_s, u"alb"_s, u"sqi"_s}},
        {u"Bosanski"_s, {u"bs"_s, u"bos"_s}},
        {u"Hrvatski"_s, {u"hr"_s, u"hrv"_s}},
        {u"Svenska"_s, {u"sv"_s, u"swe"_s}},
        {u"Norsk"_s, {u"no"_s, u"nor"_s}},
        {u"Dansk"_s, {u"da"_s, u"dan"_s}},
        {u"Suomi"_s, {u"fi"_s, u"fin"_s}},
        {u"Українська"_s, {u"uk"_s, u"ukr"_s}},
        {u"עברית"_s, {u"he"_s, u"heb"_s}},
        {u"Magyar"_s, {u"hu"_s, u"hun"_s}},
        {u"Čeština"_s, {u"cs"_s, u"cze"_s, u"ces"_s}},
        {u"ไทย"_s, {u"th"_s, u"tha"_s}},
        {u"Bahasa Indonesia"_s, {u"id"_s, u"ind"_s}},
        {u"Tiếng Việt"_s, {u"vi"_s, u"vie"_s}},
        {u"اردو"_s, {u"ur"_s, u"urd"_s}},
    };
    int codes = 0;
    for (const Case &c : cases) {
        for (const QString &code : c.codes) {
            EXPECT_EQ(LanguageNames::of(code), c.name) << code.toStdString();
            ++codes;
        }
    }
    // The totals catch a row or code dropped from the table above, which the loop alone would not
    // notice: 37 languages with two codes each make 74, and nine of them have a third, giving 83.
    // Adding a language means raising both numbers.
    EXPECT_EQ(std::size(cases), 37u);
    EXPECT_EQ(codes, 83);
}

TEST(LanguageNames, NormalisesLooksUpAndFallsBack)
{
    struct Case {
        QString code;
        QString expected;
    };
    // Trimming and lower-casing serve the lookup only: "TUR " is found as tur, while a miss
    // returns the untrimmed input in upper case. A null code gets a fixed text instead.
    const Case cases[] = {
        {u"TUR "_s, u"Türkçe"_s},
        {u" De"_s, u"Deutsch"_s},
        {u"xx"_s, u"XX"_s},
        {u" xx "_s, u" XX "_s}, // an unknown code comes back as passed, only upper-cased
        {u"und"_s, u"UND"_s},
        {QString(), u"Bilinmiyor"_s},
        {u""_s, u"Bilinmiyor"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LanguageNames::of(c.code), c.expected) << c.code.toStdString();
}
