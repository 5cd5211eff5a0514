// The length headers a download trusts, as a server could send them. The input is header
// lines ("Name: value\n"). Checks that a length is only ever a plain number of one header,
// and that a content range is ordered and inside its total.
#include "playback/downloads/http_ranges.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<QPair<QByteArray, QByteArray>> headers;
    int lengthHeaders = 0;
    for (const QByteArray &line : input.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        headers.append({line.left(colon), line.mid(colon + 1)});
        if (line.left(colon).compare("content-length", Qt::CaseInsensitive) == 0)
            ++lengthHeaders;
        if (const auto range = HttpRanges::parseContentRange(line.mid(colon + 1))) {
            if (range->first == -1) {
                if (range->last != -1 || !range->total)
                    std::abort();
            } else if (range->first < 0 || range->last < range->first || (range->total && range->last >= *range->total)) {
                std::abort();
            }
        }
    }
    if (const auto length = HttpRanges::contentLength(headers)) {
        if (*length < 0 || lengthHeaders != 1)
            std::abort();
    }
    return 0;
}
