// The Live TV tab over a published catalogue of 200,000 live channels in 2,000 categories:
// building the tab's rows (the visible categories in the saved order, with a saved order and
// hidden categories in play), and building the card models of the rows a screen shows.
// The first build is timed once in this fresh process (cold) before the warm loops run.
#include "live_catalogue.h"
#include "screens/live/live_tv_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

using LiveCatalogue::kCategories;
using LiveCatalogue::kChannels;

struct Catalogue {
    ChannelNotifier notifier{ChannelNotifier::Dependencies{}};
    QStringList savedOrder;
    QSet<QString> hidden;

    Catalogue()
    {
        LiveCatalogue::publish(notifier, true);
        // A saved order naming 300 categories from the end, and 50 hidden ones.
        for (int c = kCategories - 1; c >= kCategories - 300; --c)
            savedOrder.append(LiveCatalogue::categoryName(c));
        for (int c = 0; c < 50; ++c)
            hidden.insert(LiveCatalogue::categoryName(c * 7));
    }

    LiveTvModel::Dependencies dependencies()
    {
        LiveTvModel::Dependencies deps;
        deps.channels = &notifier;
        deps.sources.savedCategoryOrder = [this](const QString &) { return savedOrder; };
        deps.sources.hiddenCategories = [this](const QString &) { return hidden; };
        return deps;
    }
};

Catalogue &catalogue()
{
    static Catalogue *c = new Catalogue; // built once, outside every timing
    return *c;
}

// The rows of the tab and the cards of the first screenful (six rows).
void buildTab(LiveTvModel &model)
{
    model.rebuild();
    for (int row = 0; row < 6; ++row)
        benchmark::DoNotOptimize(model.rowAt(row)->rowCount());
}

void BM_BuildLiveTabRows(benchmark::State &state)
{
    LiveTvModel model(catalogue().dependencies());
    for (auto _ : state)
        buildTab(model);
    state.counters["rows"] = model.rowCount();
}
BENCHMARK(BM_BuildLiveTabRows)->Unit(benchmark::kMillisecond);

void BM_CardsOfOneRowOf20000(benchmark::State &state)
{
    // The largest category a playlist may have: its row still builds only 30 cards.
    ChannelNotifier notifier{ChannelNotifier::Dependencies{}};
    const ChannelState &big = catalogue().notifier.state();
    std::vector<ChannelCategory> one(1);
    one[0].name = u"All"_s;
    for (size_t i = 0; i < 20'000; ++i)
        one[0].items.push_back(&(*big.allChannels)[i]);
    ChannelState::Changes changes;
    changes.isLoading = false;
    changes.allChannels = big.allChannels;
    changes.liveByCategory = shareWithOwners(std::move(one), {big.allChannels});
    notifier.publish(changes);
    LiveTvModel::Dependencies deps;
    deps.channels = &notifier;
    LiveTvModel model(deps);
    for (auto _ : state) {
        model.rebuild();
        benchmark::DoNotOptimize(model.rowAt(0)->rowCount());
    }
}
BENCHMARK(BM_CardsOfOneRowOf20000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Catalogue &c = catalogue();
    {
        // Cold: the first build of the tab in this process.
        QElapsedTimer timer;
        timer.start();
        LiveTvModel model(c.dependencies());
        buildTab(model);
        std::printf("live_tab_rows_cold: %.2f ms (%d rows of %d channels)\n", double(timer.nsecsElapsed()) / 1e6,
                    model.rowCount(), kChannels);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
