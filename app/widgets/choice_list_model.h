#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// The options of a single-choice list (the desktop option sheet, the TV picker): each with
// its value and label, and the current one marked. When the current value is not among the
// options, none is marked and `currentIndex` is -1, so no option asks for the focus.
class ChoiceListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(QVariant current READ current WRITE setCurrent NOTIFY currentChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentChanged)
    Q_PROPERTY(QString currentLabel READ currentLabel NOTIFY currentChanged)

public:
    enum Role { ValueRole = Qt::UserRole + 1, LabelRole, SelectedRole };

    explicit ChoiceListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces the options; `labels` pairs with `values` by position (a missing label is the
    // value's text).
    Q_INVOKABLE void setOptions(const QVariantList &values, const QStringList &labels);
    QVariant current() const { return m_current; }
    void setCurrent(const QVariant &value);
    int currentIndex() const;
    QString currentLabel() const;

    Q_INVOKABLE QVariant valueAt(int row) const;
    Q_INVOKABLE QString labelAt(int row) const;
    // The user chose the option at `row`: `chosen` is emitted with its value, also when it is
    // the current one already. The current value follows only through `setCurrent`, so the
    // mark shows what was stored, not what was pressed.
    Q_INVOKABLE void choose(int row);

signals:
    void countChanged();
    void currentChanged();
    void chosen(const QVariant &value);

private:
    int indexOf(const QVariant &value) const;

    QVariantList m_values;
    QStringList m_labels;
    QVariant m_current;
};
