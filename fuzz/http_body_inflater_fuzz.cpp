// The inflater of compressed answer bodies on the HTTP client's own connections: any bytes
// from a server labelled gzip or deflate, in any pieces, inflated in small output pieces.
// Properties: no crash; the bytes fed whole and byte by byte give the same verdict and the
// same body; no piece is longer than asked for.
#include "platform/net/http_body_inflater.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
struct Verdict {
    bool whole;
    QByteArray body;
};

constexpr qsizetype kPiece = 4096;
constexpr qsizetype kMaxBody = 8 * 1024 * 1024; // a small input may inflate far: stop reading there

Verdict inflateIn(QByteArrayView input, qsizetype feedSize)
{
    HttpBodyInflater inflater;
    QByteArray body;
    for (qsizetype at = 0; at < input.size() && !inflater.failed() && body.size() < kMaxBody; at += feedSize) {
        inflater.feed(input.sliced(at, std::min(feedSize, input.size() - at)));
        while (body.size() < kMaxBody) {
            const QByteArray piece = inflater.next(kPiece);
            if (piece.size() > kPiece) {
                std::fprintf(stderr, "http_body_inflater_fuzz: a piece longer than asked for\n");
                std::abort();
            }
            if (piece.isEmpty())
                break;
            body += piece;
        }
    }
    if (body.size() >= kMaxBody)
        return {false, {}};
    return {inflater.finish(), body};
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    const Verdict whole = inflateIn(input, std::max<qsizetype>(1, input.size()));
    const Verdict bytewise = inflateIn(input, 1);
    if (whole.whole != bytewise.whole || (whole.whole && whole.body != bytewise.body)) {
        std::fprintf(stderr, "http_body_inflater_fuzz: pieces change the inflating\n");
        std::abort();
    }
    return 0;
}
