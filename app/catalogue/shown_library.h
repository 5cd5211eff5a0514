#pragma once

#include "catalogue/channel_state.h"

#include <QStringList>
#include <memory>
#include <vector>

// The library as the current profile may see it: the catalogue's whole lists without the
// items of its hidden groups (the device-wide hidden categories and, for a kid or
// parentally locked profile, the adult-named ones). Every screen that scans the whole
// library (genre chips, search, similar titles, people pages) reads it through here, so no
// scan reaches a title whose category the profile cannot open.
//
// The positions are those of `allChannels` and `allSeries` (which the title index uses
// too); they are computed once per (list, hidden set) pair. UI thread only.
class ShownLibrary {
public:
    // Whether the item's group is not hidden in `state`.
    static bool isShown(const ChannelState &state, const M3UChannel &item);
    static bool isShown(const ChannelState &state, const TVSeries &series);

    // Positions in `allChannels` of the movies (type movie) the profile may see, in order.
    const std::vector<int> &moviePositions(const ChannelState &state);
    // Positions in `allSeries` of the series the profile may see, in order.
    const std::vector<int> &seriesPositions(const ChannelState &state);

    // The group texts of the shown titles, each once: `movieGroups` / `seriesGroups` give,
    // beside each position above, the index of its title's group in `movieGroupNames` /
    // `seriesGroupNames`, so that a scan answers a question about a group once per group
    // instead of hashing the text of every title.
    const std::vector<int> &movieGroups(const ChannelState &state);
    const QStringList &movieGroupNames(const ChannelState &state);
    const std::vector<int> &seriesGroups(const ChannelState &state);
    const QStringList &seriesGroupNames(const ChannelState &state);

    int computeCount() const { return m_computed; }

private:
    struct Memo {
        std::weak_ptr<const void> list;
        std::weak_ptr<const void> hidden;
        std::vector<int> positions;
        std::vector<int> groups;
        QStringList groupNames;
        bool valid = false;
    };
    static bool holds(const Memo &memo, const std::shared_ptr<const void> &list, const std::shared_ptr<const void> &hidden);

    Memo m_movies;
    Memo m_series;
    int m_computed = 0;
};
