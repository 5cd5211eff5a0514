/*
 * Serves one row of poster cards to a view. setItems swaps in the whole list together with its
 * owner under a model reset, while setArtwork separately supplies the sources of pictures, ratings
 * and records, so either may be called first. data() works out a card's values on demand from the
 * item pointer and the current artwork. The row stores no computed value, so a change of artwork
 * only has to announce the two roles that depend on it.
 */
#include "screens/dashboard/poster_row_model.h"

#include "metadata/image_file_cache.h"
#include "metadata/tmdb_service.h"
#include "widgets/artwork.h"

using namespace Qt::StringLiterals;

PosterRowModel::PosterRowModel(QObject *parent) : QAbstractListModel(parent) {}

void PosterRowModel::setItems(QString title, bool isSeries, std::vector<CatalogItem> items, std::shared_ptr<const void> owner)
{
    beginResetModel();
    m_title = std::move(title);
    m_isSeries = isSeries;
    // The old pointers are dropped here, before the next line releases the old owner, so m_items
    // does not point into freed lists.
    m_items = std::move(items);
    m_owner = std::move(owner);
    endResetModel();
    emit changed();
}

void PosterRowModel::setArtwork(Artwork artwork)
{
    const bool same = artwork.tmdb == m_artwork.tmdb && artwork.ratings == m_artwork.ratings
        && artwork.records == m_artwork.records;
    // The comparison has to come before this move, which overwrites the old sources. tmdb and
    // ratings are compared as pointers, so only a different object counts as a change.
    m_artwork = std::move(artwork);
    if (!same && rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {ImageRole, RatingRole});
}

std::optional<TmdbContent> PosterRowModel::recordOf(const CatalogItem &item) const
{
    if (!m_artwork.records)
        return std::nullopt;
    const QString key = std::holds_alternative<const M3UChannel *>(item)
        ? std::get<const M3UChannel *>(item)->key()
        : QString(seriesKeyOf(*std::get<const TVSeries *>(item)));
    const auto found = m_artwork.records->constFind(key);
    return found == m_artwork.records->constEnd() ? std::nullopt : std::optional<TmdbContent>(*found);
}

QString PosterRowModel::kind() const
{
    if (m_isSeries)
        return u"series"_s;
    // Only the first item decides, so a mixed row takes the kind of its first card. An empty row
    // is "poster".
    if (!m_items.empty()) {
        if (const auto *channel = std::get_if<const M3UChannel *>(&m_items.front()); channel && (*channel)->type() == StreamType::live)
            return u"live"_s;
    }
    return u"poster"_s;
}

int PosterRowModel::stripHeight(bool wide) const
{
    if (kind() == u"live")
        return wide ? 200 : 150;
    return wide ? 260 : 180;
}

int PosterRowModel::cardWidth(bool wide) const
{
    if (kind() == u"live")
        return wide ? 180 : 140;
    return wide ? 160 : 120;
}

int PosterRowModel::rowCount(const QModelIndex &parent) const
{
    // With 35 items this gives 20, while total() still reports 35.
    return parent.isValid() ? 0 : int(std::min<size_t>(m_items.size(), kMaxCards));
}

QVariant PosterRowModel::data(const QModelIndex &index, int role) const
{
    // The bound is the capped count, not m_items: row 20 of 35 items yields nothing.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const CatalogItem &item = m_items[size_t(index.row())];
    const M3UChannel *channel = std::holds_alternative<const M3UChannel *>(item) ? std::get<const M3UChannel *>(item) : nullptr;
    const TVSeries *series = channel ? nullptr : std::get<const TVSeries *>(item);
    switch (role) {
    case NameRole:
        return channel ? channel->name() : series->name();
    case ImageRole: {
        const QString own = channel ? channel->logo() : series->logo();
        if (!m_artwork.tmdb)
            return ImageCacheSource::forUrl(own);
        TmdbService::ImageChoice choice;
        choice.preferredType = u"poster"_s;
        choice.posterSize = u"w342"_s;
        return ImageCacheSource::forUrl(m_artwork.tmdb->getBestImageUrl(recordOf(item), own, choice));
    }
    case RatingRole: {
        const std::optional<TmdbContent> record = recordOf(item);
        // A series item passes true whatever the row's flag says; a channel passes the flag.
        const std::optional<double> rating
            = channel ? RatingBadgeRules::resolve(m_artwork.ratings, *channel, m_isSeries, record)
                      : RatingBadgeRules::resolve(m_artwork.ratings, *series, true, record);
        return rating.value_or(0.0);
    }
    case LiveRole:
        return channel && channel->type() == StreamType::live;
    case MovieRole:
        return channel && channel->type() == StreamType::movie;
    default:
        return {};
    }
}

QHash<int, QByteArray> PosterRowModel::roleNames() const
{
    return {{NameRole, "name"}, {ImageRole, "image"}, {LiveRole, "live"}, {MovieRole, "movie"}, {RatingRole, "rating"}};
}
