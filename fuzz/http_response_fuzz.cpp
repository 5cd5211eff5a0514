// The reader of HTTP/1.1 answers on the client's own connections: any bytes from a server,
// in any pieces. Properties: no crash; the same bytes read whole and byte by byte give the
// same verdict and body; a finished answer's body is never longer than what was fed.
#include "platform/net/http_response_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
struct Verdict {
    HttpResponseReader::State state;
    QByteArray body;
    bool keeps;
};

Verdict readIn(QByteArrayView input, qsizetype piece)
{
    HttpResponseReader reader;
    QByteArray body;
    for (qsizetype at = 0; at < input.size(); at += piece)
        reader.feed(input.sliced(at, std::min(piece, input.size() - at)), body);
    reader.endOfInput();
    return {reader.state(), body, reader.keepsConnection()};
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    const Verdict whole = readIn(input, std::max<qsizetype>(1, input.size()));
    const Verdict bytewise = readIn(input, 1);
    if (whole.state != bytewise.state || whole.body != bytewise.body || whole.keeps != bytewise.keeps) {
        std::fprintf(stderr, "http_response_fuzz: pieces change the reading\n");
        std::abort();
    }
    if (whole.body.size() > input.size()) {
        std::fprintf(stderr, "http_response_fuzz: a body longer than its input\n");
        std::abort();
    }
    return 0;
}
