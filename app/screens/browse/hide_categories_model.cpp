#include "screens/browse/hide_categories_model.h"

#include "screens/browse/sort_orders_page.h"

#include "app_context.h"
#include "catalogue/categories/category_order_service.h"
#include "catalogue/notifier/channel_provider.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "profiles/profile.h"
#include "profiles/profile_provider.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "system/core_context.h"
#include "ui/navigator.h"
#include "widgets/toast_service.h"

#include <QPointer>

using namespace Qt::StringLiterals;

HideCategoriesModel::HideCategoriesModel(QObject *parent) : HideCategoriesModel(Dependencies{}, parent)
{
    m_fromContext = true;
}

HideCategoriesModel::HideCategoriesModel(Dependencies dependencies, QObject *parent)
    : QAbstractListModel(parent), m_deps(std::move(dependencies))
{
}

HideCategoriesModel::~HideCategoriesModel() = default;

void HideCategoriesModel::componentComplete()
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
    wireSortOrdersPage(
        *context, this, m_deps, [this]() -> std::shared_ptr<Box> & { return m_box; }, [this] { load(); },
        u"[HideCategories] "_s);
}

QString HideCategoriesModel::profileId() const
{
    if (m_deps.profile && m_deps.profile->state())
        return m_deps.profile->state()->id;
    return u"default"_s;
}

void HideCategoriesModel::setCategories(const QStringList &names)
{
    if (names == m_categories)
        return;
    beginResetModel();
    m_categories = names;
    endResetModel();
    emit loaded();
}

void HideCategoriesModel::load()
{
    beginResetModel();
    m_hidden.clear();
    if (Box *box = m_deps.sortOrders ? m_deps.sortOrders() : nullptr) {
        // The stored set as a list, in its stored order, so saving unchanged keeps the order.
        const QCborValue stored = box->get(CategoryOrderService::hiddenKey(profileId(), m_type));
        const QSet<QString> hidden = CategoryOrderService::getHiddenCategories(*box, profileId(), m_type);
        if (stored.isArray())
            for (const QCborValue &entry : stored.toArray())
                if (entry.isString() && hidden.contains(entry.toString()) && !m_hidden.contains(entry.toString()))
                    m_hidden.append(entry.toString());
    }
    endResetModel();
    emit loaded();
}

int HideCategoriesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_categories.size());
}

QVariant HideCategoriesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const QString &name = m_categories[index.row()];
    switch (role) {
    case NameRole: return name;
    case HiddenRole: return m_hidden.contains(name);
    default: return {};
    }
}

QHash<int, QByteArray> HideCategoriesModel::roleNames() const
{
    return {{NameRole, "name"}, {HiddenRole, "hidden"}};
}

void HideCategoriesModel::toggle(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    const QString &name = m_categories[row];
    if (!m_hidden.removeOne(name))
        m_hidden.append(name);
    emit dataChanged(index(row), index(row), {HiddenRole});
}

void HideCategoriesModel::saveHidden()
{
    startDetached(save(), u"[HideCategories] "_s);
}

QCoro::Task<void> HideCategoriesModel::save()
{
    Box *box = m_deps.sortOrders ? m_deps.sortOrders() : nullptr;
    if (!box || m_saving)
        co_return;
    QPointer<HideCategoriesModel> self(this);
    m_saving = true;
    emit savingChanged();
    try {
        co_await CategoryOrderService::saveHiddenCategories(*box, profileId(), m_type, m_hidden);
    } catch (...) {
        // Nothing is said; the screen stays open with the user's choices.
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
        m_deps.showSuccess(l10n().success(), l10n().visibilityPreferencesSaved());
    if (m_deps.close)
        m_deps.close();
}
