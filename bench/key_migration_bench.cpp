// Item-key migration and PIN hashing figures. Start-up runs HistoryKey::migrateBoxes on the
// UI thread at every start, before the first frame, so a scan that finds nothing to move
// must stay cheap for large histories; the first start after an upgrade moves every key.
#include "catalogue/history_key.h"
#include "line_reporter.h"
#include "profiles/pin_security.h"
#include "storage/box_store.h"
#include "support/sync_wait.h"

#include <QCborMap>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <exception>
#include <optional>

using namespace Qt::StringLiterals;

namespace {
constexpr int kTitles = 20'000;
const std::array<QString, 5> kBoxes{u"history"_s, u"history_meta"_s, u"history_ts"_s, u"durations"_s, u"favorites"_s};

QCoro::Task<bool> flushed(std::shared_ptr<Box> box)
{
    co_await box->flush();
    co_return true;
}

// Profile-scoped keys as an Xtream account writes them: the legacy form keeps the raw URL.
QString titleKey(int i, bool legacy)
{
    const QString id = QString::number(100000 + i);
    if (legacy)
        return QString(u"1700000000000_http://panel.example.com:8080/movie/someuser/somepass/"_s + id + u".mkv"_s);
    return QString(u"1700000000000_xt|panel.example.com|movie|"_s + id);
}

QCborValue valueFor(const QString &box, int i)
{
    if (box == u"history_ts" || box == u"durations" || box == u"history")
        return qint64(1'700'000'000'000) + i;
    QCborMap map;
    map.insert(u"name"_s, QString(u"Film "_s + QString::number(i)));
    map.insert(u"url"_s, QString(u"http://panel.example.com:8080/movie/u/p/"_s + QString::number(i) + u".mkv"_s));
    return map;
}

void fill(BoxStore &store, bool legacy)
{
    for (const QString &name : kBoxes) {
        auto box = syncWait(store.openBox(name));
        BoxEntries entries;
        entries.reserve(kTitles);
        for (int i = 0; i < kTitles; ++i)
            entries.append({titleKey(i, legacy), valueFor(name, i)});
        syncWait(flushed(box)); // earlier deletions first
        box->putAll(entries);
        syncWait(flushed(box));
    }
}

void migrate(benchmark::State &state, bool legacy)
{
    QTemporaryDir dir;
    BoxStore store;
    store.setHome(dir.path());
    for (auto _ : state) {
        state.PauseTiming();
        fill(store, legacy);
        state.ResumeTiming();
        HistoryKey::migrateBoxes(store);
        state.PauseTiming();
        for (const QString &name : kBoxes)
            syncWait(flushed(store.openedBox(name)));
        state.ResumeTiming();
    }
}

void pinHash(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(PinSecurity::hashBlocking(u"1234"_s));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    using benchmark::kMillisecond;
    benchmark::RegisterBenchmark("migrate_boxes_5x20k_current", migrate, false)
        ->Unit(kMillisecond)->UseRealTime()->Iterations(5);
    benchmark::RegisterBenchmark("migrate_boxes_5x20k_legacy", migrate, true)
        ->Unit(kMillisecond)->UseRealTime()->Iterations(3);
    benchmark::RegisterBenchmark("pin_hash_pbkdf2_100k", pinHash)->Unit(kMillisecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    LineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
