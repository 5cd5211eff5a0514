#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QStringView>
#include <memory>
#include <vector>

// The list model behind every view of a value list. The rows live in an immutable shared
// list; replacing it with another list signals only what changed: nothing when it is the
// same list, else the inserted and removed runs of rows (matched by each row's key) and the
// rows whose value changed, or one reset when the change is wholesale. The work is linear in
// the length of the lists and never copies them. This base does the work; ValueListModel<T>
// only adapts a row to its roles.
class ValueListModelBase : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    ~ValueListModelBase() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return rowCount(); }

    // The role of a name, or -1.
    int roleOf(const QByteArray &name) const;
    // Leaves a field out of what views can read: neither a role name nor data. For values a
    // view must never hold, such as a profile's PIN hash.
    void hideRole(const QByteArray &name);

    // More insert or remove runs than this in one replacement become a reset.
    static constexpr qsizetype kMaxRuns = 64;
    // A mixed change (rows both inserted and removed) over a longer stretch than this becomes a
    // reset.
    static constexpr qsizetype kMaxIndexedRows = 20'000;

signals:
    void countChanged();

protected:
    enum class Side { current, next };

    // One role per name, from Qt::UserRole + 1 on, in this order.
    explicit ValueListModelBase(QList<QByteArray> roleNames, QObject *parent = nullptr);

    virtual qsizetype sizeOf(Side side) const = 0;
    virtual QStringView keyAt(Side side, qsizetype row) const = 0;
    virtual bool sameValue(qsizetype currentRow, qsizetype nextRow) const = 0;
    virtual QVariant valueAt(Side side, qsizetype row, int roleIndex) const = 0;
    // The next list becomes the current one.
    virtual void adoptNext() = 0;

    // Moves from the current to the next list the subclass has set aside, with the signals.
    void applyNext();

private:
    struct Op;
    std::vector<Op> plan(qsizetype prefix, qsizetype oldEnd, qsizetype newEnd) const;

    QList<QByteArray> m_roleNames;
    QList<bool> m_hidden;
    // While a replacement is signalled, the rows shown are rows [0, m_done) of the next list
    // followed by the rows from m_from on of the current one.
    bool m_replacing = false;
    qsizetype m_done = 0;
    qsizetype m_from = 0;
};

// A list model over `std::shared_ptr<const std::vector<T>>`. Roles are the names of
// T::fieldTable() followed by the extra roles given; rows are matched across replacements
// by `listKey(const T &)` (found by argument-dependent lookup) and compared with ==.
template <typename T>
class ValueListModel : public ValueListModelBase {
public:
    using List = std::shared_ptr<const std::vector<T>>;
    struct ExtraRole {
        QByteArray name;
        QVariant (*value)(const T &row);
    };

    explicit ValueListModel(QObject *parent = nullptr, std::vector<ExtraRole> extraRoles = {})
        : ValueListModelBase(namesOf(extraRoles), parent), m_extra(std::move(extraRoles))
    {
    }

    const List &list() const { return m_current; }
    const T &at(qsizetype row) const { return (*m_current)[size_t(row)]; }

    // Shows `list` (null: empty). The same list as now changes nothing.
    void setList(List list)
    {
        if (list == m_current || (!list && !m_current))
            return;
        m_next = std::move(list);
        applyNext();
    }

protected:
    qsizetype sizeOf(Side side) const override
    {
        const List &list = side == Side::current ? m_current : m_next;
        return list ? qsizetype(list->size()) : 0;
    }
    QStringView keyAt(Side side, qsizetype row) const override { return listKey(rowAt(side, row)); }
    bool sameValue(qsizetype currentRow, qsizetype nextRow) const override
    {
        return rowAt(Side::current, currentRow) == rowAt(Side::next, nextRow);
    }
    QVariant valueAt(Side side, qsizetype row, int roleIndex) const override
    {
        const T &value = rowAt(side, row);
        const auto fields = T::fieldTable();
        if (size_t(roleIndex) < fields.size())
            return fields[size_t(roleIndex)].toVariant(value);
        return m_extra[size_t(roleIndex) - fields.size()].value(value);
    }
    void adoptNext() override
    {
        m_current = std::move(m_next);
        m_next.reset();
    }

private:
    const T &rowAt(Side side, qsizetype row) const
    {
        return (*(side == Side::current ? m_current : m_next))[size_t(row)];
    }
    static QList<QByteArray> namesOf(const std::vector<ExtraRole> &extra)
    {
        QList<QByteArray> names;
        for (const auto &field : T::fieldTable())
            names.append(QByteArray(field.name.data(), field.name.size()));
        for (const ExtraRole &role : extra)
            names.append(role.name);
        return names;
    }

    std::vector<ExtraRole> m_extra;
    List m_current;
    List m_next;
};
