// Stream URLs and stored keys through the item key. Checks that an Xtream Codes URL's key is
// built from its parts, that any other URL is its own key, and that migrating a legacy key
// twice changes nothing the second time.
#include "catalogue/history_key.h"

#include <QString>
#include <cstdint>
#include <cstdlib>

namespace {
bool isDecimal(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString url = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString key = HistoryKey::forUrl(url);
    if (const auto parts = HistoryKey::parseXtreamUrl(url)) {
        if (!isDecimal(parts->id) || !(parts->kind == u"live" || parts->kind == u"movie" || parts->kind == u"series"))
            std::abort();
        const QString expected =
            u"xt|" + parts->host.toString().toLower() + u'|' + parts->kind.toString() + u'|' + parts->id.toString();
        if (key != expected || HistoryKey::xtreamKey(url) != expected)
            std::abort();
    } else if (key != url || HistoryKey::xtreamKey(url).has_value()) {
        std::abort();
    }

    if (const std::optional<QString> migrated = HistoryKey::migrateLegacyKey(url)) {
        if (HistoryKey::migrateLegacyKey(*migrated).has_value())
            std::abort();
    }
    return 0;
}
