/*
 * Checks how a preferred language is matched to the player's tracks and how the result is applied
 * at most once per item. A list is searched for its first matching real track; apply does this for
 * audio and subtitles and records in the item's state which preference has had its turn. The same
 * state is passed through successive track reports.
 */
#include "playback/preferred_tracks.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// The middle field is left empty; expected tracks are compared as whole values.
PlayerTrack track(const QString &id, const QString &language)
{
    return PlayerTrack{id, {}, language};
}

// Puts the auto and no entries in front, where they must not be taken for real tracks.
QList<PlayerTrack> withEntries(QList<PlayerTrack> real)
{
    QList<PlayerTrack> list{PlayerTrack::automatic(), PlayerTrack::none()};
    list.append(real);
    return list;
}
} // namespace

TEST(PreferredTracks, ComparesLanguagesAsCanonicalCodes)
{
    struct Case {
        QString track;
        QString preference;
        bool matches;
    };
    // "ger" and "deu" are two codes for one language and must match, while "est" (Estonian) and
    // "es" (Spanish) must not, although one begins with the other. An empty side matches nothing
    // here.
    const Case cases[] = {
        {u"eng"_s, u"en"_s, true},
        {u"en"_s, u"english"_s, true},
        {u"en-US"_s, u"eng"_s, true},
        {u"ENG"_s, u"en_GB"_s, true},
        {u"ger"_s, u"deu"_s, true},
        {u"ger"_s, u"de"_s, true},
        {u"tur"_s, u"Türkçe"_s, true},
        {u"est"_s, u"es"_s, false},
        {u"es"_s, u"est"_s, false},
        {u"spa"_s, u"es"_s, true},
        {u"fre"_s, u"fra"_s, true},
        {u""_s, u"en"_s, false},
        {u"en"_s, u""_s, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PreferredTracks::languageMatches(c.track, c.preference), c.matches)
            << c.track.toStdString() << " vs " << c.preference.toStdString();
}

TEST(PreferredTracks, PicksTheFirstMatchingRealTrack)
{
    // For "es", track 1 has no language and "est" is another one, so "spa" on track 3 wins. Track
    // 4 has the exact spelling but comes later.
    const auto tracks = withEntries({track(u"1"_s, {}), track(u"2"_s, u"est"_s), track(u"3"_s, u"spa"_s), track(u"4"_s, u"es"_s)});
    EXPECT_EQ(PreferredTracks::choose(tracks, u"es"_s), track(u"3"_s, u"spa"_s));
    EXPECT_EQ(PreferredTracks::choose(tracks, u"fr"_s), std::nullopt);
    EXPECT_EQ(PreferredTracks::choose(tracks, u""_s), std::nullopt);
}

TEST(PreferredTracks, AppliesEachPreferenceOncePerItem)
{
    PreferredTracks::ItemState state;
    // Only the entries: the preference is not used up.
    PlayerTracks placeholder = PlayerTracks::initial();
    auto choice = PreferredTracks::apply(placeholder, u"en"_s, u"tr"_s, state);
    EXPECT_FALSE(choice.audio);
    EXPECT_FALSE(state.audioPrefApplied);

    PlayerTracks tracks = PlayerTracks::initial();
    tracks.audio = withEntries({track(u"1"_s, u"tur"_s), track(u"2"_s, u"eng"_s)});
    // "tur" is passed over and "eng" matches "en", so track 2 is chosen. The subtitle list still
    // has no real track, so its flag stays unset for a later report.
    choice = PreferredTracks::apply(tracks, u"en"_s, u"tr"_s, state);
    EXPECT_EQ(choice.audio, track(u"2"_s, u"eng"_s));
    EXPECT_FALSE(choice.subtitle) << "no subtitle tracks yet";
    EXPECT_TRUE(state.audioPrefApplied);
    EXPECT_FALSE(state.subtitlePrefApplied);

    // Later reports of the same item change nothing for audio; subtitles arrive now, but the
    // user picked one already.
    state.userPickedSubtitle = true;
    tracks.subtitle = withEntries({track(u"5"_s, u"tur"_s)});
    // The user's pick blocks the selection, but the preference is still marked as applied.
    choice = PreferredTracks::apply(tracks, u"en"_s, u"tr"_s, state);
    EXPECT_FALSE(choice.audio);
    EXPECT_FALSE(choice.subtitle);
    EXPECT_TRUE(state.subtitlePrefApplied);

    // Absent preferences use up the item's turn and select nothing.
    PreferredTracks::ItemState fresh;
    // A fresh state is needed because the other one is used up. A string of blanks counts as no
    // preference, just like nullopt.
    choice = PreferredTracks::apply(tracks, std::nullopt, u" "_s, fresh);
    EXPECT_FALSE(choice.audio);
    EXPECT_FALSE(choice.subtitle);
    EXPECT_TRUE(fresh.audioPrefApplied);
}
