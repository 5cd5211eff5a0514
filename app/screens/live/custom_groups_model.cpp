/*
 * Backs two QML lists: the user's custom groups and the titles inside one of them. Both models
 * take the channel notifier from their constructor or, when the engine makes them, from the app
 * context in componentComplete, then attach and rebuild from the notifier's state. Edits go one
 * way: a method starts a detached write on the notifier, and rows change when its stateChanged
 * leads to a rebuild. The contents model keeps raw pointers into the catalogue lists, so it holds
 * those lists alongside them.
 */
#include "screens/live/custom_groups_model.h"

#include "app_context.h"
#include "catalogue/notifier/channel_provider.h"
#include "catalogue/history_key.h"
#include "metadata/image_file_cache.h"
#include "platform/async/async.h"
#include "platform/navigation.h"
#include "screens/browse/category_page_rules.h"
#include "screens/dashboard/main_dashboard_model.h"
#include "ui/catalog_ref.h"
#include "ui/navigator.h"
#include "ui/player_launcher.h"

#include <QSet>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Pushes a page by name; without a navigation it does nothing. When pageUrl answers with the
// ScreenNotReady page, that page gets the requested name as screenName in place of the properties,
// which were meant for another page.
void openPage(Navigation *navigation, const QString &page, const QVariantMap &properties)
{
    if (!navigation)
        return;
    const QString url = MainDashboardModel::pageUrl(page);
    navigation->push(url, url.endsWith(u"ScreenNotReady.qml"_s) ? QVariantMap{{u"screenName"_s, page}} : properties);
}

// Taking name and type by value keeps them in the coroutine's frame until the write has finished,
// when createGroup's own strings are long gone.
QCoro::Task<void> storeGroup(QPointer<ChannelNotifier> channels, QString name, QString type)
{
    if (channels)
        co_await channels->createCustomGroup(name, type);
}

} // namespace

CustomGroupsModel::CustomGroupsModel(QObject *parent) : QAbstractListModel(parent), m_fromContext(true) {}

CustomGroupsModel::CustomGroupsModel(Dependencies dependencies, QObject *parent)
    : QAbstractListModel(parent), m_deps(dependencies)
{
    attach();
}

void CustomGroupsModel::componentComplete()
{
    if (!m_fromContext)
        return;
    m_fromContext = false;
    AppContext *context = AppContext::of(this);
    if (!context || !context->hasUserState())
        return;
    m_deps.channels = &context->channels();
    m_deps.navigation = context->navigator();
    attach();
}

void CustomGroupsModel::attach()
{
    if (!m_deps.channels)
        return;
    connect(m_deps.channels, &ChannelNotifier::stateChanged, this, [this] {
        // stateChanged can fire with uiRevision unchanged; skipping those signals spares the views
        // a full reset.
        if (m_deps.channels->state().uiRevision != m_revision)
            rebuild();
    });
    rebuild();
}

void CustomGroupsModel::rebuild()
{
    beginResetModel();
    m_revision = m_deps.channels->state().uiRevision;
    m_groups = m_deps.channels->customGroups();
    // By name in lower case, compared code unit by code unit; equal names keep their order.
    std::stable_sort(m_groups.begin(), m_groups.end(), [](const CustomGroup &a, const CustomGroup &b) {
        // Lowering the case first puts "alpha" before "Beta"; by raw code units B (66) would come
        // before a (97).
        return QString::compare(a.name.toLower(), b.name.toLower(), Qt::CaseSensitive) < 0;
    });
    endResetModel();
    emit groupsChanged();
}

// True means that the write was started, not that it is stored; the new group appears with a later
// rebuild.
bool CustomGroupsModel::createGroup(const QString &name, const QString &type)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || !m_deps.channels)
        return false;
    startDetached(storeGroup(m_deps.channels, trimmed, type), u"[CustomGroups] "_s);
    return true;
}

void CustomGroupsModel::deleteGroup(const QString &groupId)
{
    if (m_deps.channels)
        startDetached(m_deps.channels->deleteCustomGroup(groupId), u"[CustomGroups] "_s);
}

void CustomGroupsModel::openGroup(int index)
{
    if (index < 0 || index >= rowCount())
        return;
    // The page gets the group's id, since a row number can mean another group after the next sort.
    openPage(m_deps.navigation, u"CustomGroupContentScreen"_s, {{u"groupId"_s, m_groups[size_t(index)].id}});
}

int CustomGroupsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_groups.size());
}

QVariant CustomGroupsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const CustomGroup &group = m_groups[size_t(index.row())];
    switch (role) {
    case GroupIdRole:
        return group.id;
    case NameRole:
        return group.name;
    case TypeRole:
        return group.type;
    case CountRole:
        return int(group.items.size());
    default:
        return {};
    }
}

QHash<int, QByteArray> CustomGroupsModel::roleNames() const
{
    return {{GroupIdRole, "groupId"}, {NameRole, "name"}, {TypeRole, "type"}, {CountRole, "itemCount"}};
}

GroupContentModel::GroupContentModel(QObject *parent) : QAbstractListModel(parent), m_fromContext(true) {}

GroupContentModel::GroupContentModel(Dependencies dependencies, QObject *parent)
    : QAbstractListModel(parent), m_deps(std::move(dependencies))
{
    attach();
}

void GroupContentModel::componentComplete()
{
    if (!m_fromContext)
        return;
    m_fromContext = false;
    AppContext *context = AppContext::of(this);
    if (!context || !context->hasUserState())
        return;
    m_deps.channels = &context->channels();
    m_deps.navigation = context->navigator();
    // The launcher is watched through a QPointer, so a play request that comes after it is gone is
    // dropped, as is an empty list.
    m_deps.play = [launcher = QPointer<PlayerLauncher>(context->playerLauncher())](std::vector<M3UChannel> list, int index) {
        if (!launcher || list.empty())
            return;
        const QList<M3UChannel> channelList(list.begin(), list.end());
        launcher->open(PlayerLauncher::pageProperties(channelList, index));
    };
    m_deps.imageOf = [](const QString &logo) { return logo.isEmpty() ? QString() : ImageCacheSource::forUrl(logo); };
    attach();
}

void GroupContentModel::attach()
{
    if (!m_deps.channels)
        return;
    connect(m_deps.channels, &ChannelNotifier::stateChanged, this, &GroupContentModel::rebuild);
    rebuild();
}

void GroupContentModel::setGroupId(const QString &id)
{
    if (id == m_groupId)
        return;
    // QML may set the id before componentComplete has supplied the notifier; it is then just
    // stored, and the rebuild in attach uses it.
    m_groupId = id;
    if (m_deps.channels)
        rebuild();
}

void GroupContentModel::rebuild()
{
    beginResetModel();
    const ChannelState &state = m_deps.channels->state();
    // An id that matches no group leaves this empty group, so title, counts and rows are all
    // empty.
    m_group = CustomGroup{};
    for (const CustomGroup &group : m_deps.channels->customGroups()) {
        if (group.id == m_groupId) {
            m_group = group;
            break;
        }
    }
    // m_shown holds raw pointers into these two lists, so both are replaced in the same reset that
    // clears it; pointers kept from before could be left dangling.
    m_channels = state.allChannels;
    m_series = state.allSeries;
    m_shown.clear();
    m_unavailable.clear();
    // Only the group's own keys are looked for: one pass over the catalogue, no full map.
    QHash<QString, const M3UChannel *> channelOf;
    QHash<QString, const TVSeries *> seriesOf;
    // An entry does not say whether it is a channel or a series, so it is entered in both maps, by
    // channel key and as it stands. A null value means wanted but not found yet.
    for (const QString &entry : std::as_const(m_group.items)) {
        channelOf.insert(HistoryKey::forUrl(entry), nullptr);
        seriesOf.insert(entry, nullptr);
    }
    if (!m_group.items.isEmpty()) {
        for (const M3UChannel &channel : *m_channels) {
            const auto found = channelOf.find(channel.key());
            if (found != channelOf.end() && !*found)
                *found = &channel; // the first in catalogue order wins
        }
        for (const TVSeries &series : *m_series) {
            const auto found = seriesOf.find(seriesKeyOf(series));
            if (found != seriesOf.end() && !*found)
                *found = &series;
        }
    }
    // Row numbers and stored positions can differ: with entries a, x, s where x resolves to
    // nothing, m_shown is a, s and m_unavailable is x, so s is row 1 though stored at position 2,
    // and storedCount is 3.
    for (const QString &entry : std::as_const(m_group.items)) {
        if (const M3UChannel *channel = channelOf.value(HistoryKey::forUrl(entry)))
            m_shown.emplace_back(channel);
        else if (const TVSeries *series = seriesOf.value(entry))
            m_shown.emplace_back(series);
        else
            m_unavailable.append(entry);
    }
    endResetModel();
    emit contentChanged();
}

int GroupContentModel::columnsFor(double width) const
{
    return CategoryPageRules::columns(width);
}

// The index must be in range; remove checks it. The stored entry is not kept per row, so the key
// is made anew from the title: a channel's full URL, or the series key.
QString GroupContentModel::rawKeyOf(int index) const
{
    const CatalogItem &item = m_shown[size_t(index)];
    if (const auto *channel = std::get_if<const M3UChannel *>(&item))
        return (*channel)->url();
    return seriesKeyOf(*std::get<const TVSeries *>(item));
}

void GroupContentModel::open(const QString &page, const QVariantMap &properties)
{
    // Recorded before navigating, so lastRequest tells the page asked for even with no navigation
    // or when the placeholder page is shown.
    m_lastRequest = {page, properties};
    openPage(m_deps.navigation, page, properties);
}

// A series or a movie opens its detail page, with the lists it points into passed along as owners;
// a channel of another type goes to the player.
void GroupContentModel::activate(int index)
{
    if (index < 0 || index >= rowCount())
        return;
    const CatalogItem &item = m_shown[size_t(index)];
    const ItemOwners owners{m_channels, m_series};
    if (std::holds_alternative<const TVSeries *>(item)) {
        open(u"SeriesDetailScreen"_s, {{u"item"_s, QVariant::fromValue(CatalogRef::of(item, owners, true))}});
        return;
    }
    const M3UChannel *chosen = std::get<const M3UChannel *>(item);
    if (chosen->type() == StreamType::movie) {
        open(u"MovieDetailScreen"_s, {{u"item"_s, QVariant::fromValue(CatalogRef::of(item, owners, false))}});
        return;
    }
    if (!m_deps.play)
        return;
    // The shown channels and movies, series left out, from the chosen one.
    std::vector<M3UChannel> list;
    int at = 0;
    for (size_t i = 0; i < m_shown.size(); ++i) {
        if (const auto *channel = std::get_if<const M3UChannel *>(&m_shown[i])) {
            // Skipped series shift the start: for series, A, B with row 2 chosen, B lands at
            // position 1 of the list, so at becomes 1.
            if (int(i) == index)
                at = int(list.size());
            list.push_back(**channel);
        }
    }
    m_deps.play(std::move(list), at);
}

void GroupContentModel::remove(int index)
{
    if (index < 0 || index >= rowCount() || !m_deps.channels)
        return;
    startDetached(m_deps.channels->removeFromCustomGroup(m_groupId, rawKeyOf(index)), u"[CustomGroups] "_s);
}

void GroupContentModel::removeUnavailable()
{
    if (!m_deps.channels)
        return;
    // The notifier serialises the group's writes, so each removal sees the one before.
    for (const QString &entry : std::as_const(m_unavailable))
        startDetached(m_deps.channels->removeFromCustomGroup(m_groupId, entry), u"[CustomGroups] "_s);
}

int GroupContentModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant GroupContentModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const CatalogItem &item = m_shown[size_t(index.row())];
    const auto *channel = std::get_if<const M3UChannel *>(&item);
    switch (role) {
    case NameRole:
        return channel ? m_deps.channels->displayNameFor(**channel)
                       : m_deps.channels->displayNameForSeries(*std::get<const TVSeries *>(item));
    case ImageRole: {
        const QString logo = channel ? (*channel)->logo() : std::get<const TVSeries *>(item)->logo();
        // Without an imageOf function the logo goes out as it is.
        return m_deps.imageOf ? m_deps.imageOf(logo) : logo;
    }
    case IsSeriesRole:
        return channel == nullptr;
    default:
        return {};
    }
}

QHash<int, QByteArray> GroupContentModel::roleNames() const
{
    return {{NameRole, "name"}, {ImageRole, "image"}, {IsSeriesRole, "isSeries"}};
}
