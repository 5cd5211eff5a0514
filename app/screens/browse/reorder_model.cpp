#include "screens/browse/reorder_model.h"

#include "screens/browse/sort_orders_page.h"

#include "app_context.h"
#include "catalogue/categories/category_order_service.h"
#include "catalogue/notifier/channel_provider.h"
#include "catalogue/history_key.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "metadata/image_file_cache.h"
#include "platform/async/async.h"
#include "profiles/profile.h"
#include "profiles/profile_provider.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "system/core_context.h"
#include "ui/navigator.h"
#include "widgets/toast_service.h"

using namespace Qt::StringLiterals;

ReorderModel::ReorderModel(QObject *parent) : ReorderModel(Dependencies{}, parent)
{
    m_fromContext = true;
}

ReorderModel::ReorderModel(Dependencies dependencies, QObject *parent)
    : QAbstractListModel(parent), m_deps(std::move(dependencies))
{
}

ReorderModel::~ReorderModel() = default;

void ReorderModel::componentComplete()
{
    if (!m_fromContext) {
        load();
        return;
    }
    AppContext *context = AppContext::of(this);
    if (!context || !context->hasUserState()) {
        load();
        return;
    }
    m_deps.channels = &context->channels();
    // The saved item order is read from the box; the page shows once it is open.
    wireSortOrdersPage(
        *context, this, m_deps, [this]() -> std::shared_ptr<Box> & { return m_box; }, [this] { load(); },
        u"[Reorder] "_s);
}

QString ReorderModel::profileId() const
{
    if (m_deps.profile && m_deps.profile->state())
        return m_deps.profile->state()->id;
    return u"default"_s;
}

void ReorderModel::setCategories(const QStringList &names)
{
    if (names == m_categories)
        return;
    m_categories = names;
    if (!m_loaded || !m_forCategories)
        return;
    QStringList merged;
    merged.reserve(names.size());
    const QSet<QString> listed(names.begin(), names.end());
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
    emit loaded();
}

void ReorderModel::load()
{
    beginResetModel();
    m_loaded = true;
    m_forCategories = m_itemsIn.count() == 0 && m_category.isEmpty();
    m_names.clear();
    m_items.clear();
    if (m_forCategories) {
        // The caller hands the names in their current order; no saved order is read.
        m_names = m_categories;
    } else {
        std::optional<QStringList> saved;
        Box *box = m_deps.sortOrders ? m_deps.sortOrders() : nullptr;
        if (box)
            saved = CategoryOrderService::getSavedChannelOrder(*box, profileId(),
                                                               m_orderKey.isEmpty() ? m_category : m_orderKey);
        m_owner = CategoryOrderService::applyChannelOrder(m_itemsIn.items(), saved);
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
        if (const auto *channel = std::get_if<const M3UChannel *>(&item))
            return m_deps.channels ? m_deps.channels->displayNameFor(**channel) : (*channel)->name();
        const TVSeries &series = *std::get<const TVSeries *>(item);
        return m_deps.channels ? m_deps.channels->displayNameForSeries(series) : series.name();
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
    startDetached(save(), u"[Reorder] "_s);
}

QCoro::Task<void> ReorderModel::save()
{
    Box *box = m_deps.sortOrders ? m_deps.sortOrders() : nullptr;
    if (!box || m_saving)
        co_return;
    QPointer<ReorderModel> self(this);
    m_saving = true;
    emit savingChanged();
    const QString profile = profileId();
    const QString orderKey = m_orderKey.isEmpty() ? m_category : m_orderKey;
    try {
        if (m_forCategories)
            co_await CategoryOrderService::saveOrder(*box, profile, m_type, storedForm());
        else
            co_await CategoryOrderService::saveChannelOrder(*box, profile, orderKey, storedForm());
    } catch (...) {
        // The write failed: the screen stays with its order, the user can try again.
        if (self) {
            m_saving = false;
            emit savingChanged();
        }
        co_return;
    }
    if (m_deps.refresh)
        m_deps.refresh();
    if (!self)
        co_return;
    m_saving = false;
    emit savingChanged();
    if (m_deps.showSuccess)
        m_deps.showSuccess(l10n().success(), m_forCategories ? l10n().categoryOrderSaved() : l10n().orderSavedSuccessfully());
    if (m_deps.close)
        m_deps.close();
}
