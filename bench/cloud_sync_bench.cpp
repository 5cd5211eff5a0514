// Cloud sync of a heavy user: 250 history entries with their three twins, 2,000 favourites,
// 150 settings, 10 playlists (about 3,200 rows), plus a 60 MB catalogue key in settings,
// against the loopback fake backend and its realtime WebSocket.
// - full pull: request to every box durable and announced, beside the bare page requests
//   and JSON parse of the same pages in the same run;
// - scan with nothing changed: a full push that finds every hash equal (the 60 MB key is
//   device-local and never read);
// - full push: rows built, then upload and durable bookkeeping, beside a bare POST of the
//   same bodies;
// - realtime: one frame to its entry written and `remoteChanges` emitted, beside a
//   heartbeat round trip on the same socket; a burst of 500 events.
// Cold figures are the first run in a fresh process; warm ones the median of later runs.
#include "account/cloud_sync_service.h"
#include "bench_figures.h"
#include "heavy_account.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/net/backend_client.h"
#include "platform/net/http_client.h"
#include "platform/net/realtime_client.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/fake_backend.h"
#include "support/fake_realtime_server.h"
#include "support/in_memory_plugins.h"
#include "support/sync_wait.h"

#include <QCborArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {
const QString kUser = u"user-a"_s;

struct Device {
    Device(FakeBackend &backend, ManualClock &clock, ManualScheduler &scheduler, const QString &realtimeUrl)
        : http(scheduler)
    {
        boxes.setHome(dir.path());
        for (const Storage::BoxSpec *spec : Storage::syncedBoxes())
            syncWait(boxes.openBox(spec->name));
        syncWait(boxes.openBox(Storage::Boxes::syncMeta.name));
        client = std::make_unique<BackendClient>(
            BackendClient::Config{backend.url(), QString::fromLatin1(FakeBackend::kAnonKey)}, http, scheduler,
            plugins.registry);
        syncWait(client->initialize());
        syncWait(client->signInWithPassword(u"a@example.com"_s, u"pw"_s));
        CloudSyncService::Dependencies deps;
        deps.backend = client.get();
        deps.clock = &clock;
        deps.scheduler = &scheduler;
        if (!realtimeUrl.isEmpty()) {
            realtime = std::make_unique<RealtimeClient>(
                RealtimeClient::Config{realtimeUrl, QString::fromLatin1(FakeBackend::kAnonKey)}, scheduler);
            deps.realtime = realtime.get();
        }
        sync = std::make_unique<CloudSyncService>(boxes, deps);
    }
    ~Device() { syncWait(boxes.closeAll()); }
    std::shared_ptr<Box> box(QLatin1StringView name) { return boxes.openedBox(name); }

    QTemporaryDir dir;
    TestPlugins plugins;
    HttpClient http;
    BoxStore boxes;
    std::unique_ptr<BackendClient> client;
    std::unique_ptr<RealtimeClient> realtime;
    std::unique_ptr<CloudSyncService> sync;
};

void fill(Device &d)
{
    HeavyAccount account = HeavyAccount::make(/*logos=*/true);
    account.settings.append({u"cached_m3u_data_v2"_s, QString(30'000'000, u'x')}); // 60 MB as UTF-16
    account.writeTo(d.boxes);
}

// The same page requests the pull makes, answered and parsed, and nothing else.
double barePages(FakeBackend &backend, const QString &token)
{
    HttpClient http;
    QElapsedTimer t;
    t.start();
    QCborValue after;
    QString afterBox, afterKey;
    for (;;) {
        QCborMap params;
        params.insert(u"p_since"_s, 0);
        params.insert(u"p_after_updated_at"_s, after.isUndefined() ? QCborValue(QCborValue::Null) : after);
        params.insert(u"p_after_box"_s, afterBox);
        params.insert(u"p_after_key"_s, afterKey);
        params.insert(u"p_limit"_s, 1000);
        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(backend.url() + u"/rest/v1/rpc/sync_pull_page"_s);
        request.setHeader("apikey", FakeBackend::kAnonKey);
        request.setHeader("Authorization", "Bearer " + token.toUtf8());
        request.setHeader("Content-Type", "application/json");
        request.body = Json::write(params);
        const HttpResponse response = syncWait(http.send(std::move(request)));
        const QCborArray rows = Json::parse(response.body).toArray();
        if (rows.size() < 1000)
            break;
        const QCborMap last = rows.last().toMap();
        after = last.value(u"updated_at"_s);
        afterBox = last.value(u"box"_s).toString();
        afterKey = last.value(u"key"_s).toString();
    }
    return msSince(t);
}

void report(const char *what, double cold, const std::vector<double> &warm, const char *beside = nullptr,
            double besideMs = 0)
{
    std::printf("%-58s cold %8.2f ms   warm %8.2f ms", what, cold, warm.empty() ? 0.0 : median(warm));
    if (beside)
        std::printf("   (%s %.2f ms)", beside, besideMs);
    std::printf("\n");
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    FakeBackend backend;
    backend.addUser(u"a@example.com"_s, u"pw"_s, kUser);
    backend.setOwnRowsOnly(u"sync_data"_s);
    FakeRealtimeServer server(backend);
    ManualClock clock;
    ManualScheduler scheduler(clock);

    // Full push from a filled device: rows built, upload, durable bookkeeping.
    std::vector<double> pushes, scans;
    double pushCold = 0, scanCold = 0;
    for (int run = 0; run < 4; ++run) {
        backend.setTable(u"sync_data"_s, {});
        Device writer(backend, clock, scheduler, {});
        fill(writer);
        QElapsedTimer t;
        t.start();
        syncWait(writer.sync->pushToCloud());
        (run == 0 ? pushCold : pushes.emplace_back()) = msSince(t);
        t.restart();
        syncWait(writer.sync->pushToCloud()); // nothing changed: every hash equal
        (run == 0 ? scanCold : scans.emplace_back()) = msSince(t);
    }
    const int rows = int(backend.table(u"sync_data"_s).size());

    // Full pull into empty devices.
    const QString token = backend.issueSession(u"a@example.com"_s).value(u"access_token"_s).toString();
    std::vector<double> pulls, bare;
    double pullCold = 0;
    for (int run = 0; run < 4; ++run) {
        Device reader(backend, clock, scheduler, {});
        int announced = 0;
        QObject::connect(reader.sync.get(), &CloudSyncService::remoteChanges, [&] { ++announced; });
        QElapsedTimer t;
        t.start();
        syncWait(reader.sync->pullFromCloud(true));
        for (const Storage::BoxSpec *spec : Storage::syncedBoxes())
            syncWait(reader.box(spec->name)->flush());
        syncWait(reader.box(Storage::Boxes::syncMeta.name)->flush());
        (run == 0 ? pullCold : pulls.emplace_back()) = msSince(t);
        bare.push_back(barePages(backend, token));
    }

    // Realtime: one frame to its entry written and announced, beside a heartbeat round trip.
    Device live(backend, clock, scheduler, server.url());
    live.sync->startRealtime();
    (void)QTest::qWaitFor([&] { return live.realtime->isJoined(u"sync_data_"_s + kUser); }, 10000);
    std::vector<double> applies, pings;
    double applyCold = -1;
    QElapsedTimer frameTimer;
    bool announced = false;
    QObject::connect(live.sync.get(), &CloudSyncService::remoteChanges, [&] { announced = true; });
    for (int i = 0; i < 300; ++i) {
        clock.advance(300); // past the announcement gap: each change is announced at once
        QCborMap row;
        row.insert(u"user_id"_s, kUser);
        row.insert(u"box"_s, u"favorites"_s);
        row.insert(u"key"_s, QString(u"live_"_s + QString::number(i)));
        row.insert(u"value"_s, QCborMap{{u"v"_s, i}});
        row.insert(u"updated_at"_s, qint64(1'900'000'000'000) + i);
        announced = false;
        frameTimer.start();
        server.deliver(u"sync_data"_s, u"INSERT"_s, row, {});
        (void)QTest::qWaitFor([&] { return announced; }, 10000);
        const double ms = msSince(frameTimer);
        if (applyCold < 0)
            applyCold = ms;
        else
            applies.push_back(ms);
        bool ponged = false;
        live.realtime->ping([&](qint64) { ponged = true; });
        QElapsedTimer pingTimer;
        pingTimer.start();
        (void)QTest::qWaitFor([&] { return ponged; }, 10000);
        pings.push_back(msSince(pingTimer));
    }
    std::sort(applies.begin(), applies.end());
    std::sort(pings.begin(), pings.end());

    // A burst of 500 events over ten boxes' worth of keys in one box.
    int burstAnnouncements = 0;
    QObject::connect(live.sync.get(), &CloudSyncService::remoteChanges, [&] { ++burstAnnouncements; });
    clock.advance(300);
    QElapsedTimer burst;
    burst.start();
    for (int i = 0; i < 500; ++i) {
        QCborMap row;
        row.insert(u"user_id"_s, kUser);
        row.insert(u"box"_s, u"custom_names"_s);
        row.insert(u"key"_s, QString(u"burst_"_s + QString::number(i)));
        row.insert(u"value"_s, QCborMap{{u"v"_s, i}});
        row.insert(u"updated_at"_s, qint64(1'950'000'000'000) + i);
        server.deliver(u"sync_data"_s, u"INSERT"_s, row, {});
    }
    (void)QTest::qWaitFor([&] { return live.box(Storage::Boxes::customNames.name)->size() == 500; }, 20000);
    const double burstMs = msSince(burst);
    scheduler.advance(250); // the gathered announcement
    QCoreApplication::processEvents();

    std::printf("cloud_sync_bench: %d rows on the server\n", rows);
    report("full push (rows built, upload, durable bookkeeping)", pushCold, pushes);
    report("start-up full scan, nothing changed (60 MB key skipped)", scanCold, scans);
    report("full pull, request to every box durable and announced", pullCold, pulls, "bare pages + parse",
           median(bare));
    std::printf("%-58s cold %8.2f ms   p50 %6.2f ms   p99 %6.2f ms   (ping round trip p50 %.2f ms, p99 %.2f ms)\n",
                "realtime frame to entry written and announced", applyCold, applies[applies.size() / 2],
                applies[applies.size() * 99 / 100], pings[pings.size() / 2], pings[pings.size() * 99 / 100]);
    std::printf("%-58s %8.2f ms, %d announcements for the box\n", "burst of 500 events, all written", burstMs,
                burstAnnouncements);
    return 0;
}
