// Playlist titles through the title cleaning and the year reading. Checks that a year, when
// one is found, is four digits starting "19" or "20".
#include "services/smart_name_matcher.h"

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
    return 0;
}
