// The sign-in road against the loopback fake backend, with the heavy account of the cloud
// sync figures (250 history entries with their three twins, 2,000 favourites, 150 settings,
// 10 playlists, two profiles): from the password request to the profile list filled on a
// device that never saw the account: password sign-in, the device guard's registration,
// then the sign-in sync's full pull, which the first-sync gate waits for before the picker
// shows. Beside it, in the same run, the sum of the bare exchanges the road makes (token,
// `register_device`, the pull pages). Cold is the first road in a fresh process; warm the
// median of later ones, each on a fresh device.
//
// The TV's road by a pairing code, on the system scheduler (real time): the code is claimed
// by the phone just after a poll answered "not claimed", the worst moment, so the next poll
// comes a whole interval later. From the claim to signed in (the poll, the redeem and the
// one-time token exchange), then on to the profile list filled as above.
#include "account/cloud_sync_service.h"
#include "account/device_guard_service.h"
#include "account/tv_pairing_service.h"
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
#include <QEventLoop>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {
const QString kUser = u"user-a"_s;

struct SignInDevice {
    SignInDevice(FakeBackend &backend, const Clock &clock, Scheduler &scheduler) : http(scheduler)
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
// The phone's side of pairing on the fake backend: codes registered with their verifier's
// hash; a code is claimed just after the poll that first asks about it answered "not
// claimed", and that moment is kept.
struct PhoneClaims {
    struct Pairing {
        QString verifierHash;
        bool claimed = false;
    };
    QHash<QString, Pairing> pairings;
    QElapsedTimer claimedAt;

    explicit PhoneClaims(FakeBackend &backend)
    {
        backend.setRpc(u"create_pairing"_s, [this](const QCborMap &params, const QString &) {
            pairings.insert(params.value(u"p_code"_s).toString(), {params.value(u"p_verifier_hash"_s).toString()});
            return std::pair<int, QCborValue>(200, QCborValue());
        });
        backend.setRpc(u"pairing_status"_s, [this](const QCborMap &params, const QString &) {
            const auto it = pairings.find(params.value(u"p_code"_s).toString());
            if (it == pairings.end())
                return std::pair<int, QCborValue>(200, QCborValue(false));
            const bool answer = it->claimed
                                && TvPairingService::sha256Hex(params.value(u"p_verifier"_s).toString()) == it->verifierHash;
            if (!it->claimed) {
                it->claimed = true; // claimed right after this answer left
                claimedAt.start();
            }
            return std::pair<int, QCborValue>(200, QCborValue(answer));
        });
        backend.setFunction(u"pair-redeem"_s, [this, &backend](const QCborMap &body, const QString &) {
            const auto it = pairings.constFind(body.value(u"code"_s).toString());
            if (it == pairings.cend() || !it->claimed
                || TvPairingService::sha256Hex(body.value(u"verifier"_s).toString()) != it->verifierHash)
                return std::pair<int, QCborValue>(403, QCborMap{{u"error"_s, u"bad verifier"_s}});
            pairings.remove(body.value(u"code"_s).toString());
            return std::pair<int, QCborValue>(200, QCborMap{{u"token_hash"_s, backend.issueTokenHash(u"a@example.com"_s)}});
        });
    }
};

struct PairingRoad {
    double signedIn = 0;   // claim to session
    double profiles = 0;   // claim to the profile list filled
};

PairingRoad pairByClaimedCode(FakeBackend &backend, PhoneClaims &phone)
{
    Scheduler &scheduler = Scheduler::system();
    SignInDevice device(backend, scheduler.clock(), scheduler);
    TvPairingService pairing(device.client.get(), scheduler);
    const QString code = TvPairingService::generateCode();
    syncWait(pairing.registerCode(code));
    QEventLoop claimed;
    const std::unique_ptr<PairingWatch> watch = pairing.watchClaim(code, [&claimed] { claimed.quit(); });
    claimed.exec();
    const PairResult result = syncWait(pairing.redeemAndSignIn(code));
    PairingRoad road;
    road.signedIn = msSince(phone.claimedAt);
    if (!result.ok || !device.client->currentSession())
        return {};
    syncWait(device.guard->onSessionActive());
    syncWait(device.sync->pullForFirstGate());
    if (device.box(Storage::Boxes::settings.name)->get(u"profiles"_s).toArray().size() != 2)
        return {};
    road.profiles = msSince(phone.claimedAt);
    return road;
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

    PhoneClaims phone(backend);
    std::vector<double> signedIn, filled;
    PairingRoad pairedCold;
    for (int run = 0; run < 4; ++run) {
        const PairingRoad road = pairByClaimedCode(backend, phone);
        if (road.profiles <= 0) {
            std::printf("pairing road failed\n");
            return 1;
        }
        if (run == 0) {
            pairedCold = road;
        } else {
            signedIn.push_back(road.signedIn);
            filled.push_back(road.profiles);
        }
    }
    std::printf("%-58s cold %8.2f ms   warm %8.2f ms\n", "TV pairing: claimed code to signed in (poll 2,000 ms)",
                pairedCold.signedIn, median(signedIn));
    std::printf("%-58s cold %8.2f ms   warm %8.2f ms\n", "  beyond the poll interval (goal: under 150 ms)",
                pairedCold.signedIn - double(PairingWatch::kPollMs), median(signedIn) - double(PairingWatch::kPollMs));
    std::printf("%-58s cold %8.2f ms   warm %8.2f ms\n", "  claimed code to the profile list filled", pairedCold.profiles,
                median(filled));
    return profiles == 2 ? 0 : 1;
}
