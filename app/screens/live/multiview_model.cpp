/*
 * Holds two list models: one picks channels, the other plays the picked ones side by side. The
 * picker hands copies of its selection to openWall, which pushes the wall page. The wall copies
 * its channels, then one coroutine opens a player adapter per channel in turn, so an index in
 * m_players equals the row. Sound and foreground changes run as further coroutines over the same
 * adapters. Coroutines that use the model's members can resume after it is destroyed, so they
 * re-check the shared alive flag after waiting, and m_shown where the page must still be open.
 */
#include "screens/live/multiview_model.h"

#include "app_context.h"
#include "platform/async/async.h"
#include "platform/log.h"
#include "playback/screen_wake_lock.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "system/core_context.h"
#include "ui/app_lifecycle.h"
#include "ui/player_launcher.h"

#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr const char *kWallPage = "qrc:/qt/qml/Tivalo/screens/live/MultiviewScreen.qml";

// Takes the adapter by value: the coroutine frame then owns a share and keeps it alive until
// dispose() has finished, even when the model and its m_players are already gone.
QCoro::Task<void> releaseTile(std::shared_ptr<LivePlayerAdapter> adapter)
{
    if (adapter)
        co_await adapter->dispose();
}

QCoro::Task<void> pushWall(QPointer<PlayerLauncher> launcher, QVariantMap properties)
{
    // The QPointer turns null once the launcher is destroyed, so a late call ends here without
    // pushing a page.
    if (!launcher)
        co_return;
    const QString page = QString::fromLatin1(kWallPage);
    co_await launcher->push(properties, page);
}

// The items are pointers into `list`, so the list travels along as their owner. It is const and
// filled before the pointers are taken; growing it afterwards would move the channels and leave
// the items dangling.
CatalogRef refOfChannels(std::vector<M3UChannel> channels)
{
    auto list = std::make_shared<const std::vector<M3UChannel>>(std::move(channels));
    std::vector<CatalogItem> items;
    items.reserve(list->size());
    for (const M3UChannel &channel : *list)
        items.emplace_back(&channel);
    return CatalogRef(shareWithOwners(std::move(items), {list}), false);
}

} // namespace

// ---- MultiviewSelectionModel ----

MultiviewSelectionModel::MultiviewSelectionModel(QObject *parent) : QAbstractListModel(parent), m_fromContext(true) {}

MultiviewSelectionModel::MultiviewSelectionModel(Dependencies dependencies, QObject *parent)
    : QAbstractListModel(parent), m_deps(std::move(dependencies))
{
}

void MultiviewSelectionModel::componentComplete()
{
    if (!m_fromContext)
        return;
    m_fromContext = false;
    AppContext *context = AppContext::of(this);
    if (!context)
        return;
    QPointer<PlayerLauncher> launcher(context->playerLauncher());
    m_deps.openWall = [launcher](std::vector<M3UChannel> channels) {
        QVariantMap properties{{u"channels"_s, QVariant::fromValue(refOfChannels(std::move(channels)))}};
        startDetached(pushWall(launcher, std::move(properties)), u"[Multiview] "_s);
    };
}

void MultiviewSelectionModel::setChannels(const CatalogRef &channels)
{
    if (channels == m_channels)
        return;
    m_channels = channels;
    emit channelsChanged();
    rebuild();
}

void MultiviewSelectionModel::setFilter(const QString &text)
{
    // The filter is kept in lower case and matched against lowered names. Typing "NEWS" after
    // "news" therefore counts as no change and rebuilds nothing.
    const QString lower = text.toLower();
    if (lower == m_filter)
        return;
    m_filter = lower;
    emit filterChanged();
    rebuild();
}

void MultiviewSelectionModel::rebuild()
{
    // Rows are bare pointers into the items that m_channels holds, so they must be rebuilt
    // whenever it changes. The selection is left alone: a pick that the filter hides stays picked.
    beginResetModel();
    m_shown.clear();
    if (const CatalogItems &items = m_channels.items()) {
        for (const CatalogItem &item : *items) {
            const auto *channel = std::get_if<const M3UChannel *>(&item);
            if (!channel)
                continue;
            if (m_filter.isEmpty() || (*channel)->name().toLower().contains(m_filter))
                m_shown.push_back(*channel);
        }
    }
    endResetModel();
}

qsizetype MultiviewSelectionModel::pickOf(const QString &url) const
{
    for (size_t i = 0; i < m_selection.size(); ++i)
        if (m_selection[i].first == url)
            return qsizetype(i);
    return -1;
}

// Copies the picks in the order they were made, which is also the order of the tiles on the wall.
std::vector<M3UChannel> MultiviewSelectionModel::selection() const
{
    std::vector<M3UChannel> out;
    out.reserve(m_selection.size());
    for (const auto &entry : m_selection)
        out.push_back(entry.second);
    return out;
}

void MultiviewSelectionModel::toggle(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    const M3UChannel &channel = *m_shown[size_t(row)];
    const qsizetype at = pickOf(channel.url());
    if (at >= 0) {
        // Picks are matched by URL, not by row, so toggling another row with the same URL removes
        // the pick as well. Later picks move up one place.
        m_selection.erase(m_selection.begin() + at);
    } else {
        if (picked() >= kMaxTiles)
            return;
        m_selection.emplace_back(channel.url(), channel);
    }
    emit selectionChanged();
    // Every row's tick or enabled state may follow (rows sharing the URL, the limit).
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {CheckedRole, EnabledRole});
}

void MultiviewSelectionModel::play()
{
    if (!canPlay() || !m_deps.openWall)
        return;
    m_deps.openWall(selection());
}

int MultiviewSelectionModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant MultiviewSelectionModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const M3UChannel &channel = *m_shown[size_t(index.row())];
    switch (role) {
    case NameRole:
        return channel.name();
    case CheckedRole:
        return pickOf(channel.url()) >= 0;
    case EnabledRole:
        // At the limit the picked rows stay enabled, or the user could not untick one to make room
        // for another.
        return pickOf(channel.url()) >= 0 || picked() < kMaxTiles;
    default:
        return {};
    }
}

QHash<int, QByteArray> MultiviewSelectionModel::roleNames() const
{
    return {{NameRole, "name"}, {CheckedRole, "checked"}, {EnabledRole, "enabled"}};
}

// ---- MultiviewModel ----

MultiviewModel::Grid MultiviewModel::gridFor(int tiles, double width, double height)
{
    Grid grid;
    grid.columns = width >= height ? 2 : 1;
    // Rounds up so that a partly filled last row still counts. Three tiles in 1280 x 720 give 2
    // columns, (3 + 1) / 2 = 2 rows and an aspect of 640 / 360, about 1.78. In a portrait area the
    // same tiles take 1 column and 3 rows.
    grid.rows = tiles <= 0 ? 0 : (tiles + grid.columns - 1) / grid.columns;
    if (grid.rows > 0 && width > 0 && height > 0)
        grid.aspect = (width / grid.columns) / (height / grid.rows);
    return grid;
}

MultiviewModel::MultiviewModel(QObject *parent) : QAbstractListModel(parent), m_fromContext(true) {}

MultiviewModel::MultiviewModel(Dependencies dependencies, QObject *parent)
    : QAbstractListModel(parent), m_deps(std::move(dependencies))
{
}

MultiviewModel::~MultiviewModel()
{
    // stop() comes first because it needs the members to release the tiles and the wake lock.
    // Clearing the flag afterwards tells suspended coroutines, which hold their own share of it,
    // not to touch this object again.
    stop();
    *m_alive = false;
}

void MultiviewModel::componentComplete()
{
    if (!m_fromContext)
        return;
    m_fromContext = false;
    AppContext *context = AppContext::of(this);
    if (!context)
        return;
    CoreContext *core = &context->core();
    m_deps.playerFactory = [core](const PlayerConfiguration &configuration) { return core->createPlayer(configuration); };
    if (context->hasUserState())
        m_deps.settings = context->settingsBox().get();
    m_deps.wakeLock = &core->wakeLock();
    auto *lifecycle = new AppLifecycle(this);
    if (QWindow *window = QGuiApplication::focusWindow())
        lifecycle->watch(window);
    else if (!QGuiApplication::topLevelWindows().isEmpty())
        lifecycle->watch(QGuiApplication::topLevelWindows().constFirst());
    m_deps.lifecycle = lifecycle;
    // The page starts its wall once it has channels (they may come after completion).
    m_startWithChannels = true;
    // Channels set before completion start the wall here, now that the player factory and the
    // other dependencies are in place; later ones start it from setChannelList().
    if (!m_channels.empty())
        start();
}

void MultiviewModel::setChannels(const CatalogRef &channels)
{
    if (channels == m_channelsRef)
        return;
    m_channelsRef = channels;
    // The channels are copied out of the catalogue items, so the wall does not depend on those
    // pointers once the list is built.
    std::vector<M3UChannel> list;
    if (const CatalogItems &items = channels.items()) {
        for (const CatalogItem &item : *items)
            if (const auto *channel = std::get_if<const M3UChannel *>(&item))
                list.push_back(**channel);
    }
    setChannelList(std::move(list));
}

void MultiviewModel::setChannelList(std::vector<M3UChannel> channels)
{
    if (m_started)
        return; // the wall is built once for the channels it was opened with
    beginResetModel();
    m_channels = std::move(channels);
    endResetModel();
    emit tilesChanged();
    if (m_startWithChannels && !m_channels.empty())
        start();
}

QString MultiviewModel::userAgent() const
{
    const QString key(Storage::Settings::userAgent.name);
    const QString stored = m_deps.settings ? m_deps.settings->get(key).toString() : QString();
    return stored.isEmpty() ? u"Tivalo"_s : stored;
}

LivePlayerAdapter *MultiviewModel::adapter(int tile) const
{
    // m_players grows by one as each tile begins to open, so a valid row can still have no adapter
    // and yields null.
    return tile >= 0 && tile < int(m_players.size()) ? m_players[size_t(tile)].get() : nullptr;
}

void MultiviewModel::start()
{
    if (m_started)
        return;
    // stop() does not reset this, so a wall that was stopped is not opened again by a later
    // start().
    m_started = true;
    m_shown = true;
    if (m_deps.lifecycle) {
        // Read before the first tile opens: a wall started in the background opens its tiles but
        // does not play them yet.
        m_active = m_deps.lifecycle->inForeground();
        m_lifecycleConnection
            = connect(m_deps.lifecycle, &AppLifecycle::stateChanged, this, &MultiviewModel::lifecycleChanged);
    }
    if (m_deps.wakeLock)
        m_deps.wakeLock->enable();
    startDetached(openTiles(), u"[Multiview] "_s);
}

void MultiviewModel::stop()
{
    if (!m_shown)
        return;
    // Cleared before the tiles are released, so an error reported during the release no longer
    // marks a tile as failed. It also makes a second stop() return early, which keeps the wake
    // lock's enable and disable paired.
    m_shown = false;
    disconnect(m_lifecycleConnection);
    // The adapters stay in m_players after their release, so tile numbers held by running
    // coroutines remain valid indexes.
    for (const std::shared_ptr<LivePlayerAdapter> &player : m_players)
        startDetached(releaseTile(player), u"[Multiview] "_s);
    if (m_deps.wakeLock)
        m_deps.wakeLock->disable();
}

QCoro::Task<void> MultiviewModel::openTiles()
{
    // A local share of the flag, readable after `this` is gone. That is why the loop condition
    // tests it before m_shown, which is a member.
    const std::shared_ptr<bool> alive = m_alive;
    const QString agent = userAgent();
    for (int tile = 0; *alive && m_shown && tile < int(m_channels.size()); ++tile) {
        // The error callback lives in the adapter, which can outlive the model while it is being
        // released, so it goes through a guarded pointer.
        QPointer<MultiviewModel> self(this);
        auto adapter = std::make_shared<LivePlayerAdapter>(m_deps.playerFactory, [self, tile](const QString &message) {
            if (self && self->m_shown)
                self->markFailed(tile, message);
        });
        // Stored before open() so that stop() can release a tile that is still opening, and so
        // that a repaint finds its player.
        m_players.push_back(adapter);
        connect(adapter.get(), &LivePlayerAdapter::playerChanged, this, [this, tile] { repaint(tile); });
        bool failed = false;
        QString reason;
        try {
            const QString url = m_channels[size_t(tile)].url();
            co_await adapter->open(url, agent);
            if (!*alive || !m_shown) {
                co_await adapter->dispose();
                break;
            }
            // Read after open() because the sound may have moved meanwhile. If the user chose tile
            // 0 while tile 2 was opening, tile 2 comes up muted.
            const bool withSound = tile == m_audioTile;
            co_await adapter->volume(withSound);
            if (!*alive)
                break;
            // A tile opened in the background is left unplayed. It still joins m_ready below, and
            // lifecycleChanged() plays it when the app resumes.
            if (m_active)
                co_await adapter->play();
            if (!*alive)
                break;
            if (m_shown) {
                m_ready.insert(tile);
                repaint(tile);
                logLine(u"Multiview: tile %1 playing \"%2\""_s.arg(tile + 1).arg(m_channels[size_t(tile)].name()));
            }
        } catch (const std::exception &error) {
            // Only noted here, since C++ does not allow co_await inside a catch block; the release
            // follows after it. The loop then goes on, so one failing channel does not keep the
            // others from opening.
            failed = true;
            reason = QString::fromUtf8(error.what());
        }
        if (failed) {
            co_await adapter->dispose();
            if (!*alive)
                break;
            if (m_shown)
                markFailed(tile, reason);
        }
    }
    if (!*alive)
        co_return;
    // Also reached when stop() ended the loop early, so openDone means that opening is over, not
    // that every tile plays.
    m_openFinished = true;
    emit openDone();
}

void MultiviewModel::selectAudio(int tile)
{
    // One move at a time, since two interleaved ones could leave two tiles sounding. Both sets are
    // tested because markFailed() does not take a tile out of m_ready.
    if (m_switching || !m_ready.contains(tile) || m_failed.contains(tile))
        return;
    startDetached(moveAudio(tile), u"[Multiview] "_s);
}

QCoro::Task<void> MultiviewModel::moveAudio(int tile)
{
    const std::shared_ptr<bool> alive = m_alive;
    m_switching = true;
    try {
        // A copy: the wall may open further tiles while the sound moves.
        const std::vector<std::shared_ptr<LivePlayerAdapter>> players = m_players;
        for (const std::shared_ptr<LivePlayerAdapter> &player : players) {
            co_await player->volume(false);
            if (!*alive)
                co_return;
        }
        if (m_shown) {
            const int previous = m_audioTile;
            // Set before the wait below, so a tile that finishes opening in the meantime compares
            // itself with the new choice and stays muted.
            m_audioTile = tile;
            // Held here: leaving the wall releases the tiles while this call may still run.
            const std::shared_ptr<LivePlayerAdapter> chosen = m_players[size_t(tile)];
            co_await chosen->volume(true);
            if (!*alive)
                co_return;
            if (m_shown) {
                repaint(previous);
                repaint(tile);
                emit tilesChanged();
            }
        }
    } catch (const std::exception &) {
        // A tile that cannot change its sound keeps what it had; the wall goes on.
    }
    if (*alive)
        m_switching = false;
}

void MultiviewModel::lifecycleChanged(LifecycleState state)
{
    m_active = state == LifecycleState::Resumed;
    for (int tile : std::as_const(m_ready)) {
        std::shared_ptr<LivePlayerAdapter> player = m_players[size_t(tile)];
        // Captures nothing and takes its values as parameters. Parameters are kept in the
        // coroutine frame, while captures would die with this lambda object at the end of the loop
        // pass, before the call may have finished.
        auto call = [](std::shared_ptr<LivePlayerAdapter> adapter, bool play) -> QCoro::Task<void> {
            try {
                if (play)
                    co_await adapter->play();
                else
                    co_await adapter->pause();
            } catch (const std::exception &) {
            }
        };
        startDetached(call(player, m_active), u"[Multiview] "_s);
    }
    emit tilesChanged();
}

void MultiviewModel::markFailed(int tile, const QString &reason)
{
    // Logs only the first failure of a tile; later ones just repaint it.
    if (!m_failed.contains(tile) && tile >= 0 && size_t(tile) < m_channels.size())
        logLine(u"Multiview: tile %1 failed \"%2\": %3"_s.arg(tile + 1).arg(m_channels[size_t(tile)].name(), reason));
    m_failed.insert(tile);
    repaint(tile);
}

void MultiviewModel::repaint(int tile)
{
    // Without a role list the view re-reads all roles of the tile, so callers need not say what
    // changed.
    if (tile >= 0 && tile < rowCount())
        emit dataChanged(index(tile), index(tile));
}

QVariantMap MultiviewModel::grid(double width, double height) const
{
    const Grid g = gridFor(rowCount(), width, height);
    return {{u"columns"_s, g.columns}, {u"rows"_s, g.rows}, {u"aspect"_s, g.aspect}};
}

int MultiviewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_channels.size());
}

QVariant MultiviewModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int tile = index.row();
    switch (role) {
    case NameRole:
        return m_channels[size_t(tile)].name();
    case PlayerRole: {
        LivePlayerAdapter *player = adapter(tile);
        // Null until the tile has an adapter with a player. When the player appears or is
        // replaced, playerChanged triggers a repaint and the view asks again.
        return QVariant::fromValue<QObject *>(player ? static_cast<QObject *>(player->player()) : nullptr);
    }
    case ReadyRole:
        return m_ready.contains(tile);
    case FailedRole:
        return m_failed.contains(tile);
    case AudioRole:
        return tile == m_audioTile;
    default:
        return {};
    }
}

QHash<int, QByteArray> MultiviewModel::roleNames() const
{
    return {{NameRole, "name"}, {PlayerRole, "player"}, {ReadyRole, "ready"}, {FailedRole, "failed"}, {AudioRole, "audio"}};
}
