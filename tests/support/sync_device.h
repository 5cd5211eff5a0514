#pragma once

#include "account/cloud_sync_service.h"
#include "platform/clock.h"
#include "platform/net/backend_client.h"
#include "platform/net/http_client.h"
#include "platform/net/realtime_client.h"
#include "storage/box_store.h"
#include "support/in_memory_plugins.h"

#include <QCborValue>
#include <QLatin1StringView>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class FakeBackend;

struct SyncDeviceOptions {
    // The realtime service's address; none: other devices' changes arrive with pulls only.
    QString realtimeUrl{};
    // The data folder; none: a temporary folder of the device's own.
    QString folder{};
    // This install's device id; empty: the device has none.
    QString deviceId = QStringLiteral("11111111-2222-4333-8444-555555555555");
};

// One signed-in device of the cloud sync tests: a data folder with the synchronised boxes,
// `sync_meta` and `profiles` opened, a backend client signed in with the given address and
// the password "pw", and its sync service, all on the given clock and scheduler.
struct SyncDevice {
    using Options = SyncDeviceOptions;

    SyncDevice(FakeBackend &backend, ManualClock &clock, ManualScheduler &scheduler, const QString &email,
               Options options = {});
    // A device of a child process, reaching the parent's fake backend by its address.
    SyncDevice(const QString &backendUrl, ManualClock &clock, ManualScheduler &scheduler, const QString &email,
               Options options = {});
    ~SyncDevice();
    SyncDevice(const SyncDevice &) = delete;
    SyncDevice &operator=(const SyncDevice &) = delete;

    std::shared_ptr<Box> box(QLatin1StringView name) { return boxes.openedBox(name); }
    std::shared_ptr<Box> meta();
    // Writes an entry and waits until it is stored.
    void put(QLatin1StringView box, const QString &key, const QCborValue &value);

    QTemporaryDir dir;
    TestPlugins plugins;
    HttpClient http;
    BoxStore boxes;
    std::unique_ptr<BackendClient> client;
    std::unique_ptr<RealtimeClient> realtime;
    std::unique_ptr<CloudSyncService> sync;
    QString deviceId;
};
