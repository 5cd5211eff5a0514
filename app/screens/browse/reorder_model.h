#pragma once

#include "screens/browse/sort_orders_page.h"

#include "catalogue/channel_state.h"
#include "ui/catalog_ref.h"

#include <QStringList>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class ChannelNotifier;

// The working order of the sort screens: the categories of one kind ("live", "movies",
// "series"), or the items of one category. Rows move by drag (`move`) or by the TV
// buttons (`moveUp`, `moveDown`); nothing is stored until `save`, which writes the whole
// order (category names, or item keys: a stream's item key, a series' `seriesId`, else its
// name), asks the catalogue to re-apply orders and closes the page. Leaving without saving
// writes nothing. Roles: name, position (1-based), image, canMoveUp, canMoveDown.
class ReorderModel : public SortOrdersPage {
    Q_OBJECT
    QML_ELEMENT
    // Categories: the names and the kind word (`categories`, `type`). Items: the category,
    // its items, and the key the order is stored under when it differs from the category
    // ("__favorites__").
    Q_PROPERTY(QString category READ category WRITE setCategory)
    Q_PROPERTY(CatalogRef items READ items WRITE setItems)
    Q_PROPERTY(QString orderKey READ orderKey WRITE setOrderKey)
    Q_PROPERTY(bool forCategories READ forCategories NOTIFY loaded)

public:
    enum Role { NameRole = Qt::UserRole + 1, PositionRole, ImageRole, CanMoveUpRole, CanMoveDownRole, KeyRole };

    struct Dependencies : SortOrdersPageHooks {
        ChannelNotifier *channels = nullptr; // display names
    };

    explicit ReorderModel(QObject *parent = nullptr); // from the engine's context
    ReorderModel(Dependencies dependencies, QObject *parent = nullptr);
    ~ReorderModel() override;

    // Names that arrive after the list was built (a catalogue published while the page is
    // open) rebuild it: the working order keeps the names still listed, where the user put
    // them, and the new names follow in the order given.
    void setCategories(const QStringList &names) override;
    QString category() const { return m_category; }
    void setCategory(const QString &category) { m_category = category; }
    CatalogRef items() const { return m_itemsIn; }
    void setItems(const CatalogRef &items) { m_itemsIn = items; }
    QString orderKey() const { return m_orderKey; }
    void setOrderKey(const QString &key) { m_orderKey = key; }
    bool forCategories() const { return m_forCategories; }

    // Builds the working order from what was handed over (and, for items, the saved order).
    void load() override;

    // The row at `from` ends at `to` (its position after the move); out of range or equal:
    // nothing.
    Q_INVOKABLE void move(int from, int to);
    Q_INVOKABLE void moveUp(int row);
    Q_INVOKABLE void moveDown(int row);
    Q_INVOKABLE void saveOrder();
    QCoro::Task<void> save();

    // The order as it would be stored.
    QStringList storedForm() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    void takeContext(AppContext &context) override;

private:
    QString keyOf(int row) const;

    ChannelNotifier *m_channels = nullptr;
    QString m_category;
    CatalogRef m_itemsIn;
    QString m_orderKey;
    bool m_forCategories = true;
    bool m_loaded = false;
    QStringList m_names;                    // categories: the working order
    std::vector<CatalogItem> m_items;       // items: the working order
    CatalogItems m_owner;                   // keeps the items alive
};
