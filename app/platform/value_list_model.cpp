#include "platform/value_list_model.h"

#include <QHash>

struct ValueListModelBase::Op {
    enum Kind { keep, remove, insert } kind;
    qsizetype count;
};

ValueListModelBase::ValueListModelBase(QList<QByteArray> roleNames, QObject *parent)
    : QAbstractListModel(parent), m_roleNames(std::move(roleNames)), m_hidden(m_roleNames.size(), false)
{
}

ValueListModelBase::~ValueListModelBase() = default;

int ValueListModelBase::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    if (m_replacing)
        return int(m_done + sizeOf(Side::current) - m_from);
    return int(sizeOf(Side::current));
}

QVariant ValueListModelBase::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.parent().isValid() || index.row() >= rowCount())
        return {};
    const int roleIndex = role - (Qt::UserRole + 1);
    if (roleIndex < 0 || roleIndex >= m_roleNames.size() || m_hidden[roleIndex])
        return {};
    const qsizetype row = index.row();
    if (m_replacing && row < m_done)
        return valueAt(Side::next, row, roleIndex);
    return valueAt(Side::current, m_replacing ? row - m_done + m_from : row, roleIndex);
}

QHash<int, QByteArray> ValueListModelBase::roleNames() const
{
    QHash<int, QByteArray> names;
    for (qsizetype i = 0; i < m_roleNames.size(); ++i)
        if (!m_hidden[i])
            names.insert(Qt::UserRole + 1 + int(i), m_roleNames[i]);
    return names;
}

int ValueListModelBase::roleOf(const QByteArray &name) const
{
    const qsizetype i = m_roleNames.indexOf(name);
    return i < 0 || m_hidden[i] ? -1 : Qt::UserRole + 1 + int(i);
}

void ValueListModelBase::hideRole(const QByteArray &name)
{
    const qsizetype i = m_roleNames.indexOf(name);
    if (i >= 0)
        m_hidden[i] = true;
}

// Finds the signals for the changed middle of both lists. Pure removals or insertions come
// from one walk without an index. Otherwise both lists are walked once with an index of
// their keys: rows whose keys meet in step are kept; a current row whose key does not come
// again in the next list is removed, a next row whose key does not come again in the current
// list is inserted. When both keys come again (rows
// moved), the side whose key comes back sooner wins: inserting the next rows up to the
// current row's key, or removing the current rows up to the next row's key. Each side keeps,
// per key, its first row not yet passed and, per row, the next row with the same key, so the
// walk stays linear with duplicate keys too. Returns nothing when the change takes more than
// kMaxRuns insert or remove runs.
std::vector<ValueListModelBase::Op> ValueListModelBase::plan(qsizetype prefix, qsizetype oldEnd,
                                                             qsizetype newEnd) const
{
    std::vector<Op> ops;
    qsizetype runs = 0;
    const auto push = [&](Op::Kind kind) {
        if (!ops.empty() && ops.back().kind == kind) {
            ++ops.back().count;
            return;
        }
        if (kind != Op::keep)
            ++runs;
        ops.push_back({kind, 1});
    };

    // Only removals, or only insertions (the usual edits): a walk that keeps each row of the
    // shorter side at the first row of the longer side with its key finds them without an index.
    const bool shrinks = newEnd <= oldEnd;
    const Side longSide = shrinks ? Side::current : Side::next;
    const Side shortSide = shrinks ? Side::next : Side::current;
    const qsizetype longEnd = shrinks ? oldEnd : newEnd;
    const qsizetype shortEnd = shrinks ? newEnd : oldEnd;
    const Op::Kind skip = shrinks ? Op::remove : Op::insert;
    qsizetype l = prefix;
    qsizetype s = prefix;
    for (; s < shortEnd && runs <= kMaxRuns; ++s, ++l) {
        const QStringView key = keyAt(shortSide, s);
        while (l < longEnd && keyAt(longSide, l) != key) {
            push(skip);
            ++l;
        }
        if (l == longEnd)
            break;
        push(Op::keep);
    }
    if (s == shortEnd && runs <= kMaxRuns) {
        for (; l < longEnd; ++l)
            push(skip);
        if (runs <= kMaxRuns)
            return ops;
    }
    // Mixed changes over a long stretch are wholesale: a reset costs less than indexing them.
    if (oldEnd - prefix > kMaxIndexedRows || newEnd - prefix > kMaxIndexedRows)
        return {};
    ops.clear();
    runs = 0;

    struct Occurrences {
        QHash<QStringView, qsizetype> head; // key -> first row not yet passed
        std::vector<qsizetype> nextSame;    // row - prefix -> next row with the same key, or -1
    };
    const auto occurrencesOf = [this, prefix](Side side, qsizetype end) {
        Occurrences o;
        o.head.reserve(end - prefix);
        o.nextSame.assign(size_t(end - prefix), -1);
        for (qsizetype row = end - 1; row >= prefix; --row) {
            auto found = o.head.find(keyAt(side, row));
            if (found == o.head.end()) {
                o.head.insert(keyAt(side, row), row);
            } else {
                o.nextSame[size_t(row - prefix)] = *found;
                *found = row;
            }
        }
        return o;
    };
    Occurrences olds = occurrencesOf(Side::current, oldEnd);
    Occurrences news = occurrencesOf(Side::next, newEnd);
    const auto pass = [prefix](Occurrences &o, QStringView key, qsizetype row) {
        o.head[key] = o.nextSame[size_t(row - prefix)];
    };
    qsizetype i = prefix;
    qsizetype j = prefix;
    while ((i < oldEnd || j < newEnd) && runs <= kMaxRuns) {
        const QStringView oldKey = i < oldEnd ? keyAt(Side::current, i) : QStringView();
        const QStringView newKey = j < newEnd ? keyAt(Side::next, j) : QStringView();
        if (i < oldEnd && j < newEnd && oldKey == newKey) {
            pass(olds, oldKey, i++);
            pass(news, newKey, j++);
            push(Op::keep);
            continue;
        }
        const qsizetype oldKeyInNew = i < oldEnd ? news.head.value(oldKey, -1) : -1;
        const qsizetype newKeyInOld = j < newEnd ? olds.head.value(newKey, -1) : -1;
        bool remove;
        if (i == oldEnd)
            remove = false;
        else if (j == newEnd || oldKeyInNew < 0)
            remove = true;
        else if (newKeyInOld < 0)
            remove = false;
        else
            remove = newKeyInOld - i < oldKeyInNew - j;
        if (remove) {
            pass(olds, oldKey, i++);
            push(Op::remove);
        } else {
            pass(news, newKey, j++);
            push(Op::insert);
        }
    }
    if (runs > kMaxRuns)
        return {};
    return ops;
}

void ValueListModelBase::applyNext()
{
    const qsizetype oldCount = sizeOf(Side::current);
    const qsizetype newCount = sizeOf(Side::next);
    const qsizetype shorter = std::min(oldCount, newCount);
    qsizetype prefix = 0;
    while (prefix < shorter && keyAt(Side::current, prefix) == keyAt(Side::next, prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix
           && keyAt(Side::current, oldCount - 1 - suffix) == keyAt(Side::next, newCount - 1 - suffix))
        ++suffix;

    std::vector<Op> ops;
    const bool middle = prefix + suffix < oldCount || prefix + suffix < newCount;
    if (middle) {
        ops = plan(prefix, oldCount - suffix, newCount - suffix);
        if (ops.empty()) {
            beginResetModel();
            adoptNext();
            endResetModel();
            if (oldCount != newCount)
                emit countChanged();
            return;
        }
    }

    // Rows kept under the same key whose value changed, as runs of next-list rows.
    std::vector<std::pair<qsizetype, qsizetype>> changed;
    const auto compare = [&](qsizetype oldRow, qsizetype newRow) {
        if (sameValue(oldRow, newRow))
            return;
        if (!changed.empty() && changed.back().second == newRow - 1)
            changed.back().second = newRow;
        else
            changed.emplace_back(newRow, newRow);
    };
    for (qsizetype row = 0; row < prefix; ++row)
        compare(row, row);

    m_replacing = true;
    m_done = prefix;
    m_from = prefix;
    for (const Op &op : ops) {
        switch (op.kind) {
        case Op::keep:
            for (qsizetype k = 0; k < op.count; ++k)
                compare(m_from + k, m_done + k);
            m_done += op.count;
            m_from += op.count;
            break;
        case Op::remove:
            beginRemoveRows({}, int(m_done), int(m_done + op.count - 1));
            m_from += op.count;
            endRemoveRows();
            break;
        case Op::insert:
            beginInsertRows({}, int(m_done), int(m_done + op.count - 1));
            m_done += op.count;
            endInsertRows();
            break;
        }
    }
    for (qsizetype k = 0; k < suffix; ++k)
        compare(oldCount - suffix + k, newCount - suffix + k);
    adoptNext();
    m_replacing = false;

    for (const auto &[first, last] : changed)
        emit dataChanged(index(int(first)), index(int(last)));
    if (oldCount != newCount)
        emit countChanged();
}
