#pragma once

#include "catalogue/channel_state.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

// The Live TV tab's decisions over the published catalogue: which categories it shows and in
// which order, each row's channel list, and the card corner (REC or the channel number).
namespace LiveTv {

inline constexpr int kMaxCards = 30;
inline constexpr int kMaxRecent = 20;

// What the tab reads besides the catalogue, per profile.
struct ProfileView {
    QString profileId = QStringLiteral("default");
    bool restricted = false;             // a kid profile or one with the parental lock
    QStringList savedCategoryOrder;      // saved live category order
    QSet<QString> hiddenCategories;      // the profile's hidden live categories
};

struct Categories {
    QStringList ordered;                          // candidates in the saved order, hidden ones included
    std::vector<const ChannelCategory *> visible; // the rows, in order
};

// Candidates: `liveByCategory` in catalogue order, adult-named ones dropped for a restricted
// profile; ordered by the saved order (saved names first); visible = ordered minus hidden.
Categories categoriesFor(const ChannelState &state, const ProfileView &profile);

// The published ordered lists by category name, built once per published map.
class OrderedMemo {
public:
    const ChannelCategory *find(const ChannelCategories &ordered, const QString &name);

private:
    std::weak_ptr<const std::vector<ChannelCategory>> m_key;
    QHash<QString, const ChannelCategory *> m_index;
};

// The row's list: the published ordered list when its length matches the category's, else
// the category's channels in the saved channel order (`channelOrder`: URLs or keys first).
std::vector<const M3UChannel *> rowList(const ChannelCategory &category, const ChannelCategory *published,
                                        const QStringList &savedChannelOrder);

// All channels of the visible categories, category after category, each in catalogue order.
std::vector<const M3UChannel *> multiviewChannels(const Categories &categories);

// The card corner: REC while a recording of this channel runs, else the channel number.
// `recordingUrls` are the URLs of the downloads list's items with status "recording": a
// recording started from the card and one a recording plan started alike.
bool isRecording(const QSet<QString> &recordingUrls, const M3UChannel &channel);

} // namespace LiveTv
