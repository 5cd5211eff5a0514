#include "account/cloud_sync_service.h"

#include "storage/box_store.h"
#include "storage/storage_schema.h"

using namespace Qt::StringLiterals;

bool CloudSyncService::isDeviceLocalSettingsKey(const QString &key)
{
    return Storage::isDeviceLocalSettingsKey(key);
}

QCoro::Task<void> CloudSyncService::pushToCloud()
{
    co_return;
}

QCoro::Task<void> CloudSyncService::pullFromCloud(bool)
{
    co_return;
}

QCoro::Task<void> CloudSyncService::pullForFirstGate()
{
    co_await pullFromCloud();
}

QCoro::Task<void> CloudSyncService::checkSelfRevokedNow()
{
    // No device registration exists yet, so there is no row to find revoked.
    co_return;
}

void CloudSyncService::startRealtime() {}

QCoro::Task<void> CloudSyncService::withLocalRestore(std::function<QCoro::Task<void>()> action)
{
    const AsyncMutex::Lock lock = co_await m_syncLock.lock();
    m_localRestore = true;
    // Cleared however the action ends.
    struct Mark {
        bool &running;
        ~Mark() { running = false; }
    } mark{m_localRestore};
    co_await action();
}

QCoro::Task<void> CloudSyncService::onBackupImported()
{
    m_fullScanDone = false;
    const std::shared_ptr<Box> meta = m_boxes.openedBox(Storage::Boxes::syncMeta.name);
    if (!meta)
        co_return;
    QStringList forgotten;
    for (const QString &key : meta->keys()) {
        if (key.startsWith(u"ts::") || key.startsWith(u"et::") || key.startsWith(u"local::") || key == u"last_pull_ts")
            forgotten.append(key);
    }
    if (!forgotten.isEmpty())
        co_await meta->deleteAll(forgotten);
}

bool CloudSyncService::selfDeviceRegistered() const
{
    const std::shared_ptr<Box> settings = m_boxes.openedBox(Storage::Boxes::settings.name);
    return settings && settings->get(Storage::Settings::deviceRegisteredOk.name).isTrue();
}

void CloudSyncService::setOnRemoteSessionEnded(RemoteSessionEndedHook hook) { m_remoteSessionEnded = std::move(hook); }

const CloudSyncService::RemoteSessionEndedHook &CloudSyncService::onRemoteSessionEnded() const
{
    return m_remoteSessionEnded;
}
