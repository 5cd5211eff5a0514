#pragma once

#include "screens/browse/sort_orders_page.h"

#include "catalogue/channel_state.h"
#include "ui/catalog_ref.h"

#include <QAbstractListModel>
#include <QSet>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class Box;
class ChannelNotifier;
class ProfileNotifier;

// The working order of the sort screens: the categories of one kind ("live", "movies",
// "series"), or the items of one category. Rows move by drag (`move`) or by the TV
// buttons (`moveUp`, `moveDown`); nothing is stored until `save`, which writes the whole
// order (category names, or item keys: a stream's item key, a series' `seriesId`, else its
// name), asks the catalogue to re-apply orders and closes the page. Leaving without saving
// writes nothing. Roles: name, position (1-based), image, canMoveUp, canMoveDown.
class ReorderModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // Categories: the names and the kind word. Items: the category, its items, and the key
    // the order is stored under when it differs from the category ("__favorites__").
    Q_PROPERTY(QStringList categories READ categories WRITE setCategories)
    Q_PROPERTY(QString type READ type WRITE setType)
    Q_PROPERTY(QString category READ category WRITE setCategory)
    Q_PROPERTY(CatalogRef items READ items WRITE setItems)
    Q_PROPERTY(QString orderKey READ orderKey WRITE setOrderKey)
    Q_PROPERTY(bool forCategories READ forCategories NOTIFY loaded)
    Q_PROPERTY(int count READ count NOTIFY loaded)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, PositionRole, ImageRole, CanMoveUpRole, CanMoveDownRole, KeyRole };

    struct Dependencies : SortOrdersPageHooks {
        ChannelNotifier *channels = nullptr; // display names
    };

    explicit ReorderModel(QObject *parent = nullptr); // from the engine's context
    ReorderModel(Dependencies dependencies, QObject *parent = nullptr);
    ~ReorderModel() override;

    void classBegin() override {}
    void componentComplete() override;

    QStringList categories() const { return m_categories; }
    // Names that arrive after the list was built (a catalogue published while the page is
    // open) rebuild it: the working order keeps the names still listed, where the user put
    // them, and the new names follow in the order given.
    void setCategories(const QStringList &names);
    QString type() const { return m_type; }
    void setType(const QString &type) { m_type = type; }
    QString category() const { return m_category; }
    void setCategory(const QString &category) { m_category = category; }
    CatalogRef items() const { return m_itemsIn; }
    void setItems(const CatalogRef &items) { m_itemsIn = items; }
    QString orderKey() const { return m_orderKey; }
    void setOrderKey(const QString &key) { m_orderKey = key; }
    bool forCategories() const { return m_forCategories; }
    int count() const { return rowCount(); }
    bool saving() const { return m_saving; }

    // Builds the working order from what was handed over (and, for items, the saved order).
    void load();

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

signals:
    void loaded();
    void savingChanged();

private:
    QString profileId() const;
    QString keyOf(int row) const;

    Dependencies m_deps;
    bool m_fromContext = false;
    QStringList m_categories;
    QString m_type;
    QString m_category;
    CatalogRef m_itemsIn;
    QString m_orderKey;
    bool m_forCategories = true;
    bool m_loaded = false;
    QStringList m_names;                    // categories: the working order
    std::vector<CatalogItem> m_items;       // items: the working order
    CatalogItems m_owner;                   // keeps the items alive
    bool m_saving = false;
    std::shared_ptr<Box> m_box;
};
