#pragma once

#include "screens/browse/sort_orders_page.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class Box;
class ProfileNotifier;

// The show/hide screen of the movies and series tabs: one row per category name handed
// over (the whole ordered list, hidden names included), a switch that is on while the name
// is shown. Flips change only the working set; `save` stores the whole set for the profile
// and kind (also names hidden earlier that are not listed), refreshes the catalogue and
// closes. A failed write keeps the screen open. Roles: name, hidden.
class HideCategoriesModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QStringList categories READ categories WRITE setCategories)
    Q_PROPERTY(QString type READ type WRITE setType)
    Q_PROPERTY(int count READ count NOTIFY loaded)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, HiddenRole };

    struct Dependencies : SortOrdersPageHooks {};

    explicit HideCategoriesModel(QObject *parent = nullptr); // from the engine's context
    HideCategoriesModel(Dependencies dependencies, QObject *parent = nullptr);
    ~HideCategoriesModel() override;

    void classBegin() override {}
    void componentComplete() override;

    QStringList categories() const { return m_categories; }
    // A new list (a catalogue published while the page is open) replaces the rows; the
    // working hidden set is kept.
    void setCategories(const QStringList &names);
    QString type() const { return m_type; }
    void setType(const QString &type) { m_type = type; }
    int count() const { return rowCount(); }
    bool saving() const { return m_saving; }
    // The working set, in the order names were added.
    QStringList hiddenNames() const { return m_hidden; }

    void load();
    Q_INVOKABLE void toggle(int row);
    Q_INVOKABLE void saveHidden();
    QCoro::Task<void> save();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void loaded();
    void savingChanged();

private:
    QString profileId() const;

    Dependencies m_deps;
    bool m_fromContext = false;
    QStringList m_categories;
    QString m_type;
    QStringList m_hidden;
    bool m_saving = false;
    std::shared_ptr<Box> m_box;
};
