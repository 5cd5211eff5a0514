// What a stream provider sends the local proxy, on arbitrary bytes: the answer head, then the
// rest as a chunked body. Properties: a complete head takes no more bytes than were given and
// no more than the limit, a length is never negative; the decoder never returns more bytes
// than it was given, and cutting its input anywhere (at a point taken from the first byte)
// gives the same body and end state as one piece.
#include "playback/proxy/ts_upstream_wire.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace
{

struct Decoded {
    QByteArray body;
    bool finished = false;
    bool failed = false;
};

Decoded decode(const QByteArray &bytes, qsizetype cut)
{
    ChunkedBodyDecoder decoder;
    Decoded out;
    for (const auto &[from, to] : {std::pair{qsizetype(0), cut}, std::pair{cut, bytes.size()}}) {
        QByteArray piece = bytes.mid(from, to - from);
        const qsizetype got = decoder.decode(piece.data(), piece.size());
        if (got < 0 || got > piece.size())
            std::abort();
        out.body += piece.left(got);
    }
    out.finished = decoder.finished();
    out.failed = decoder.failed();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);
    TsUpstreamHead head;
    const TsUpstreamHead::Read read = TsUpstreamHead::read(bytes, head);
    if (read == TsUpstreamHead::Read::Complete) {
        if (head.size <= 0 || head.size > bytes.size() || head.size > TsUpstreamHead::kMaxHeadBytes)
            std::abort();
        if (head.status < 100 || head.status > 999 || head.contentLength < 0)
            std::abort();
    }
    const QByteArray body = read == TsUpstreamHead::Read::Complete ? bytes.mid(head.size) : bytes;
    const qsizetype cut = body.isEmpty() ? 0 : qsizetype(data[0]) * body.size() / 256;
    const Decoded whole = decode(body, body.size());
    const Decoded split = decode(body, cut);
    if (whole.body != split.body || whole.finished != split.finished || whole.failed != split.failed)
        std::abort();
    return 0;
}
