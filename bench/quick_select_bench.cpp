// Opening the quick-select panel on a large catalogue: the categories it prepares from the
// published ordered live lists (2,000 categories over 20,000 live channels, with recents,
// favourites and a hidden category), beside a plain copy of the same category lists as the
// anchor; and the fallback before the ordered lists are published, where the profile's saved
// category order and every category's saved channel order are read from a real sort-orders
// box and applied at opening. The first preparation of each path in this fresh process is
// timed once (cold) before the warm loops run.
#include "catalogue/categories/category_order_service.h"
#include "playback/quick_select.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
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

// A profile that reordered every live category and the channels of each: all saved in a
// real sort-orders box, as the live tab saves them.
struct SavedOrders {
    QTemporaryDir dir;
    BoxStore store;
    std::shared_ptr<Box> box;
    const QString profile = QStringLiteral("p1");

    SavedOrders()
    {
        store.setHome(dir.path());
        box = syncWait(store.openBox(QString(Storage::Boxes::sortOrders.name)));
        const PanelCatalogue &c = catalogue();
        QStringList names;
        for (auto it = c.ordered.rbegin(); it != c.ordered.rend(); ++it)
            names.append(it->name);
        syncWait(CategoryOrderService::saveOrder(*box, profile, QStringLiteral("live"), names));
        for (const ChannelCategory &category : c.ordered) {
            QStringList urls;
            for (auto it = category.items.rbegin(); it != category.items.rend(); ++it)
                urls.append((*it)->url());
            syncWait(CategoryOrderService::saveChannelOrder(*box, profile, category.name, urls));
        }
    }

    // As the player page does it: the saved category order at once, the shown category's
    // saved channel order as it is shown; `eager` orders every category's channels up front.
    QuickSelect::Categories prepare(bool eager = false) const
    {
        const PanelCatalogue &c = catalogue();
        const auto channelOrder = [this](const QString &category) {
            return CategoryOrderService::getSavedChannelOrder(*box, profile, category);
        };
        const std::vector<ChannelCategory> ordered = QuickSelect::applySavedOrders(
            c.ordered,
            CategoryOrderService::getSavedOrder(*box, profile, QStringLiteral("live")).value_or(QStringList()),
            eager ? std::function<std::optional<QStringList>(const QString &)>(channelOrder) : nullptr);
        QSet<QString> hidden = c.hiddenCategories;
        hidden.unite(CategoryOrderService::getHiddenCategories(*box, profile, QStringLiteral("live")));
        QuickSelect::Categories categories = QuickSelect::prepareCategories(
            ordered, hidden, c.recents, c.favourites, c.hiddenGroups, c.session, c.session.last().url(),
            QStringLiteral("Recently Watched"), QStringLiteral("Favorite Channels"));
        if (!eager && categories.active >= 0)
            QuickSelect::orderChannels(categories.list[size_t(categories.active)],
                                       channelOrder(categories.list[size_t(categories.active)].name));
        return categories;
    }
};

const SavedOrders &savedOrders()
{
    static const SavedOrders s;
    return s;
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

void BM_PrepareCategoriesFallback(benchmark::State &state)
{
    const SavedOrders &saved = savedOrders();
    for (auto _ : state) {
        QuickSelect::Categories categories = saved.prepare();
        benchmark::DoNotOptimize(categories.active);
    }
}
BENCHMARK(BM_PrepareCategoriesFallback)->Unit(benchmark::kMillisecond);

// What ordering every category's channels at opening would cost (the panel does not).
void BM_PrepareCategoriesFallbackEveryChannelOrder(benchmark::State &state)
{
    const SavedOrders &saved = savedOrders();
    for (auto _ : state) {
        QuickSelect::Categories categories = saved.prepare(true);
        benchmark::DoNotOptimize(categories.active);
    }
}
BENCHMARK(BM_PrepareCategoriesFallbackEveryChannelOrder)->Unit(benchmark::kMillisecond);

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
    const SavedOrders &saved = savedOrders();
    {
        QElapsedTimer timer;
        timer.start();
        const QuickSelect::Categories categories = saved.prepare();
        std::printf("quick_select_categories_fallback_cold: %.2f ms (%zu categories, first \"%s\")\n",
                    double(timer.nsecsElapsed()) / 1e6, categories.list.size(),
                    categories.list.empty() ? "" : qPrintable(categories.list.front().name));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
