#pragma once

#include "catalogue/channel_state.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

// One titled poster row: the cards of its first 20 items (the see-all and reorder screens get
// them all), their kind and sizes, and the card roles a view binds: name, image (a cached
// picture address: the TMDB poster at "w342", else the backdrop, else the item's own
// picture), rating (the badge's number, 0 for none), live, movie. Items point into the published catalogue, which the row
// keeps alive.
class RatingIndex;
class TmdbService;

class PosterRowModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("rows come from their screen")
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool isSeries READ isSeries NOTIFY changed)
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(int total READ total NOTIFY changed)

public:
    static constexpr int kMaxCards = 20;
    enum Role { NameRole = Qt::UserRole + 1, ImageRole, LiveRole, MovieRole, RatingRole };

    // Where the cards' pictures and ratings come from: the TMDB client (none: each item's
    // own picture), the rating table, and the catalogue's records by item key.
    struct Artwork {
        const TmdbService *tmdb = nullptr;
        const RatingIndex *ratings = nullptr;
        TmdbMap records;
    };

    explicit PosterRowModel(QObject *parent = nullptr);

    // `owner` keeps the items' lists alive.
    void setItems(QString title, bool isSeries, std::vector<CatalogItem> items, std::shared_ptr<const void> owner);

    // New records or a new client: the cards' pictures and ratings are read again.
    void setArtwork(Artwork artwork);
    // The record of an item: a movie's or channel's item key, a series' id, else its name.
    std::optional<TmdbContent> recordOf(const CatalogItem &item) const;

    QString title() const { return m_title; }
    bool isSeries() const { return m_isSeries; }
    // "series", "live" (the first item is a live channel) or "poster".
    QString kind() const;
    int count() const { return rowCount(); }
    int total() const { return int(m_items.size()); }
    const std::vector<CatalogItem> &items() const { return m_items; }
    const std::shared_ptr<const void> &owner() const { return m_owner; }

    // Strip height and card width: live rows 150/200 and 140/180, others 180/260 and 120/160,
    // narrow / wide (a window wider than 600).
    Q_INVOKABLE int stripHeight(bool wide) const;
    Q_INVOKABLE int cardWidth(bool wide) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void activate(int index) { emit activated(index); }
    Q_INVOKABLE void seeAll() { emit seeAllRequested(); }
    Q_INVOKABLE void reorder() { emit reorderRequested(); }

signals:
    void changed();
    void activated(int index);
    void seeAllRequested();
    void reorderRequested();

private:
    QString m_title;
    bool m_isSeries = false;
    std::vector<CatalogItem> m_items;
    std::shared_ptr<const void> m_owner;
    Artwork m_artwork;
};
