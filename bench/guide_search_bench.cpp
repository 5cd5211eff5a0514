// Guide search over a whole 2,000-channel × 7-day guide store: one settled query with no
// hit and one that reaches the 200-hit cap, beside a plain memmem scan of the same
// lower-cased titles laid end to end in one buffer (for the capped query: the scan up to its
// 200th occurrence). Cold: the first search of a fresh process (the store is built first,
// not timed); warm: medians of repeated searches. Run it under `taskset -c 0,1` for the
// two-core figures.
#include "bench_figures.h"
#include "guide/epg_guide_store.h"
#include "guide/epg_title_search.h"
#include "guide_store_generator.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <cstdio>
#include <cstring>
#include <string>

using namespace Qt::StringLiterals;

namespace {

constexpr int kChannels = 2000;
constexpr int kDays = 7;
const char *const kNoHit = "zqxv";
const char *const kCapped = "night"; // one of the generator's words: far more than 200 titles hold it

std::shared_ptr<const EpgGuideStore> buildGuide()
{
    return GuideStoreGenerator::build(1'781'000'000'000LL, kChannels, kDays, "Channel",
                                      "A description that the search never reads.");
}

QList<EpgTitleSearch::Channel> channelsOf(const EpgGuideStore &store)
{
    QList<EpgTitleSearch::Channel> channels;
    for (int c = 0; c < store.channelCount(); ++c)
        channels.append({&store, c, 0});
    return channels;
}

QByteArray titleBuffer(const EpgGuideStore &store)
{
    QByteArray buffer;
    for (int c = 0; c < store.channelCount(); ++c) {
        for (qsizetype i = 0; i < store.programmeCount(c); ++i) {
            buffer += store.titleLower(c, i);
            buffer += '\n';
        }
    }
    return buffer;
}

// memmem over the buffer until `cap` occurrences (or the end).
int scan(const QByteArray &buffer, const QByteArray &needle, int cap)
{
    int found = 0;
    const char *at = buffer.constData();
    const char *const end = at + buffer.size();
    while (found < cap) {
        const void *hit = memmem(at, size_t(end - at), needle.constData(), size_t(needle.size()));
        if (!hit)
            break;
        ++found;
        at = static_cast<const char *>(hit) + needle.size();
    }
    return found;
}

template <typename Fn>
double timed(Fn fn)
{
    QElapsedTimer timer;
    timer.start();
    fn();
    return msSince(timer);
}

// One cold pair in this fresh process: the search first or the scan first, as told.
void coldChild(const char *query, bool searchFirst)
{
    const auto store = buildGuide();
    const QByteArray buffer = titleBuffer(*store);
    const QList<EpgTitleSearch::Channel> channels = channelsOf(*store);
    const QByteArray needle = EpgTitleSearch::needleOf(QString::fromUtf8(query));
    double search = 0, base = 0;
    const auto runSearch = [&] {
        search = timed([&] { benchmark::DoNotOptimize(EpgTitleSearch::find(channels, needle, 200)); });
    };
    const auto runScan = [&] { base = timed([&] { benchmark::DoNotOptimize(scan(buffer, needle, 200)); }); };
    if (searchFirst) {
        runSearch();
        runScan();
    } else {
        runScan();
        runSearch();
    }
    std::printf("%.3f %.3f\n", search, base);
}

void report(const char *label, const char *query, const EpgGuideStore &store, const QByteArray &buffer)
{
    const QList<EpgTitleSearch::Channel> channels = channelsOf(store);
    const QByteArray needle = EpgTitleSearch::needleOf(QString::fromUtf8(query));
    int hits = 0;
    std::vector<double> searches, scans;
    for (int i = 0; i < 21; ++i) {
        searches.push_back(timed([&] { hits = int(EpgTitleSearch::find(channels, needle, 200).size()); }));
        scans.push_back(timed([&] { benchmark::DoNotOptimize(scan(buffer, needle, 200)); }));
    }
    std::vector<double> coldSearch, coldScan;
    for (int i = 0; i < 6; ++i) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {u"--cold"_s, QString::fromLatin1(query), i % 2 ? u"scan"_s : u"search"_s});
        child.waitForFinished(600'000);
        const QList<QByteArray> values = child.readAllStandardOutput().trimmed().split(' ');
        coldSearch.push_back(values.value(0).toDouble());
        coldScan.push_back(values.value(1).toDouble());
    }
    std::printf("%s (%d hits): warm search %.3f ms, memmem %.3f ms, ratio %.2f; cold search %.3f ms, memmem %.3f ms, "
                "ratio %.2f (medians; cold runs alternate which goes first)\n",
                label, hits, median(searches), median(scans), median(searches) / median(scans), median(coldSearch),
                median(coldScan), median(coldSearch) / median(coldScan));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == u"--cold"_s) {
        coldChild(args[2].toUtf8().constData(), args[3] == u"search"_s);
        return 0;
    }
    QElapsedTimer build;
    build.start();
    const auto store = buildGuide();
    const double buildMs = msSince(build);
    const QByteArray buffer = titleBuffer(*store);
    std::printf("guide_search: %d channels × %d days, %lld programmes, %.1f MB of lower-case titles (store built in %.0f ms)\n",
                kChannels, kDays, qint64(store->programmeCount()), double(buffer.size()) / 1e6, buildMs);
    report("no_hit", kNoHit, *store, buffer);
    report("capped", kCapped, *store, buffer);
    return 0;
}
