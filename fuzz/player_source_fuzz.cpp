// What a playlist hands the player, split into lines: a stream address, an entry name, a
// group title, a header value and a track language. Checks that an address the player
// accepts from the catalogue has a network scheme, that an accepted header value carries no
// line break, and that a quality label is one of the five.
#include "playback/language_names.h"
#include "playback/player_engine.h"
#include "playback/preferred_tracks.h"
#include "playback/stream_quality.h"

#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList parts = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)).split(u'\n');
    const QString url = parts.value(0);
    const QString name = parts.value(1);
    const QString group = parts.value(2);
    const QString headerValue = parts.value(3);
    const QString language = parts.value(4);

    PlayerMedia media = PlayerMedia::stream(url);
    media.headers = {{QStringLiteral("Referer"), headerValue}};
    if (PlayerAddress::refusalOf(media).isEmpty()) {
        const QString scheme = QUrl(url).scheme().toLower();
        static const QStringList kNetwork{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("rtmp"),
            QStringLiteral("rtsp"), QStringLiteral("rtp"), QStringLiteral("udp")};
        if (!kNetwork.contains(scheme) || headerValue.contains(u'\r') || headerValue.contains(u'\n'))
            std::abort();
    }

    static const QStringList kLabels{QStringLiteral("8K"), QStringLiteral("4K"), QStringLiteral("FHD"),
        QStringLiteral("HD"), QStringLiteral("SD")};
    if (const StreamQuality::Label label = StreamQuality::resolve(group, name); label && !kLabels.contains(*label))
        std::abort();
    (void)StreamQuality::is3D(name, group);
    (void)PreferredTracks::languageMatches(language, name);
    (void)LanguageNames::canonicalCode(language);
    return 0;
}
