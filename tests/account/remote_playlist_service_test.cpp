/*
 * Drives RemotePlaylistService against a fake HTTP backend, a box store in a temporary directory
 * and a clock the tests move by hand. A test installs a handler for a backend call, runs a service
 * method to its end with syncWait, then compares the recorded requests, the returned result, the
 * boxes and the log. The fixture opens the settings and playlists boxes before it builds the
 * service, and keeps handles to them so that stored state can be prepared and read back behind the
 * service's back. Registration and the pending check are separate backend calls, and several tests
 * pin how one leads to the other. The polling test holds replies back instead, so that subscribers
 * can change while a check is waiting.
 */
#include "account/remote_playlist_service.h"

#include "account/cloud_sync_service.h"
#include "account/device_identity.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/net/backend_client.h"
#include "platform/net/http_client.h"
#include "platform/plugins/tv_detector.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/fake_backend.h"
#include "support/in_memory_plugins.h"
#include "support/sync_wait.h"

#include "platform/json.h"

#include <QCborArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Both ends of the identity checks use this value: FixedIdentity hands it to the service, and the
// tests expect it back as p_device_uuid.
const QString kDevice = u"5b4a8c0e-1111-4222-8333-444455556666"_s;

// Keeps the device identity the same in each run: reads give the constant, and a written value is
// dropped.
class FixedIdentity : public DeviceIdentity::Storage {
public:
    std::optional<QString> read() override { return kDevice; }
    QCoro::Task<void> write(QString) override { co_return; }
};

// Builds one playlist element as the backend's reply carries it. Nothing is trimmed here, so a
// test can pass blanks and see what the service makes of them.
QCborMap m3u(const QString &name, const QString &url)
{
    QCborMap m;
    m.insert(u"ad"_s, name);
    m.insert(u"tur"_s, u"m3u"_s);
    m.insert(u"m3u_url"_s, url);
    return m;
}

// An account element has no "ad" key, so its stored entry has to take the fallback name "IPTV".
QCborMap xtream(const QString &server, const QString &user, const QString &password)
{
    QCborMap m;
    m.insert(u"tur"_s, u"xtream"_s);
    m.insert(u"xtream_server"_s, server);
    m.insert(u"xtream_username"_s, user);
    m.insert(u"xtream_password"_s, password);
    return m;
}

// Wraps elements in a success reply. An empty array still writes the "listeler" key, which is a
// different reply from one that has "ok" alone.
QCborMap okWith(const QCborArray &lists)
{
    QCborMap m;
    m.insert(u"ok"_s, true);
    m.insert(u"listeler"_s, lists);
    return m;
}

class RemotePlaylistServiceTest : public ::testing::Test {
protected:
    RemotePlaylistServiceTest() : scheduler(clock)
    {
        // Entry ids are checked against this clock, so it needs a fixed, realistic time before a
        // check runs.
        clock.setEpochMs(1'700'000'000'000);
        boxes.setHome(dir.path());
        // The service receives the store, not these handles. The boxes must be open by the time it
        // is used: with a store that has none open, a check ends empty and sends nothing.
        settings = syncWait(boxes.openBox(Storage::Boxes::settings.name));
        playlists = syncWait(boxes.openBox(Storage::Boxes::playlists.name));
        identity.install(std::make_shared<FixedIdentity>());
        client = std::make_unique<BackendClient>(
            BackendClient::Config{backend.url(), QString::fromLatin1(FakeBackend::kAnonKey)}, http, scheduler,
            plugins.registry);
        service = std::make_unique<RemotePlaylistService>(boxes, client.get(), identity, tv, cloudSync, scheduler);
    }

    // Answers the pending check with `reply` and records the calls.
    void answerPending(const QCborValue &reply, int status = 200)
    {
        // The reply and status are captured by copy because the handler runs long after this call
        // has returned. Calls add to pendingCalls, which is not cleared between checks.
        backend.setRpc(u"uzak_bekleyen_listeleri_al"_s, [this, reply, status](const QCborMap &params, const QString &) {
            pendingCalls.append(params);
            return std::pair<int, QCborValue>(status, reply);
        });
    }

    // Members are built in this order and destroyed in reverse, so the order carries dependencies:
    // the scheduler takes the clock, cloudSync takes the boxes, and the service holds a raw
    // pointer to the client and must go first. The directory outlives the store that writes into
    // it.
    QTemporaryDir dir;
    TestPlugins plugins;
    FakeBackend backend;
    ManualClock clock;
    ManualScheduler scheduler;
    HttpClient http;
    BoxStore boxes;
    std::shared_ptr<Box> settings;
    std::shared_ptr<Box> playlists;
    DeviceIdentity identity;
    TvDetector tv;
    CloudSyncService cloudSync{boxes};
    std::unique_ptr<BackendClient> client;
    std::unique_ptr<RemotePlaylistService> service;
    QList<QCborMap> pendingCalls;
};

} // namespace

TEST(RemotePlaylistCode, GeneratedCodesUseTheAlphabetAndTheShape)
{
    // The classes leave out I, O, 0 and 1, which gives 24 letters and 8 digits. Eight places of 32
    // symbols make 2^40 codes, so even one repeat in 200 draws is very unlikely and the bound of
    // 190 has wide slack.
    const QRegularExpression shape(u"^[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}$"_s);
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString code = RemotePlaylistService::generate();
        ASSERT_TRUE(shape.match(code).hasMatch()) << code.toStdString();
        // The generator and the validator must agree: code() replaces a stored code that fails
        // validation, so a mismatch would make the device change its code on later reads.
        ASSERT_TRUE(RemotePlaylistService::isValidCode(code));
        seen.insert(code);
    }
    EXPECT_GT(seen.size(), 190); // a secure source does not repeat itself in 200 draws
}

TEST_F(RemotePlaylistServiceTest, InvalidStoredCodesAreReplacedAndStored)
{
    // `stored` is what the settings box holds before the read, and `kept` tells whether code()
    // must return it unchanged.
    struct Case {
        QCborValue stored;
        bool kept;
    };
    // Each rejected value breaks one rule: lower case is not folded, O and 1 are outside the
    // alphabet, the dash is required, and nine symbols are too many. The last two are a value that
    // is no string and an absent key.
    const Case cases[] = {
        {u"ABCD-EF23"_s, true},  {u"abcd-ef23"_s, false}, {u"ABCO-EF23"_s, false}, {u"ABCD-EF21"_s, false},
        {u"ABCDEF23"_s, false},  {u"ABCD-EF234"_s, false}, {QCborValue(42), false}, {QCborValue(), false},
    };
    // One service runs through all cases, so code() has to consult the box each time. A code
    // remembered from the pass before would not match the box contents compared below.
    for (const Case &c : cases) {
        // A default-built QCborValue is undefined and stands for a missing key, so the key is
        // removed instead of written.
        if (c.stored.isUndefined())
            syncWait(settings->deleteKey(Storage::Settings::remoteDeviceCode.name));
        else
            syncWait(settings->put(Storage::Settings::remoteDeviceCode.name, c.stored));
        const QString code = service->code();
        EXPECT_TRUE(RemotePlaylistService::isValidCode(code)) << code.toStdString();
        if (c.kept)
            EXPECT_EQ(code, c.stored.toString());
        else
            EXPECT_NE(code, c.stored.toString());
        // code() returns a plain string and cannot be awaited, so the flush lets a write it
        // started finish before the box is read.
        syncWait(settings->flush());
        EXPECT_EQ(settings->get(Storage::Settings::remoteDeviceCode.name).toString(), code);
        EXPECT_EQ(service->code(), code) << "a second read keeps the code";
    }
}

TEST_F(RemotePlaylistServiceTest, RegistrationSendsCodeDeviceAndPlatform)
{
    // The second pass finds the service already registered, and the call must still go out with
    // the new platform.
    for (const bool isTv : {false, true}) {
        tv.applyOverride(isTv ? std::optional<QString>(u"tv"_s) : std::nullopt, 1080);
        QList<QCborMap> calls;
        // The handler refers to this pass's list, so it is installed anew in each pass.
        backend.setRpc(u"uzak_cihaz_kaydet"_s, [&](const QCborMap &params, const QString &) {
            calls.append(params);
            QCborMap ok;
            ok.insert(u"ok"_s, true);
            return std::pair<int, QCborValue>(200, ok);
        });
        QSignalSpy spy(service.get(), &RemotePlaylistService::registeredChanged);
        syncWait(service->registerDevice());
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls[0].value(u"p_kod"_s).toString(), service->code());
        EXPECT_EQ(calls[0].value(u"p_device_uuid"_s).toString(), kDevice);
        EXPECT_EQ(calls[0].value(u"p_platform"_s).toString(), isTv ? u"android_tv"_s : u"windows"_s);
        EXPECT_TRUE(service->registered());
    }
}

// Two requests but three codes: the first code is refused, a second is stored and sent, and after
// its refusal a third is stored without being sent. The bound keeps a backend that refuses
// everything from causing an endless loop.
TEST_F(RemotePlaylistServiceTest, CodeInUseIsRenewedAtMostTwice)
{
    const QString first = service->code();
    QStringList sent;
    backend.setRpc(u"uzak_cihaz_kaydet"_s, [&](const QCborMap &params, const QString &) {
        sent.append(params.value(u"p_kod"_s).toString());
        QCborMap reply;
        // The refusal comes with status 200, so the service must read it from the "kod" field and
        // not from the HTTP status.
        reply.insert(u"kod"_s, u"kod_kullanimda"_s);
        return std::pair<int, QCborValue>(200, reply);
    });
    syncWait(service->registerDevice());
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0], first);
    EXPECT_NE(sent[1], first);
    const QString stored = settings->get(Storage::Settings::remoteDeviceCode.name).toString();
    EXPECT_NE(stored, sent[1]) << "the second refusal stores another new code";
    EXPECT_TRUE(RemotePlaylistService::isValidCode(stored));
    EXPECT_FALSE(service->registered());
}

TEST_F(RemotePlaylistServiceTest, RefusalsAndFailuresAreLoggedNotRaised)
{
    // Capturing starts before the first call, because the log lines are the visible trace of a
    // refusal or failure: registerDevice() itself returns normally.
    LogCapture log;
    backend.setRpc(u"uzak_cihaz_kaydet"_s, [](const QCborMap &, const QString &) {
        QCborMap reply;
        reply.insert(u"kod"_s, u"yasak"_s);
        return std::pair<int, QCborValue>(200, reply);
    });
    syncWait(service->registerDevice());
    EXPECT_TRUE(log.contains(u"[RemotePlaylist] kayıt reddedildi: "_s));
    EXPECT_FALSE(service->registered());
    EXPECT_TRUE(service->refused()) << "the backend answered: the code was turned down";

    // A backend that is gone.
    auto unreachable = std::make_unique<BackendClient>(
        BackendClient::Config{u"http://127.0.0.1:1"_s, QString::fromLatin1(FakeBackend::kAnonKey)}, http, scheduler,
        plugins.registry);
    // Shares boxes and identity with the fixture's service and differs in its client alone, so the
    // other outcome comes from the connection. The client is declared earlier and therefore
    // outlives it.
    RemotePlaylistService offline(boxes, unreachable.get(), identity, tv, cloudSync, scheduler);
    syncWait(offline.registerDevice());
    EXPECT_TRUE(log.contains(u"[RemotePlaylist] kayıt hatası: "_s));
    EXPECT_FALSE(offline.refused()) << "not reached is no refusal";
    const RemotePlaylistResult result = syncWait(offline.checkPending());
    EXPECT_TRUE(result.isEmpty());
    EXPECT_TRUE(log.contains(u"[RemotePlaylist] çekme hatası: "_s));
}

TEST_F(RemotePlaylistServiceTest, PendingPlaylistsBecomeEntriesByTheEntryRule)
{
    // The name is blank after trimming, which selects the fallback "IPTV", and the address loses
    // its outer blanks.
    QCborMap namelessBlank = m3u(u"  "_s, u" http://example.com/a.m3u "_s);
    // This address is empty once trimmed, so no entry can be made from it.
    QCborMap noUrl = m3u(u"Skipped"_s, u"   "_s);
    // Server and user name are trimmed but the password is kept as sent, since blanks can be part
    // of a password.
    QCborMap account = xtream(u" http://panel.example:8080/ "_s, u" ada "_s, u"  pass word "_s);
    QCborMap unknownKind;
    unknownKind.insert(u"tur"_s, u"dvb"_s);
    // Five elements give two entries. The missing address, the unknown kind and the element that
    // is no map are passed over without ending the check, so the account after the second element
    // is still reached.
    answerPending(okWith({namelessBlank, noUrl, account, unknownKind, u"not a map"_s}));

    QSignalSpy registered(service.get(), &RemotePlaylistService::registeredChanged);
    const RemotePlaylistResult result = syncWait(service->checkPending());
    ASSERT_EQ(result.added.size(), 2);
    // No registerDevice() call came before: a successful pending check is itself taken as proof
    // that the backend knows this device.
    EXPECT_TRUE(service->registered());
    EXPECT_EQ(pendingCalls.size(), 1);
    EXPECT_EQ(pendingCalls[0].value(u"p_device_uuid"_s).toString(), kDevice);

    const QCborMap first = result.added[0];
    // QCborMap keeps insertion order, so this pins the order of the fields as well as their names.
    EXPECT_EQ(first.keys(), (QList<QCborValue>{u"id"_s, u"name"_s, u"type"_s, u"m3u_url"_s}));
    EXPECT_EQ(first.value(u"name"_s).toString(), u"IPTV"_s);
    EXPECT_EQ(first.value(u"m3u_url"_s).toString(), u"http://example.com/a.m3u"_s);
    // The id is a decimal string: the clock's milliseconds plus an offset from 0 to 999.
    const qint64 id = first.value(u"id"_s).toString().toLongLong();
    EXPECT_GE(id, clock.epochMs());
    EXPECT_LE(id, clock.epochMs() + 999);

    const QCborMap second = result.added[1];
    EXPECT_EQ(second.keys(), (QList<QCborValue>{u"id"_s, u"name"_s, u"type"_s, u"xtream_server"_s,
                                                u"xtream_username"_s, u"xtream_password"_s}));
    EXPECT_EQ(second.value(u"xtream_server"_s).toString(), u"http://panel.example:8080/"_s);
    EXPECT_EQ(second.value(u"xtream_username"_s).toString(), u"ada"_s);
    EXPECT_EQ(second.value(u"xtream_password"_s).toString(), u"  pass word "_s);

    // The id doubles as the key in the playlists box, and the result must equal what was stored.
    for (const QCborMap &entry : result.added)
        EXPECT_EQ(playlists->get(entry.value(u"id"_s).toString()).toMap(), entry);
    EXPECT_EQ(playlists->size(), 2);
}

TEST_F(RemotePlaylistServiceTest, UnsafeAndRepeatedPlaylistsAreNotStored)
{
    struct Case {
        const char *what;
        QCborMap element;
        bool stored;
    };
    // Order matters, because a repeat is judged against entries accepted earlier in the same
    // reply. An account is known by server and user: "PANEL.example:25461/" with u1 matches
    // "panel.example:25461" despite another password, while u2 on that server is new. Schemes
    // compare without case, and a server without a scheme is accepted.
    const Case cases[] = {
        {"https address", m3u(u"A"_s, u"HTTPS://cdn.example/list.m3u8"_s), true},
        {"file address", m3u(u"B"_s, u"file:///etc/passwd"_s), false},
        {"local path", m3u(u"C"_s, u"/home/ada/list.m3u"_s), false},
        {"script address", m3u(u"D"_s, u"javascript:alert(1)"_s), false},
        {"bare host server", xtream(u"panel.example:25461"_s, u"u1"_s, u"p"_s), true},
        {"https server", xtream(u"https://secure.example"_s, u"u1"_s, u"p"_s), true},
        {"ftp server", xtream(u"ftp://panel.example"_s, u"u1"_s, u"p"_s), false},
        {"server with a blank", xtream(u"panel example"_s, u"u1"_s, u"p"_s), false},
        {"same address again", m3u(u"Again"_s, u"HTTPS://cdn.example/list.m3u8"_s), false},
        {"same account, slash and case", xtream(u"PANEL.example:25461/"_s, u"u1"_s, u"other"_s), false},
        {"same server, other user", xtream(u"panel.example:25461"_s, u"u2"_s, u"p"_s), true},
    };
    QCborArray lists;
    for (const Case &c : cases)
        lists.append(c.element);
    // An entry set up by hand earlier counts too.
    QCborMap manual;
    manual.insert(u"id"_s, u"1"_s);
    manual.insert(u"name"_s, u"Mine"_s);
    manual.insert(u"type"_s, u"m3u"_s);
    manual.insert(u"m3u_url"_s, u"http://mine.example/list.m3u"_s);
    // Stored before the check, so the last element of the reply repeats an address already in the
    // box.
    syncWait(playlists->put(u"1"_s, manual));
    lists.append(m3u(u"Mine again"_s, u"http://mine.example/list.m3u"_s));
    answerPending(okWith(lists));

    const RemotePlaylistResult result = syncWait(service->checkPending());
    QStringList storedNames;
    for (const QCborMap &e : result.added)
        storedNames.append(e.value(u"name"_s).toString());
    // Four cases are stored, so the names come out as "A" and then "IPTV" three times, in reply
    // order. The repeat of the manual entry is not among the cases and adds no name.
    QStringList expected;
    for (const Case &c : cases) {
        if (c.stored)
            expected.append(c.element.value(u"ad"_s).toString().isEmpty() ? u"IPTV"_s : c.element.value(u"ad"_s).toString());
    }
    EXPECT_EQ(storedNames, expected);
    EXPECT_EQ(playlists->size(), 1 + result.added.size());
}

TEST_F(RemotePlaylistServiceTest, AtMostFiftyEntriesAreStoredInOneCheck)
{
    QCborArray lists;
    // Names and addresses carry the index, so the entry at the cut can be told: L0 to L49 are
    // stored, and the remaining 20 are reported in the log.
    for (int i = 0; i < 70; ++i)
        lists.append(m3u(u"L"_s + QString::number(i), u"http://example.com/"_s + QString::number(i) + u".m3u"_s));
    answerPending(okWith(lists));
    LogCapture log;
    const RemotePlaylistResult result = syncWait(service->checkPending());
    EXPECT_EQ(result.added.size(), RemotePlaylistService::kMaxEntriesPerCheck);
    EXPECT_EQ(result.added.last().value(u"name"_s).toString(), u"L49"_s);
    EXPECT_TRUE(log.contains(u"20 liste"_s));
    // The backend sends the rest again on the next check; the stored ones are not repeated.
    const RemotePlaylistResult next = syncWait(service->checkPending());
    // The same 70 elements arrive again. The 50 stored ones are skipped as repeats and do not use
    // up the limit, otherwise this check would add nothing.
    EXPECT_EQ(next.added.size(), 20);
    EXPECT_EQ(next.added.first().value(u"name"_s).toString(), u"L50"_s);
}

TEST_F(RemotePlaylistServiceTest, RepliesWithoutPlaylists)
{
    // `registers` tells whether the check must start a registration by itself, which happens for
    // the reply that says the backend does not know the device.
    struct Case {
        const char *what;
        QCborValue reply;
        int status;
        bool registers;
    };
    QCborMap okOnly;
    okOnly.insert(u"ok"_s, true);
    QCborMap noDevice;
    noDevice.insert(u"kod"_s, u"cihaz_yok"_s);
    const Case cases[] = {
        {"ok without a list", okOnly, 200, false},
        {"ok with an empty list", okWith({}), 200, false},
        {"device missing", noDevice, 200, true},
        {"a list", QCborArray{1, 2}, 200, false},
        {"server error", QCborMap{{u"message"_s, u"boom"_s}}, 500, false},
    };
    for (const Case &c : cases) {
        // Counted afresh in each pass, and the handler is reinstalled so that it refers to this
        // pass's counter.
        int registrations = 0;
        backend.setRpc(u"uzak_cihaz_kaydet"_s, [&](const QCborMap &, const QString &) {
            ++registrations;
            return std::pair<int, QCborValue>(200, QCborMap{{u"ok"_s, true}});
        });
        answerPending(c.reply, c.status);
        const RemotePlaylistResult result = syncWait(service->checkPending());
        EXPECT_TRUE(result.isEmpty()) << c.what;
        EXPECT_EQ(playlists->size(), 0) << c.what;
        // The registration started by "device missing" runs detached; let it finish.
        syncWait(service->registerDevice());
        // The explicit call above accounts for one registration. A count of 2 therefore means the
        // check started one too, as in "device missing".
        EXPECT_EQ(registrations, c.registers ? 2 : 1) << c.what;
    }
}

// Unlike an element that is no map, which is skipped, a field of the wrong type ends the whole
// check. "Good" was already stored and stays, while "Late" comes after the bad element and is not
// reached.
TEST_F(RemotePlaylistServiceTest, AFieldOfTheWrongKindEndsTheCheckKeepingEarlierEntries)
{
    QCborMap bad = m3u(u"Bad"_s, u"http://example.com/b.m3u"_s);
    // Replaces the text name with an integer under the same key.
    bad.insert(u"ad"_s, 12);
    answerPending(okWith({m3u(u"Good"_s, u"http://example.com/a.m3u"_s), bad, m3u(u"Late"_s, u"http://example.com/c.m3u"_s)}));
    LogCapture log;
    const RemotePlaylistResult result = syncWait(service->checkPending());
    ASSERT_EQ(result.added.size(), 1);
    EXPECT_EQ(result.added[0].value(u"name"_s).toString(), u"Good"_s);
    EXPECT_EQ(playlists->size(), 1);
    EXPECT_TRUE(log.contains(u"[RemotePlaylist] çekme hatası: "_s));
}

TEST_F(RemotePlaylistServiceTest, NothingHappensWithoutBoxesOrBackend)
{
    // A playlist is ready to be delivered, so an empty result shows that the service did not ask
    // for it.
    answerPending(okWith({m3u(u"A"_s, u"http://example.com/a.m3u"_s)}));
    // This store has no home directory and no open box.
    BoxStore emptyStore;
    RemotePlaylistService noBoxes(emptyStore, client.get(), identity, tv, cloudSync, scheduler);
    EXPECT_TRUE(syncWait(noBoxes.checkPending()).isEmpty());
    syncWait(noBoxes.registerDevice());
    RemotePlaylistService guest(boxes, nullptr, identity, tv, cloudSync, scheduler);
    EXPECT_TRUE(syncWait(guest.checkPending()).isEmpty());
    // Looks at the HTTP server itself, so a request to an address without a handler would count as
    // well.
    EXPECT_TRUE(backend.server().requests().isEmpty());
}

TEST_F(RemotePlaylistServiceTest, RegenerateStoresANewCodeAndRegistersIt)
{
    backend.setRpc(u"uzak_cihaz_kaydet"_s, [](const QCborMap &, const QString &) {
        return std::pair<int, QCborValue>(200, QCborMap{{u"ok"_s, true}});
    });
    syncWait(service->registerDevice());
    const QString before = service->code();
    // Created after the first registration, so the spy holds just the changes made by
    // regenerate().
    QSignalSpy spy(service.get(), &RemotePlaylistService::registeredChanged);
    const QString fresh = syncWait(service->regenerate());
    EXPECT_NE(fresh, before);
    EXPECT_EQ(service->code(), fresh);
    ASSERT_EQ(spy.size(), 2); // off until the backend confirms the new code, then on
    EXPECT_FALSE(spy[0][0].toBool());
    EXPECT_TRUE(spy[1][0].toBool());

    // The service leaves the form of the link to the builder and passes it the current code, so
    // shareUrl() must carry the regenerated one.
    service->setLinkBuilder([](const QString &code) -> QString { return u"https://site.example/en/send-playlist?kod="_s + code; });
    EXPECT_EQ(service->shareUrl(), u"https://site.example/en/send-playlist?kod="_s + fresh);
}

TEST_F(RemotePlaylistServiceTest, PollingDeliversOnlyToTheCurrentLivingSubscriber)
{
    // The backend holds its answers until the test lets them go, so checks overlap.
    QList<QPointer<HttpTestReply>> held;
    // Replies are kept as QPointer because the server may delete one while the test holds it; the
    // pointer then reads as null and the release skips it.
    backend.server().route("POST", u"/rest/v1/rpc/uzak_bekleyen_listeleri_al"_s,
                           [&](const HttpTestRequest &, HttpTestReply &reply) { held.append(&reply); });
    auto releaseAll = [&] {
        // The list is emptied before anything is sent, so a request that arrives during the
        // release is held for the next round and does not disturb the loop.
        const auto replies = std::exchange(held, {});
        for (const QPointer<HttpTestReply> &r : replies) {
            if (r)
                r->send(200, Json::write(QCborValue(okWith({}))));
        }
    };
    // Runs the event loop so that client and server can exchange data, looking each millisecond
    // for n held requests. After five seconds it gives up and the assertion lists the requests
    // that did arrive.
    auto waitForHeld = [&](int n) {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (held.size() >= n)
                loop.quit();
        });
        poll.start(1);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        QStringList seen;
        for (const HttpTestRequest &r : backend.server().requests())
            seen.append(QString::fromUtf8(r.method) + u' ' + r.path);
        ASSERT_GE(held.size(), n) << seen.join(u", "_s).toStdString();
    };
    // A released check must have ended before the next one starts.
    auto finishChecks = [&] {
        // The service refuses a check while another one runs, so starting the next step too early
        // would leave it without a request to hold.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !service->isChecking(); }, 5000));
    };

    QObject first;
    QObject second;
    int firstCalls = 0;
    int secondCalls = 0;
    // The first check goes out at once: a request is held before the scheduler has been advanced.
    service->startPolling(&first, [&](const RemotePlaylistResult &) { ++firstCalls; });
    waitForHeld(1);
    // A second screen subscribes while the first check still waits: that check's result
    // belongs to nobody now.
    service->startPolling(&second, [&](const RemotePlaylistResult &) { ++secondCalls; });
    releaseAll();
    finishChecks();
    EXPECT_EQ(firstCalls, 0);
    // The second subscription's own immediate check was refused by the re-entry guard.
    EXPECT_EQ(secondCalls, 1);

    // Later checks depend on the manual scheduler, so nothing is polled until the test moves time
    // on by one interval.
    scheduler.advance(RemotePlaylistService::kPollIntervalMs);
    waitForHeld(1);
    releaseAll();
    // The reply travels through the event loop, so the callback count rises some time after the
    // release.
    EXPECT_TRUE(QTest::qWaitFor([&] { return secondCalls == 2; }, 5000));
    finishChecks();
    EXPECT_EQ(scheduler.pendingCount(), 1) << "one timer, whatever the number of startPolling calls";

    // A closed screen is never called.
    int closingCalls = 0;
    {
        QObject closing;
        // The first argument ties the subscription to an object's lifetime. The callback must not
        // run after that object is destroyed, even though the check it waited for still completes.
        service->startPolling(&closing, [&](const RemotePlaylistResult &) { ++closingCalls; });
        waitForHeld(1);
        // `closing` dies with its scope while the check waits.
    }
    releaseAll();
    finishChecks();
    EXPECT_EQ(closingCalls, 0);

    // After stopPolling a waiting check delivers nothing, and no timer is left.
    service->startPolling(&second, [&](const RemotePlaylistResult &) { ++secondCalls; });
    waitForHeld(1);
    // Stops while the request is still held, which separates the two effects: the timer is
    // cancelled, and the result of the check already under way is dropped when it arrives.
    service->stopPolling();
    releaseAll();
    finishChecks();
    // Still 2, the count reached after the timed check, so neither the restart nor the released
    // reply added a delivery.
    EXPECT_EQ(secondCalls, 2);
    EXPECT_EQ(scheduler.pendingCount(), 0);
}
