// What one arrow press costs directional focus on a large TV page: collecting the
// focusable items of the page and choosing the target among them. A home page holds a
// few hundred built cards; the larger page stands for a grid of a whole category.
#include "widgets/focus/directional_focus.h"
#include "widgets/focus/focus_direction.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {
// `rows` rows of `columns` cards, each card inside a row item inside the page, as a
// column of horizontal lists lays them out.
std::unique_ptr<QQuickItem> page(int rows, int columns)
{
    auto root = std::make_unique<QQuickItem>();
    for (int r = 0; r < rows; ++r) {
        auto *row = new QQuickItem(root.get());
        row->setParent(root.get());
        row->setPosition(QPointF(0, r * 240));
        row->setSize(QSizeF(columns * 240, 220));
        for (int c = 0; c < columns; ++c) {
            auto *card = new QQuickItem(row);
            card->setParent(row);
            card->setActiveFocusOnTab(true);
            card->setPosition(QPointF(c * 240, 0));
            card->setSize(QSizeF(220, 220));
        }
    }
    return root;
}

// One press: the page's focusable items, their rectangles, the target below the middle card.
int step(QQuickItem *root, QQuickItem *from)
{
    QList<QQuickItem *> items = DirectionalFocus::focusableItems(root);
    items.removeOne(from);
    QList<QRectF> rects;
    rects.reserve(items.size());
    for (const QQuickItem *item : std::as_const(items))
        rects.append(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())));
    return nearestInDirection(from->mapRectToScene(QRectF(0, 0, from->width(), from->height())), rects,
                              FocusDirection::Down);
}

QQuickItem *middleCard(QQuickItem *root)
{
    const QList<QQuickItem *> rows = root->childItems();
    const QList<QQuickItem *> cards = rows.at(rows.size() / 2)->childItems();
    return cards.at(cards.size() / 2);
}

void BM_ArrowPress(benchmark::State &state)
{
    auto root = page(int(state.range(0)), int(state.range(1)));
    QQuickItem *from = middleCard(root.get());
    for (auto _ : state)
        benchmark::DoNotOptimize(step(root.get(), from));
    state.counters["cards"] = double(state.range(0) * state.range(1));
}
BENCHMARK(BM_ArrowPress)->Args({12, 25})->Args({100, 50})->Unit(benchmark::kMicrosecond);

double medianStepUs(int rows, int columns)
{
    auto root = page(rows, columns);
    QQuickItem *from = middleCard(root.get());
    std::vector<double> times;
    for (int i = 0; i < 21; ++i) {
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(step(root.get(), from));
        times.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("directional_focus_press_300_cards: %.1f us\n", medianStepUs(12, 25));
    std::printf("directional_focus_press_5000_cards: %.1f us\n", medianStepUs(100, 50));
    return 0;
}
