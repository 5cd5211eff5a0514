// The stream filter of the local proxy over a 200 MB transport stream in memory, handed
// over in 64 kB chunks as the network delivers them (chunk boundaries fall inside
// packets). The stream repeats a real segment whose PMT declares its audio as E-AC-3, so
// one PMT in every 64 packets is rewritten. The cold figure is the first pass in a fresh
// process.
#include "line_reporter.h"
#include "playback/proxy/pmt_rewriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace
{

constexpr qsizetype kStreamBytes = 200LL * 1024 * 1024;
constexpr qsizetype kChunkBytes = 64 * 1024;

quint32 crc(const QByteArray &bytes)
{
    return PmtRewriter::crc32Mpeg(bytes);
}

// The segment's PMT (packet 42, PID 0x1000) with its AAC entry declared as E-AC-3.
QByteArray segment()
{
    QFile file(QStringLiteral(TIVALO_FIXTURES_DIR "/ts/muxjs_test-middle-pat-pmt.ts"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    const qsizetype pmt = 42 * 188 + 5; // section start after header and pointer_field
    const int length = ((uchar(bytes[pmt + 1]) & 0x0F) << 8) | uchar(bytes[pmt + 2]);
    for (qsizetype o = pmt + 12; o + 5 <= pmt + 3 + length - 4; o += 5 + (((uchar(bytes[o + 3]) & 0x0F) << 8) | uchar(bytes[o + 4]))) {
        if (uchar(bytes[o]) == 0x0F)
            bytes[o] = char(0x87);
    }
    const quint32 value = crc(bytes.mid(pmt, 3 + length - 4));
    for (int i = 0; i < 4; ++i)
        bytes[pmt + 3 + length - 4 + i] = char(value >> (24 - 8 * i));
    return bytes;
}

QList<QByteArray> chunks(const QByteArray &seg)
{
    QByteArray stream;
    stream.reserve(kStreamBytes);
    while (stream.size() + seg.size() <= kStreamBytes)
        stream += seg;
    QList<QByteArray> out;
    for (qsizetype at = 0; at < stream.size(); at += kChunkBytes)
        out.append(stream.mid(at, kChunkBytes));
    return out;
}

qint64 pass(QList<QByteArray> &pieces)
{
    PmtRewriter rewriter;
    qint64 out = 0;
    for (QByteArray &piece : pieces)
        out += rewriter.process(std::move(piece)).size();
    out += rewriter.flush().size();
    return out;
}

void BM_Process200MB(benchmark::State &state)
{
    const QByteArray seg = segment();
    const QList<QByteArray> prepared = chunks(seg);
    qint64 total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QList<QByteArray> pieces;
        pieces.reserve(prepared.size());
        for (const QByteArray &p : prepared)
            pieces.append(QByteArray(p.constData(), p.size())); // owned, as the network hands them over
        state.ResumeTiming();
        total += pass(pieces);
    }
    state.SetBytesProcessed(total);
}

BENCHMARK(BM_Process200MB)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    {
        QList<QByteArray> pieces = chunks(segment());
        qint64 bytes = 0;
        for (const QByteArray &p : pieces)
            bytes += p.size();
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(pass(pieces));
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        std::printf("pmt_rewriter_200MB_cold: %.2f GB/s\n", double(bytes) / seconds / 1e9);
    }
    benchmark::Initialize(&argc, argv);
    LineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
