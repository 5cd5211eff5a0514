/*
 * Assembles one signed-in device for sync tests. The boxes are opened first, then the client is
 * initialised and signed in, and last the sync service is built over both, with a realtime client
 * only if a URL is given. The service gets raw pointers and callbacks into this object, which
 * therefore has to outlive it and stay in place.
 */
#include "support/sync_device.h"

#include "storage/storage_schema.h"
#include "support/fake_backend.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

SyncDevice::SyncDevice(FakeBackend &backend, ManualClock &clock, ManualScheduler &scheduler, const QString &email,
                       Options options)
    : SyncDevice(backend.url(), clock, scheduler, email, std::move(options))
{
}

SyncDevice::SyncDevice(const QString &backendUrl, ManualClock &clock, ManualScheduler &scheduler,
                       const QString &email, Options options)
    : http(scheduler), deviceId(options.deviceId)
{
    // A given folder lets a device start over box files that exist already; the playlists folder
    // stays under `dir` either way.
    boxes.setHome(options.folder.isEmpty() ? dir.path() : options.folder);
    for (const Storage::BoxSpec *spec : Storage::syncedBoxes())
        syncWait(boxes.openBox(spec->name));
    syncWait(boxes.openBox(Storage::Boxes::syncMeta.name));
    syncWait(boxes.openBox(Storage::Boxes::profiles.name));
    client = std::make_unique<BackendClient>(
        BackendClient::Config{backendUrl, QString::fromLatin1(FakeBackend::kAnonKey)}, http, scheduler,
        plugins.registry);
    syncWait(client->initialize());
    // EXPECT rather than ASSERT, which returns from the function and so does not compile in a
    // constructor; a failed sign-in is recorded and construction goes on.
    EXPECT_TRUE(syncWait(client->signInWithPassword(email, u"pw"_s)).ok);
    CloudSyncService::Dependencies deps;
    deps.backend = client.get();
    deps.clock = &clock;
    deps.scheduler = &scheduler;
    if (!deviceId.isEmpty()) {
        // A copy: QCoro's promise moves from a returned lvalue of another type, which would
        // empty the id after the first call.
        deps.deviceId = [this]() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(deviceId); };
    }
    deps.deviceName = [] { return u"test-host"_s; };
    deps.playlistsFolder = [this]() -> QCoro::Task<QString> { co_return dir.filePath(u"playlists"_s); };
    if (!options.realtimeUrl.isEmpty()) {
        realtime = std::make_unique<RealtimeClient>(
            RealtimeClient::Config{options.realtimeUrl, QString::fromLatin1(FakeBackend::kAnonKey)}, scheduler);
        deps.realtime = realtime.get();
    }
    sync = std::make_unique<CloudSyncService>(boxes, deps);
}

// The body runs before any member is destroyed, so the boxes close while the temporary folder is
// still there.
SyncDevice::~SyncDevice() { syncWait(boxes.closeAll()); }

std::shared_ptr<Box> SyncDevice::meta() { return box(Storage::Boxes::syncMeta.name); }

void SyncDevice::put(QLatin1StringView b, const QString &key, const QCborValue &value) { syncWait(box(b)->put(key, value)); }
