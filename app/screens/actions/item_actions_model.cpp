/*
 * Builds the action sheet for one catalogue item and carries out the row that is chosen. openFor()
 * stores the item and its title and fills m_tiles; choose() turns a row back into its action, and
 * the group row leads on to openGroupSheet(), which fills m_groups for chooseGroup(). Renaming and
 * creating a group go through a dialog of the view, whose answers come back to saveName() and
 * createGroup(). These later steps work on m_item and m_title as the last openFor() left them, so
 * openFor() has to come first. Slow writes run as detached coroutines.
 */
#include "screens/actions/item_actions_model.h"

#include "catalogue/notifier/channel_provider.h"
#include "catalogue/categories/custom_group.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "profiles/profile_provider.h"
#include "storage/box_store.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// Glyphs of the icon font.
const QString kStarOutline = u"\ue83a"_s;
const QString kStar = u"\ue838"_s;
const QString kEdit = u"\ue3c9"_s;
const QString kGroup = u"\ue7ef"_s;
const QString kRecordDot = u"\ue061"_s;
const QString kAdd = u"\ue145"_s;
const QString kLiveTv = u"\ue639"_s;
const QString kMovie = u"\ue02c"_s;
const QString kSeries = u"\ue333"_s;

const QColor kAmber = QColor::fromRgba(0xFFFFC107);
const QColor kRed = QColor::fromRgba(0xFFFF5252);
const QColor kBlue = QColor::fromRgba(0xFF448AFF);
const QColor kGreen = QColor::fromRgba(0xFF69F0AE);

QString groupIcon(const QString &type)
{
    if (type == u"live"_s)
        return kLiveTv;
    if (type == u"movie"_s)
        return kMovie;
    if (type == u"series"_s)
        return kSeries;
    return kGroup;
}

} // namespace

// Replaces all rows in one model reset. countChanged follows even when the number of rows is the
// same, because focusRow notifies through it too and may have moved.
void ActionTileModel::setTiles(QList<Tile> tiles)
{
    beginResetModel();
    m_tiles = std::move(tiles);
    endResetModel();
    emit countChanged();
}

// The first flagged row wins if several are flagged. The fallback 0 is also the answer for an
// empty list, so it does not prove that a row exists.
int ActionTileModel::focusRow() const
{
    for (qsizetype i = 0; i < m_tiles.size(); ++i)
        if (m_tiles[i].autofocus)
            return int(i);
    return 0;
}

int ActionTileModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is itself a row, and rows of this flat list have no children.
    return parent.isValid() ? 0 : int(m_tiles.size());
}

QVariant ActionTileModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_tiles.size())
        return {};
    const Tile &tile = m_tiles[index.row()];
    switch (role) {
    case IconRole: return tile.icon;
    case AccentRole: return tile.accent;
    case LabelRole: return tile.label;
    case SubtitleRole: return tile.subtitle;
    case AutofocusRole: return tile.autofocus;
    default: return {};
    }
}

QHash<int, QByteArray> ActionTileModel::roleNames() const
{
    return {{IconRole, "icon"}, {AccentRole, "accent"}, {LabelRole, "label"}, {SubtitleRole, "subtitle"},
            {AutofocusRole, "autofocus"}};
}

ItemActionsModel::ItemActionsModel(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies)), m_tiles(new ActionTileModel(this)),
      m_groups(new ActionTileModel(this))
{
}

ItemActionsModel::~ItemActionsModel() = default;

void ItemActionsModel::openFor(Item item)
{
    const std::optional<UserProfile> profile = m_deps.profile ? m_deps.profile->state() : std::nullopt;
    Box *favorites = m_deps.favorites ? m_deps.favorites() : nullptr;
    // Without an open favourites box the item counts as not being a favourite, so the sheet shows
    // the outlined star and the label for adding.
    const bool favorite = favorites && ChannelActionHelper::isItemFavorite(profile, *favorites, item);
    const bool live = ChannelActionHelper::isLiveChannel(item);
    // The live check has to stand first: std::get would throw if the item held a series.
    const bool recording = live && m_deps.isRecording && m_deps.isRecording(std::get<M3UChannel>(item).url());
    if (const auto *channel = std::get_if<M3UChannel>(&item))
        m_title = m_deps.channels ? m_deps.channels->displayNameFor(*channel) : channel->name();
    else
        m_title = m_deps.channels ? m_deps.channels->displayNameForSeries(std::get<TVSeries>(item))
                                  : std::get<TVSeries>(item).name();
    // Moved last, because the favourite, recording and title lookups above still read the
    // parameter.
    m_item = std::move(item);

    const AppLocalizations &t = l10n();
    QList<ActionTileModel::Tile> tiles;
    tiles.append({u"favorite"_s, favorite ? kStar : kStarOutline, kAmber,
                  favorite ? t.removeFromFavorites() : t.addToFavorites(), {}, true});
    tiles.append({u"rename"_s, kEdit, kBlue, t.rename(), {}, false});
    tiles.append({u"group"_s, kGroup, kGreen, t.addToCustomGroup(), {}, false});
    if (live)
        tiles.append({u"record"_s, kRecordDot, kRed, recording ? t.stopRecording() : t.startRecording(), {}, false});
    // Rows can drop out here, so row numbers are not fixed. In TitleActionsModel only rename and
    // group remain: rename becomes row 0, and since the autofocus flag went with the favourite
    // row, focusRow() falls back to 0, which is rename.
    tiles.removeIf([this](const ActionTileModel::Tile &tile) { return !offers(tile.action); });
    m_tiles->setTiles(std::move(tiles));
    emit opened();
}

void ItemActionsModel::choose(int row)
{
    if (!m_item || row < 0 || row >= m_tiles->count())
        return;
    // The row is resolved through its action id rather than its number, because offers() may have
    // removed rows before it.
    const QString action = m_tiles->tiles()[row].action;
    if (action == u"favorite"_s)
        toggleFavorite();
    else if (action == u"rename"_s)
        emit renameRequested(m_title);
    else if (action == u"group"_s)
        openGroupSheet();
    else if (action == u"record"_s)
        startDetached(toggleRecording(), u"[ItemActions] "_s);
}

void ItemActionsModel::toggleFavorite()
{
    Box *favorites = m_deps.favorites ? m_deps.favorites() : nullptr;
    if (!favorites)
        return;
    // The profile is read again at the tap instead of being kept from openFor(), so the change
    // goes to the profile that is current now.
    const std::optional<UserProfile> profile = m_deps.profile ? m_deps.profile->state() : std::nullopt;
    const bool added = ChannelActionHelper::toggleFavorite(profile, *favorites, *m_item);
    success(l10n().favorites(), added ? l10n().added(m_title) : l10n().removed(m_title));
}

// Chooses between start and stop by asking isRecording at the time of the call, not by the label
// that openFor() built.
QCoro::Task<void> ItemActionsModel::toggleRecording()
{
    if (!m_item || !ChannelActionHelper::isLiveChannel(*m_item))
        co_return;
    // A copy, since openFor() may replace m_item while the start is awaited, and the toast
    // afterwards still needs this channel's name.
    const M3UChannel channel = std::get<M3UChannel>(*m_item);
    // The toasts name the channel as the playlist does, not as the user renamed it.
    if (m_deps.isRecording && m_deps.isRecording(channel.url())) {
        if (m_deps.stopRecording)
            m_deps.stopRecording(channel.url());
        success(l10n().recording(), l10n().recordingStoppedSeeDownloads(channel.name()));
        co_return;
    }
    if (!m_deps.startRecording)
        co_return;
    // The model can be destroyed during the wait; self turns null then, and no member may be
    // touched.
    QPointer<ItemActionsModel> self(this);
    const bool started = co_await m_deps.startRecording(channel);
    if (!self)
        co_return;
    if (started)
        success(l10n().recording(), l10n().recordingStarted(channel.name()));
    else if (m_deps.showError)
        m_deps.showError(l10n().error(), l10n().recordingScheduleFailed());
}

void ItemActionsModel::openGroupSheet()
{
    const AppLocalizations &t = l10n();
    QList<ActionTileModel::Tile> tiles;
    // The create row stays at the top and takes the focus; without a channel notifier it is the
    // sheet's sole row. Each group row carries the group's id as its action, which is how
    // chooseGroup() learns the target.
    tiles.append({u"create"_s, kAdd, kRed, t.createNewGroup(), {}, true});
    if (m_deps.channels)
        for (const CustomGroup &group : m_deps.channels->customGroups())
            tiles.append({group.id, groupIcon(group.type), QColor(Qt::white), group.name,
                          QString::number(group.items.size()) + u' ' + t.items(), false});
    m_groups->setTiles(std::move(tiles));
    emit groupSheetRequested();
}

void ItemActionsModel::chooseGroup(int row)
{
    if (!m_item || row < 0 || row >= m_groups->count())
        return;
    const QString action = m_groups->tiles()[row].action;
    if (action == u"create"_s)
        emit createGroupRequested();
    else
        startDetached(addToGroup(action), u"[ItemActions] "_s);
}

void ItemActionsModel::saveName(const QString &text)
{
    if (!m_item || !m_deps.channels)
        return;
    // The key is computed before the coroutine begins, so a sheet opened for another item later
    // does not redirect this rename.
    startDetached(m_deps.channels->renameChannel(ChannelActionHelper::nameKey(*m_item), text), u"[ItemActions] "_s);
}

bool ItemActionsModel::createGroup(const QString &name)
{
    if (name.trimmed().isEmpty())
        return false;
    // The trimmed name is stored: " News " creates the group "News". The true returned below means
    // that the work has been started, not that the group exists yet.
    startDetached(createGroupAndAdd(name.trimmed()), u"[ItemActions] "_s);
    return true;
}

QCoro::Task<void> ItemActionsModel::createGroupAndAdd(QString name)
{
    if (!m_item || !m_deps.channels)
        co_return;
    // The sheet may open on another item meanwhile: this step acts on the one it began with.
    const QString key = ChannelActionHelper::nameKey(*m_item);
    QPointer<ItemActionsModel> self(this);
    const QString groupId = co_await m_deps.channels->createCustomGroup(name, ChannelActionHelper::itemType(*m_item));
    if (!self)
        co_return;
    co_await addKeyToGroup(groupId, key);
}

// Needs no guard of its own: the key is taken from m_item before addKeyToGroup() waits, and
// nothing of this object is read after it.
QCoro::Task<void> ItemActionsModel::addToGroup(QString groupId)
{
    if (!m_item)
        co_return;
    co_await addKeyToGroup(std::move(groupId), ChannelActionHelper::nameKey(*m_item));
}

// Both strings come by value so that they live in the coroutine's frame; a reference could dangle
// once the caller has gone on during the wait.
QCoro::Task<void> ItemActionsModel::addKeyToGroup(QString groupId, QString key)
{
    if (!m_deps.channels)
        co_return;
    QPointer<ItemActionsModel> self(this);
    co_await m_deps.channels->addToCustomGroup(groupId, key);
    if (!self)
        co_return;
    // Also when the item was in the group already: it is there either way.
    success(l10n().customGroup(), l10n().addedToGroup());
}

void ItemActionsModel::success(const QString &title, const QString &message) const
{
    if (m_deps.showSuccess)
        m_deps.showSuccess(title, message);
}
