/*
 * Serves values with optional labels to a view and finds the current row by searching the values
 * each time, so no row number is stored that could go stale. The current value may therefore be
 * set before the options arrive, and it survives their replacement. Labels may be fewer than
 * values, since the values alone decide the row count.
 */
#include "widgets/choice_list_model.h"

ChoiceListModel::ChoiceListModel(QObject *parent) : QAbstractListModel(parent) {}

int ChoiceListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_values.size());
}

QVariant ChoiceListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    switch (role) {
    case ValueRole: return m_values.at(row);
    case Qt::DisplayRole:
    case LabelRole: return labelAt(row);
    case SelectedRole: return row == currentIndex();
    default: return {};
    }
}

QHash<int, QByteArray> ChoiceListModel::roleNames() const
{
    return {{ValueRole, "value"}, {LabelRole, "label"}, {SelectedRole, "selected"}};
}

void ChoiceListModel::setOptions(const QVariantList &values, const QStringList &labels)
{
    const bool countChanges = values.size() != m_values.size();
    // Taken before the swap, because currentIndex() searches m_values and the old row could not be
    // found afterwards.
    const int oldIndex = currentIndex();
    beginResetModel();
    m_values = values;
    m_labels = labels;
    endResetModel();
    if (countChanges)
        emit countChanged();
    if (currentIndex() != oldIndex)
        emit currentChanged();
}

int ChoiceListModel::indexOf(const QVariant &value) const
{
    if (!value.isValid())
        return -1;
    // With duplicate values the first match wins, so at most one row is marked as selected.
    for (qsizetype i = 0; i < m_values.size(); ++i) {
        if (m_values.at(i) == value)
            return int(i);
    }
    return -1;
}

void ChoiceListModel::setCurrent(const QVariant &value)
{
    // Validity is compared too, so going between an unset and a set value counts as a change
    // however QVariant compares the two.
    if (value == m_current && value.isValid() == m_current.isValid())
        return;
    const int oldIndex = currentIndex();
    m_current = value;
    const int newIndex = currentIndex();
    const QList<int> roles{SelectedRole};
    if (oldIndex >= 0)
        emit dataChanged(index(oldIndex), index(oldIndex), roles);
    if (newIndex >= 0 && newIndex != oldIndex)
        emit dataChanged(index(newIndex), index(newIndex), roles);
    // Emitted even when neither value is in the list, because the current value itself has
    // changed.
    emit currentChanged();
}

int ChoiceListModel::currentIndex() const { return indexOf(m_current); }

QString ChoiceListModel::currentLabel() const
{
    const int row = currentIndex();
    return row >= 0 ? labelAt(row) : QString();
}

QVariant ChoiceListModel::valueAt(int row) const
{
    return row >= 0 && row < m_values.size() ? m_values.at(row) : QVariant();
}

QString ChoiceListModel::labelAt(int row) const
{
    if (row < 0 || row >= m_values.size())
        return {};
    // With three values and two labels, row 2 falls through to the text of its value.
    if (row < m_labels.size())
        return m_labels.at(row);
    return m_values.at(row).toString();
}

void ChoiceListModel::choose(int row)
{
    if (row < 0 || row >= m_values.size())
        return;
    emit chosen(m_values.at(row));
}
