#include "guide/epg_channel_matcher.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace Qt::StringLiterals;

namespace {
EpgChannelIndex::Exists existsIn(const QSet<QString> &ids)
{
    return [ids](const QString &id) { return ids.contains(id); };
}
} // namespace

TEST(EpgChannelMatcher, ParsesNamesIntoTokensCountryAndKeys)
{
    struct Case {
        QString name;
        QStringList tokens;
        std::optional<QString> country;
        QString full, base, loose, withoutTrailingOne;
    };
    const Case cases[] = {
        {u"TR: ATV HD"_s, {u"atv"_s, u"hd"_s}, u"tr"_s, u"atvhd"_s, u"atv"_s, {}, {}},
        {u"BBC One HD UK"_s, {u"bbc"_s, u"one"_s, u"hd"_s}, u"uk"_s, u"bbconehd"_s, u"bbcone"_s, {}, {}},
        {u"Show TV (Yedek)"_s, {u"show"_s, u"tv"_s}, std::nullopt, u"showtv"_s, u"showtv"_s, u"show"_s, {}},
        {u"TRT 1 HD"_s, {u"trt"_s, u"1"_s, u"hd"_s}, std::nullopt, u"trt1hd"_s, u"trt1"_s, {}, u"trt"_s},
        {u"Sport 1 50 fps"_s, {u"sport"_s, u"1"_s, u"50"_s, u"fps"_s}, std::nullopt, u"sport150fps"_s, u"sport1"_s, {}, u"sport"_s},
        {u"Şok TV İzmir"_s, {u"sok"_s, u"tv"_s, u"izmir"_s}, std::nullopt, u"soktvizmir"_s, u"soktvizmir"_s, u"sokizmir"_s, {}},
        {u"TR"_s, {u"tr"_s}, std::nullopt, u"tr"_s, u"tr"_s, {}, {}},
        {u"HD"_s, {u"hd"_s}, std::nullopt, u"hd"_s, u"hd"_s, {}, {}},
        // Both ends name a country: the leading one stands.
        {u"DE: Sky Sport UK"_s, {u"sky"_s, u"sport"_s}, u"de"_s, u"skysport"_s, u"skysport"_s, {}, {}},
        // Brackets go up to the first closing one; an unclosed one is a separator.
        {u"Kanal D [TR] (1080p) HD"_s, {u"kanal"_s, u"d"_s, u"hd"_s}, std::nullopt, u"kanaldhd"_s, u"kanald"_s, {}, {}},
        {u"Fox (backup"_s, {u"fox"_s, u"backup"_s}, std::nullopt, u"foxbackup"_s, u"fox"_s, {}, {}},
        // A bracketed part right after a token ends it, as a space would.
        {u"ATV(Yedek)"_s, {u"atv"_s}, std::nullopt, u"atv"_s, u"atv"_s, {}, {}},
        {u"Kanal D[TR]HD"_s, {u"kanal"_s, u"d"_s, u"hd"_s}, std::nullopt, u"kanaldhd"_s, u"kanald"_s, {}, {}},
        {u"TR:Show TV(Yedek) HD"_s, {u"show"_s, u"tv"_s, u"hd"_s}, u"tr"_s, u"showtvhd"_s, u"showtv"_s, u"show"_s, {}},
        {u"ISTANBUL ıı Straße Niño"_s, {u"istanbul"_s, u"ii"_s, u"strasse"_s, u"nino"_s}, std::nullopt,
         u"istanbuliistrassenino"_s, u"istanbuliistrassenino"_s, {}, {}},
        // Letters without a fold entry survive folding and then separate tokens.
        {u"Первый канал"_s, {}, std::nullopt, {}, {}, {}, {}},
        {u"Canal+ Ação"_s, {u"canal"_s, u"ac"_s, u"o"_s}, std::nullopt, u"canalaco"_s, u"canalaco"_s, {}, {}},
    };
    for (const Case &c : cases) {
        const ParsedName parsed = EpgChannelMatcher::parse(c.name);
        EXPECT_EQ(parsed.tokens, c.tokens) << c.name.toStdString();
        EXPECT_EQ(parsed.country, c.country) << c.name.toStdString();
        EXPECT_EQ(parsed.full(), c.full) << c.name.toStdString();
        EXPECT_EQ(parsed.base(), c.base) << c.name.toStdString();
        EXPECT_EQ(parsed.loose(), c.loose) << c.name.toStdString();
        EXPECT_EQ(parsed.withoutTrailingOne(), c.withoutTrailingOne) << c.name.toStdString();
    }
}

TEST(EpgChannelMatcher, FoldsTurkishAndWesternLetters)
{
    EXPECT_EQ(EpgChannelMatcher::fold(u"ŞÇĞÖÜÂÎÛÉÈÄËẞÑÓÁÍÚ şçğöüâîûéèäëßñóáíú"_s),
              u"scgouaiueeaessnoaiu scgouaiueeaessnoaiu"_s);
    EXPECT_EQ(EpgChannelMatcher::fold(u"İIıi i\u0307"_s), u"iiii i"_s);
    EXPECT_EQ(EpgChannelMatcher::fold(u"ÅØ Ж 𝐀"_s), u"åø ж 𝐀"_s);

    struct Case {
        QString id;
        std::optional<QString> country;
        QString stripped;
    };
    const Case ids[] = {
        {u"BBCOne.uk"_s, u"uk"_s, u"BBCOne"_s},   {u"TRT1.TUR"_s, u"tur"_s, u"TRT1"_s},
        {u"Fox.tv.x"_s, std::nullopt, u"Fox.tv.x"_s}, {u"Canal.abcd"_s, std::nullopt, u"Canal.abcd"_s},
        {u"123.tr"_s, u"tr"_s, u"123"_s},          {u"a.b1"_s, std::nullopt, u"a.b1"_s},
        {u".de"_s, u"de"_s, QString()},
    };
    for (const Case &c : ids) {
        EXPECT_EQ(EpgChannelMatcher::idCountry(c.id), c.country) << c.id.toStdString();
        EXPECT_EQ(EpgChannelMatcher::stripIdSuffix(c.id), c.stripped) << c.id.toStdString();
    }
    EXPECT_TRUE(EpgChannelMatcher::isNumeric(u"0123"_s));
    EXPECT_FALSE(EpgChannelMatcher::isNumeric(QString()));
    EXPECT_FALSE(EpgChannelMatcher::isNumeric(u"12a"_s));
    EXPECT_FALSE(EpgChannelMatcher::isNumeric(u"١٢"_s)); // digits, but not ASCII ones
}

TEST(EpgChannelIndex, ResolvesPlaylistChannelsToGuideIds)
{
    const QSet<QString> guide{u"BBCOne.uk"_s, u"BBCOne.de"_s, u"TRT.tr"_s, u"ShowTV.tr"_s, u"456"_s, u"ATV.tr"_s,
                              u"Sport1.de"_s, u"Kanal7.tr"_s, u"Перший.ua"_s};
    const EpgChannelIndex index = EpgChannelIndex::build(
        {u"BBCOne.uk"_s, u"TRT.tr"_s, u"ShowTV.tr"_s, u"456"_s, u"ATV.tr"_s, u"Sport1.de"_s, u"Kanal7.tr"_s, u"Перший.ua"_s},
        {{u"456"_s, {u"Number Channel"_s}},
         {u"ATV.tr"_s, {u"ATV HD"_s, u"A-TV"_s}},
         {u"Kanal7.tr"_s, {u"Kanal 7 Avrupa"_s}},
         {u"BBCOne.de"_s, {u"BBC One"_s}}, // names alone do not give an id programmes
         {u"Перший.ua"_s, {u"Перший"_s}}});
    ASSERT_FALSE(index.isEmpty());
    const auto exists = existsIn(guide);
    struct Case {
        QString name;
        std::optional<QString> tvgId;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {u"UK: BBC One HD"_s, std::nullopt, u"BBCOne.uk"_s}, // through the base name
        {u"DE: BBC One"_s, std::nullopt, u"BBCOne.de"_s},    // the .uk id is passed over, the named one found
        {u"BBC One"_s, std::nullopt, u"BBCOne.uk"_s},        // no country: list order decides
        {u"Anything"_s, u" Sport1.de "_s, u"Sport1.de"_s},   // a guide id wins over every name
        {u"BBC One"_s, u"TRT.tr"_s, u"TRT.tr"_s},
        {u"Nothing like it"_s, u"ShowTV.com"_s, std::nullopt}, // "ShowTV" with the country "com": passed over
        {u"Nothing like it"_s, u"ShowTV.xy"_s, std::nullopt},
        {u"Nothing"_s, u"Show TV"_s, u"ShowTV.tr"_s},          // a tvg-id that is no guide id is read as a name
        {u"TRT 1 HD"_s, std::nullopt, u"TRT.tr"_s},            // without the trailing one
        {u"Number Channel"_s, u"123"_s, u"456"_s},              // an all-digit tvg-id is not parsed
        {u"Number Channel"_s, u"789.tr"_s, u"456"_s},
        {u"456"_s, std::nullopt, u"456"_s},                     // a name that is an id
        {u"TR: A TV"_s, std::nullopt, u"ATV.tr"_s},
        {u"Kanal 7 Avrupa"_s, std::nullopt, u"Kanal7.tr"_s},
        {u"Перший"_s, std::nullopt, std::nullopt},              // non-Latin names give no keys
        {u"  "_s, u" "_s, std::nullopt},
        {u"ATV(Yedek)"_s, std::nullopt, u"ATV.tr"_s},           // a bracket right after the name
        {u"x"_s, u"Kanal7(Avrupa).tr"_s, u"Kanal7.tr"_s},       // and in a tvg-id read as a name
    };
    for (const Case &c : cases) {
        EXPECT_EQ(index.resolve(exists, c.name, c.tvgId), c.expected) << c.name.toStdString();
        // The id resolved is the last one the check said yes to, so a caller may keep what it
        // found out about that id while checking.
        std::optional<QString> lastYes;
        const std::optional<QString> found = index.resolve(
            [&](const QString &id) {
                const bool yes = exists(id);
                if (yes)
                    lastYes = id;
                return yes;
            },
            c.name, c.tvgId);
        if (found) {
            EXPECT_EQ(found, lastYes) << c.name.toStdString();
        }
    }

    // Ids named by their own id come before ids that reach a key through a display name.
    const EpgChannelIndex ordered =
        EpgChannelIndex::build({u"Later.de"_s, u"Cnn.us"_s}, {{u"Later.de"_s, {u"CNN"_s}}});
    EXPECT_EQ(ordered.resolve(existsIn({u"Later.de"_s, u"Cnn.us"_s}), u"CNN"_s, std::nullopt), u"Cnn.us"_s);
    EXPECT_EQ(ordered.resolve(existsIn({u"Later.de"_s}), u"CNN"_s, std::nullopt), u"Later.de"_s);
    EXPECT_TRUE(EpgChannelIndex().isEmpty());
}
