#pragma once

#include "catalogue/channel_state.h"

#include <QMetaType>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

// What a page receives when it is opened on catalogue items: one item, or a shared list of
// them (a row, a category, a genre's titles), never a name to look up again nor a map per
// item. The list keeps the catalogue lists its items point into alive, so a page opened on
// it stays valid across a catalogue refresh. Copies share the list.
class CatalogRef {
    Q_GADGET
    QML_VALUE_TYPE(catalogRef)
    Q_PROPERTY(int count READ count CONSTANT)
    Q_PROPERTY(bool isSeries READ isSeries CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)

public:
    CatalogRef() = default;
    CatalogRef(CatalogItems items, bool isSeries, QString title = {})
        : m_items(std::move(items)), m_isSeries(isSeries), m_title(std::move(title))
    {
    }
    // One item, kept alive by `owners`.
    static CatalogRef of(CatalogItem item, ItemOwners owners, bool isSeries)
    {
        return CatalogRef(shareWithOwners(std::vector<CatalogItem>{item}, std::move(owners)), isSeries);
    }

    // One item kept alive by a copy of its own: an item that does not come from a list the
    // caller holds (a launch link's target, a history entry, another source of a title).
    static CatalogRef copyOf(const M3UChannel &item)
    {
        auto kept = std::make_shared<const M3UChannel>(item);
        return of(CatalogItem(kept.get()), ItemOwners{kept}, false);
    }
    static CatalogRef copyOf(const TVSeries &series)
    {
        auto kept = std::make_shared<const TVSeries>(series);
        return of(CatalogItem(kept.get()), ItemOwners{kept}, true);
    }

    const CatalogItems &items() const { return m_items; }
    int count() const { return m_items ? int(m_items->size()) : 0; }
    bool isSeries() const { return m_isSeries; }
    QString title() const { return m_title; }
    // The first item: the one item of a page opened on a title.
    std::optional<CatalogItem> first() const
    {
        return count() > 0 ? std::optional<CatalogItem>(m_items->front()) : std::nullopt;
    }

    bool operator==(const CatalogRef &other) const
    {
        return m_items == other.m_items && m_isSeries == other.m_isSeries && m_title == other.m_title;
    }

private:
    CatalogItems m_items;
    bool m_isSeries = false;
    QString m_title;
};
Q_DECLARE_METATYPE(CatalogRef)
