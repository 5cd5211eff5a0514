#pragma once

#include "screens/browse/sort_orders_page.h"

#include <QStringList>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

// The show/hide screen of the movies and series tabs: one row per category name handed
// over (the whole ordered list, hidden names included), a switch that is on while the name
// is shown. Flips change only the working set; `save` stores the whole set for the profile
// and kind (also names hidden earlier that are not listed), refreshes the catalogue and
// closes. A failed write keeps the screen open. Roles: name, hidden.
class HideCategoriesModel : public SortOrdersPage {
    Q_OBJECT
    QML_ELEMENT

public:
    enum Role { NameRole = Qt::UserRole + 1, HiddenRole };

    struct Dependencies : SortOrdersPageHooks {};

    explicit HideCategoriesModel(QObject *parent = nullptr); // from the engine's context
    HideCategoriesModel(Dependencies dependencies, QObject *parent = nullptr);
    ~HideCategoriesModel() override;

    // A new list (a catalogue published while the page is open) replaces the rows; the
    // working hidden set is kept.
    void setCategories(const QStringList &names) override;
    // The working set, in the order names were added.
    QStringList hiddenNames() const { return m_hidden; }

    void load() override;
    Q_INVOKABLE void toggle(int row);
    Q_INVOKABLE void saveHidden();
    QCoro::Task<void> save();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QStringList m_hidden;
};
