// The analyzer's prober reads the head of every answer of every stream server it checks. On
// arbitrary bytes the parser may not crash, a parsed status is one of three digits from 100,
// and a redirect target comes from a header of the head.
#include "catalogue/m3u/link_prober.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void checkProbeHead(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "link_probe_head_fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<LinkProber::Head> head = LinkProber::parseHead(bytes);
    if (head) {
        checkProbeHead(head->status >= 100 && head->status <= 999, "a status outside 100..999");
        checkProbeHead(bytes.startsWith("HTTP/1."), "a head that is not HTTP/1.x");
        checkProbeHead(head->location.isEmpty() || QByteArray(bytes.data(), bytes.size()).toLower().contains("location"),
                       "a redirect target from nowhere");
        checkProbeHead(head->location.size() < bytes.size(), "a redirect target longer than the head");
    }
    return 0;
}
