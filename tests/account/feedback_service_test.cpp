// Feedback and error reports: what a row holds (the proxy address read back to the stream
// it played, credentials and e-mail addresses kept out, the device and the sender), repeats
// and the per-run cap, and the way through the hosted table or the outbox and its flush.
#include "account/feedback_service.h"

#include "platform/clock.h"
#include "platform/net/backend_client.h"
#include "platform/net/http_client.h"
#include "playback/proxy/ts_proxy_request.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/fake_backend.h"
#include "support/in_memory_plugins.h"
#include "support/sync_wait.h"

#include <QCborArray>
#include <QCborMap>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace
{

// A proxy address as the proxy makes it for `upstream`.
QString proxyAddress(const QString &upstream, quint16 port = 41234)
{
    const QByteArray u = TsProxyCheck::formEncode(upstream.toUtf8().toBase64(QByteArray::Base64UrlEncoding));
    return u"http://127.0.0.1:"_s + QString::number(port) + u"/ts?u="_s + QString::fromLatin1(u) +
           u"&t=0123456789abcdef0123456789abcdef&ua=VLC%2F3.0"_s;
}

struct Outbox {
    QTemporaryDir dir;
    BoxStore store;
    FeedbackService feedback{store};

    Outbox()
    {
        store.setHome(dir.path());
        syncWait(store.openBox(Storage::Boxes::feedbackOutbox.name));
    }

    // The queued rows, each kept as the JSON text of the whole row.
    QList<QCborMap> rows()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return feedback.reportsInFlight() == 0; }, 20000));
        QList<QCborMap> out;
        auto box = store.openedBox(Storage::Boxes::feedbackOutbox.name);
        for (const QString &key : box->keys()) {
            const QCborValue value = box->get(key);
            EXPECT_TRUE(value.isString()) << key.toStdString();
            out.append(QCborMap::fromJsonObject(QJsonDocument::fromJson(value.toString().toUtf8()).object()));
        }
        return out;
    }
};

QString text(const QCborMap &map, const QString &key)
{
    return map.value(key).toString();
}

} // namespace

TEST(FeedbackService, ReadsTheStreamBehindAProxyAddress)
{
    const QString upstream = u"http://provider.example:8080/live/7.ts"_s;
    const QString proxied = proxyAddress(upstream);
    struct Case {
        const char *name;
        QString error;
        QString expected;
    };
    const QList<Case> cases = {
        {"one address, to the next blank", u"Failed to open "_s + proxied + u"\tnow"_s,
         u"Failed to open "_s + upstream + u"\tnow"_s},
        {"two addresses, any port", proxied + u" then "_s + proxyAddress(upstream, 5) + u" failed"_s,
         upstream + u" then "_s + upstream + u" failed"_s},
        {"padding cut off",
         u"open http://127.0.0.1:9/ts?u=%1 failed"_s.arg(
             QString::fromLatin1(QByteArray("http://a.example/x")
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))),
         u"open http://a.example/x failed"_s},
        {"no proxy address", u"tcp: Connection refused"_s, u"tcp: Connection refused"_s},
        {"not base64url: left, but without its token",
         u"open http://127.0.0.1:9/ts?u=%%%%&t=0123456789abcdef0123456789abcdef failed"_s,
         u"open http://127.0.0.1:9/ts?u=%%%%&t=*** failed"_s},
        {"not UTF-8: left, but without its token",
         u"open http://127.0.0.1:9/ts?u=%1&t=abcdef failed"_s.arg(
             QString::fromLatin1(QByteArray("\xff\xfe\xfd").toBase64(QByteArray::Base64UrlEncoding))),
         u"open http://127.0.0.1:9/ts?u=__79&t=*** failed"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FeedbackService::withUpstreamUrls(c.error), c.expected) << c.name;
}

TEST(FeedbackService, SanitisesCredentialsAndAddresses)
{
    struct Case {
        QString text;
        QString expected;
    };
    const QList<Case> cases = {
        {u"http://h.example:8080/live/alice/s3cret/7.ts"_s, u"http://h.example:8080/live/***/***/7.ts"_s},
        {u"http://h.example/alice/s3cret/7"_s, u"http://h.example/***/***/7"_s},
        {u"http://h.example/get.php?username=alice&password=s3cret&type=m3u"_s,
         u"http://h.example/get.php?username=***&password=***&type=m3u"_s},
        {u"http://alice:s3cret@h.example/7.ts"_s, u"http://***@h.example/7.ts"_s},
        {u"mail alice.b+tv@mail.example.com now"_s, u"mail ***@*** now"_s},
        {u"plain text"_s, u"plain text"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FeedbackService::sanitize(c.text), c.expected) << c.text.toStdString();
}

TEST(FeedbackService, QueuesAPlayerReport)
{
    Outbox outbox;
    const QString url = u"http://provider.example:8080/live/alice/s3cret/7.ts"_s;
    const QVariantMap details{{u"attempts"_s, 5}, {u"playedOnce"_s, false}, {u"failoverTried"_s, 1}};
    outbox.feedback.reportPlayerIssue(details, u"mpv"_s, u"Failed to open "_s + proxyAddress(url), true, u"Kanal 7"_s,
                                      url);
    outbox.feedback.reportPlayerIssue({}, u"mpv"_s, QString(), false, u"Film  "_s,
                                      u"http://other.example/movie/alice/s3cret/9.mkv"_s);

    const QList<QCborMap> rows = outbox.rows();
    ASSERT_EQ(rows.size(), 2);
    const QCborMap &live = rows[0];
    EXPECT_EQ(text(live, u"kind"_s), u"player_error");
    EXPECT_EQ(text(live, u"category"_s), u"live");
    EXPECT_EQ(text(live, u"screen"_s), u"player");
    EXPECT_EQ(text(live, u"message"_s),
              u"Canlı açılamadı: Kanal 7 — Failed to open http://provider.example:8080/live/***/***/7.ts"_s);
    const QCborMap extra = live.value(u"extra"_s).toMap();
    EXPECT_EQ(text(extra, u"host"_s), u"provider.example");
    EXPECT_EQ(text(extra, u"engine"_s), u"mpv");
    EXPECT_EQ(text(extra, u"url"_s), u"http://provider.example:8080/live/***/***/7.ts");
    EXPECT_EQ(extra.value(u"attempts"_s).toInteger(), 5);
    EXPECT_FALSE(extra.value(u"playedOnce"_s).toBool(true));
    EXPECT_EQ(extra.value(u"failoverTried"_s).toInteger(), 1);
    EXPECT_FALSE(text(live, u"client_created_at"_s).isEmpty());

    EXPECT_EQ(text(rows[1], u"category"_s), u"vod");
    EXPECT_EQ(text(rows[1], u"message"_s), u"VOD açılamadı: Film   — hata bilgisi yok");

    for (const QCborMap &row : rows) {
        const QString all = QString::fromUtf8(row.toCborValue().toCbor());
        EXPECT_FALSE(all.contains(u"s3cret"_s));
        EXPECT_FALSE(all.contains(u"alice"_s));
        EXPECT_FALSE(all.contains(u"0123456789abcdef"_s));
    }
}

// One report per host and error text in a run, and no more than twelve automatic reports of
// any kind: a stream failing over and over does not flood the outbox.
TEST(FeedbackService, DropsRepeatsAndStopsAtTwelve)
{
    Outbox outbox;
    const auto report = [&](const QString &url, const QString &error, const QString &name = u"Kanal"_s) {
        outbox.feedback.reportPlayerIssue({}, u"mpv"_s, error, true, name, url);
    };
    report(u"http://a.example/1.ts"_s, u"404 Not Found"_s);
    report(u"http://a.example/2.ts"_s, u"404 Not Found"_s, u"Other name"_s); // same host and error
    report(u"http://b.example/1.ts"_s, u"404 Not Found"_s);                  // another host
    report(u"http://a.example/1.ts"_s, u"403 Forbidden"_s);                  // another error
    // The same stream behind two proxy runs is the same report.
    report(u"http://c.example/1.ts"_s, u"open "_s + proxyAddress(u"http://c.example/1.ts"_s, 1000));
    report(u"http://c.example/1.ts"_s, u"open "_s + proxyAddress(u"http://c.example/1.ts"_s, 2000));
    EXPECT_EQ(outbox.rows().size(), 4);

    // Error reports count towards the same cap.
    outbox.feedback.reportError(u"first crash"_s);
    outbox.feedback.reportError(u"first crash"_s);
    EXPECT_EQ(outbox.rows().size(), 5);
    for (int i = 0; i < 20; ++i)
        report(u"http://d.example/1.ts"_s, u"error %1"_s.arg(i));
    EXPECT_EQ(outbox.rows().size(), 12);
    outbox.feedback.reportError(u"second crash"_s);
    EXPECT_EQ(outbox.rows().size(), 12);
}

namespace
{

DeviceContext feedbackTestDevice()
{
    DeviceContext context;
    context.deviceId = u"11111111-1111-4111-8111-111111111111"_s;
    context.platform = u"linux"_s;
    context.isTv = true;
    context.appVersion = u"1.6.0"_s;
    context.buildNumber = u"110"_s;
    context.osVersion = u"Debian GNU/Linux 12 (bookworm)"_s;
    context.deviceModel = u"ThinkPad X1"_s;
    context.locale = u"de"_s;
    return context;
}

// A feedback service wired to a loopback backend, with the settings and the outbox open.
class FeedbackSender : public ::testing::Test
{
  protected:
    FeedbackSender() : scheduler(clock)
    {
        backend.addUser(u"viewer@example.com"_s, u"pass-1234"_s, u"user-1"_s);
        backend.setInsertOnly(u"feedback"_s);
        store.setHome(home.path());
        settings = syncWait(store.openBox(Storage::Boxes::settings.name));
        syncWait(store.openBox(Storage::Boxes::feedbackOutbox.name));
    }

    FeedbackService::Dependencies dependencies(BackendClient *client)
    {
        FeedbackService::Dependencies deps;
        deps.backend = client;
        deps.scheduler = &scheduler;
        deps.deviceContext = [this]() -> QCoro::Task<DeviceContext> {
            ++contextReads;
            co_return feedbackTestDevice();
        };
        deps.secrets = [this] { return secrets; };
        return deps;
    }

    std::shared_ptr<Box> outbox() const { return store.openedBox(Storage::Boxes::feedbackOutbox.name); }
    QList<QCborMap> sent() const { return backend.table(u"feedback"_s); }
    void signIn() { ASSERT_TRUE(syncWait(client.signInWithPassword(u"viewer@example.com"_s, u"pass-1234"_s)).ok); }
    void waitForReports(FeedbackService &service)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return service.reportsInFlight() == 0; }, 20000));
    }

    TestPlugins plugins;
    FakeBackend backend;
    ManualClock clock;
    ManualScheduler scheduler;
    HttpClient http;
    BackendClient client{BackendClient::Config{backend.url(), QString::fromLatin1(FakeBackend::kAnonKey)}, http,
                         scheduler, plugins.registry};
    // A backend that is not there at all: every report is queued.
    BackendClient offline{BackendClient::Config{}, http, scheduler, plugins.registry};
    QTemporaryDir home;
    BoxStore store;
    std::shared_ptr<Box> settings;
    QStringList secrets;
    int contextReads = 0;
};

} // namespace

TEST(FeedbackService, SanitisesTheFormsCredentialsTravelIn)
{
    struct Case {
        const char *name;
        QString text;
        QString expected;
    };
    const QList<Case> cases = {
        {"series path", u"GET http://h.example/series/alice/s3cret/12.mkv 404"_s,
         u"GET http://h.example/series/***/***/12.mkv 404"_s},
        {"bare Xtream form", u"open http://h.example:80/alice/s3cret/99 failed"_s,
         u"open http://h.example:80/***/***/99 failed"_s},
        {"query keys in any case", u"x?USERNAME=alice&Password=s3cret&token=abc123&key=k9"_s,
         u"x?USERNAME=***&Password=***&token=***&key=***"_s},
        {"short query keys", u"http://h.example/get?user=alice&pass=s3cret&type=m3u"_s,
         u"http://h.example/get?user=***&pass=***&type=m3u"_s},
        {"token in a fragment", u"tivalo://login-callback#access_token=eyJabc.def.ghi&type=x"_s,
         u"tivalo://login-callback#access_token=***&type=x"_s},
    };
    for (const Case &c : cases) {
        const QString out = FeedbackService::sanitize(c.text);
        EXPECT_FALSE(out.contains(u"s3cret"_s) || out.contains(u"alice"_s) || out.contains(u"abc123"_s) ||
                     out.contains(u"eyJabc"_s))
            << c.name << ": " << out.toStdString();
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(FeedbackService, TellsNoiseFromFaults)
{
    const struct {
        QString error;
        bool noise;
    } cases[] = {
        {u"ClientException with SocketException: Failed host lookup: 'a.example'"_s, true},
        {u"Failed host lookup"_s, true},
        {u"Connection reset by peer"_s, true},
        {u"PathNotFoundException: /home/u/.cache/image_cache/a.jpg"_s, true},
        {u"PathNotFoundException: /home/u/playlists/a.m3u"_s, false},
        {u"Exception: Invalid image data"_s, true},
        {u"FormatException: Unexpected character (at character 1)"_s, false},
        {u"TypeError: null is not an object"_s, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FeedbackService::isNoise(c.error), c.noise) << c.error.toStdString();
}

// The message is cut to 500 characters and the repeat key is its first 160; the stack keeps
// its first 25 lines.
TEST(FeedbackService, CutsLongErrorsAndStacks)
{
    Outbox outbox;
    const QString head = QString(160, u'a');
    QStringList stack;
    for (int i = 0; i < 40; ++i)
        stack.append(u"#%1 frame"_s.arg(i));
    outbox.feedback.reportError(head + QString(540, u'b'), stack.join(u'\n'), u"home"_s);
    outbox.feedback.reportError(head + u" another tail"_s); // same first 160 characters: a repeat
    const QList<QCborMap> rows = outbox.rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(text(rows[0], u"message"_s), head + QString(340, u'b'));
    EXPECT_EQ(text(rows[0], u"kind"_s), u"auto_error");
    EXPECT_EQ(text(rows[0], u"category"_s), u"crash");
    EXPECT_EQ(text(rows[0], u"screen"_s), u"home");
    const QStringList sentStack = text(rows[0].value(u"extra"_s).toMap(), u"stack"_s).split(u'\n');
    EXPECT_EQ(sentStack, stack.mid(0, 25));
}

// Whatever no pattern recognises, the credentials and tokens the process holds are replaced
// where they stand, in the message and in every value of the extra map, nested ones too.
TEST_F(FeedbackSender, ReplacesKnownSecretsEverywhereInTheRow)
{
    secrets = {u"zed"_s /* too short to replace */, u"tv-user-77"_s, u"Pa55word!"_s};
    FeedbackService service(store, dependencies(&offline));
    const QVariantMap extra{{u"note"_s, u"login tv-user-77 / Pa55word! failed for a@b.example"_s},
                            {u"nested"_s, QVariantMap{{u"list"_s, QVariantList{u"Pa55word!"_s, 3}}}},
                            {u"zed"_s, u"zed stays"_s}};
    EXPECT_FALSE(syncWait(service.submit(u"account"_s, extra, u"bug"_s, u"  my Pa55word! leaks?  "_s)));
    service.reportError(u"auth failed for tv-user-77"_s, u"at tv-user-77\nat x?password=hunter22"_s);
    waitForReports(service);

    ASSERT_EQ(outbox()->size(), 2);
    const QString all = outbox()->get(outbox()->keys()[0]).toString() + outbox()->get(outbox()->keys()[1]).toString();
    for (const QString &secret : {u"tv-user-77"_s, u"Pa55word!"_s, u"hunter22"_s, u"a@b.example"_s})
        EXPECT_FALSE(all.contains(secret)) << secret.toStdString();
    const QJsonObject row = QJsonDocument::fromJson(outbox()->get(outbox()->keys()[0]).toString().toUtf8()).object();
    EXPECT_EQ(row.value(u"message"_s).toString(), u"my *** leaks?"_s);
    EXPECT_EQ(row.value(u"extra"_s).toObject().value(u"note"_s).toString(), u"login *** / *** failed for ***@***"_s);
    EXPECT_EQ(row.value(u"extra"_s).toObject().value(u"zed"_s).toString(), u"zed stays"_s);
}

TEST_F(FeedbackSender, SendsUserFeedbackWithTheDeviceAndTheSender)
{
    signIn();
    syncWait(settings->put(u"lazy_last_result"_s, u"lazy ok http://h.example/live/alice/s3cret/1.ts"_s));
    FeedbackService service(store, dependencies(&client));
    const QVariantMap extra{{u"diagnostics"_s, QVariantMap{{u"os_version"_s, u"Debian"_s}}}};
    EXPECT_TRUE(syncWait(service.submit(u"player"_s, extra, u"idea"_s, u"  More channels please  "_s)));
    ASSERT_EQ(sent().size(), 1);
    const QCborMap row = sent().first();
    EXPECT_EQ(text(row, u"device_id"_s), u"11111111-1111-4111-8111-111111111111");
    EXPECT_EQ(text(row, u"platform"_s), u"linux");
    EXPECT_TRUE(row.value(u"is_tv"_s).isTrue());
    EXPECT_EQ(text(row, u"app_version"_s), u"1.6.0");
    EXPECT_EQ(row.value(u"build_number"_s).toInteger(), 110);
    EXPECT_EQ(text(row, u"os_version"_s), u"Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(text(row, u"device_model"_s), u"ThinkPad X1");
    EXPECT_EQ(text(row, u"locale"_s), u"de");
    EXPECT_EQ(text(row, u"user_id"_s), u"user-1");
    EXPECT_EQ(text(row, u"user_email"_s), u"viewer@example.com");
    EXPECT_EQ(text(row, u"kind"_s), u"idea");
    EXPECT_EQ(text(row, u"category"_s), u"player");
    EXPECT_EQ(text(row, u"message"_s), u"More channels please");
    EXPECT_EQ(text(row, u"screen"_s), u"settings");
    const QCborMap sentExtra = row.value(u"extra"_s).toMap();
    EXPECT_EQ(text(sentExtra.value(u"diagnostics"_s).toMap(), u"os_version"_s), u"Debian");
    EXPECT_EQ(text(sentExtra, u"lazy_last"_s), u"lazy ok http://h.example/live/***/***/1.ts");
    EXPECT_FALSE(row.contains(u"client_created_at"_s)); // kept in the outbox only
    EXPECT_TRUE(outbox()->isEmpty());
}

// With the switch off the row says nothing about the machine beyond what every report needs.
TEST_F(FeedbackSender, WithoutDiagnosticsTheRowCarriesNoDeviceDetails)
{
    syncWait(settings->put(u"lazy_last_result"_s, u"lazy ok"_s));
    syncWait(settings->put(u"passkey_last_result"_s, u"passkey ok"_s));
    FeedbackService service(store, dependencies(&client));
    EXPECT_TRUE(syncWait(service.submit(u"other"_s, {}, u"bug"_s, u"It froze twice"_s, false)));
    ASSERT_EQ(sent().size(), 1);
    const QCborMap row = sent().first();
    for (const QString &field : {u"os_version"_s, u"device_model"_s, u"build_number"_s, u"extra"_s})
        EXPECT_TRUE(row.value(field).isNull()) << field.toStdString();
    EXPECT_EQ(text(row, u"app_version"_s), u"1.6.0");
    EXPECT_TRUE(row.value(u"user_id"_s).isNull()); // anonymous: nobody signed in
}

// Automatic reports name the account by id alone.
TEST_F(FeedbackSender, AutomaticReportsCarryTheUserIdButNoEmail)
{
    signIn();
    FeedbackService service(store, dependencies(&client));
    service.reportError(u"StateError: boom"_s, {}, u"guide"_s);
    service.reportPlayerIssue({}, u"mpv"_s, u"404"_s, true, u"Kanal"_s, u"http://h.example/1.ts"_s);
    waitForReports(service);
    ASSERT_EQ(sent().size(), 2);
    for (const QCborMap &row : sent()) {
        EXPECT_EQ(text(row, u"user_id"_s), u"user-1");
        EXPECT_TRUE(row.value(u"user_email"_s).isNull());
        EXPECT_FALSE(QString::fromUtf8(row.toCborValue().toCbor()).contains(u"viewer@"_s));
    }
    EXPECT_EQ(contextReads, 1); // the device is described once per process
}

// Offline a report waits in the outbox as the JSON text of its row; the next start sends it
// without `client_created_at` and deletes it, and an entry that cannot be read goes too.
TEST_F(FeedbackSender, QueuesOfflineAndFlushesAtTheNextStart)
{
    {
        FeedbackService service(store, dependencies(&offline));
        EXPECT_FALSE(syncWait(service.submit(u"live"_s, {}, u"bug"_s, u"Channel list empty"_s)));
    }
    ASSERT_EQ(outbox()->size(), 1);
    const QJsonObject queued = QJsonDocument::fromJson(outbox()->get(outbox()->keys()[0]).toString().toUtf8()).object();
    EXPECT_FALSE(queued.value(u"client_created_at"_s).toString().isEmpty());
    EXPECT_EQ(queued.value(u"message"_s).toString(), u"Channel list empty"_s);
    syncWait(outbox()->put(u"7"_s, u"{not json"_s));
    syncWait(outbox()->put(u"8"_s, 42));
    syncWait(outbox()->put(u"9"_s, u"[1,2]"_s));
    syncWait(outbox()->put(u"10"_s, u"{\"kind\":\"bug\",\"category\":\"other\",\"message\":\"second\","
                                    "\"client_created_at\":\"2026-01-01T00:00:00Z\"}"_s));

    FeedbackService nextStart(store, dependencies(&client));
    syncWait(nextStart.flushOutbox());
    ASSERT_EQ(sent().size(), 2);
    EXPECT_EQ(text(sent()[0], u"message"_s), u"Channel list empty");
    EXPECT_EQ(text(sent()[1], u"message"_s), u"second");
    for (const QCborMap &row : sent())
        EXPECT_FALSE(row.contains(u"client_created_at"_s));
    EXPECT_TRUE(outbox()->isEmpty());
}

// The first failed insert ends the flush: that entry and the later ones stay, in order.
TEST_F(FeedbackSender, AFailedSendKeepsTheRestForLater)
{
    for (int i = 0; i < 3; ++i)
        syncWait(outbox()->put(QString::number(i), u"{\"kind\":\"bug\",\"message\":\"m%1\"}"_s.arg(i)));
    backend.setWriteFailure([](int index) { return index == 1; });
    FeedbackService service(store, dependencies(&client));
    syncWait(service.flushOutbox());
    ASSERT_EQ(sent().size(), 1);
    EXPECT_EQ(outbox()->keys(), (QStringList{u"1"_s, u"2"_s}));
    // A failed live report queues behind them.
    backend.setWriteFailure([](int) { return true; });
    EXPECT_FALSE(syncWait(service.submit(u"other"_s, {}, u"bug"_s, u"hello there"_s)));
    EXPECT_EQ(outbox()->keys(), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
}
