// Playlist titles through the title cleaning, the year reading and the season/episode
// reading. Checks that a year, when one is found, is four digits starting "19" or "20";
// that season and episode numbers fit their markers; and that a name without an episode
// token comes back unchanged from humanizeEpisode.
#include "metadata/metadata_resolver.h"
#include "metadata/smart_name_matcher.h"

#include <QString>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString title = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)SmartNameMatcher::cleanIptvName(title);
    (void)SmartNameMatcher::foldedTitle(title);
    (void)SmartNameMatcher::collapseTrailingDoubles(title);
    if (const std::optional<QString> year = SmartNameMatcher::extractYear(title)) {
        const QString &y = *year;
        const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
        if (y.size() != 4 || !(y.startsWith(u"19") || y.startsWith(u"20")) || !digit(y[2]) || !digit(y[3]))
            std::abort();
    }
    const IPTVMetadata meta = MetadataResolver::resolve(title);
    if (meta.season.has_value() != meta.episode.has_value() || (meta.season && (*meta.season < 0 || *meta.season > 99))
        || (meta.episode && (*meta.episode < 0 || *meta.episode > 99)))
        std::abort();
    const QString human = MetadataResolver::humanizeEpisode(title);
    if (!human.contains(QStringLiteral(". Bölüm")) && human != title)
        std::abort();
    return 0;
}
