#pragma once

#include "catalogue/channel_state.h"
#include "catalogue/history_key.h"

#include <QHash>
#include <QString>
#include <memory>
#include <unordered_map>

class Box;

// The profile's favourite live channels and recently watched live channels, for the live
// TV tab and the player's quick-select panel. The live-by-key index of a channel list is
// built once per list object and reused while that list lives (the memo never keeps a list
// alive). UI thread only.
class LiveListsService {
public:
    static constexpr int kRecentLimit = 20;

    // Item key -> the first live channel of the list with that key. The channels belong to
    // the list the index was built from: use the index only while holding that list.
    using LiveIndex = QHash<QString, const M3UChannel *>;

    LiveListsService();
    ~LiveListsService();
    LiveListsService(const LiveListsService &) = delete;
    LiveListsService &operator=(const LiveListsService &) = delete;

    // The live channels among the profile's favourites ("<profile>_" keys of `favorites`,
    // in ascending key order), each with its Xtream URL rebuilt for the current account (from
    // the stored item-key form or a full legacy URL, HistoryKey::readStoredItem),
    // then ordered by the saved favourites order in `sortOrders` (may be null). Favourites
    // that cannot be read are skipped.
    static ChannelList favoriteLiveChannels(const QString &profileId, const Box &favorites, Box *sortOrders,
                                            const HistoryKey::XtreamCredentials &credentials);

    // Up to 20 live channels of `channels` that the profile watched, newest first, by the
    // times in `historyTs`. A catalogue without live channels gives an empty list without
    // reading the box; a time that is not a number reads as absent, with a log line.
    ChannelList recentLiveChannels(const QString &profileId, const ChannelList &channels, const Box &historyTs);

    // The memoised live-by-key index of `channels`.
    std::shared_ptr<const LiveIndex> liveByUrl(const ChannelList &channels);

private:
    struct Entry {
        std::weak_ptr<const void> list;
        std::shared_ptr<const LiveIndex> index;
    };
    std::unordered_map<const void *, Entry> m_memo;
    size_t m_sweepAt = 16;
    std::shared_ptr<const LiveIndex> m_empty;
};
