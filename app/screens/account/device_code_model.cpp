/*
 * Mirrors the remote playlist service's code and its two state flags into properties, and reacts
 * to playlists that arrive while the model lives. Work starts in start(), which reads the present
 * state, subscribes to changes and begins polling; it runs from the constructor when services are
 * passed in, otherwise from componentComplete(). Poll results flow through onResult() to toasts
 * and a cloud push. Regenerating a code suspends on the service, then restarts the polling, and
 * the destructor stops it.
 */
#include "screens/account/device_code_model.h"

#include "account/cloud_sync_service.h"
#include "account/remote_playlist_service.h"
#include "app_context.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "system/core_context.h"
#include "system/site_links.h"

using namespace Qt::StringLiterals;

namespace {
QCoro::Task<void> pushAfterReceivedPlaylists(CloudSyncService *cloud) { co_await cloud->pushToCloud(); }
} // namespace

// The closures hold plain pointers to the core's services, not the context, so those services must
// outlive the model: its destructor still calls stopPolling.
DeviceCodeModel::Services DeviceCodeModel::servicesFor(AppContext &context)
{
    Services services;
    RemotePlaylistService *remote = &context.core().remotePlaylists();
    CloudSyncService *cloud = &context.core().cloudSync();
    services.code = [remote] { return remote->code(); };
    services.registered = [remote] { return remote->registered(); };
    services.watchRegistered = [remote](QObject *receiver, std::function<void(bool)> changed) {
        // The receiver is the connection's context object, so Qt drops the connection when the
        // receiver is destroyed and the callback cannot reach a dead model.
        QObject::connect(remote, &RemotePlaylistService::registeredChanged, receiver,
                         [changed](bool registered) { changed(registered); });
    };
    services.refused = [remote] { return remote->refused(); };
    services.watchRefused = [remote](QObject *receiver, std::function<void(bool)> changed) {
        QObject::connect(remote, &RemotePlaylistService::refusedChanged, receiver,
                         [changed](bool refused) { changed(refused); });
    };
    services.startPolling = [remote](QObject *receiver, std::function<void(const QList<QCborMap> &)> onResult) {
        remote->startPolling(receiver, [onResult](const RemotePlaylistResult &result) { onResult(result.added); });
    };
    services.stopPolling = [remote] { remote->stopPolling(); };
    services.regenerate = [remote] { return remote->regenerate(); };
    services.pushToCloud = [cloud] { startDetached(pushAfterReceivedPlaylists(cloud), u"Cloud Sync Push Error: "_s); };
    return services;
}

DeviceCodeModel::DeviceCodeModel(QObject *parent) : QObject(parent), m_fromContext(true) {}

DeviceCodeModel::DeviceCodeModel(Services services, QObject *parent) : QObject(parent), m_services(std::move(services))
{
    start();
}

DeviceCodeModel::~DeviceCodeModel()
{
    // A model destroyed before start() ran has no polling of its own, so it must not stop the
    // service's.
    if (m_started && m_services.stopPolling)
        m_services.stopPolling();
}

void DeviceCodeModel::componentComplete()
{
    // With injected services the constructor has already run start(); a second run would subscribe
    // to the changes twice.
    if (!m_fromContext)
        return;
    if (AppContext *context = AppContext::of(this))
        m_services = servicesFor(*context);
    start();
}

void DeviceCodeModel::start()
{
    m_started = true;
    if (m_services.code)
        m_code = m_services.code();
    if (m_services.registered)
        m_registered = m_services.registered();
    if (m_services.watchRegistered) {
        m_services.watchRegistered(this, [this](bool registered) {
            if (registered == m_registered)
                return;
            m_registered = registered;
            emit registeredChanged();
        });
    }
    if (m_services.refused)
        m_refused = m_services.refused();
    if (m_services.watchRefused) {
        m_services.watchRefused(this, [this](bool refused) {
            if (refused == m_refused)
                return;
            m_refused = refused;
            // The refused flag has no signal of its own: statusText depends on both flags and is
            // notified through registeredChanged.
            emit registeredChanged();
        });
    }
    // Bindings made before the context was known read the empty state: tell them.
    emit codeChanged();
    emit registeredChanged();
    poll();
}

void DeviceCodeModel::poll()
{
    if (m_services.startPolling)
        m_services.startPolling(this, [this](const QList<QCborMap> &added) { onResult(added); });
}

// Registration wins over refusal, so (true, true) still reads as waiting; only an unregistered
// code is told apart as refused or offline.
QString DeviceCodeModel::statusText(bool registered, bool refused)
{
    if (registered)
        return l10n().waitingForRemotePlaylist();
    return refused ? l10n().deviceCodeRefused() : l10n().deviceCodeOffline();
}

QString DeviceCodeModel::qrText() const { return m_code.isEmpty() ? QString() : SiteLinks::sendPlaylistWithCode(m_code); }

QString DeviceCodeModel::hint() const { return l10n().remoteAddPlaylistHint(SiteLinks::sendPlaylistShort()); }

void DeviceCodeModel::onResult(const QList<QCborMap> &added)
{
    for (const QCborMap &entry : added) {
        const QCborValue name = entry.value(u"name"_s);
        // Each toast replaces the one before: the last playlist stays on screen.
        emit toastRequested(u"success"_s, l10n().remotePlaylistReceived(),
                            l10n().remotePlaylistAdded(name.isString() ? name.toString() : QString()));
    }
    // One push covers the whole batch: three received playlists give three toasts but a single
    // push, and a check that found nothing gives none.
    if (!added.isEmpty() && m_services.pushToCloud)
        m_services.pushToCloud();
}

void DeviceCodeModel::codeCopied() { emit toastRequested(u"info"_s, l10n().deviceCode(), l10n().codeCopied()); }

void DeviceCodeModel::regenerateConfirmed() { startDetached(runRegenerate(), u"[RemotePlaylist] "_s); }

QCoro::Task<void> DeviceCodeModel::runRegenerate()
{
    // A second request while one is running is dropped, so two new codes are never fetched side by
    // side by this model.
    if (m_regenerating || !m_services.regenerate)
        co_return;
    // Taken before the wait, the guard tells afterwards whether the model still exists; members
    // may be touched only after that test.
    const Guard guard = m_guards.guard();
    m_regenerating = true;
    emit codeChanged();
    const QString fresh = co_await m_services.regenerate();
    if (!guard)
        co_return;
    // An empty answer means no new code came, so the old one stays on screen; polling restarts in
    // both cases.
    if (!fresh.isEmpty())
        m_code = fresh;
    m_regenerating = false;
    emit codeChanged();
    poll(); // a new cycle with an immediate check
}
