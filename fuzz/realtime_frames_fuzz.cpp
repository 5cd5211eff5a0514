// The reader of the realtime service's frames: any bytes from the socket. Properties: no
// crash; a frame read back from its own writing is the same frame; a row change is only
// ever taken from a `postgres_changes` frame.
#include "platform/net/realtime_frames.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<PhoenixFrame> frame = RealtimeFrames::read(input);
    if (!frame)
        return 0;
    if (RealtimeFrames::read(RealtimeFrames::write(*frame)) != frame) {
        std::fprintf(stderr, "realtime_frames_fuzz: a written frame does not read back\n");
        std::abort();
    }
    const std::optional<RealtimeChange> change = RealtimeFrames::changeOf(*frame);
    if (change && frame->event != u"postgres_changes") {
        std::fprintf(stderr, "realtime_frames_fuzz: a change from another event\n");
        std::abort();
    }
    return 0;
}
