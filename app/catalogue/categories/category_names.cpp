#include "catalogue/categories/category_names.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/unicode_text.h"

namespace CategoryNames {

const QString &fallbackFor(StreamType kind)
{
    switch (kind) {
    case StreamType::live:
        return kLiveFallback;
    case StreamType::movie:
        return kMovieFallback;
    case StreamType::series:
        break;
    }
    return kSeriesFallback;
}

QString shown(StreamType kind, const QString &storedName)
{
    // Panels pad names with blanks (and the odd byte-order mark) that only push a title off
    // its line.
    const QString name = UnicodeText::trimmed(storedName);
    if (name != fallbackFor(kind))
        return name;
    switch (kind) {
    case StreamType::live:
        return l10n().fallbackLiveGroup();
    case StreamType::movie:
        return l10n().fallbackMovieGroup();
    case StreamType::series:
        break;
    }
    return l10n().fallbackSeriesGroup();
}

} // namespace CategoryNames
