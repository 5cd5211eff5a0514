// Cloud sync of a heavy user: 250 history entries with their three twins, 2,000 favourites,
// 150 settings, 10 playlists (about 3,200 rows), plus a 60 MB catalogue key in settings,
// against the loopback fake backend and its realtime WebSocket. The fake services run on a
// thread of their own, so the main thread is the program's UI thread and nothing else.
// - full push: the rows built alone (`PushBatch::build`: the scan, the hashes and their
//   comparison; each upload slice's row maps are made as the slice is sent, inside the
//   upload), then the whole push (rows, upload, durable bookkeeping) beside a bare POST of
//   the same bodies;
// - scan with nothing changed: a full push that finds every hash equal (the 60 MB key is
//   device-local and never read);
// - full pull: request to every box durable and announced, beside the bare page requests
//   and simdjson parse of the same pages in the same run;
// - realtime: one frame to its entry written and `remoteChanges` emitted (after the box's
//   changes paused), and on to the entry durable, beside a WebSocket ping round trip on the
//   same socket; a burst of 500 events to its announcement and to durable, and how often the
//   box was announced. The realtime device runs on the system clock and timers, so the
//   announcement's quiet spell is real time;
// - the UI thread's longest block in each of them (a 1 ms timer's longest gap, and the most
//   processor time the thread used within one gap).
// Cold figures are the first run in a fresh process; warm ones the median of later runs.
#include "account/cloud_sync_service.h"
#include "account/push_batch.h"
#include "bench_figures.h"
#include "heavy_account.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/net/backend_client.h"
#include "platform/net/http_client.h"
#include "platform/net/realtime_client.h"
#include "stall_meter.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/fake_backend.h"
#include "support/fake_realtime_server.h"
#include "support/in_memory_plugins.h"
#include "support/sync_wait.h"

#include <QAbstractEventDispatcher>
#include <QCborArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
const QString kUser = u"user-a"_s;

// The fake backend and its realtime server on their own thread.
struct Services {
    Services()
    {
        thread.start();
        context.moveToThread(&thread);
        run([this] {
            backend = std::make_unique<FakeBackend>();
            backend->addUser(u"a@example.com"_s, u"pw"_s, kUser);
            backend->setOwnRowsOnly(u"sync_data"_s);
            realtime = std::make_unique<FakeRealtimeServer>(*backend);
        });
    }
    ~Services()
    {
        run([this] {
            realtime.reset();
            backend.reset();
        });
        thread.quit();
        thread.wait();
    }
    template <typename F>
    void run(F f) // waits for it
    {
        QMetaObject::invokeMethod(&context, std::move(f), Qt::BlockingQueuedConnection);
    }
    template <typename F>
    void post(F f) // does not wait: the UI thread's own figures stay its own
    {
        QMetaObject::invokeMethod(&context, std::move(f), Qt::QueuedConnection);
    }

    QThread thread;
    QObject context;
    std::unique_ptr<FakeBackend> backend;
    std::unique_ptr<FakeRealtimeServer> realtime;
};

struct Device {
    Device(Services &services, const Clock &clock, Scheduler &scheduler, bool live) : http(scheduler)
    {
        boxes.setHome(dir.path());
        for (const Storage::BoxSpec *spec : Storage::syncedBoxes())
            syncWait(boxes.openBox(spec->name));
        syncWait(boxes.openBox(Storage::Boxes::syncMeta.name));
        client = std::make_unique<BackendClient>(
            BackendClient::Config{services.backend->url(), QString::fromLatin1(FakeBackend::kAnonKey)}, http, scheduler,
            plugins.registry);
        syncWait(client->initialize());
        syncWait(client->signInWithPassword(u"a@example.com"_s, u"pw"_s));
        CloudSyncService::Dependencies deps;
        deps.backend = client.get();
        deps.clock = &clock;
        deps.scheduler = &scheduler;
        if (live) {
            realtime = std::make_unique<RealtimeClient>(
                RealtimeClient::Config{services.realtime->url(), QString::fromLatin1(FakeBackend::kAnonKey)},
                scheduler);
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

HttpRequest backendRequest(const QString &url, const QString &path, const QString &token)
{
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(url + path);
    request.setHeader("apikey", FakeBackend::kAnonKey);
    request.setHeader("Authorization", "Bearer " + token.toUtf8());
    request.setHeader("Content-Type", "application/json");
    return request;
}

// The same page requests the pull makes, answered and parsed, and nothing else.
double barePages(const QString &url, const QString &token)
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
        HttpRequest request = backendRequest(url, u"/rest/v1/rpc/sync_pull_page"_s, token);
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

// The upload's slices of 500 rows, posted as the push posts them, answers parsed.
double barePost(const QString &url, const QString &token, const PushBatch &batch)
{
    QList<QCborArray> slices;
    for (qsizetype start = 0; start < batch.rowCount(); start += 500)
        slices.append(batch.rows(start, 500));
    HttpClient http;
    QElapsedTimer t;
    t.start();
    for (const QCborArray &slice : std::as_const(slices)) {
        HttpRequest request = backendRequest(url, u"/rest/v1/sync_data?on_conflict=user_id,box,key"_s, token);
        request.setHeader("Prefer", "return=representation,resolution=merge-duplicates");
        request.body = Json::write(slice);
        const HttpResponse response = syncWait(http.send(std::move(request)));
        (void)Json::parse(response.body);
    }
    return msSince(t);
}

// Runs the event loop until `done` holds, looked at each time the loop has handled what was
// there and is about to wait (QTest::qWaitFor sleeps 10 ms between looks, which would
// be most of a realtime figure).
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    if (done())
        return true;
    QEventLoop loop;
    const QMetaObject::Connection look = QObject::connect(
        QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
            if (done())
                loop.quit();
        });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(look);
    return done();
}

double percentile(const std::vector<double> &sorted, int p) { return sorted[sorted.size() * p / 100]; }

void report(const char *what, double cold, const std::vector<double> &warm, const char *beside = nullptr,
            double besideMs = 0)
{
    std::printf("%-58s cold %8.2f ms   warm %8.2f ms", what, cold, warm.empty() ? 0.0 : median(warm));
    if (beside)
        std::printf("   (%s %.2f ms)", beside, besideMs);
    std::printf("\n");
}

void reportStall(const char *what, const StallMeter &meter)
{
    std::printf("%-58s longest gap %6.2f ms, busy within it at most %6.2f ms\n", what, meter.longestMs(),
                meter.longestBusyMs());
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Services services;
    FakeBackend &backend = *services.backend;
    ManualClock clock;
    ManualScheduler scheduler(clock);
    QString token;
    services.run([&] { token = backend.issueSession(u"a@example.com"_s).value(u"access_token"_s).toString(); });

    // Full push from a filled device: rows built alone, then the whole push.
    std::vector<double> builds, pushes, scans, barePosts;
    double buildCold = 0, pushCold = 0, scanCold = 0, pushStallMs = 0, pushBusyMs = 0;
    for (int run = 0; run < 4; ++run) {
        services.run([&] { backend.setTable(u"sync_data"_s, {}); });
        Device writer(services, clock, scheduler, false);
        fill(writer);
        QElapsedTimer t;
        t.start();
        const PushBatch batch = PushBatch::build(writer.boxes, kUser, clock.epochMs(), nullptr);
        (run == 0 ? buildCold : builds.emplace_back()) = msSince(t);
        {
            StallMeter stall;
            t.restart();
            syncWait(writer.sync->pushToCloud());
            (run == 0 ? pushCold : pushes.emplace_back()) = msSince(t);
            pushStallMs = std::max(pushStallMs, stall.longestMs());
            pushBusyMs = std::max(pushBusyMs, stall.longestBusyMs());
        }
        t.restart();
        syncWait(writer.sync->pushToCloud()); // nothing changed: every hash equal
        (run == 0 ? scanCold : scans.emplace_back()) = msSince(t);
        barePosts.push_back(barePost(backend.url(), token, batch));
    }
    int rows = 0;
    services.run([&] { rows = int(backend.table(u"sync_data"_s).size()); });

    // Full pull into empty devices.
    std::vector<double> pulls, bare;
    double pullCold = 0, pullStallMs = 0, pullBusyMs = 0;
    for (int run = 0; run < 4; ++run) {
        Device reader(services, clock, scheduler, false);
        int announced = 0;
        QObject::connect(reader.sync.get(), &CloudSyncService::remoteChanges, [&] { ++announced; });
        StallMeter stall;
        QElapsedTimer t;
        t.start();
        syncWait(reader.sync->pullFromCloud(true));
        for (const Storage::BoxSpec *spec : Storage::syncedBoxes())
            syncWait(reader.box(spec->name)->flush());
        syncWait(reader.box(Storage::Boxes::syncMeta.name)->flush());
        (run == 0 ? pullCold : pulls.emplace_back()) = msSince(t);
        pullStallMs = std::max(pullStallMs, stall.longestMs());
        pullBusyMs = std::max(pullBusyMs, stall.longestBusyMs());
        bare.push_back(barePages(backend.url(), token));
    }

    // Realtime: one frame to its entry written and announced, then durable, beside a ping.
    Device live(services, Clock::system(), Scheduler::system(), true);
    live.sync->startRealtime();
    (void)waitUntil([&] { return live.realtime->isJoined(u"sync_data_"_s + kUser); }, 10000);
    std::vector<double> applies, durables, pings;
    double applyCold = -1, durableCold = -1;
    QElapsedTimer frameTimer;
    bool announced = false;
    QObject::connect(live.sync.get(), &CloudSyncService::remoteChanges, [&] { announced = true; });
    auto liveStall = std::make_unique<StallMeter>();
    for (int i = 0; i < 300; ++i) {
        QCborMap row;
        row.insert(u"user_id"_s, kUser);
        row.insert(u"box"_s, u"favorites"_s);
        row.insert(u"key"_s, QString(u"live_"_s + QString::number(i)));
        row.insert(u"value"_s, QCborMap{{u"v"_s, i}});
        row.insert(u"updated_at"_s, qint64(1'900'000'000'000) + i);
        announced = false;
        frameTimer.start();
        services.post([&services, row] { services.realtime->deliver(u"sync_data"_s, u"INSERT"_s, row, {}); });
        (void)waitUntil([&] { return announced; }, 10000);
        const double ms = msSince(frameTimer);
        syncWait(live.box(Storage::Boxes::favorites.name)->flush());
        const double durableMs = msSince(frameTimer);
        if (applyCold < 0) {
            applyCold = ms;
            durableCold = durableMs;
        } else {
            applies.push_back(ms);
            durables.push_back(durableMs);
        }
        bool ponged = false;
        live.realtime->ping([&](qint64) { ponged = true; });
        QElapsedTimer pingTimer;
        pingTimer.start();
        (void)waitUntil([&] { return ponged; }, 10000);
        pings.push_back(msSince(pingTimer));
    }
    const double liveStallMs = liveStall->longestMs(), liveBusyMs = liveStall->longestBusyMs();
    liveStall.reset();
    std::sort(applies.begin(), applies.end());
    std::sort(durables.begin(), durables.end());
    std::sort(pings.begin(), pings.end());

    // A burst of 500 events for one box.
    int burstAnnouncements = 0;
    QObject::connect(live.sync.get(), &CloudSyncService::remoteChanges, [&] { ++burstAnnouncements; });
    StallMeter burstStall;
    QElapsedTimer burst;
    burst.start();
    services.post([&services] {
        for (int i = 0; i < 500; ++i) {
            QCborMap row;
            row.insert(u"user_id"_s, kUser);
            row.insert(u"box"_s, u"custom_names"_s);
            row.insert(u"key"_s, QString(u"burst_"_s + QString::number(i)));
            row.insert(u"value"_s, QCborMap{{u"v"_s, i}});
            row.insert(u"updated_at"_s, qint64(1'950'000'000'000) + i);
            services.realtime->deliver(u"sync_data"_s, u"INSERT"_s, row, {});
        }
    });
    (void)waitUntil(
        [&] { return live.box(Storage::Boxes::customNames.name)->size() == 500 && burstAnnouncements > 0; }, 20000);
    const double burstAnnouncedMs = msSince(burst);
    syncWait(live.box(Storage::Boxes::customNames.name)->flush());
    const double burstMs = msSince(burst);
    // Any later announcement of the burst would come within the longest hold of 250 ms.
    QEventLoop settle;
    QTimer::singleShot(400, &settle, &QEventLoop::quit);
    settle.exec();

    std::printf("cloud_sync_bench: %d rows on the server\n", rows);
    report("full push: rows built", buildCold, builds);
    report("full push: rows, upload, durable bookkeeping", pushCold, pushes, "bare POST of the bodies",
           median(barePosts));
    report("start-up full scan, nothing changed (60 MB key skipped)", scanCold, scans);
    report("full pull, request to every box durable and announced", pullCold, pulls, "bare pages + parse",
           median(bare));
    std::printf("%-58s cold %8.2f ms   p50 %6.2f ms   p99 %6.2f ms   (ping round trip p50 %.2f ms, p99 %.2f ms)\n",
                "realtime frame to entry written and announced", applyCold, percentile(applies, 50),
                percentile(applies, 99), percentile(pings, 50), percentile(pings, 99));
    std::printf("%-58s cold %8.2f ms   p50 %6.2f ms   p99 %6.2f ms\n", "realtime frame to entry durable", durableCold,
                percentile(durables, 50), percentile(durables, 99));
    std::printf("%-58s %8.2f ms to announced, %8.2f ms to durable, %d announcements for the box\n",
                "burst of 500 events, all written", burstAnnouncedMs, burstMs, burstAnnouncements);
    const auto stallLine = [](const char *what, double gap, double busy) {
        std::printf("%-58s longest gap %6.2f ms, busy within it at most %6.2f ms\n", what, gap, busy);
    };
    stallLine("UI thread, full pushes", pushStallMs, pushBusyMs);
    stallLine("UI thread, full pulls", pullStallMs, pullBusyMs);
    stallLine("UI thread, realtime frames and pings", liveStallMs, liveBusyMs);
    reportStall("UI thread, burst of 500", burstStall);
    return 0;
}
