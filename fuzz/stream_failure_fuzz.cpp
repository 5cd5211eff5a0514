// The failure reader against any log line a stream's server can lead libmpv to write (the
// lines carry the server's own words). The properties: it comes back, an HTTP status it
// reads is a real one, and the case of the line does not change what it reads.
#include "playback/stream_failure.h"

#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString line = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<StreamFailure> failure = StreamFailure::fromLogLine(line);
    if (failure && failure->kind == StreamFailure::Kind::httpError && failure->httpStatus != 0
        && (failure->httpStatus < 100 || failure->httpStatus > 599)) {
        std::fprintf(stderr, "status %d read from: %s\n", failure->httpStatus, line.toUtf8().constData());
        std::abort();
    }
    if (StreamFailure::fromLogLine(line.toUpper()) != failure && line.toUpper().toLower() == line.toLower()) {
        std::fprintf(stderr, "the case changed the reading of: %s\n", line.toUtf8().constData());
        std::abort();
    }
    return 0;
}
