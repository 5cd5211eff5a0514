#pragma once

#include "catalogue/channel_state.h"
#include "catalogue/home/continue_watching_art.h"
#include "catalogue/history_key.h"

#include <QCborValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class Box;
class SeriesNameIndex;

// One card of the continue-watching row.
struct ContinueWatchingEntry {
    M3UChannel channel; // the item shown and opened: for an advanced series, its next episode
    qint64 dur = 0;     // ms; 0 when no duration is stored
    QString key;        // the profile-scoped key the card stands for
    bool needsNext = false; // a finished episode whose next one must come from the provider
    double pct = 0;     // progress in [0, 1]
    qint64 pos = 0;     // ms

    bool operator==(const ContinueWatchingEntry &) const = default;
};

// An episode list in play order and the position of one episode in it.
struct EpisodeListPosition {
    QList<M3UChannel> channels;
    int index = 0;
    int season = 0; // the season the episode was found in

    bool operator==(const EpisodeListPosition &) const = default;
};

// The continue-watching row's rules over the profile's playback history: which titles are
// unfinished, which finished episode moves on to the next, one card per series, newest
// first, at most 20; how a series' episodes are found locally; what a removal deletes.
namespace ContinueWatching {

inline constexpr int kMaxEntries = 20;
inline constexpr qint64 kMovieFinishedLeftMs = 300'000; // five minutes or less left
inline constexpr double kMovieFinishedShare = 0.9;
inline constexpr qint64 kEpisodeFinishedLeftMs = 60'000; // one minute or less left

// The four history boxes of the player, all keyed by the profile-scoped item key.
struct HistoryBoxes {
    const Box *history = nullptr;     // position, ms
    const Box *historyMeta = nullptr; // the stored item
    const Box *historyTs = nullptr;   // last watched, epoch ms
    const Box *durations = nullptr;   // duration, ms
};

struct Input {
    const ChannelState *state = nullptr;
    const SeriesNameIndex *seriesIndex = nullptr;
    const ContinueWatchingArt::FetchedSeasons *fetched = nullptr;
    QString profileId; // "default" when no profile is active
    std::optional<StreamType> typeFilter; // none: every kind
    bool xtreamLogin = false;
    HistoryKey::XtreamCredentials credentials;
};

// A stored number as an integer: 0 for a missing, null or non-numeric value.
qint64 integerOf(const QCborValue &value);

// The row's entries over the boxes' current contents.
std::vector<ContinueWatchingEntry> collect(const HistoryBoxes &boxes, const Input &input);

// The folded identity of the series an episode belongs to: its catalogue series' name, else
// the series title its name carries, else its title, else the name itself.
QString seriesIdentity(const SeriesNameIndex &index, const M3UChannel &channel);
// The series' shown name for an episode.
QString seriesTitleOf(const SeriesNameIndex &index, const M3UChannel &channel,
                      const ContinueWatchingArt::FetchedSeasons *fetched = nullptr);

// The episode in its seasons (same URL, else same stream id), seasons ascending, and every
// episode of them in one list; none when it is in none of them.
std::optional<EpisodeListPosition> flattenFind(const ContinueWatchingArt::Seasons &seasons, const M3UChannel &channel);
// The episode list of a series episode from the catalogue (and the seasons fetched this run).
std::optional<EpisodeListPosition> resolveLocal(const SeriesNameIndex &index, const M3UChannel &channel,
                                                const ContinueWatchingArt::FetchedSeasons *fetched = nullptr);

// The keys a removal deletes from the four boxes: the entry's own and, for an episode, every
// key of the profile whose stored item is an episode of the same series.
QStringList removalKeys(const HistoryBoxes &boxes, const SeriesNameIndex &index, const QString &profileId,
                        const QString &key, const M3UChannel &channel, const HistoryKey::XtreamCredentials &credentials);

// The kind of a JSON value, for the log ("list", "text", "number", "null", ...).
QString kindOf(const QCborValue &value);

// The card's label: the time left, or "Next Episode" for an episode not started.
QString cardLabel(qint64 pos, qint64 dur);
// "<m>m left" under an hour, else "<h>h <m>m"; negative counts as 0.
QString remainingLabel(qint64 ms);

} // namespace ContinueWatching
