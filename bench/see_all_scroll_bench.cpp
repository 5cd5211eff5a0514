// A see-all page of a 50,000-movie category in a real window (run it under Xvfb): the page's
// list ready (the saved order and the initial sort applied, the first screen of cards read),
// a sort change to the next order with its first screen, the first frame of the page, then
// 1,500 frames of the grid scrolled and timed one by one (scroll_frames.h). The first-screen and sort
// figures are single runs of this process (the first is cold), then the median of 20 more.
// --window-first draws the window once, with the module imported, before the first page;
// --dashboard-first draws it with texts in the page's fonts and a rounded, graded rectangle,
// as the dashboard has drawn them when the first see-all page opens; --prepared also loads
// and compiles the page's file ahead, off the GUI thread, as the dashboard prepares the
// pages it opens.
#include "catalogue/notifier/sort_modes.h"
#include "scroll_frames.h"
#include "screens/browse/category_details_model.h"
#include "widgets/application_look.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int kItems = 50'000;

CatalogRef fiftyThousandMovies()
{
    auto list = std::make_shared<std::vector<M3UChannel>>();
    list->reserve(kItems);
    for (int i = 0; i < kItems; ++i) {
        M3UChannel::Fields f;
        // Names in a scrambled order, so that every sort has work to do.
        const int key = int((quint64(i) * 7919u) % kItems);
        f.name = u"Movie %1 Title (%2)"_s.arg(key).arg(1970 + i % 55);
        f.url = u"http://127.0.0.1:9/movie/u/p/%1.mp4"_s.arg(i);
        f.group = u"Big Category"_s;
        f.type = StreamType::movie;
        f.rating = i % 3 == 0 ? std::optional<QString>(QString::number(1 + (i % 90) / 10.0, 'f', 1)) : std::nullopt;
        f.dateAdded = 1'600'000'000 + qint64(key) * 60;
        list->push_back(M3UChannel(f));
    }
    const ChannelList shared = list;
    std::vector<CatalogItem> items;
    items.reserve(shared->size());
    for (const M3UChannel &channel : *shared)
        items.emplace_back(&channel);
    return CatalogRef(shareWithOwners(std::move(items), {shared}), false, u"Big Category"_s);
}

CategoryDetailsModel::Dependencies pageDependencies()
{
    CategoryDetailsModel::Dependencies deps;
    deps.nameOf = [](const CatalogItem &item) { return std::get<const M3UChannel *>(item)->name(); };
    deps.sortChannels = [](SortMode mode, const std::vector<const M3UChannel *> &list) {
        return SortModeExtension::order(mode, list, false, nullptr);
    };
    return deps;
}

// The first screen of a 1280 px grid: 6 columns by 3 rows of cards.
void readFirstScreen(CategoryDetailsModel &page)
{
    const int rows = std::min(page.rowCount(), 18);
    for (int i = 0; i < rows; ++i) {
        const QModelIndex at = page.index(i);
        (void)page.data(at, CategoryDetailsModel::NameRole);
        (void)page.data(at, CategoryDetailsModel::ImageRole);
        (void)page.data(at, CategoryDetailsModel::RatingRole);
    }
}

double msSince(const QElapsedTimer &timer) { return double(timer.nsecsElapsed()) / 1e6; }

// The calling thread's processor time: what the work itself costs, whatever else the machine runs.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    applyApplicationLook();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const CatalogRef movies = fiftyThousandMovies();

    std::vector<double> ready;
    std::vector<double> sorted;
    std::vector<double> sortedCpu;
    for (int run = 0; run < 21; ++run) {
        CategoryDetailsModel page(pageDependencies());
        page.setTitle(movies.title());
        page.setItems(movies);
        page.setKindWord(u"category"_s);
        QElapsedTimer timer;
        timer.start();
        page.start();
        readFirstScreen(page);
        ready.push_back(msSince(timer));
        timer.restart();
        const double cpuBefore = threadCpuMs();
        page.chooseSort((page.sortModeIndexValue() + 1) % 4);
        readFirstScreen(page);
        sorted.push_back(msSince(timer));
        sortedCpu.push_back(threadCpuMs() - cpuBefore);
    }
    std::printf("see-all 50,000 movies: page list ready cold %.1f ms, warm median %.1f ms\n", ready.front(),
                median(std::vector<double>(ready.begin() + 1, ready.end())));
    std::printf("see-all 50,000 movies: sort change cold %.1f ms, warm median %.1f ms (thread CPU cold %.1f ms, warm "
                "median %.1f ms)\n",
                sorted.front(), median(std::vector<double>(sorted.begin() + 1, sorted.end())), sortedCpu.front(),
                median(std::vector<double>(sortedCpu.begin() + 1, sortedCpu.end())));

    CategoryDetailsModel page(pageDependencies());
    page.setTitle(movies.title());
    page.setItems(movies);
    page.setKindWord(u"category"_s);
    QQmlEngine engine;
    QQuickWindow window;
    const auto given = [argc, argv](const char *option) {
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
        return false;
    };
    // What the dashboard has drawn before the first see-all page opens: texts in the page's
    // fonts, weights and sizes (their files opened, their glyphs rasterised) and a rounded,
    // graded rectangle (the software renderer's shaders for them made).
    static const char dashboardGround[] = R"(import QtQuick
import Tivalo
Rectangle {
    color: "black"
    Column {
        Text { text: "Movies 0123456789"; color: "white"; font.family: Theme.titleFont; font.bold: true; font.pixelSize: 20 * Theme.textScale }
        Text { text: "Movies 0123456789"; color: "white"; font.family: Theme.titleFont; font.bold: true; font.pixelSize: 18 * Theme.textScale }
        Text { text: "Movies (1999) 0123456789"; color: "white"; font.family: Theme.bodyFont; font.pixelSize: 12 * Theme.textScale }
        Text { text: "Movies 0123456789"; color: "white"; font.family: Theme.bodyFont; font.pixelSize: 15 * Theme.textScale }
        Text { text: "7.5 8.1"; color: "#ffc107"; font.family: Theme.bodyFont; font.bold: true; font.pixelSize: 11 * Theme.textScale }
        Text { text: "\ue5c4 \ue8b6"; color: "white"; font.family: Theme.iconFont; font.pixelSize: 22 }
        Rectangle {
            width: 120; height: 60; radius: 8
            gradient: Gradient {
                GradientStop { position: 0.0; color: "transparent" }
                GradientStop { position: 1.0; color: Theme.page }
            }
        }
    }
}
)";
    if (given("--window-first") || given("--dashboard-first")) {
        // The window drawn once and the module imported before the page, as the dashboard has
        // them when the first see-all page opens: the first page's figure is then the page's
        // own components made for the first time.
        engine.addImportPath(u"qrc:/qt/qml"_s);
        QQmlComponent ground(&engine);
        ground.setData(given("--dashboard-first") ? QByteArray(dashboardGround)
                                                  : QByteArray("import QtQuick\nimport Tivalo\nRectangle { color: \"black\" }\n"),
                       QUrl(u"qrc:/bench/ground.qml"_s));
        if (!ground.isReady()) {
            std::fprintf(stderr, "%s\n", qPrintable(ground.errorString()));
            return 1;
        }
        std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem *>(ground.create()));
        if (!item)
            return 1;
        item->setParentItem(window.contentItem());
        window.resize(1280, 720);
        window.show();
        bool drawn = false;
        const auto swapped = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { drawn = true; });
        while (!drawn)
            app.processEvents(QEventLoop::WaitForMoreEvents, 50);
        QObject::disconnect(swapped);
    }
    if (given("--prepared")) {
        // The page's file loaded and compiled off the GUI thread first, as the dashboard
        // prepares the pages it opens: the first page's figure is then making its objects.
        QQmlComponent prepared(&engine, QUrl(u"qrc:/qt/qml/Tivalo/screens/browse/CategoryDetailsScreen.qml"_s),
                               QQmlComponent::Asynchronous);
        while (prepared.isLoading())
            app.processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (!prepared.isReady()) {
            std::fprintf(stderr, "%s\n", qPrintable(prepared.errorString()));
            return 1;
        }
    }
    // Timed to the swap of the first frame synchronised after the page was made: a frame
    // already under way when the page is made swaps without it.
    QElapsedTimer firstFrame;
    double firstFrameCpu = 0;
    std::atomic<bool> firstMade = false;
    std::atomic<bool> firstSynced = false;
    std::atomic<qint64> firstSwappedNs = -1;
    const auto firstSyncing = QObject::connect(&window, &QQuickWindow::beforeSynchronizing, &window, [&] {
        if (firstMade)
            firstSynced = true;
    }, Qt::DirectConnection);
    const auto firstSwapping = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        if (firstSynced && firstSwappedNs < 0)
            firstSwappedNs = firstFrame.nsecsElapsed();
    }, Qt::DirectConnection);
    firstFrame.start();
    firstFrameCpu = threadCpuMs();
    page.start();
    QQuickItem *screen = ScrollFrames::showTab(engine, window, "import QtQuick\nimport Tivalo\nCategoryDetailsScreen {}\n",
                                               {{u"page"_s, QVariant::fromValue(&page)}, {u"tvMode"_s, false}}, false);
    if (!screen)
        return 1;
    firstMade = true;
    window.update();
    while (firstSwappedNs < 0)
        app.processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::printf("see-all 50,000 movies: first frame %.1f ms after the page was made (GUI thread CPU %.1f ms)\n",
                double(firstSwappedNs.load()) / 1e6, threadCpuMs() - firstFrameCpu);
    QObject::disconnect(firstSyncing);
    QObject::disconnect(firstSwapping);

    // A second page of the same list in the same engine, as the program opens every see-all
    // page after its first: timed from making the page to the swap of the first frame that
    // was synchronised after it (the first page's figure holds the engine's first load of
    // the module and the page's components).
    {
        CategoryDetailsModel again(pageDependencies());
        again.setTitle(movies.title());
        again.setItems(movies);
        again.setKindWord(u"category"_s);
        std::atomic<bool> made = false;
        std::atomic<bool> synced = false;
        std::atomic<qint64> swappedNs = -1;
        QElapsedTimer timer;
        const auto syncing = QObject::connect(&window, &QQuickWindow::beforeSynchronizing, &window, [&] {
            if (made)
                synced = true;
        }, Qt::DirectConnection);
        const auto swapping = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
            if (synced && swappedNs < 0)
                swappedNs = timer.nsecsElapsed();
        }, Qt::DirectConnection);
        screen->setVisible(false);
        timer.start();
        again.start();
        auto *component = new QQmlComponent(&engine, &engine);
        component->setData("import QtQuick\nimport Tivalo\nCategoryDetailsScreen {}\n", QUrl(u"qrc:/bench/again.qml"_s));
        auto *second = qobject_cast<QQuickItem *>(component->createWithInitialProperties(
            {{u"page"_s, QVariant::fromValue(&again)}, {u"tvMode"_s, false}}));
        if (!second)
            return 1;
        second->setParentItem(window.contentItem());
        second->setSize(QSizeF(1280, 720));
        made = true;
        window.update();
        while (swappedNs < 0)
            app.processEvents(QEventLoop::WaitForMoreEvents, 50);
        std::printf("see-all 50,000 movies: a second page's first frame %.1f ms after it was made\n",
                    double(swappedNs.load()) / 1e6);
        QObject::disconnect(syncing);
        QObject::disconnect(swapping);
        delete second;
        screen->setVisible(true);
    }

    QQuickItem *grid = screen->findChild<QQuickItem *>(u"details_grid"_s);
    if (!grid)
        return 1;
    // 1,500 frames: 90,000 px, about 360 rows of cards (the whole grid would take 35,000).
    return ScrollFrames::run(app, window, grid, "see-all 50,000 movies grid scroll", page.rowCount(), 1500);
}
