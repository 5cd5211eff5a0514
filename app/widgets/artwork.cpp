/*
 * Decides which picture addresses a view may load and how a rating reads on a badge. An address is
 * first sorted into a kind; an accepted demo path then becomes a resource address, an accepted
 * network address goes through the image cache, and the rest yield an empty source. A rating is
 * looked up from the item first and from TMDB second. The QML singleton passes its picture and
 * rating calls on to these functions.
 */
#include "widgets/artwork.h"

#include "catalogue/channel.h"
#include "catalogue/rating_index.h"
#include "platform/service_settings.h"

#include <QHash>
#include <QLocale>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {
constexpr QStringView kDemoPrefix = u"assets/demo/";

std::optional<double> tmdbAverage(const std::optional<TmdbContent> &content)
{
    // An average of 0 counts as no rating, so resolve() returns nothing instead of a 0.
    if (content && content->voteAverage() && *content->voteAverage() > 0)
        return content->voteAverage();
    return std::nullopt;
}
} // namespace

ArtworkRoutes::Kind ArtworkRoutes::kindOf(const QString &imageUrl)
{
    if (imageUrl.startsWith(kDemoPrefix)) {
        // Only the demo folder of the resources: no climbing out of it, no other separators.
        const QStringView rest = QStringView(imageUrl).mid(kDemoPrefix.size());
        if (rest.isEmpty() || rest.contains(u"..") || rest.contains(u'\\') || rest.contains(u':'))
            return Kind::None;
        return Kind::Asset;
    }
    const QString lower = imageUrl.left(8).toLower();
    if (!lower.startsWith(u"http://") && !lower.startsWith(u"https://"))
        return Kind::None;
    // The query has to go first, or "logo.SVG?v=2" would not end in ".svg" and would be taken for
    // Network.
    const qsizetype query = imageUrl.indexOf(u'?');
    const QStringView path = query < 0 ? QStringView(imageUrl) : QStringView(imageUrl).left(query);
    return path.endsWith(u".svg", Qt::CaseInsensitive) ? Kind::Svg : Kind::Network;
}

QString ArtworkRoutes::sourceOf(const QString &imageUrl, ImageCacheSource::Variant variant)
{
    switch (kindOf(imageUrl)) {
    case Kind::Asset:
        // The variant applies to cached pictures only; a demo picture comes back the same whatever
        // tint was asked for.
        return u"qrc:/"_s + imageUrl;
    case Kind::Svg:
    case Kind::Network:
        return ImageCacheSource::forUrl(imageUrl, variant);
    case Kind::None:
        break;
    }
    return {};
}

std::optional<double> RatingBadgeRules::resolve(const RatingIndex *index, const M3UChannel &item, bool isSeries,
                                                const std::optional<TmdbContent> &content)
{
    if (const std::optional<double> own = RatingIndex::effectiveRating(index, item, isSeries))
        return own;
    return tmdbAverage(content);
}

std::optional<double> RatingBadgeRules::resolve(const RatingIndex *index, const TVSeries &item, bool isSeries,
                                                const std::optional<TmdbContent> &content)
{
    if (const std::optional<double> own = RatingIndex::effectiveRating(index, item, isSeries))
        return own;
    return tmdbAverage(content);
}

QString RatingBadgeRules::format(double rating, const QString &languageCode)
{
    // Made once per language and kept: badges are drawn by the hundred on a poster wall.
    static QHash<QString, QLocale> formatters;
    auto it = formatters.find(languageCode);
    if (it == formatters.end()) {
        // An unknown code gives the C locale, which is kept in the table like the others and
        // caught below.
        QLocale locale(languageCode);
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        it = formatters.insert(languageCode, locale);
    }
    // A language Qt does not know falls back to plain fixed-point.
    if (it->language() == QLocale::C || !std::isfinite(rating))
        return QString::number(rating, 'f', 1);
    return it->toString(rating, 'f', 1);
}

bool RatingBadgeRules::isShown(double rating)
{
    return std::isfinite(rating) && rating > 0;
}

QString ArtworkHelper::tmdbSite()
{
    // Read on the first call and kept for the process, which the CONSTANT property relies on.
    static const QString site = ServiceSettings::atStart().tmdbSite;
    return site;
}

QString ArtworkHelper::contentSource(const QString &imageUrl, bool tintWhite)
{
    return ArtworkRoutes::sourceOf(imageUrl, tintWhite ? ImageCacheSource::Variant::WhiteTint : ImageCacheSource::Variant::Plain);
}
bool ArtworkHelper::isSvg(const QString &imageUrl) { return ArtworkRoutes::kindOf(imageUrl) == ArtworkRoutes::Kind::Svg; }
bool ArtworkHelper::isAsset(const QString &imageUrl) { return ArtworkRoutes::kindOf(imageUrl) == ArtworkRoutes::Kind::Asset; }
QString ArtworkHelper::ratingText(double rating, const QString &languageCode)
{
    // The check comes first because format() would turn a NaN or an infinity into text too.
    return RatingBadgeRules::isShown(rating) ? RatingBadgeRules::format(rating, languageCode) : QString();
}
bool ArtworkHelper::ratingShown(double rating) { return RatingBadgeRules::isShown(rating); }
