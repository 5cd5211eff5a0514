#pragma once

#include "metadata/image_file_cache.h"
#include "metadata/tmdb_models.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

class M3UChannel;
class RatingIndex;
class TVSeries;

// Where a view's picture comes from: one of the application's own demo pictures (by their
// path under "assets/demo/", never outside it), or a network picture through the image
// cache; an SVG address (its query ignored, any case of ".svg") is drawn at the box's size.
namespace ArtworkRoutes {
enum class Kind { None, Asset, Svg, Network };
Kind kindOf(const QString &imageUrl);
// The Image source for `imageUrl`: "qrc:/assets/demo/..." or "image://cache/...";
// empty for an address no view may load (another scheme, a path that climbs out).
QString sourceOf(const QString &imageUrl, ImageCacheSource::Variant variant = ImageCacheSource::Variant::Plain);
} // namespace ArtworkRoutes

// The rating pill's rules.
namespace RatingBadgeRules {
// The rating to badge a catalogue item with: its effective rating (the rating table, else a
// playlist rating that is not a whole number), else TMDB's average when above 0, else none.
std::optional<double> resolve(const RatingIndex *index, const M3UChannel &item, bool isSeries,
                              const std::optional<TmdbContent> &content);
std::optional<double> resolve(const RatingIndex *index, const TVSeries &item, bool isSeries,
                              const std::optional<TmdbContent> &content);
// One fraction digit in the decimal form of `languageCode` ("7,5" Turkish, "7.5" English);
// a formatter per language is made once and kept.
QString format(double rating, const QString &languageCode);
bool isShown(double rating); // a rating of 0 or below (or not a number) shows nothing
} // namespace RatingBadgeRules

// QML's `Artwork` singleton: the routes and the rating text for the artwork views.
class ArtworkHelper : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Artwork)
    QML_SINGLETON
    // The TMDB site the attribution names (the build's TIVALO_TMDB_SITE).
    Q_PROPERTY(QString tmdbSite READ tmdbSite CONSTANT)

public:
    using QObject::QObject;

    static QString tmdbSite();
    // `tintWhite`: the provider's white variant (a dark logo over a dark backdrop).
    Q_INVOKABLE static QString contentSource(const QString &imageUrl, bool tintWhite = false);
    Q_INVOKABLE static bool isSvg(const QString &imageUrl);
    Q_INVOKABLE static bool isAsset(const QString &imageUrl);
    // `languageCode` is passed (L10n.languageCode) so that a binding follows the language.
    Q_INVOKABLE static QString ratingText(double rating, const QString &languageCode);
    Q_INVOKABLE static bool ratingShown(double rating);
};
