#pragma once

#include "catalogue/channel_state.h"

#include <QString>
#include <optional>
#include <vector>

class TitleIndex;

// The other entries of one movie or series in the published catalogue: the same work in
// other groups or qualities. Candidates come from the title index's cheap-key buckets (never
// a pass over the catalogue); a candidate is a source when its cleaned title nearly matches
// (TmdbText::titlesNearMatch), its group is not hidden, and its identity agrees: the same
// TMDB id when the title's id is known and the catalogue holds a record for the candidate,
// else the same year when both years are known.
namespace TitleSources {

struct Title {
    QString name;
    std::optional<QString> year; // the year field; its first four characters count
    std::optional<qint64> tmdbId;
};

// Positions in `state.allChannels` (movies) or `state.allSeries` (series), in catalogue
// order, the title itself included when it stands there. Empty when the title's cleaned
// name is empty. `index` must cover the state's lists.
std::vector<int> findMovies(const TitleIndex &index, const ChannelState &state, const Title &title);
std::vector<int> findSeries(const TitleIndex &index, const ChannelState &state, const Title &title);

// The key of an entry's TMDB record in `ChannelState.tmdbDataMapped`: a movie's item key, a
// series' id, else its name.
QString tmdbKeyOf(const M3UChannel &movie);
QString tmdbKeyOf(const TVSeries &series);

} // namespace TitleSources
