#pragma once

#include "playback/player_engine.h"

#include <optional>

// The preferred audio and subtitle languages applied to a playing item: each preference is
// tried once per item, on the first track report that holds real tracks of its kind, and
// never after the user chose a track of that kind.
namespace PreferredTracks {

// The same language, compared as canonical codes: "en", "eng" and "en-US" match; "es"
// never matches "est".
bool languageMatches(const QString &trackLanguage, const QString &preference);

// The first real track of `tracks` (in order, skipping those without a language) whose
// language matches `preference`; none for an empty preference or no match.
std::optional<PlayerTrack> choose(const QList<PlayerTrack> &tracks, const QString &preference);

// Per item; all false at each open.
struct ItemState {
    bool audioPrefApplied = false;
    bool subtitlePrefApplied = false;
    bool userPickedAudio = false;
    bool userPickedSubtitle = false;
};

struct Choice {
    std::optional<PlayerTrack> audio;
    std::optional<PlayerTrack> subtitle;
};

// Handles one track report: marks the preferences it used up in `state` and answers the
// tracks to select. Preferences that are absent select nothing.
Choice apply(const PlayerTracks &tracks, const std::optional<QString> &preferredAudio,
    const std::optional<QString> &preferredSubtitle, ItemState &state);

} // namespace PreferredTracks
