#pragma once
// The catalogue both Live TV benchmarks run over: 200,000 live channels dealt in turn into
// 2,000 categories ("TR | Category N"), published on the notifier as a load would.
#include "catalogue/notifier/channel_provider.h"

namespace LiveCatalogue {

constexpr int kChannels = 200'000;
constexpr int kCategories = 2'000;

inline QString categoryName(int category)
{
    return QStringLiteral("TR | Category %1").arg(category);
}

// With `withLogos` each channel names one of 5,000 logo addresses.
inline void publish(ChannelNotifier &notifier, bool withLogos)
{
    auto channels = std::make_shared<std::vector<M3UChannel>>();
    channels->reserve(kChannels);
    for (int i = 0; i < kChannels; ++i) {
        M3UChannel::Fields f;
        f.name = QStringLiteral("Channel %1 HD").arg(i);
        f.url = QStringLiteral("http://panel.example:8080/live/u/p/%1.ts").arg(i);
        if (withLogos)
            f.logo = QStringLiteral("http://logos.example/%1.png").arg(i % 5000);
        f.group = categoryName(i % kCategories);
        f.chno = i + 1;
        channels->push_back(M3UChannel(f));
    }
    const ChannelList list = channels;
    std::vector<ChannelCategory> categories(kCategories);
    for (int c = 0; c < kCategories; ++c)
        categories[size_t(c)].name = categoryName(c);
    for (const M3UChannel &channel : *list)
        categories[size_t((&channel - list->data()) % kCategories)].items.push_back(&channel);
    ChannelState::Changes changes;
    changes.isLoading = false;
    changes.allChannels = list;
    changes.liveByCategory = shareWithOwners(std::move(categories), {list});
    notifier.publish(changes);
}

} // namespace LiveCatalogue
