// The sign-in road against the loopback fake backend, with the heavy account of the cloud
// sync figures (250 history entries with their three twins, 2,000 favourites, 150 settings,
// 10 playlists, two profiles): from the password request to the profile list filled on a
// device that never saw the account: password sign-in, the device guard's registration,
// then the sign-in sync's full pull, which the first-sync gate waits for before the picker
// shows. Beside it, in the same run, the sum of the bare exchanges the road makes (token,
// `register_device`, the pull pages). Cold is the first road in a fresh process; warm the
// median of later ones, each on a fresh device.
#include "account/cloud_sync_service.h"
#include "account/device_guard_service.h"
#include "bench_figures.h"
#include "heavy_account.h"
#include "platform/async/async.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/net/backend_client.h"
#include "platform/net/http_client.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/fake_backend.h"
#include "support/in_memory_plugins.h"
#include "support/sync_wait.h"

#include <QCborArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {
const QString kUser = u"user-a"_s;

struct SignInDevice {
    SignInDevice(FakeBackend &backend, ManualClock &clock, ManualScheduler &scheduler) : http(scheduler)
    {
        boxes.setHome(dir.path());
        for (const Storage::BoxSpec *spec : Storage::syncedBoxes())
            syncWait(boxes.openBox(spec->name));
        syncWait(boxes.openBox(Storage::Boxes::syncMeta.name));
        syncWait(boxes.openBox(Storage::Boxes::profiles.name));
        client = std::make_unique<BackendClient>(
            BackendClient::Config{backend.url(), QString::fromLatin1(FakeBackend::kAnonKey)}, http, scheduler,
            plugins.registry);
        syncWait(client->initialize());
        CloudSyncService::Dependencies deps;
        deps.backend = client.get();
        deps.clock = &clock;
        deps.scheduler = &scheduler;
        deps.deviceId = []() -> QCoro::Task<std::optional<QString>> {
            co_return u"0b7f3e52-9a1c-4d7e-8f00-5a1b2c3d4e5f"_s;
        };
        deps.deviceName = [] { return u"bench-host"_s; };
        sync = std::make_unique<CloudSyncService>(boxes, deps);
        BackendClient *c = client.get();
        guard = std::make_unique<DeviceGuardService>(DeviceGuardService::cloudSync(*sync, scheduler, [c] {
            return c->currentSession() ? c->currentSession()->userId : QString();
        }));
    }
    ~SignInDevice()
    {
        guard.reset();
        sync->stopRealtime();
        syncWait(boxes.closeAll());
    }
    std::shared_ptr<Box> box(QLatin1StringView name) { return boxes.openedBox(name); }

    QTemporaryDir dir;
    TestPlugins plugins;
    HttpClient http;
    BoxStore boxes;
    std::unique_ptr<BackendClient> client;
    std::unique_ptr<CloudSyncService> sync;
    std::unique_ptr<DeviceGuardService> guard;
};

void fillAccount(SignInDevice &d)
{
    HeavyAccount account = HeavyAccount::make(/*logos=*/false);
    QCborArray profiles;
    for (int i = 0; i < 2; ++i) {
        QCborMap p;
        p.insert(u"id"_s, QString::number(1'700'000'000'000 + i));
        p.insert(u"name"_s, QString(u"Profile "_s + QString::number(i)));
        p.insert(u"iconAsset"_s, u"man_0"_s);
        p.insert(u"type"_s, u"adult"_s);
        profiles.append(p);
    }
    account.settings.append({u"profiles"_s, profiles});
    account.writeTo(d.boxes);
}

HttpResponse bareCall(HttpClient &http, FakeBackend &backend, const QString &path, const QString &token,
                      const QCborValue &body)
{
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(backend.url() + path);
    request.setHeader("apikey", FakeBackend::kAnonKey);
    request.setHeader("Authorization", "Bearer " + (token.isEmpty() ? QByteArray(FakeBackend::kAnonKey) : token.toUtf8()));
    request.setHeader("Content-Type", "application/json");
    request.body = Json::write(body);
    return syncWait(http.send(std::move(request)));
}

// The exchanges of the road alone: the token request, the registration and the pull pages,
// each answered and parsed.
double bareExchanges(FakeBackend &backend)
{
    HttpClient http;
    QElapsedTimer t;
    t.start();
    QCborMap credentials;
    credentials.insert(u"email"_s, u"a@example.com"_s);
    credentials.insert(u"password"_s, u"pw"_s);
    const HttpResponse token = bareCall(http, backend, u"/auth/v1/token?grant_type=password"_s, {}, credentials);
    const QString access = Json::parse(token.body).toMap().value(u"access_token"_s).toString();
    QCborMap device;
    device.insert(u"p_device_id"_s, u"0b7f3e52-9a1c-4d7e-8f00-5a1b2c3d4e5f"_s);
    bareCall(http, backend, u"/rest/v1/rpc/register_device"_s, access, device);
    QCborValue after;
    QString afterBox, afterKey;
    for (;;) {
        QCborMap params;
        params.insert(u"p_since"_s, 0);
        params.insert(u"p_after_updated_at"_s, after.isUndefined() ? QCborValue(QCborValue::Null) : after);
        params.insert(u"p_after_box"_s, afterBox);
        params.insert(u"p_after_key"_s, afterKey);
        params.insert(u"p_limit"_s, 1000);
        const HttpResponse page = bareCall(http, backend, u"/rest/v1/rpc/sync_pull_page"_s, access, params);
        const QCborArray rows = Json::parse(page.body).toArray();
        if (rows.size() < 1000)
            break;
        const QCborMap last = rows.last().toMap();
        after = last.value(u"updated_at"_s);
        afterBox = last.value(u"box"_s).toString();
        afterKey = last.value(u"key"_s).toString();
    }
    return msSince(t);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    FakeBackend backend;
    backend.addUser(u"a@example.com"_s, u"pw"_s, kUser);
    backend.setOwnRowsOnly(u"sync_data"_s);
    backend.setRpc(u"register_device"_s, [](const QCborMap &, const QString &user) {
        QCborMap answer;
        answer.insert(u"ok"_s, !user.isEmpty());
        return std::pair<int, QCborValue>(user.isEmpty() ? 401 : 200, answer);
    });
    ManualClock clock;
    ManualScheduler scheduler(clock);
    {
        SignInDevice writer(backend, clock, scheduler);
        syncWait(writer.client->signInWithPassword(u"a@example.com"_s, u"pw"_s));
        fillAccount(writer);
        syncWait(writer.sync->pushToCloud());
    }
    const int rows = int(backend.table(u"sync_data"_s).size());

    std::vector<double> roads, bare;
    double roadCold = 0, bareCold = 0;
    int profiles = 0;
    for (int run = 0; run < 6; ++run) {
        SignInDevice device(backend, clock, scheduler);
        QElapsedTimer t;
        t.start();
        syncWait(device.client->signInWithPassword(u"a@example.com"_s, u"pw"_s));
        syncWait(device.guard->onSessionActive()); // registration, then the sign-in sync starts
        syncWait(device.sync->pullForFirstGate()); // what the first-sync gate waits for
        profiles = int(device.box(Storage::Boxes::settings.name)->get(u"profiles"_s).toArray().size());
        (run == 0 ? roadCold : roads.emplace_back()) = msSince(t);
        (run == 0 ? bareCold : bare.emplace_back()) = bareExchanges(backend);
    }
    std::printf("account: %d rows, %d profiles after the pull\n", rows, profiles);
    std::printf("%-58s cold %8.2f ms   warm %8.2f ms\n", "sign-in road: password to the profile list filled",
                roadCold, median(roads));
    std::printf("%-58s cold %8.2f ms   warm %8.2f ms\n", "  beside: bare exchanges (token, register, pages)",
                bareCold, median(bare));
    return profiles == 2 ? 0 : 1;
}
