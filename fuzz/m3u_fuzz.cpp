// Playlist bytes as they arrive from a server: decoded, parsed, their guide URL read, and
// the series among the items grouped. Checks that grouping loses and invents no episode,
// and that parsing the bytes in pieces gives the items parsing the decoded text gives. A list
// that gave items never counts as one of other streams only.
#include "catalogue/m3u_service.h"
#include "platform/net/body_checks.h"

#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = M3UService::decodeTurkishSafe(bytes);
    (void)M3UService::extractUrlTvg(text);

    const QList<M3UChannel> items = M3UService::parse(text);
    bool utf8 = false;
    const std::vector<M3UChannel> fromBytes = M3UService::parseBytes(bytes, &utf8, 48);
    if (!std::equal(items.begin(), items.end(), fromBytes.begin(), fromBytes.end()))
        std::abort();
    if (M3UService::extractUrlTvg(bytes, utf8) != M3UService::extractUrlTvg(text))
        std::abort();
    if (!items.isEmpty() && M3UService::hasOnlyOtherStreams(bytes))
        std::abort();
    (void)BodyChecks::isWebPage(bytes);
    QList<M3UChannel> episodes;
    for (const M3UChannel &item : items) {
        if (item.type() == StreamType::series)
            episodes.append(item);
    }
    qsizetype grouped = 0;
    for (const TVSeries &series : M3UService::groupSeries(episodes)) {
        for (const QList<M3UChannel> &season : series.seasons)
            grouped += season.size();
    }
    if (grouped != episodes.size())
        std::abort();
    return 0;
}
