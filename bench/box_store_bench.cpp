// Box store figures: opening a box of 100,000 entries (plain and encrypted, full and lazy)
// and 100,000 puts followed by one flush. Start-up opens its boxes before the first frame,
// so opening must stay well under 150 ms.
#include "line_reporter.h"
#include "storage/box_store.h"
#include "support/sync_wait.h"

#include <QCborMap>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>
#include <optional>

using namespace Qt::StringLiterals;

namespace {
constexpr int kEntries = 100'000;

// A playlist-like entry: the kind of value the catalogue and history boxes hold.
QCborValue entryValue(int i)
{
    // For i = 3 the position is 3000 and watched is false. The largest position, 99,999,000, still
    // fits an int.
    QCborMap map;
    map.insert(u"name"_s, QString(u"Channel number "_s + QString::number(i)));
    map.insert(u"url"_s, QString(u"http://example.com:8080/live/"_s + QString::number(i) + u".ts"_s));
    map.insert(u"position"_s, i * 1000);
    map.insert(u"watched"_s, i % 2 == 0);
    return map;
}

QString entryKey(int i) { return u"xt|example.com|live|"_s + QString::number(i); }

// Leaves the cipher unset for a plain box. The key is the same on each call, so a box written by
// fill() can be read again when openBox() reopens it.
BoxOptions options(const QString &folder, bool encrypted, bool lazy)
{
    BoxOptions o;
    o.folder = folder;
    if (encrypted)
        o.cipher = BoxCipher::fromKey(QByteArray(32, 'k'));
    o.lazy = lazy;
    return o;
}

// Writes the entries as one batch and closes the box, so the timed opening starts from a closed
// one.
void fill(BoxStore &store, const QString &folder, bool encrypted)
{
    auto box = syncWait(store.openBox(u"bench"_s, options(folder, encrypted, false)));
    BoxEntries entries;
    entries.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i)
        entries.append({entryKey(i), entryValue(i)});
    syncWait(box->putAll(entries));
    syncWait(box->close());
}

// Fills the box once, then times repeated openings of it. `encrypted` goes to both fill() and the
// reopening, because the options must match the stored data; `lazy` affects only the reopening.
void openBox(benchmark::State &state, bool encrypted, bool lazy)
{
    QTemporaryDir dir;
    BoxStore store;
    fill(store, dir.path(), encrypted);
    for (auto _ : state) {
        auto box = syncWait(store.openBox(u"bench"_s, options(dir.path(), encrypted, lazy)));
        // The size check and the close are left out of the time, but the close is still needed so
        // that the next round opens the box afresh.
        state.PauseTiming();
        if (box->size() != kEntries)
            state.SkipWithError("entries missing");
        syncWait(box->close());
        state.ResumeTiming();
    }
}

// Each round starts with a new folder and store, so no round writes over the entries of another.
void putThenFlush(benchmark::State &state, bool encrypted)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        BoxStore store;
        auto box = syncWait(store.openBox(u"bench"_s, options(dir.path(), encrypted, false)));
        // Values are built while the clock is stopped; the keys are built inside the timed loop
        // and count towards the figure.
        QList<QCborValue> values;
        values.reserve(kEntries);
        for (int i = 0; i < kEntries; ++i)
            values.append(entryValue(i));
        state.ResumeTiming();
        for (int i = 0; i < kEntries; ++i)
            box->put(entryKey(i), values[i]);
        // The puts are not waited for one by one; this single wait is part of the measured time.
        syncWait(box->flush());
        state.PauseTiming();
        syncWait(box->close());
        state.ResumeTiming();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    using benchmark::kMillisecond;
    // The two flags are `encrypted` and `lazy`, in that order. Real time is used because the
    // default, the CPU time of the main thread, would miss time spent waiting or in other threads.
    benchmark::RegisterBenchmark("box_open_100k_plain", openBox, false, false)->Unit(kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("box_open_100k_encrypted", openBox, true, false)->Unit(kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("box_open_100k_encrypted_lazy", openBox, true, true)->Unit(kMillisecond)->UseRealTime();
    // Three rounds are enough here, as each one already covers 100,000 puts.
    benchmark::RegisterBenchmark("box_put_100k_flush_plain", putThenFlush, false)->Unit(kMillisecond)->UseRealTime()->Iterations(3);
    benchmark::RegisterBenchmark("box_put_100k_flush_encrypted", putThenFlush, true)->Unit(kMillisecond)->UseRealTime()->Iterations(3);
    benchmark::Initialize(&argc, argv);
    LineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
