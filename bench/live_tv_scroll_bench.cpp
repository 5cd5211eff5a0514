// Scrolling the Live TV tab through all its rows over a published catalogue of 200,000 live
// channels in 2,000 categories, in a real window (run it under Xvfb: the xcb platform with
// Mesa's software GL). The list moves 60 px per frame from top to bottom; every frame is
// timed from the scene graph's signals: the GUI thread's work (polish, where rows and cards
// are created) plus synchronisation and rendering until the frame was swapped. Prints the
// worst frame, the 99th percentile and the median. Not a Google Benchmark loop: one pass
// over the whole list is the figure.
#include "providers/channel_provider.h"
#include "screens/live_tv_model.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr int kChannels = 200'000;
constexpr int kCategories = 2'000;
constexpr double kStepPx = 60;

void publishCatalogue(ChannelNotifier &notifier)
{
    auto channels = std::make_shared<std::vector<M3UChannel>>();
    channels->reserve(kChannels);
    for (int i = 0; i < kChannels; ++i) {
        M3UChannel::Fields f;
        f.name = u"Channel %1 HD"_s.arg(i);
        f.url = u"http://panel.example:8080/live/u/p/%1.ts"_s.arg(i);
        f.group = u"TR | Category %1"_s.arg(i % kCategories);
        f.chno = i + 1;
        channels->push_back(M3UChannel(f));
    }
    const ChannelList list = channels;
    std::vector<ChannelCategory> categories(kCategories);
    for (int c = 0; c < kCategories; ++c)
        categories[size_t(c)].name = u"TR | Category %1"_s.arg(c);
    for (const M3UChannel &channel : *list)
        categories[size_t((&channel - list->data()) % kCategories)].items.push_back(&channel);
    ChannelState::Changes changes;
    changes.isLoading = false;
    changes.allChannels = list;
    changes.liveByCategory = shareWithOwners(std::move(categories), {list});
    notifier.publish(changes);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    ChannelNotifier notifier{ChannelNotifier::Dependencies{}};
    publishCatalogue(notifier);
    LiveTvModel::Dependencies deps;
    deps.channels = &notifier;
    LiveTvModel model(deps);

    QQmlEngine engine;
    engine.addImportPath(u"qrc:/qt/qml"_s);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Tivalo\nLiveTvScreen {}\n", QUrl(u"qrc:/bench/scroll.qml"_s));
    QQuickWindow window;
    window.resize(1280, 720);
    QObject *created = component.createWithInitialProperties({{u"live"_s, QVariant::fromValue(&model)}});
    auto *tab = qobject_cast<QQuickItem *>(created);
    if (!tab) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    tab->setParentItem(window.contentItem());
    tab->setSize(QSizeF(1280, 720));
    window.show();

    QQuickItem *list = tab->findChild<QQuickItem *>(u"live_tv_rows"_s);
    QElapsedTimer clock;
    clock.start();
    qint64 frameStart = -1;
    std::vector<double> frames;
    bool scrolling = false;
    // A frame starts when the GUI thread begins its part (after the previous swap) and ends
    // when the scene graph has swapped it.
    QObject::connect(&window, &QQuickWindow::afterAnimating, &window, [&] {
        if (frameStart < 0)
            frameStart = clock.nsecsElapsed();
    }, Qt::DirectConnection);
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        const qint64 end = clock.nsecsElapsed();
        if (scrolling && frameStart >= 0)
            frames.push_back(double(end - frameStart) / 1e6);
        frameStart = -1;
        if (!scrolling)
            return;
        const double contentHeight = list->property("contentHeight").toDouble();
        const double y = list->property("contentY").toDouble();
        if (y + list->height() >= contentHeight + list->property("originY").toDouble() - 1) {
            scrolling = false;
            QCoreApplication::quit();
            return;
        }
        QMetaObject::invokeMethod(&window, [&, y] {
            list->setProperty("contentY", y + kStepPx);
            window.update();
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
    QTimer::singleShot(1000, [&] {
        scrolling = true;
        window.update();
    });
    QTimer::singleShot(600'000, [] { QCoreApplication::exit(2); });
    app.exec();
    if (frames.empty())
        return 1;
    std::vector<double> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    const auto at = [&](double q) { return sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size())))]; };
    std::printf("live tab scroll: %zu frames over %d rows (%.0f px per frame, %s): worst %.2f ms, p99 %.2f ms, "
                "median %.2f ms, frames over 16 ms: %zd\n",
                frames.size(), model.rowCount(), kStepPx, qPrintable(QGuiApplication::platformName()), sorted.back(),
                at(0.99), at(0.5), std::count_if(frames.begin(), frames.end(), [](double f) { return f > 16.0; }));
    return 0;
}
