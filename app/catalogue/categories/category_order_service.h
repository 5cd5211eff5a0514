#pragma once

#include "catalogue/channel_state.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

class Box;

// The user's per-profile orders in box `sort_orders`: the order of the categories of a kind
// ("live", "movies", "series"), the categories hidden from it, and the order of the items
// inside one category (the favourites list included, under `kFavoritesCategory`). The
// profile id is the active profile's, or "default"; callers pass it. Every operation works
// on the open box it is given. A stored value of the wrong shape (synced from another
// version) reads as absent, with a log line.
class CategoryOrderService {
public:
    static inline const QString kFavoritesCategory = QStringLiteral("__favorites__");

    static QString orderKey(const QString &profileId, const QString &kind);
    static QString hiddenKey(const QString &profileId, const QString &kind);

    static std::optional<QStringList> getSavedOrder(const Box &sortOrders, const QString &profileId, const QString &kind);
    static QCoro::Task<void> saveOrder(Box &sortOrders, QString profileId, QString kind, QStringList names);

    // The hidden names; empty when none are saved.
    static QSet<QString> getHiddenCategories(const Box &sortOrders, const QString &profileId, const QString &kind);
    // Stored as a list in the given order, each name once.
    static QCoro::Task<void> saveHiddenCategories(Box &sortOrders, QString profileId, QString kind, QStringList names);

    // The categories without the hidden ones, in their order; with nothing hidden the very
    // list that was passed in.
    static ChannelCategories filterHidden(const ChannelCategories &categories, const QSet<QString> &hidden);
    static SeriesCategories filterHidden(const SeriesCategories &categories, const QSet<QString> &hidden);

    // The saved item keys of one category. For the favourites list a record under one of
    // the older localised favourites titles is moved to the current key on the first read
    // (the first title in the search order wins).
    static std::optional<QStringList> getSavedChannelOrder(Box &sortOrders, const QString &profileId,
                                                           const QString &categoryName);
    // Stores the ids as item keys: a raw stream URL becomes its item key, an item key or a
    // series id stays as it is.
    static QCoro::Task<void> saveChannelOrder(Box &sortOrders, QString profileId, QString categoryName, QStringList ids);

    // The items in the saved order: placed items first, then the others in their input
    // order. Items that share a key appear once, at the first one's place, holding the last
    // one. Without a saved order (absent or empty) the very list that was passed in.
    static ChannelList applyChannelOrder(const ChannelList &items, const std::optional<QStringList> &savedKeys);
    static SeriesList applyChannelOrder(const SeriesList &items, const std::optional<QStringList> &savedKeys);
    static CatalogItems applyChannelOrder(const CatalogItems &items, const std::optional<QStringList> &savedKeys);
    // The same over a category's channel references (the items stay where they are).
    static std::vector<const M3UChannel *> applyChannelOrder(const std::vector<const M3UChannel *> &items,
                                                            const std::optional<QStringList> &savedKeys);
    static ChannelRefList applyChannelOrder(const ChannelRefList &items, const std::optional<QStringList> &savedKeys);

    // The localised favourites titles older versions saved the favourites order under, in
    // their search order.
    static const QStringList &legacyFavoritesTitles();

    // Entries whose names the saved order lists come first, in the saved order; the others
    // follow in their input order. Saved names without an entry are skipped; an absent or
    // empty order gives the entries unchanged. `Entry` has a `name` member.
    template <typename Entry>
    static std::vector<Entry> applyOrder(std::vector<Entry> entries, const QStringList &savedOrder)
    {
        if (savedOrder.isEmpty())
            return entries;
        QHash<QString, qsizetype> index;
        index.reserve(qsizetype(entries.size()));
        for (qsizetype i = 0; i < qsizetype(entries.size()); ++i)
            index.insert(entries[size_t(i)].name, i);
        std::vector<Entry> result;
        result.reserve(entries.size());
        std::vector<bool> taken(entries.size(), false);
        for (const QString &name : savedOrder) {
            const auto it = index.constFind(name);
            if (it == index.constEnd() || taken[size_t(it.value())])
                continue;
            taken[size_t(it.value())] = true;
            result.push_back(std::move(entries[size_t(it.value())]));
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            if (!taken[i])
                result.push_back(std::move(entries[i]));
        }
        return result;
    }
};
