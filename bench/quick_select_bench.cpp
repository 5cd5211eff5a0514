// Opening the quick-select panel on a large catalogue: the categories it prepares from the
// published ordered live lists (2,000 categories over 20,000 live channels, with recents,
// favourites and a hidden category), beside a plain copy of the same category lists as the
// anchor. The first preparation in this fresh process is timed once (cold) before the warm
// loops run.
#include "playback/quick_select.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {
constexpr int kLiveChannels = 20'000;
constexpr int kCategories = 2'000;

struct PanelCatalogue {
    std::vector<M3UChannel> channels;
    std::vector<ChannelCategory> ordered;
    std::vector<const M3UChannel *> recents;
    std::vector<const M3UChannel *> favourites;
    QList<M3UChannel> session;
    QSet<QString> hiddenCategories{QStringLiteral("TR | Category 7")};
    QSet<QString> hiddenGroups{QStringLiteral("TR | Category 7")};

    PanelCatalogue()
    {
        channels.reserve(kLiveChannels);
        for (int i = 0; i < kLiveChannels; ++i) {
            M3UChannel::Fields f;
            f.name = QStringLiteral("Channel %1 HD").arg(i);
            f.url = QStringLiteral("http://panel.example:8080/live/u/p/%1.ts").arg(i);
            f.group = QStringLiteral("TR | Category %1").arg(i % kCategories);
            f.type = StreamType::live;
            channels.push_back(M3UChannel(f));
        }
        ordered.resize(kCategories);
        for (int c = 0; c < kCategories; ++c)
            ordered[size_t(c)].name = QStringLiteral("TR | Category %1").arg(c);
        for (const M3UChannel &channel : channels)
            ordered[size_t((&channel - channels.data()) % kCategories)].items.push_back(&channel);
        for (int i = 0; i < 20; ++i)
            recents.push_back(&channels[size_t(i * 37)]);
        for (int i = 0; i < 50; ++i)
            favourites.push_back(&channels[size_t(i * 101)]);
        // The session plays the last channel of the last category (the longest search).
        for (const M3UChannel *channel : ordered.back().items)
            session.append(*channel);
    }

    QuickSelect::Categories prepare() const
    {
        return QuickSelect::prepareCategories(ordered, hiddenCategories, recents, favourites, hiddenGroups, session,
                                              session.last().url(), QStringLiteral("Recently Watched"),
                                              QStringLiteral("Favorite Channels"));
    }
};

const PanelCatalogue &catalogue()
{
    static const PanelCatalogue c;
    return c;
}

void BM_PrepareCategories(benchmark::State &state)
{
    const PanelCatalogue &c = catalogue();
    for (auto _ : state) {
        QuickSelect::Categories categories = c.prepare();
        benchmark::DoNotOptimize(categories.active);
    }
}
BENCHMARK(BM_PrepareCategories)->Unit(benchmark::kMillisecond);

// The anchor: a plain copy of the same category lists.
void BM_CopyCategoryLists(benchmark::State &state)
{
    const PanelCatalogue &c = catalogue();
    for (auto _ : state) {
        std::vector<ChannelCategory> copy = c.ordered;
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_CopyCategoryLists)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const PanelCatalogue &c = catalogue();
    {
        QElapsedTimer timer;
        timer.start();
        const QuickSelect::Categories categories = c.prepare();
        std::printf("quick_select_categories_cold: %.2f ms (%zu categories, active %d)\n",
                    double(timer.nsecsElapsed()) / 1e6, categories.list.size(), categories.active);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
