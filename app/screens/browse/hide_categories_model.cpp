/*
 * Shows the category names it was handed with a hidden flag for each, and saves the flags as one
 * set. load() reads the stored set into m_hidden, toggle() edits it in memory, and save() hands it
 * to the base page's saving step. The names come from the base class, so a new list of names
 * resets the rows without touching m_hidden.
 */
#include "screens/browse/hide_categories_model.h"

#include "catalogue/categories/category_order_service.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "storage/box_store.h"

using namespace Qt::StringLiterals;

HideCategoriesModel::HideCategoriesModel(QObject *parent) : SortOrdersPage(u"[HideCategories] "_s, parent) {}

HideCategoriesModel::HideCategoriesModel(Dependencies dependencies, QObject *parent)
    : SortOrdersPage(std::move(dependencies), u"[HideCategories] "_s, parent)
{
}

HideCategoriesModel::~HideCategoriesModel() = default;

void HideCategoriesModel::setCategories(const QStringList &names)
{
    // An equal list causes no reset, so the view is not rebuilt for nothing.
    if (names == categories())
        return;
    beginResetModel();
    // rowCount() and data() read the base class's list, so it must change between the begin and
    // end of the reset.
    SortOrdersPage::setCategories(names);
    endResetModel();
    emit loaded();
}

void HideCategoriesModel::load()
{
    beginResetModel();
    m_hidden.clear();
    // m_hidden is already empty here, so without a box every row reads as shown.
    if (Box *box = sortOrders()) {
        // The stored set as a list, in its stored order, so saving unchanged keeps the order.
        const QCborValue stored = box->get(CategoryOrderService::hiddenKey(profileId(), type()));
        // The service decides which names count as hidden; the raw array supplies only their
        // order, which a QSet does not keep.
        const QSet<QString> hidden = CategoryOrderService::getHiddenCategories(*box, profileId(), type());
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
    return parent.isValid() ? 0 : int(categories().size());
}

QVariant HideCategoriesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const QString &name = categories()[index.row()];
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
    const QString &name = categories()[row];
    // Removing a single match is enough, because load() and this method never let a name in twice.
    if (!m_hidden.removeOne(name))
        m_hidden.append(name);
    emit dataChanged(index(row), index(row), {HiddenRole});
}

void HideCategoriesModel::saveHidden()
{
    startDetached(save(), logPrefix());
}

QCoro::Task<void> HideCategoriesModel::save()
{
    return saveWith(
        [this](Box &box) { return CategoryOrderService::saveHiddenCategories(box, profileId(), type(), m_hidden); },
        l10n().visibilityPreferencesSaved());
}
