// Playlist bytes as they arrive from a server: decoded, parsed, their guide URL read, and
// the series among the items grouped. Checks that grouping loses and invents no episode,
// and that parsing the bytes in pieces gives the items parsing the decoded text gives. A list
// that gave items never counts as one of other streams only. The same bytes read from a file
// the loader's way, in small pieces, give the same items, guide URL and checks.
#include "catalogue/m3u/m3u_service.h"
#include "platform/net/body_checks.h"
#include "storage/protected_file.h"

#include <QCoreApplication>

#include <QByteArray>
#include <QDir>
#include <QFile>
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

    // A plain file (as an earlier version left it) takes the same road as a sealed one.
    static const QString path = QDir::temp().filePath(u"tivalo_m3u_fuzz_%1.m3u"_qs.arg(QCoreApplication::applicationPid()));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
    file.close();
    // Bytes that start like a sealed file are not a playlist: reading them raises.
    if (!bytes.startsWith("TVLF")) {
        const M3UService::Playlist playlist = M3UService::readPlaylistFile(ProtectedFile(path, QByteArray(32, 'k')), 48);
        if (!std::equal(items.begin(), items.end(), playlist.items->begin(), playlist.items->end())
            || playlist.wasUtf8 != utf8 || playlist.epgUrl != M3UService::extractUrlTvg(text)
            || playlist.complete != BodyChecks::m3uComplete(bytes) || playlist.webPage != BodyChecks::isWebPage(bytes)
            || playlist.onlyOtherStreams != (items.isEmpty() && M3UService::hasOnlyOtherStreams(bytes)))
            std::abort();
    }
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
