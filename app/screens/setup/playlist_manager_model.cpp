/*
 * Keeps a sorted list of cards in step with the playlists box and runs the two actions on a card,
 * activating and deleting. Box changes lead to rebuild(), which replaces the list and signals when
 * the cards differ. The actions run as detached coroutines that write settings, profiles and the
 * box first and ask the view to move on last. Services come from the constructor or from the
 * engine's context at componentComplete(), and a service that is absent makes its step drop out.
 */
#include "screens/setup/playlist_manager_model.h"

#include "account/cloud_sync_service.h"
#include "app_context.h"
#include "catalogue/m3u/local_playlist_service.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "profiles/playlist_entry.h"
#include "profiles/profile_provider.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"
#include "system/core_context.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
QString managerTextOf(const QCborMap &map, QLatin1StringView key)
{
    // A missing key and a value of another type both read as empty text.
    const QCborValue value = map.value(key);
    return value.isString() ? value.toString() : QString();
}

// Ids are decimal creation times: shorter numbers are older; other ids sort as text after them.
bool olderId(const QString &a, const QString &b)
{
    bool aNumber = false;
    bool bNumber = false;
    const qint64 x = a.toLongLong(&aNumber);
    const qint64 y = b.toLongLong(&bNumber);
    // Compared as numbers, 9 comes before 10, which a text comparison would turn round. Keeping
    // numbers as one group ahead of other text gives std::sort the consistent order it requires.
    if (aNumber && bNumber)
        return x < y;
    if (aNumber != bNumber)
        return aNumber;
    return a < b;
}

// Drops the push's result to fit the void task in Services. The service pointer is a parameter, so
// it lives in the coroutine's own frame and does not depend on the calling lambda.
QCoro::Task<void> managerPush(CloudSyncService *cloud) { co_await cloud->pushToCloud(); }
} // namespace

PlaylistManagerModel::Services PlaylistManagerModel::servicesFor(AppContext &context)
{
    Services services;
    // Without user state the services stay empty, and the model shows an empty list.
    if (!context.hasUserState())
        return services;
    CoreContext &core = context.core();
    services.playlists = core.boxStore().openedBox(Storage::Boxes::playlists.name);
    services.settings = &context.settings();
    services.profiles = &context.profilesList();
    services.profile = &context.profile();
    services.playlistsFolder = LocalPlaylistService::playlistFolder(core.boxStore().home());
    CloudSyncService *cloud = &core.cloudSync();
    services.pushToCloud = [cloud] { return managerPush(cloud); };
    return services;
}

bool PlaylistManagerModel::isActiveSource(const QCborMap &entry, const SettingsState &settings)
{
    // The kind must agree with the login type before addresses are compared. An empty server or
    // address matches nothing, or an entry without one would count as active while the settings
    // hold none either.
    if (PlaylistRecord::kindOf(entry) == PlaylistRecord::Kind::xtream) {
        const QString server = managerTextOf(entry, Storage::PlaylistEntry::xtreamServer);
        return settings.loginType == u"xtream" && !server.isEmpty() && server == settings.xtreamServer
               && managerTextOf(entry, Storage::PlaylistEntry::xtreamUsername) == settings.xtreamUsername;
    }
    const QString url = managerTextOf(entry, Storage::PlaylistEntry::m3uUrl);
    return settings.loginType != u"xtream" && !url.isEmpty() && url == settings.m3uUrl;
}

PlaylistManagerModel::PlaylistManagerModel(QObject *parent) : QObject(parent), m_fromContext(true) {}

PlaylistManagerModel::PlaylistManagerModel(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
    // With services handed in, the list is ready when the constructor returns; componentComplete()
    // then has nothing to do.
    attach();
}

PlaylistManagerModel::~PlaylistManagerModel() = default;

void PlaylistManagerModel::componentComplete()
{
    if (!m_fromContext)
        return;
    if (AppContext *context = AppContext::of(this))
        m_services = servicesFor(*context);
    attach();
}

void PlaylistManagerModel::attach()
{
    // Passing this as the connection's context ends it with the model, so a box that lives longer
    // does not call into a destroyed object.
    if (m_services.playlists)
        connect(m_services.playlists.get(), &Box::entryChanged, this, [this] { rebuild(); });
    rebuild();
}

void PlaylistManagerModel::rebuild()
{
    QVariantList entries;
    if (m_services.playlists) {
        QStringList ids = m_services.playlists->keys();
        std::sort(ids.begin(), ids.end(), olderId);
        for (const QString &id : ids) {
            const QCborValue value = m_services.playlists->get(id);
            // A value that is not a map is no playlist record and gets no card.
            if (!value.isMap())
                continue;
            const QCborMap entry = value.toMap();
            const bool xtream = PlaylistRecord::kindOf(entry) == PlaylistRecord::Kind::xtream;
            QVariantMap card;
            card.insert(u"id"_s, id);
            card.insert(u"name"_s, PlaylistRecord::displayName(entry, l10n().unnamed()));
            card.insert(u"xtream"_s, xtream);
            card.insert(u"typeLabel"_s, xtream ? u"Xtream Codes"_s : u"M3U Link"_s);
            entries.append(card);
        }
    }
    // A box change that alters no card, such as a new password, sends no signal, so the view keeps
    // its rows.
    if (entries == m_entries)
        return;
    m_entries = entries;
    emit entriesChanged();
}

void PlaylistManagerModel::activate(const QString &id) { startDetached(runActivate(id), u"PlaylistManager: "_s); }

void PlaylistManagerModel::deleteConfirmed(const QString &id)
{
    startDetached(runDelete(id), u"PlaylistManager: "_s);
}

// The id is taken by value because the caller's reference may be gone once the coroutine has
// waited.
QCoro::Task<void> PlaylistManagerModel::runActivate(QString id)
{
    if (!m_services.playlists || !m_services.settings)
        co_return;
    const QCborValue stored = m_services.playlists->get(id);
    if (!stored.isMap()
        || !PlaylistRecord::activate(*m_services.settings, stored.toMap(), m_services.playlistsFolder)) {
        // Nothing was written: the screen stays.
        emit toastRequested(u"error"_s, l10n().error(), l10n().playlistNotOnThisDevice());
        co_return;
    }
    const Guard guard = m_guards.guard();
    ProfilesListNotifier *profiles = m_services.profiles;
    ProfileNotifier *profile = m_services.profile;
    // A profile that already names this playlist is not written again. Otherwise both the stored
    // profile and the selected one get the new id, the stored one first.
    if (profiles && profile && profile->state() && profile->state()->playlistId != id) {
        const UserProfile bound = profile->state()->copyWith({.playlistId = id});
        co_await profiles->updateProfile(bound);
        co_await profile->selectProfile(bound);
    }
    if (guard)
        emit dashboardRequested();
}

QCoro::Task<void> PlaylistManagerModel::runDelete(QString id)
{
    if (!m_services.playlists)
        co_return;
    const Guard guard = m_guards.guard();
    const QCborValue stored = m_services.playlists->get(id);
    // Worked out before the deletion, while the entry's address can still be compared with the
    // settings.
    const bool wasActive = stored.isMap() && m_services.settings
                           && isActiveSource(stored.toMap(), m_services.settings->state());
    co_await m_services.playlists->deleteKey(id);
    // The catalogue must not keep loading a playlist the user deleted.
    if (wasActive && m_services.settings)
        m_services.settings->clearSettings();
    if (m_services.pushToCloud)
        co_await m_services.pushToCloud();
    if (!guard)
        co_return;
    // Rebuilt here so that the empty check sees the list without the deleted entry, whatever the
    // box's signal has done so far. A repeat without changes is silent.
    rebuild();
    if (m_entries.isEmpty())
        emit setupRequested();
}
