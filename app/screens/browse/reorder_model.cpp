/*
 * Holds a working order of rows, either category names or catalogue items, which the user
 * rearranges before it is stored. load() decides which of the two it is and fills the matching
 * list; the row accessors and moves then branch on that one flag. A move changes memory only and
 * tells the view what shifted. save() turns the rows into a list of keys and hands the write to
 * the base class, which runs it and closes the page. Names that arrive after load() are merged
 * into the working order, so moves already made survive.
 */
#include "screens/browse/reorder_model.h"

#include "app_context.h"
#include "catalogue/categories/category_order_service.h"
#include "catalogue/notifier/channel_provider.h"
#include "catalogue/history_key.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "metadata/image_file_cache.h"
#include "platform/async/async.h"
#include "storage/box_store.h"

#include <QSet>

using namespace Qt::StringLiterals;

ReorderModel::ReorderModel(QObject *parent) : SortOrdersPage(u"[Reorder] "_s, parent) {}

ReorderModel::ReorderModel(Dependencies dependencies, QObject *parent)
    : SortOrdersPage(dependencies, u"[Reorder] "_s, parent), m_channels(dependencies.channels)
{
}

ReorderModel::~ReorderModel() = default;

// componentComplete() calls this before the box is opened and load() runs, so display names can be
// looked up as soon as there are rows.
void ReorderModel::takeContext(AppContext &context) { m_channels = &context.channels(); }

void ReorderModel::setCategories(const QStringList &names)
{
    if (names == categories())
        return;
    SortOrdersPage::setCategories(names);
    // Before load() there is no working order to keep, and load() will read the names the base
    // class has just stored. An item list does not depend on them.
    if (!m_loaded || !m_forCategories)
        return;
    QStringList merged;
    merged.reserve(names.size());
    const QSet<QString> listed(names.begin(), names.end());
    // With the working order C, B, A and the new names A, C, D, this pass keeps C, A and the next
    // one appends D, giving C, A, D.
    for (const QString &name : std::as_const(m_names))
        if (listed.contains(name))
            merged.append(name);
    const QSet<QString> kept(merged.begin(), merged.end());
    for (const QString &name : names)
        if (!kept.contains(name))
            merged.append(name);
    beginResetModel();
    m_names = std::move(merged);
    endResetModel();
    // The `count` property is notified by this signal, so it follows the reset that changed the
    // number of rows.
    emit loaded();
}

void ReorderModel::load()
{
    beginResetModel();
    m_loaded = true;
    // Categories are sorted only when neither items nor a category were given; a named category
    // without items is still an item list, just an empty one.
    m_forCategories = m_itemsIn.count() == 0 && m_category.isEmpty();
    m_names.clear();
    // Emptied before m_owner is replaced below, since these pointers may refer to objects that
    // m_owner keeps alive.
    m_items.clear();
    if (m_forCategories) {
        // The caller hands the names in their current order; no saved order is read.
        m_names = categories();
    } else {
        // Stays without a value while no box is open, and applyChannelOrder() is then given no
        // order to apply.
        std::optional<QStringList> saved;
        Box *box = sortOrders();
        if (box)
            saved = CategoryOrderService::getSavedChannelOrder(*box, profileId(),
                                                               m_orderKey.isEmpty() ? m_category : m_orderKey);
        m_owner = CategoryOrderService::applyChannelOrder(m_itemsIn.items(), saved);
        // Moves rearrange only these copied pointers; the list in m_owner stays as it was loaded.
        if (m_owner)
            m_items.assign(m_owner->begin(), m_owner->end());
    }
    endResetModel();
    emit loaded();
}

int ReorderModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return m_forCategories ? int(m_names.size()) : int(m_items.size());
}

// The row is not checked here, so callers must pass one below rowCount(), as data() and
// storedForm() do.
QString ReorderModel::keyOf(int row) const
{
    if (m_forCategories)
        return m_names[row];
    const CatalogItem &item = m_items[size_t(row)];
    // Stored orders name items by their item keys, never by a URL that carries credentials.
    if (const auto *channel = std::get_if<const M3UChannel *>(&item))
        return (*channel)->key();
    return seriesKeyOf(*std::get<const TVSeries *>(item));
}

QVariant ReorderModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    switch (role) {
    case NameRole: {
        if (m_forCategories)
            return m_names[row];
        const CatalogItem &item = m_items[size_t(row)];
        // Without a notifier the item's own name is shown.
        if (const auto *channel = std::get_if<const M3UChannel *>(&item))
            return m_channels ? m_channels->displayNameFor(**channel) : (*channel)->name();
        const TVSeries &series = *std::get<const TVSeries *>(item);
        return m_channels ? m_channels->displayNameForSeries(series) : series.name();
    }
    case PositionRole:
        return row + 1;
    case ImageRole: {
        if (m_forCategories)
            return QString();
        const CatalogItem &item = m_items[size_t(row)];
        const QString &logo = std::holds_alternative<const M3UChannel *>(item) ? std::get<const M3UChannel *>(item)->logo()
                                                                              : std::get<const TVSeries *>(item)->logo();
        return logo.isEmpty() ? QString() : ImageCacheSource::forUrl(logo);
    }
    case CanMoveUpRole:
        return row > 0;
    case CanMoveDownRole:
        return row < rowCount() - 1;
    case KeyRole:
        // The row number keeps keys distinct when two rows share a stored key: "news" in row 2
        // gives "news_2".
        return QString(keyOf(row) + u'_' + QString::number(row));
    default:
        return {};
    }
}

QHash<int, QByteArray> ReorderModel::roleNames() const
{
    return {{NameRole, "name"},         {PositionRole, "position"},       {ImageRole, "image"},
            {CanMoveUpRole, "canMoveUp"}, {CanMoveDownRole, "canMoveDown"}, {KeyRole, "rowKey"}};
}

void ReorderModel::move(int from, int to)
{
    const int n = rowCount();
    if (from < 0 || from >= n || to < 0 || to >= n || from == to)
        return;
    // Qt names the destination as the row before which the moved row lands, counted before
    // the move: one past `to` when moving down.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    if (m_forCategories)
        m_names.move(from, to);
    else {
        // Copied first because the erase removes it from the list. The insert then counts without
        // the moved item, so `to` is its final place: moving row 0 of A, B, C, D to 2 leaves B, C,
        // D and then gives B, C, A, D.
        const CatalogItem item = m_items[size_t(from)];
        m_items.erase(m_items.begin() + from);
        m_items.insert(m_items.begin() + to, item);
    }
    endMoveRows();
    // Positions, end buttons and row keys of every row in between change.
    const int low = std::min(from, to);
    const int high = std::max(from, to);
    emit dataChanged(index(low), index(high), {PositionRole, CanMoveUpRole, CanMoveDownRole, KeyRole});
    // The old first or last row may now have a usable button.
    emit dataChanged(index(0), index(n - 1), {CanMoveUpRole, CanMoveDownRole});
}

void ReorderModel::moveUp(int row)
{
    if (row > 0)
        move(row, row - 1);
}

void ReorderModel::moveDown(int row)
{
    // A negative row passes this test and is then turned away by move().
    if (row < rowCount() - 1)
        move(row, row + 1);
}

QStringList ReorderModel::storedForm() const
{
    QStringList out;
    for (int row = 0; row < rowCount(); ++row)
        out.append(keyOf(row));
    return out;
}

void ReorderModel::saveOrder()
{
    startDetached(save(), logPrefix());
}

QCoro::Task<void> ReorderModel::save()
{
    return saveWith(
        [this](Box &box) {
            if (m_forCategories)
                return CategoryOrderService::saveOrder(box, profileId(), type(), storedForm());
            // Must pick the same key as load(), or the stored order would not be found when the
            // page is next opened.
            const QString orderKey = m_orderKey.isEmpty() ? m_category : m_orderKey;
            return CategoryOrderService::saveChannelOrder(box, profileId(), orderKey, storedForm());
        },
        m_forCategories ? l10n().categoryOrderSaved() : l10n().orderSavedSuccessfully());
}
