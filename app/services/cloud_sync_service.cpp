/*
 * Answers questions about device-local state and passes cloud work on. Key checks go to Storage,
 * the pulls and pushes are coroutines a caller awaits, and one hook is kept for a session ended
 * remotely.
 */
#include "services/cloud_sync_service.h"

#include "models/storage_schema.h"
#include "platform/box_store.h"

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
    // Uses the default `full` = false; an exception from the pull would reach the caller here.
    co_await pullFromCloud();
}

QCoro::Task<void> CloudSyncService::checkSelfRevokedNow()
{
    // No device registration exists yet, so there is no row to find revoked.
    co_return;
}

void CloudSyncService::startRealtime() {}

bool CloudSyncService::selfDeviceRegistered() const
{
    const std::shared_ptr<Box> settings = m_boxes.openedBox(Storage::Boxes::settings.name);
    // A closed box gives false without a read, as does a value that is not true.
    return settings && settings->get(Storage::Settings::deviceRegisteredOk.name).isTrue();
}

void CloudSyncService::setOnRemoteSessionEnded(RemoteSessionEndedHook hook) { m_remoteSessionEnded = std::move(hook); }

const CloudSyncService::RemoteSessionEndedHook &CloudSyncService::onRemoteSessionEnded() const
{
    return m_remoteSessionEnded;
}
