// The reconnect routine inside a real player session over fake players: what the session
// opens, shows and reports when streams fail.
#include "playback/session_stream_recovery.h"

#include "account/feedback_service.h"
#include "platform/clock.h"
#include "playback/proxy/ts_proxy_service.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/fake_player.h"
#include "support/player_session_fixture.h"
#include "support/sync_wait.h"

#include <QCborMap>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

M3UChannel channel(const QString &name, const QString &url, StreamType type = StreamType::live)
{
    M3UChannel::Fields fields;
    fields.name = name;
    fields.url = url;
    fields.type = type;
    return M3UChannel(fields);
}

// A session over fake players, real boxes in a temporary folder and the manual clock, with
// the reconnect routine plugged in.
struct Rig {
    // Declared before the store, so the folder is removed only after the store is destroyed.
    QTemporaryDir dir;
    BoxStore store;
    ManualClock clock;
    ManualScheduler scheduler{clock};
    PlayerHistory::PruneClock prune;
    // Borrowed pointers: ownership goes to the caller of createPlayer. Tests declare the session
    // after the rig, so the session ends first, while the scheduler and the lists its callbacks
    // write to still exist.
    QList<FakePlayer *> players;
    QStringList toasts;
    // Set this and feedback before start(), since services() copies both pointers when the session
    // is built.
    TsProxyService *proxy = nullptr;
    FeedbackService *feedback = nullptr;

    PlayerSession::Services services()
    {
        // The home folder has to be known before openSessionBoxes() opens boxes in it.
        store.setHome(dir.path());
        PlayerSession::Services s;
        s.scheduler = &scheduler;
        s.createPlayer = [this](const PlayerConfiguration &) {
            auto player = std::make_unique<FakePlayer>();
            players.append(player.get());
            return player;
        };
        openSessionBoxes(store, s);
        s.pruneClock = &prune;
        s.proxy = proxy;
        // Title and message are joined with a slash, which gives the
        // "alternateSource/switchingToAlternateSource" that the failover test compares.
        s.successToast = [this](QString title, QString message) { toasts.append(title + u'/' + message); };
        s.makeRecovery = SessionStreamRecovery::factory(nullptr, feedback);
        return s;
    }

    std::unique_ptr<PlayerSession> start(const M3UChannel &item, QList<M3UChannel> fallback = {})
    {
        auto session = std::make_unique<PlayerSession>(PlayerSession::Inputs{{item}, 0, fallback}, services());
        session->start();
        settle();
        return session;
    }

    static void settle()
    {
        // Several rounds, because handling one event may post another that the session's open
        // depends on.
        for (int i = 0; i < 6; ++i)
            QCoreApplication::processEvents();
    }

    // Moves the clock on in small steps, letting the session's opens run between them.
    void run(qint64 ms, const std::function<void()> &eachStep = {})
    {
        // A length that is no multiple of 100 is rounded up: run(250) moves the clock 300 ms.
        for (qint64 t = 0; t < ms; t += 100) {
            scheduler.advance(100);
            settle();
            if (eachStep)
                eachStep();
        }
    }

    // The newest player, which is the one to fail or to give a picture. Needs at least one player
    // to have been created.
    FakePlayer &player() { return *players.last(); }

    // Walks the players in order of creation and the opens within each, so the list is in time
    // order as long as a replaced player opens nothing more.
    QStringList openedUrls() const
    {
        QStringList urls;
        for (FakePlayer *p : players) {
            for (const PlayerMedia &media : p->opened())
                urls.append(media.url);
        }
        return urls;
    }
};

const QString kOwn = u"http://provider.example/live/7.ts"_s;
const QString kFirstAlternate = u"http://backup-a.example/7.ts"_s;
const QString kSecondAlternate = u"http://backup-b.example/7.ts"_s;

} // namespace

TEST(SessionStreamRecovery, FailsOverThroughTheAlternatesThenShowsTheError)
{
    Rig rig;
    FeedbackService feedback(rig.store);
    rig.feedback = &feedback;
    auto session = rig.start(channel(u"Kanal 7"_s, kOwn),
                             {channel(u"Kanal 7 A"_s, kFirstAlternate), channel(u"Kanal 7 B"_s, kSecondAlternate)});
    auto outbox = syncWait(rig.store.openBox(Storage::Boxes::feedbackOutbox.name));
    // One source takes six waits of 15 s plus 28.3 s of delays, 118.3 s in all. Three sources need
    // about 6 minutes, and the rest of the 20 shows that no further open follows.
    rig.run(20 * 60'000);

    QStringList expected;
    for (const QString &url : {kOwn, kFirstAlternate, kSecondAlternate})
        for (int i = 0; i < 6; ++i)
            expected.append(url);
    EXPECT_EQ(rig.openedUrls(), expected);
    EXPECT_EQ(rig.toasts, QStringList(2, u"alternateSource/switchingToAlternateSource"_s));
    EXPECT_TRUE(session->showError());
    EXPECT_FALSE(session->isReconnecting());
    // The index counts from zero and stays on the second alternate after the give-up.
    EXPECT_EQ(session->failoverIndex(), 1);

    // The give-up is reported once, as a player report of the start item.
    ASSERT_EQ(outbox->size(), 1);
    // The outbox keeps the JSON text of the row.
    const QCborMap row = QCborMap::fromJsonObject(
        QJsonDocument::fromJson(outbox->get(outbox->keys().first()).toString().toUtf8()).object());
    EXPECT_EQ(row.value(u"kind"_s).toString(), u"player_error");
    EXPECT_EQ(row.value(u"category"_s).toString(), u"live");
    // The fake players only stayed silent, so there is no error text and the message ends with the
    // wording for missing error information.
    EXPECT_EQ(row.value(u"message"_s).toString(), u"Canlı açılamadı: Kanal 7 — hata bilgisi yok");
    const QCborMap extra = row.value(u"extra"_s).toMap();
    EXPECT_EQ(extra.value(u"host"_s).toString(), u"provider.example");
    // The report names the start item's own address, although the last opens went to the second
    // alternate.
    EXPECT_EQ(extra.value(u"url"_s).toString(), kOwn);
    EXPECT_EQ(extra.value(u"failoverTried"_s).toInteger(), 2);
    // Counts the reopens of the last source, not the fifteen made over all three.
    EXPECT_EQ(extra.value(u"attempts"_s).toInteger(), 5);
}

TEST(SessionStreamRecovery, ALiveChannelThatPlayedNeverGivesUpARetryStartsAgain)
{
    Rig rig;
    auto session = rig.start(channel(u"Kanal 7"_s, kOwn));
    rig.player().emitWidth(1280, 720);
    ASSERT_TRUE(session->playedOnce());
    // The source is gone: every open is refused.
    qsizetype handled = 0;
    // Fails each open once, at the first step that sees a new count. Without the handled count the
    // error would be repeated every 100 ms. The first step already finds one open against zero and
    // so fails the stream that had played.
    rig.run(30 * 60'000, [&] {
        const qsizetype opens = rig.openedUrls().size();
        if (opens != handled) {
            handled = opens;
            rig.player().emitError(u"tcp: Connection refused"_s);
        }
    });
    EXPECT_FALSE(session->showError());
    EXPECT_TRUE(session->isReconnecting());
    EXPECT_GT(rig.openedUrls().size(), 150); // every 10 s once the five quick tries are spent

    // A movie gives up instead; its retry opens it again from zero attempts.
    Rig movieRig;
    auto movie = movieRig.start(channel(u"Film"_s, u"http://provider.example/movie/9.mkv"_s, StreamType::movie));
    movieRig.player().emitWidth(1280, 720);
    // The error comes at every step here, also between opens and after the give-up, and still no
    // more than six opens result.
    movieRig.run(10 * 60'000, [&] { movieRig.player().emitError(u"tcp: Connection refused"_s); });
    EXPECT_TRUE(movie->showError());
    EXPECT_EQ(movieRig.openedUrls().size(), 6);
    movie->retry();
    movieRig.settle();
    EXPECT_FALSE(movie->showError());
    EXPECT_EQ(movie->reconnectAttempts(), 0);
    EXPECT_EQ(movieRig.openedUrls().size(), 7);
}

TEST(SessionStreamRecovery, TheThirdReopenGoesAroundTheProxy)
{
    // Declared before the rig and the session, so it outlives both users of the pointer.
    TsProxyService proxy;
    Rig rig;
    rig.proxy = &proxy;
    auto session = rig.start(channel(u"Kanal 7"_s, kOwn));
    // The proxy's worker starts on the first open, on its own thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.openedUrls().isEmpty(); }, 10000));
    for (int opens = 1; opens < 6; ++opens) {
        // The delay after the n-th open is the one for n attempts: 300 ms after the first open, 4
        // s after the second, up to 10 s after the fifth.
        rig.run(15'000 + StreamRecovery::reconnectDelayMs(opens));
        // The proxy's part runs on a real thread that the manual clock does not move, so this wait
        // is in real time.
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.openedUrls().size() > opens; }, 10000)) << opens;
    }
    QList<bool> proxied;
    // A stream sent through the proxy is opened at a loopback address instead of the provider's.
    for (const QString &url : rig.openedUrls())
        proxied.append(url.startsWith(u"http://127.0.0.1:"_s));
    EXPECT_EQ(proxied, (QList<bool>{true, true, true, false, false, false}));
}
