// Scrolling the whole home tab in a real window (run it under Xvfb, e.g.
// `tests/smoke/xvfb_run.sh 1280x720 build/bench/home_scroll_bench`): `HomeScreen` as the
// dashboard shows it, its `HomeModel` made from the engine's context, over the published
// 200,000-item catalogue of the movies tab benchmarks (60,000 live channels, 120,000 movies,
// 20,000 series) with 40 favourite movies and 40 favourite series, in a test context with one
// profile chosen. The tab moves from top to bottom 60 px a frame, every frame timed
// (scroll_frames.h), and each horizontal row is then moved from its first card to its last.
// The cards' pictures do not load (see the proxy below), so no picture decode is timed.
#include "app_context.h"
#include "catalogue/channel_provider.h"
#include "media_catalogue.h"
#include "profiles/profile_provider.h"
#include "scroll_frames.h"
#include "support/sync_wait.h"
#include "support/test_app_context.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QNetworkProxy>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdio>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The catalogue's pictures name a host that does not exist: every request goes to a
    // loopback port where nothing listens, so none is looked up or leaves the machine.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, 9));
    TestAppContext test({u"Deniz"_s});
    AppContext &context = test.context();
    syncWait(context.profile().selectProfile(context.profilesList().state().first()));

    MediaBench::MediaCatalogue catalogue;
    const ChannelState &state = catalogue.notifier.state();
    ChannelState::Changes changes;
    changes.isLoading = false;
    changes.allChannels = state.allChannels;
    changes.allSeries = state.allSeries;
    changes.moviesByCategory = state.moviesByCategory;
    changes.seriesByCategory = state.seriesByCategory;
    changes.hiddenGroups = state.hiddenGroups;
    std::vector<CatalogItem> favorites;
    for (int i = 0; i < 40; ++i) {
        favorites.emplace_back(&(*state.allChannels)[size_t(MediaBench::kLive + i * 2999)]);
        favorites.emplace_back(&(*state.allSeries)[size_t(i * 499)]);
    }
    changes.favoriteItems = shareWithOwners(std::move(favorites), {state.allChannels, state.allSeries});
    QElapsedTimer publishing;
    publishing.start();
    context.channels().publish(changes);
    std::printf("catalogue published on the context: %.1f ms\n", double(publishing.nsecsElapsed()) / 1e6);

    QQmlEngine engine;
    test.attachTo(engine);
    QQuickWindow window;
    QElapsedTimer building;
    building.start();
    QQuickItem *home = ScrollFrames::showTab(engine, window, "import QtQuick\nimport Tivalo\nHomeScreen {}\n", {}, false);
    if (!home)
        return 1;
    const QDeadlineTimer settle(3000);
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const int sections = home->property("count").toInt();
    std::printf("home tab: %d sections, content height %.0f px\n", sections, home->property("contentHeight").toDouble());
    int code = ScrollFrames::run(app, window, home, "home tab", sections);
    // The rows that scroll sideways (favourites, recently added), each from its first card to
    // its last, with the tab back at its top.
    home->setProperty("contentY", home->property("originY"));
    std::vector<QQuickItem *> rows;
    std::function<void(QQuickItem *)> find = [&](QQuickItem *at) {
        if (at != home && at->isVisible() && at->inherits("QQuickFlickable")
            && at->property("contentWidth").toDouble() > at->width() + 100)
            rows.push_back(at);
        for (QQuickItem *child : at->childItems())
            find(child);
    };
    find(home);
    for (size_t i = 0; i < rows.size() && code == 0; ++i) {
        QQuickItem *row = rows[i];
        const QByteArray label = "home row " + QByteArray::number(int(i + 1));
        code = ScrollFrames::runSteps(app, window, ScrollFrames::scrollStep(row, Qt::Horizontal), label.constData(),
                                      u"%1 cards, %2 px per frame"_s.arg(row->property("count").toInt()).arg(ScrollFrames::kStepPx));
    }
    return code;
}
