// Figures for the JSON codec on a live-stream list as an Xtream panel answers it.
#include "platform/json.h"
#include "platform/json_stream.h"

#include <QJsonDocument>
#include <benchmark/benchmark.h>
#include <iostream>

namespace {
// Measures reading and writing one generated JSON list: parsed into a document by the project's
// codec and by Qt's reader, streamed straight into structs, and written back out. The benchmarks
// share a single text, built on first use, so their figures can be set side by side. Each reports
// the bytes it handled, from which the library derives the rate that the reporter at the end
// prints as a throughput line.
constexpr int kItems = 50'000;

QByteArray liveList(int items)
{
    QByteArray text = "[";
    for (int i = 0; i < items; ++i) {
        // The comma goes before each item but the first, so none trails before the closing
        // bracket.
        if (i)
            text += ',';
        const QByteArray n = QByteArray::number(i);
        text += R"({"num":)" + n + R"(,"name":"TR: Kanal )" + n + R"( HD \u00c7","stream_type":"live","stream_id":)" + n
            + R"(,"stream_icon":"http:\/\/logo.example\/)" + n + R"(.png","epg_channel_id":"kanal)" + n
            + R"(.tr","added":"1700000000","is_adult":0,"category_id":")" + QByteArray::number(i % 40)
            + R"(","category_ids":[)" + QByteArray::number(i % 40) + R"(],"custom_sid":null,"tv_archive":0,)"
            + R"("direct_source":"","tv_archive_duration":0,"rating":4.5})";
    }
    return text + "]";
}

const QByteArray &sample()
{
    static const QByteArray text = liveList(kItems);
    return text;
}

void BM_JsonParseLiveList(benchmark::State &state)
{
    const QByteArray &text = sample();
    for (auto _ : state)
        benchmark::DoNotOptimize(Json::parse(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_JsonParseLiveList)->Unit(benchmark::kMillisecond);

// Qt's own reader, for scale (it sorts keys and cannot tell 1 from 1.0).
void BM_QJsonDocumentParseLiveList(benchmark::State &state)
{
    const QByteArray &text = sample();
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_QJsonDocumentParseLiveList)->Unit(benchmark::kMillisecond);

// The same list read straight into items, without a document: the road for large lists. The
// text is copied in on each run (a caller moves its own in).
struct LiveItem {
    qint64 num = 0;
    QString name;
    qint64 streamId = 0;
    QString icon;
    QString categoryId;
    double rating = 0;
};

void BM_JsonStreamLiveList(benchmark::State &state)
{
    const QByteArray &text = sample();
    for (auto _ : state) {
        // A new vector per iteration, with its full size reserved, so regrowth does not count in
        // the time.
        std::vector<LiveItem> items;
        items.reserve(kItems);
        // One item is filled key by key and handed over at the end of each object. The exchange
        // puts a default one in its place, so a key absent from the next object reads as zero or
        // empty instead of keeping the previous object's value. Keys not named below leave the
        // item untouched.
        LiveItem item;
        Json::readObjectList(
            text,
            [&](QByteArrayView key, Json::StreamValue &value) {
                if (key == "num")
                    item.num = value.readInt();
                else if (key == "name")
                    item.name = value.readString();
                else if (key == "stream_id")
                    item.streamId = value.readInt();
                else if (key == "stream_icon")
                    item.icon = value.readString();
                else if (key == "category_id")
                    item.categoryId = value.readString();
                else if (key == "rating")
                    item.rating = value.readNumber();
            },
            [&] { items.push_back(std::exchange(item, LiveItem())); });
        benchmark::DoNotOptimize(items);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_JsonStreamLiveList)->Unit(benchmark::kMillisecond);

void BM_JsonWriteLiveList(benchmark::State &state)
{
    // Parsed once ahead of the loop, so only writing is timed.
    const QCborValue value = Json::parse(sample());
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray out = Json::write(value);
        // Counts the bytes written, since the output need not be as long as the sample: an escape
        // such as \/ can also be written as a plain slash.
        bytes += out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_JsonWriteLiveList)->Unit(benchmark::kMillisecond);

// Also prints each figure as a "name: value unit" line.
class LineReporter : public benchmark::ConsoleReporter {
public:
    LineReporter() : ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const std::string name = run.benchmark_name();
            // The time is per iteration, and an iteration covers the whole list, hence "per 50000
            // items".
            std::cout << name << ": " << run.GetAdjustedRealTime() << ' ' << benchmark::GetTimeUnitString(run.time_unit)
                      << " per " << kItems << " items\n";
            // The library adds this counter only for runs that set their processed bytes; others
            // get no throughput line. The rate is in decimal megabytes: 250,000,000 bytes per
            // second prints as 250 MB/s.
            const auto rate = run.counters.find("bytes_per_second");
            if (rate != run.counters.end())
                std::cout << name << "_throughput: " << double(rate->second) / 1e6 << " MB/s\n";
        }
    }
};
} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // Asking for the size also builds the sample, so no benchmark pays for that.
    std::cout << "json_live_list_size: " << double(sample().size()) / 1e6 << " MB\n";
    LineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
