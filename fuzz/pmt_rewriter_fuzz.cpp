// The transport stream filter of the local proxy on arbitrary bytes. The first two input
// bytes choose how the rest is cut into chunks. Properties: the output is never longer
// than the input (bytes before the first alignment are dropped, rewrites stay inside their
// packet); `flush` drains; the chunking never changes the output; and every packet that
// comes out changed carries a section whose CRC checks.
#include "playback/proxy/pmt_rewriter.h"

#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

QByteArray runWhole(const QByteArray &stream)
{
    PmtRewriter rewriter;
    QByteArray out = rewriter.process(stream);
    out += rewriter.flush();
    if (!rewriter.flush().isEmpty())
        std::abort();
    return out;
}

QByteArray runSplit(const QByteArray &stream, unsigned seed)
{
    PmtRewriter rewriter;
    QByteArray out;
    qsizetype at = 0;
    while (at < stream.size()) {
        seed = seed * 1103515245u + 12345u;
        const qsizetype size = std::min<qsizetype>(stream.size() - at, (seed >> 16) % 700);
        out += rewriter.process(stream.mid(at, size));
        at += size;
    }
    out += rewriter.flush();
    return out;
}

// The section a changed packet starts, as the filter reads it; empty when there is none.
QByteArray sectionOf(const QByteArray &packet)
{
    const auto *b = reinterpret_cast<const uchar *>(packet.constData());
    qsizetype p = 4;
    if (b[3] & 0x20)
        p += 1 + b[4];
    if (p >= packet.size())
        return {};
    p += 1 + b[p];
    if (p + 3 > packet.size())
        return {};
    const qsizetype length = ((b[p + 1] & 0x0F) << 8) | b[p + 2];
    if (p + 3 + length > packet.size())
        return {};
    return packet.mid(p, 3 + length);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const unsigned seed = unsigned(data[0]) << 8 | data[1];
    const QByteArray stream(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));

    const QByteArray whole = runWhole(stream);
    if (whole.size() > stream.size())
        std::abort();
    if (runSplit(stream, seed) != whole)
        std::abort();

    // What comes out is the input from some offset on, aligned to packets from there.
    const QByteArray tail = stream.right(whole.size());
    for (qsizetype at = 0; at + PmtRewriter::kPacketSize <= whole.size(); at += PmtRewriter::kPacketSize) {
        const QByteArray in = tail.mid(at, PmtRewriter::kPacketSize);
        const QByteArray out = whole.mid(at, PmtRewriter::kPacketSize);
        if (in == out)
            continue;
        if (in.left(4) != out.left(4))
            std::abort();
        const QByteArray section = sectionOf(out);
        if (section.size() < 16 || PmtRewriter::crc32Mpeg(section) != 0)
            std::abort();
    }
    return 0;
}
