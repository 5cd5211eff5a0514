// Launch links as a TV launcher hands them over. Checks that only the application's own
// scheme and hosts are read, and that a link built from what was read reads back the same.
#include "catalogue/launch/launch_link.h"

#include <QString>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<LaunchLink::Link> link = LaunchLink::parse(text);
    if (!link)
        return 0;
    if (!text.startsWith(QStringLiteral("tivalo:"), Qt::CaseInsensitive) || text.size() > LaunchLink::kMaxLength)
        std::abort();
    switch (link->kind) {
    case LaunchLink::Kind::play:
        if (link->key) {
            const std::optional<LaunchLink::Link> again = LaunchLink::parse(LaunchLink::playLink(*link->key));
            if (!again || again->key != link->key)
                std::abort();
        }
        break;
    case LaunchLink::Kind::detail:
        if (link->name) {
            const std::optional<LaunchLink::Link> again =
                LaunchLink::parse(LaunchLink::seriesDetailLink(link->sid.value_or(QString()), *link->name));
            if (!again || again->name != link->name || again->sid.value_or(QString()) != link->sid.value_or(QString()))
                std::abort();
        }
        break;
    case LaunchLink::Kind::search:
        break;
    }
    return 0;
}
