// The speed test reads the head of every answer and the size line of every body chunk from
// the measuring host. On arbitrary bytes neither parser may crash, a head is refused when it
// is longer than the cap, a parsed status is a real one, a chunked body has no length, and a
// chunk size is never negative.
#include "system/speed_test_connection.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "speed_test_http_fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<SpeedTestResponseHead> head = SpeedTestHttp::parseResponseHead(bytes);
    if (head) {
        check(bytes.size() <= SpeedTestHttp::kMaxHeadBytes, "a head over the cap was read");
        check(head->status >= 100 && head->status <= 599, "a status outside 100..599");
        check(!head->chunked || !head->contentLength, "a chunked body with a length");
        check(!head->contentLength || *head->contentLength >= 0, "a negative length");
    }
    const std::optional<qint64> chunk = SpeedTestHttp::parseChunkSize(bytes);
    check(!chunk || *chunk >= 0, "a negative chunk size");
    return 0;
}
