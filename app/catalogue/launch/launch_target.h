#pragma once

#include "catalogue/channel_state.h"
#include "catalogue/history_key.h"
#include "catalogue/launch/launch_link.h"

#include <QCborValue>
#include <QList>
#include <QString>
#include <functional>

class SeriesNameIndex;

// What a launch link opens in the current profile's catalogue. A play link opens only a
// history entry of this profile whose title is in the catalogue the profile sees (its own,
// not in a hidden group), and plays the catalogue's own item, so a link can neither reach
// another profile's titles nor smuggle in an address of its own.
namespace LaunchTarget {

enum class Kind {
    none,         // nothing to open; the start goes on (a play link without its entry)
    ended,        // nothing to open, and the start ends here (detail or search links)
    movieDetail,  // `movie`
    seriesDetail, // `series`
    search,       // `query`
    play,         // `channels` from `index`
};

struct Target {
    Kind kind = Kind::none;
    const M3UChannel *movie = nullptr;
    const TVSeries *series = nullptr;
    QString query;
    QList<M3UChannel> channels;
    int index = 0;
};

struct Input {
    const ChannelState *state = nullptr;
    const SeriesNameIndex *seriesIndex = nullptr;
    QString profileId; // "default" when no profile is active
    HistoryKey::XtreamCredentials credentials;
    // The `history_meta` entry under a key; an undefined value when there is none.
    std::function<QCborValue(const QString &key)> historyEntry;
};

Target resolve(const LaunchLink::Link &link, const Input &input);

} // namespace LaunchTarget
