/*
 * Picks the tracks to select when the engine reports its track list. `apply` runs the same steps
 * for audio and subtitles, each with its own pair of flags in the caller's ItemState, so one kind
 * can be settled while the other still waits for its tracks.
 */
#include "playback/preferred_tracks.h"

#include "playback/language_names.h"

namespace PreferredTracks {
namespace {
bool hasRealTrack(const QList<PlayerTrack> &tracks)
{
    return std::any_of(tracks.begin(), tracks.end(), [](const PlayerTrack &track) { return track.isReal(); });
}

std::optional<PlayerTrack> applyKind(const QList<PlayerTrack> &tracks, const std::optional<QString> &preference,
    bool &applied, bool userPicked)
{
    // A report without real tracks returns before `applied` is set, so a later report still gets
    // its try.
    if (applied || !hasRealTrack(tracks))
        return std::nullopt;
    // Used up even when the user already picked, the preference is blank or no language matches:
    // later reports of this item select nothing for this kind.
    applied = true;
    if (userPicked || !preference || preference->trimmed().isEmpty())
        return std::nullopt;
    return choose(tracks, *preference);
}
} // namespace

bool languageMatches(const QString &trackLanguage, const QString &preference)
{
    if (trackLanguage.trimmed().isEmpty() || preference.trimmed().isEmpty())
        return false;
    return LanguageNames::canonicalCode(trackLanguage) == LanguageNames::canonicalCode(preference);
}

std::optional<PlayerTrack> choose(const QList<PlayerTrack> &tracks, const QString &preference)
{
    if (preference.trimmed().isEmpty())
        return std::nullopt;
    // With tracks "tr", "eng", "en" and the preference "en", the second is returned.
    for (const PlayerTrack &track : tracks) {
        if (track.isReal() && languageMatches(track.language, preference))
            return track;
    }
    return std::nullopt;
}

Choice apply(const PlayerTracks &tracks, const std::optional<QString> &preferredAudio,
    const std::optional<QString> &preferredSubtitle, ItemState &state)
{
    Choice choice;
    choice.audio = applyKind(tracks.audio, preferredAudio, state.audioPrefApplied, state.userPickedAudio);
    choice.subtitle = applyKind(tracks.subtitle, preferredSubtitle, state.subtitlePrefApplied, state.userPickedSubtitle);
    return choice;
}
} // namespace PreferredTracks
