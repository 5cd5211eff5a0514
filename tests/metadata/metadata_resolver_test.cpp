/*
 * Checks how names from a channel list are taken apart: season and episode markers, series title
 * and resolution, and the readable titles built from them. Most tests are tables of names with
 * expected results and share no state. The last one is different: it fills a memory of display
 * titles that belongs to the whole process, so its result depends on the order in which names are
 * asked for.
 */
#include "metadata/metadata_resolver.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(MetadataResolver, ReadsSeasonAndEpisodeMarkers)
{
    struct Case {
        QString name;
        std::optional<int> season, episode;
        std::optional<QString> seriesTitle;
    };
    // The series title is the text in front of the marker, without the space between them; with
    // nothing there it stays unset rather than empty. From "S01E123" two digits are taken, giving
    // episode 12.
    const Case cases[] = {
        {u"Karanlık Vadi S02E05 1080p"_s, 2, 5, u"Karanlık Vadi"_s},
        {u"Show 3x07"_s, 3, 7, u"Show"_s},
        {u"Show 3X07"_s, std::nullopt, std::nullopt, std::nullopt}, // the second form needs a lower-case x
        {u"s01e02"_s, 1, 2, std::nullopt},                           // nothing in front of the marker
        {u"S01E123"_s, 1, 12, std::nullopt},                         // two digits at most
        {u"Plain Movie 2010"_s, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        const IPTVMetadata meta = MetadataResolver::resolve(c.name);
        EXPECT_EQ(meta.season, c.season) << c.name.toStdString();
        EXPECT_EQ(meta.episode, c.episode) << c.name.toStdString();
        EXPECT_EQ(meta.seriesTitle, c.seriesTitle) << c.name.toStdString();
    }
    // The resolution is returned in capitals, whatever the spelling in the name.
    EXPECT_EQ(MetadataResolver::resolve(u"Karanlık Vadi S02E05 1080p"_s).resolution, u"1080P"_s);
}

TEST(MetadataResolver, HumanizesTheFirstEpisodeToken)
{
    struct Case {
        QString in, out;
    };
    // Unlike resolve(), this reads three digits of an episode and accepts a space inside the
    // marker. Runs of spaces shrink to one, and trailing ones go.
    const Case cases[] = {
        {u"S01E123"_s, u"1. Sezon 123. Bölüm"_s},
        {u"Show S01E02 - Bölüm 2"_s, u"Show 1. Sezon 2. Bölüm"_s},   // repeats the episode: dropped
        {u"Show S01E02 - Bölüm 3"_s, u"Show 1. Sezon 2. Bölüm - Bölüm 3"_s}, // another number: kept
        {u"Show S1 E2 The Pilot"_s, u"Show 1. Sezon 2. Bölüm The Pilot"_s},
        {u"Show  S01E02   Episode 2 "_s, u"Show 1. Sezon 2. Bölüm"_s},
        {u"News 24"_s, u"News 24"_s},
        {u"show s01e02"_s, u"show 1. Sezon 2. Bölüm"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MetadataResolver::humanizeEpisode(c.in), c.out) << c.in.toStdString();
}

TEST(MetadataResolver, EpisodeDisplayTitleUsesTheCallersLabel)
{
    const auto label = [](int s, int e) { return u"S%1·E%2"_s.arg(s).arg(e); };
    EXPECT_EQ(MetadataResolver::episodeDisplayTitle(u"Dark S01E02"_s, label), u"Dark - S1·E2"_s);
    EXPECT_EQ(MetadataResolver::episodeDisplayTitle(u"S01E02"_s, label), u"S1·E2"_s);
    // With a space inside the marker the caller's label is not used, and the result is the same
    // text humanizeEpisode() would give.
    EXPECT_EQ(MetadataResolver::episodeDisplayTitle(u"Dark S1 E2"_s, label), u"Dark 1. Sezon 2. Bölüm"_s);
}

TEST(MetadataResolver, DisplayTitlesRememberTheLast500NamesAsked)
{
    // Names of this test alone: the memory is the process's.
    auto name = [](int i) { return u"Bellek Testi %1 S01E02 1080p"_s.arg(i); };
    EXPECT_EQ(MetadataResolver::getDisplayTitle(name(0)), MetadataResolver::resolve(name(0)).title);
    // Together with the first name this fills the memory exactly, so that name is the oldest entry
    // but still held.
    for (int i = 1; i < MetadataResolver::kDisplayTitleCacheSize; ++i)
        MetadataResolver::getDisplayTitle(name(i));
    EXPECT_TRUE(MetadataResolver::holdsDisplayTitle(name(0)));
    MetadataResolver::getDisplayTitle(name(0)); // asked again: now the newest
    // The fixed number 500 is a new name only while the size is no larger than that; with a larger
    // size the loop would already have asked for it and nothing would be dropped.
    MetadataResolver::getDisplayTitle(name(500)); // the 501st name drops the least recently used
    EXPECT_TRUE(MetadataResolver::holdsDisplayTitle(name(0)));
    EXPECT_FALSE(MetadataResolver::holdsDisplayTitle(name(1)));
    EXPECT_TRUE(MetadataResolver::holdsDisplayTitle(name(2)));
    EXPECT_EQ(MetadataResolver::getDisplayTitle(name(500)), MetadataResolver::resolve(name(500)).title);
}
