#pragma once
// One pass of a tab's list from top to bottom in a real window (run it under Xvfb: the xcb
// platform with Mesa's software GL). The list moves 60 px per frame; every frame is timed
// from the scene graph's signals: the GUI thread's work (polish, where rows and cards are
// created) plus synchronisation and rendering until the frame was swapped. Prints the worst
// frame, the 99th percentile and the median, then where the worst frames' time went and the
// GUI thread's CPU per frame. Beside each of the worst frames: its place in the pass, the
// processor time of the GUI thread, of the scene graph's render thread and of the whole
// process (with the software renderer's own threads) since the previous frame, which tells
// a frame that worked from one that waited for a core. Not a Google Benchmark loop: one pass
// over the whole list is the figure.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace ScrollFrames {

constexpr double kStepPx = 60;

// Makes the tab `qml` names with `properties` and shows it filling a 1280x720 window; null
// (with the reason printed) when it does not load. As the program does, rows and cards of the
// lists' cache buffers are made between frames, unless `noIncubation`.
inline QQuickItem *showTab(QQmlEngine &engine, QQuickWindow &window, const QByteArray &qml,
                           const QVariantMap &properties, bool noIncubation)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    auto *component = new QQmlComponent(&engine, &engine);
    component->setData(qml, QUrl(QStringLiteral("qrc:/bench/scroll.qml")));
    window.resize(1280, 720);
    if (!noIncubation)
        engine.setIncubationController(window.incubationController());
    auto *tab = qobject_cast<QQuickItem *>(component->createWithInitialProperties(properties));
    if (!tab) {
        std::fprintf(stderr, "%s\n", qPrintable(component->errorString()));
        return nullptr;
    }
    tab->setParentItem(window.contentItem());
    tab->setSize(QSizeF(1280, 720));
    window.show();
    return tab;
}

// Calls `step` once per frame until it answers false (nothing left to move), timing every
// frame, and prints the figures under `label`; `what` says what one pass covers, for the
// report. Returns the process's exit code: 0, or 1 when no frame was timed.
inline int runSteps(QGuiApplication &app, QQuickWindow &window, const std::function<bool()> &step, const char *label,
                    const QString &what)
{
    QElapsedTimer clock;
    clock.start();
    qint64 frameStart = -1;
    // Where each frame's time went: the GUI thread (polish: rows and cards made), the
    // synchronisation into the scene graph, the rendering, the swap.
    struct Phases {
        double total = 0, gui = 0, sync = 0, render = 0;
        double guiCpu = 0; // CPU time of the GUI thread since the previous frame (load-independent)
        double renderCpu = 0;  // CPU time of the render thread, previous swap to this one
        double processCpu = 0; // CPU time of every thread of the process, previous swap to this one
        size_t index = 0;      // the frame's place in the pass
        // The stretch the GUI CPU was counted over, previous swap to this one, on
        // CLOCK_MONOTONIC in seconds (a profile's timeline).
        double from = 0, to = 0;
    };
    const auto monotonicSeconds = [] {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    };
    double lastSwapAt = monotonicSeconds();
    const auto threadCpuNs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    };
    const auto processCpuNs = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    };
    qint64 lastGuiCpu = threadCpuNs();
    qint64 lastProcessCpu = processCpuNs();
    std::atomic<qint64> syncStart{-1}, syncEnd{-1}, renderEnd{-1};
    // The render thread's CPU at its last swap and the swap before it, read on that thread
    // (with the basic render loop it is the GUI thread, and the figures coincide).
    std::atomic<qint64> renderCpuAtSwap{-1}, renderCpuBeforeSwap{-1};
    std::vector<Phases> frames;
    bool scrolling = false;
    // A frame starts when the GUI thread begins its part (after the previous swap) and ends
    // when the scene graph has swapped it.
    // Several passes may run in one window: each pass's connections, timers and queued calls
    // belong to `pass`, and go with it when the pass ends.
    QObject pass;
    QEventLoop loop;
    QObject::connect(&window, &QQuickWindow::afterAnimating, &pass, [&] {
        if (frameStart < 0)
            frameStart = clock.nsecsElapsed();
    }, Qt::DirectConnection);
    QObject::connect(&window, &QQuickWindow::beforeSynchronizing, &pass, [&] { syncStart = clock.nsecsElapsed(); },
                     Qt::DirectConnection);
    QObject::connect(&window, &QQuickWindow::afterSynchronizing, &pass, [&] { syncEnd = clock.nsecsElapsed(); },
                     Qt::DirectConnection);
    QObject::connect(&window, &QQuickWindow::afterRendering, &pass, [&] { renderEnd = clock.nsecsElapsed(); },
                     Qt::DirectConnection);
    QObject::connect(&window, &QQuickWindow::frameSwapped, &pass, [&] {
        renderCpuBeforeSwap = renderCpuAtSwap.load();
        renderCpuAtSwap = threadCpuNs();
    }, Qt::DirectConnection);
    QObject::connect(&window, &QQuickWindow::frameSwapped, &pass, [&] {
        const qint64 end = clock.nsecsElapsed();
        const qint64 guiCpu = threadCpuNs();
        const qint64 processCpu = processCpuNs();
        const double swapAt = monotonicSeconds();
        if (scrolling && frameStart >= 0 && syncStart >= frameStart) {
            const qint64 renderAt = renderCpuAtSwap, renderBefore = renderCpuBeforeSwap;
            Phases f{double(end - frameStart) / 1e6, double(syncStart - frameStart) / 1e6,
                     double(syncEnd - syncStart) / 1e6, double(renderEnd - syncEnd) / 1e6,
                     double(guiCpu - lastGuiCpu) / 1e6};
            f.renderCpu = renderBefore >= 0 ? double(renderAt - renderBefore) / 1e6 : 0;
            f.processCpu = double(processCpu - lastProcessCpu) / 1e6;
            f.index = frames.size();
            f.from = lastSwapAt;
            f.to = swapAt;
            frames.push_back(f);
        }
        lastGuiCpu = guiCpu;
        lastProcessCpu = processCpu;
        lastSwapAt = swapAt;
        frameStart = -1;
        if (!scrolling)
            return;
        QMetaObject::invokeMethod(&pass, [&] {
            if (!scrolling)
                return;
            if (!step()) {
                scrolling = false;
                loop.quit();
                return;
            }
            window.update();
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
    QTimer::singleShot(1000, &pass, [&] {
        scrolling = true;
        window.update();
    });
    QTimer::singleShot(600'000, &pass, [&loop] { loop.exit(2); });
    loop.exec();
    if (frames.empty())
        return 1;
    std::vector<Phases> sorted = frames;
    std::sort(sorted.begin(), sorted.end(), [](const Phases &a, const Phases &b) { return a.total < b.total; });
    const auto at = [&](double q) { return sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size())))].total; };
    std::printf("%s: %zu frames over %s (%s): worst %.2f ms, p99 %.2f ms, "
                "median %.2f ms, frames over 16 ms: %zd\n",
                label, frames.size(), qPrintable(what), qPrintable(QGuiApplication::platformName()),
                sorted.back().total, at(0.99), at(0.5),
                std::count_if(frames.begin(), frames.end(), [](const Phases &f) { return f.total > 16.0; }));
    std::printf("the five worst frames (total = gui + sync + render + swap; CPU of the GUI thread, the render "
                "thread and the process since the frame before):\n");
    for (size_t i = sorted.size(); i > 0 && i + 5 > sorted.size(); --i) {
        const Phases &f = sorted[i - 1];
        std::printf("  frame %zu: %.2f ms = gui %.2f + sync %.2f + render %.2f + swap %.2f; CPU gui %.2f, render "
                    "%.2f, process %.2f ms\n",
                    f.index, f.total, f.gui, f.sync, f.render, f.total - f.gui - f.sync - f.render, f.guiCpu,
                    f.renderCpu, f.processCpu);
    }
    std::vector<double> cpu;
    for (const Phases &f : frames)
        cpu.push_back(f.guiCpu);
    std::sort(cpu.begin(), cpu.end());
    std::printf("GUI thread CPU per frame: worst %.2f ms, p99 %.2f ms, median %.2f ms, frames over 16 ms: %zd\n",
                cpu.back(), cpu[std::min(cpu.size() - 1, size_t(0.99 * double(cpu.size())))], cpu[cpu.size() / 2],
                std::count_if(cpu.begin(), cpu.end(), [](double c) { return c > 16.0; }));
    // The frames whose GUI thread worked longest, with their stretch on CLOCK_MONOTONIC: a
    // profile recorded on that clock (`perf record -k mono`) is cut to them by time.
    std::vector<Phases> byCpu = frames;
    std::sort(byCpu.begin(), byCpu.end(), [](const Phases &a, const Phases &b) { return a.guiCpu > b.guiCpu; });
    std::printf("the five frames with the most GUI thread CPU:\n");
    for (size_t i = 0; i < byCpu.size() && i < 5; ++i)
        std::printf("  %.2f ms CPU (frame %.2f ms), from %.6f to %.6f s\n", byCpu[i].guiCpu, byCpu[i].total,
                    byCpu[i].from, byCpu[i].to);
    const Phases &median = sorted[sorted.size() / 2];
    std::printf("median frame: gui %.2f, sync %.2f, render %.2f ms\n", median.gui, median.sync, median.render);
    return 0;
}

// One step of `kStepPx` along `list` (a Flickable) per frame, vertically or horizontally,
// until its end is in view; false once it is.
inline std::function<bool()> scrollStep(QQuickItem *list, Qt::Orientation orientation = Qt::Vertical)
{
    const bool vertical = orientation == Qt::Vertical;
    const char *position = vertical ? "contentY" : "contentX";
    return [=] {
        const double extent = list->property(vertical ? "contentHeight" : "contentWidth").toDouble();
        const double origin = list->property(vertical ? "originY" : "originX").toDouble();
        const double at = list->property(position).toDouble();
        if (at + (vertical ? list->height() : list->width()) >= extent + origin - 1)
            return false;
        list->setProperty(position, at + kStepPx);
        return true;
    };
}

// Scrolls `list` (a Flickable of `window`) through all its content from top to bottom, one
// step per frame; `rows` is what the list holds, for the report. With `maxFrames` the pass
// ends after that many steps (a list too long to go through whole).
inline int run(QGuiApplication &app, QQuickWindow &window, QQuickItem *list, const char *label, int rows,
               size_t maxFrames = 0)
{
    std::function<bool()> step = scrollStep(list);
    if (maxFrames > 0) {
        step = [step, maxFrames, taken = size_t(0)]() mutable { return ++taken <= maxFrames && step(); };
    }
    return runSteps(app, window, step, label, QStringLiteral("%1 rows, %2 px per frame").arg(rows).arg(kStepPx));
}

} // namespace ScrollFrames
