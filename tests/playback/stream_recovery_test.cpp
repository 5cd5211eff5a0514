#include "playback/stream_recovery.h"

#include "platform/clock.h"
#include "platform/log.h"
#include "playback/player_diagnostics_store.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/fake_player.h"
#include "support/sync_wait.h"
#include "support/test_core_context.h"
#include "system/core_context.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kMinute = 60'000;

struct Item {
    bool live = false;
    QString name;
    QString url;
    // Alternates belong to the item the session began with; false stands for a channel the viewer
    // switched to later.
    bool isStartItem = true;
};

// Plays the player session's part around the recovery, as the session does: it keeps the
// state, opens what it is asked to open (the item's own URL or an alternate), hands each open
// over at once and, while the source is down, lets each open fail the way a dead server does.
class Session : public StreamRecovery::Host {
public:
    enum class Source {
        silent,  // opens never show a picture and report nothing
        refusing // every open reports "Connection refused" after `failAfterMs`
    };

    // Uses a clock of its own unless a scheduler is passed in, which must then outlive the
    // session. The own clock starts at 0, so recorded times can be compared with plain sums of
    // waits and delays.
    explicit Session(Item item, QStringList alternates = {}, ManualScheduler *scheduler = nullptr,
                     PlayerDiagnosticsStore *diagnostics = nullptr)
        : m_item(std::move(item)), m_alternates(std::move(alternates)),
          m_scheduler(scheduler ? *scheduler : m_ownScheduler), recovery(*this, m_scheduler, diagnostics)
    {
        // The recovery object is the context of both connections, so they end with it.
        QObject::connect(&player, &Player::bufferingChanged, &recovery,
                         [this](bool buffering) { recovery.bufferingReported(buffering); });
        QObject::connect(&player, &Player::errorOccurred, &recovery,
                         [this](const QString &text) { recovery.errorReported(text); });
        recovery.attach(player);
    }

    struct Open {
        qint64 atMs;
        // The address of the source itself; whether the proxy would be used is kept apart in the
        // next field.
        QString url;
        bool proxied;
    };

    // Index -1 opens the item's own address, 0 and up an alternate. It clears what belongs to a
    // single open (error text, overlay, first picture) and leaves the attempt count alone, because
    // the proxy choice below depends on it.
    void open(int failoverIndex = -1)
    {
        errorText.clear();
        errorShown = false;
        firstFrameReady = false;
        // During a reconnect the item still counts as having played, which is what lets a live
        // channel go on retrying. An open outside a reconnect, such as a retry after the give-up,
        // starts without it.
        if (!reconnecting)
            played = false;
        const QString url = failoverIndex >= 0 ? m_alternates.at(failoverIndex) : m_item.url;
        opens.append({now(), url, StreamRecovery::shouldUseProxy(m_item.live, attempts, url)});
        // Comes after the bookkeeping, as the recovery may read the host's state from here on.
        recovery.openHandedOver();
        if (source == Source::refusing) {
            // The count is taken after the append and so stands for this open. With the recovery
            // as context, the callback is tied to that object's lifetime.
            m_scheduler.singleShot(failAfterMs, &recovery, [this, count = opens.size()] {
                if (opens.size() == count) // a newer open is not failed by an older one
                    player.emitError(u"tcp: Connection refused"_s);
            });
        }
    }
    void play() // the first picture arrives and the player plays
    {
        player.emitPlaying(true);
        // The state is set before firstFrame(), so that the recovery finds a host that has already
        // played when it asks.
        played = true;
        firstFrameReady = true;
        setBuffering(false);
        recovery.firstFrame();
    }
    // Goes back to the item's own address but keeps the failover index, so the next failover
    // carries on from the alternate last used.
    void retry() // the error overlay's retry
    {
        errorShown = false;
        attempts = 0;
        open();
    }
    // The recovery is reset first, then the host's own values. Nothing is opened here; the caller
    // does that, which lets a test see whether an old reopen still fires.
    void changeItem(Item item)
    {
        recovery.resetForNewItem();
        reconnecting = false;
        attempts = 0;
        played = false;
        errorShown = false;
        failover = -1;
        m_item = std::move(item);
    }
    void close()
    {
        // Cleared before the recovery is told, so that isActive() is already false during its
        // close().
        active = false;
        recovery.close();
    }
    void advance(qint64 ms) { m_scheduler.advance(ms); }
    qint64 now() const { return m_scheduler.clock().monotonicMs(); }
    QList<qint64> openTimes() const
    {
        QList<qint64> times;
        for (const Open &o : opens)
            times.append(o.atMs);
        return times;
    }

    // StreamRecovery::Host
    bool isActive() const override { return active; }
    bool isLive() const override { return m_item.live; }
    bool isOnStartItem() const override { return m_item.isStartItem; }
    QString itemName() const override { return m_item.name; }
    QString itemUrl() const override { return m_item.url; }
    int failoverCount() const override { return int(m_alternates.size()); }
    int failoverIndex() const override { return failover; }
    void setFailoverIndex(int index) override { failover = index; }
    int reconnectAttempts() const override { return attempts; }
    void setReconnectAttempts(int value) override { attempts = value; }
    bool playedOnce() const override { return played; }
    bool isFirstFrameReady() const override { return firstFrameReady; }
    bool isReconnecting() const override { return reconnecting; }
    void setReconnecting(bool value) override
    {
        // Records real changes only, so a test can see that the reconnect notice goes up once and
        // does not flicker between attempts.
        if (value != reconnecting)
            reconnectingChanges.append(value);
        reconnecting = value;
    }
    bool isErrorShown() const override { return errorShown; }
    void setErrorShown(bool shown) override { errorShown = shown; }
    QString lastErrorText() const override { return errorText; }
    void setLastErrorText(const QString &text) override { errorText = text; }
    bool isBuffering() const override { return buffering; }
    void setBuffering(bool value) override
    {
        if (value == buffering)
            return;
        // The recovery hears of the change before the field is written, so isBuffering() still
        // gives the old value during the call. A repeated value returns above and does not restart
        // anything.
        recovery.bufferingChanging(value);
        buffering = value;
    }
    void reopen(int index) override
    {
        // Stands for the position save the session makes before a reopen, so this counter holds
        // both these saves and the periodic ones from saveProgress().
        ++saves;
        open(index);
    }
    void saveProgress() override { ++saves; }
    void alternateSourceChosen() override { toasts.append(now()); }
    void reportIssue(const StreamRecovery::IssueReport &report) override { reports.append(report); }

private:
    Item m_item;
    QStringList m_alternates;
    ManualClock m_ownClock;
    // The clock, this scheduler and the reference below must keep this order: each is initialised
    // from the one before, and the recovery takes the reference last.
    ManualScheduler m_ownScheduler{m_ownClock};
    ManualScheduler &m_scheduler;

public:
    FakePlayer player;
    // Built before the state fields below are initialised, so its constructor must not ask the
    // host for them. It is declared after the player and is therefore destroyed before it.
    StreamRecovery recovery;
    Source source = Source::silent;
    qint64 failAfterMs = 5'000;
    // the session's state
    bool active = true;
    int attempts = 0;
    // -1 means that no alternate has been used yet.
    int failover = -1;
    bool played = false;
    bool firstFrameReady = false;
    bool reconnecting = false;
    bool errorShown = false;
    bool buffering = false;
    QString errorText;
    // what it was asked
    QList<Open> opens;
    QList<bool> reconnectingChanges;
    QList<qint64> toasts;
    QList<StreamRecovery::IssueReport> reports;
    int saves = 0;
};

Item liveItem(const QString &url = u"http://provider.example/live/7.ts"_s)
{
    return {true, u"Kanal 7"_s, url};
}

Item movieItem()
{
    return {false, u"Film"_s, u"http://provider.example/movie/9.mkv"_s};
}

} // namespace

TEST(StreamRecovery, ReconnectDelayGrowsFrom300MsTo10s)
{
    // The position in the list is the attempt count: 0 and 1 both give 300 ms, 2 gives 4 s, and
    // from 5 on the delay stays at 10 s.
    const QList<qint64> expected = {300, 300, 4'000, 6'000, 8'000, 10'000, 10'000};
    for (int attempts = 0; attempts < expected.size(); ++attempts)
        EXPECT_EQ(StreamRecovery::reconnectDelayMs(attempts), expected[attempts]) << attempts;
}

TEST(StreamRecovery, ItemThatNeverShowsAPictureIsReopenedFiveTimesThenGivenUp)
{
    struct Case {
        const char *name;
        Item item;
        // How long an open may stay without a picture before it counts as failed.
        qint64 firstFrameLimit;
    };
    const Case cases[] = {{"live", liveItem(), 15'000}, {"movie", movieItem(), 20'000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session session(c.item);
        session.open();
        // The live case gives up after 118.3 s and the movie after 148.3 s; the remaining minutes
        // show that nothing is opened after that.
        session.advance(10 * kMinute);

        // Each open waits for its picture, then the next one follows after 0.3, 4, 6, 8, 10 s.
        QList<qint64> expected = {0};
        // For the live case this adds up to opens at 0, 15'300, 34'300, 55'300, 78'300 and 103'300
        // ms. The movie waits 5 s longer each time, so its second open is at 20'300 ms.
        for (qint64 delay : {300, 4'000, 6'000, 8'000, 10'000})
            expected.append(expected.last() + c.firstFrameLimit + delay);
        EXPECT_EQ(session.openTimes(), expected);
        for (const Session::Open &o : session.opens)
            EXPECT_EQ(o.url, c.item.url);

        ASSERT_EQ(session.reports.size(), 1);
        const StreamRecovery::IssueReport &report = session.reports.first();
        EXPECT_EQ(report.details.value(u"attempts"_s).toInt(), 5);
        EXPECT_FALSE(report.details.value(u"playedOnce"_s).toBool());
        EXPECT_EQ(report.details.value(u"failoverTried"_s).toInt(), 0);
        EXPECT_EQ(report.engine, u"mpv"_s);
        EXPECT_EQ(report.live, c.item.live);
        EXPECT_EQ(report.name, c.item.name);
        EXPECT_EQ(report.url, c.item.url);
        EXPECT_TRUE(session.errorShown);
        EXPECT_FALSE(session.reconnecting);
        // One change at the first failure and one at the give-up; the five reopens in between add
        // none.
        EXPECT_EQ(session.reconnectingChanges, (QList<bool>{true, false}));
        EXPECT_EQ(session.saves, 5); // the position is saved before every reopen
    }
}

TEST(StreamRecovery, FailsOverThroughTwoAlternatesThenGivesUp)
{
    const QStringList alternates = {u"http://backup-a.example/7.ts"_s, u"http://backup-b.example/7.ts"_s};
    Session session(liveItem(), alternates);
    session.open();
    session.advance(30 * kMinute);

    QStringList urls;
    for (const Session::Open &o : session.opens)
        urls.append(o.url);
    QStringList expected;
    for (const QString &url : {liveItem().url, alternates[0], alternates[1]})
        for (int i = 0; i < 6; ++i) // the first open and five reopens of each source
            expected.append(url);
    EXPECT_EQ(urls, expected);

    // An alternate is opened 300 ms after the last failure of the source before it, with a toast.
    ASSERT_EQ(session.toasts.size(), 2);
    // Open 5 is the sixth and last of the item's own address, at 103'300 ms. It fails at 118'300
    // ms, and the first alternate opens at 118'600 ms. Opens 6 to 11 belong to that alternate.
    EXPECT_EQ(session.opens[6].atMs - session.opens[5].atMs, 15'000 + 300);
    // The toast comes when the failure is noticed, 300 ms before the alternate is opened.
    EXPECT_EQ(session.toasts[0], session.opens[5].atMs + 15'000);
    EXPECT_EQ(session.opens[12].atMs - session.opens[11].atMs, 15'000 + 300);
    ASSERT_EQ(session.reports.size(), 1);
    EXPECT_EQ(session.reports.first().details.value(u"failoverTried"_s).toInt(), 2);
    // The report keeps the item's own address even though an alternate was the last one opened.
    EXPECT_EQ(session.reports.first().url, liveItem().url);
    EXPECT_TRUE(session.errorShown);
}

TEST(StreamRecovery, AlternatesServeOnlyTheStartItem)
{
    // Same alternate list as a start item would have, yet the item must end after its own six
    // opens, without a toast.
    Item zapped = liveItem(u"http://provider.example/live/8.ts"_s);
    zapped.isStartItem = false;
    Session session(zapped, {u"http://backup-a.example/7.ts"_s});
    session.open();
    session.advance(10 * kMinute);
    EXPECT_EQ(session.opens.size(), 6);
    EXPECT_TRUE(session.toasts.isEmpty());
    EXPECT_EQ(session.reports.size(), 1);
}

// A live channel that has played comes back on its own most of the time; a movie that
// keeps failing does not.
TEST(StreamRecovery, LiveItemThatPlayedRetriesEvery10sWithoutEndAMovieGivesUp)
{
    struct Case {
        const char *name;
        Item item;
        bool endless;
    };
    const Case cases[] = {{"live", liveItem(), true}, {"movie", movieItem(), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session session(c.item);
        session.open();
        session.play();
        session.advance(kMinute);
        // Set before the error is sent, so that the reopen it causes is refused too, 5 s after it
        // starts.
        session.source = Session::Source::refusing; // the source goes away
        session.player.emitError(u"tcp: Connection refused"_s);
        session.advance(60 * kMinute);

        QList<qint64> delays; // from each failure to the next open
        // Starts at 2 because the open at index 1 followed the error sent by hand and is checked
        // apart below. Opens at 60'300 and 69'300 ms, less the 5 s until the refusal, give a delay
        // of 4'000 ms.
        for (int i = 2; i < session.opens.size(); ++i)
            delays.append(session.opens[i].atMs - session.opens[i - 1].atMs - session.failAfterMs);
        const QList<qint64> firstDelays = {4'000, 6'000, 8'000, 10'000};
        ASSERT_GE(delays.size(), firstDelays.size());
        EXPECT_EQ(delays.mid(0, 4), firstDelays);
        EXPECT_EQ(session.opens[1].atMs, kMinute + 300);
        if (c.endless) {
            // At the full delay a round takes 5 s to fail and 10 s to wait, so an hour holds about
            // 240 opens.
            EXPECT_GT(session.opens.size(), 200);
            for (qint64 delay : delays.mid(4))
                EXPECT_EQ(delay, 10'000);
            EXPECT_TRUE(session.reports.isEmpty());
            EXPECT_FALSE(session.errorShown);
            EXPECT_TRUE(session.reconnecting);
            // Stays true through the refused reopens, since open() keeps it while reconnecting.
            EXPECT_TRUE(session.played);
        } else {
            EXPECT_EQ(session.opens.size(), 6);
            ASSERT_EQ(session.reports.size(), 1);
            // A movie that has played still gets no more than five reopens; the report tells the
            // two kinds of failure apart.
            EXPECT_TRUE(session.reports.first().details.value(u"playedOnce"_s).toBool());
            EXPECT_EQ(session.reports.first().errorText, u"tcp: Connection refused"_s);
            EXPECT_TRUE(session.errorShown);
        }
    }
}

TEST(StreamRecovery, FatalErrorsWithin3sCountOnce)
{
    struct Case {
        const char *name;
        qint64 gapMs;
        int attempts;
    };
    // The limit itself counts: an error exactly 3'000 ms after the last one acted on is a new
    // failure, one at 2'900 ms belongs to the same.
    const Case cases[] = {{"2.9 s apart", 2'900, 1}, {"3.0 s apart", 3'000, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session session(liveItem());
        session.open();
        session.play();
        LogCapture log;
        session.player.emitError(u"stream: HTTP error 404 Not Found"_s);
        session.advance(c.gapMs);
        session.player.emitError(u"ffmpeg: Connection REFUSED"_s);
        // Read without moving the clock, as the attempt is counted when the failure is handled and
        // not when the reopen runs.
        EXPECT_EQ(session.attempts, c.attempts);
        EXPECT_EQ(log.contains(u"Player error debounce (yoksayıldı): ffmpeg: Connection REFUSED"_s), c.attempts == 1);
        // The text kept for the report is the last one acted on, as received.
        EXPECT_EQ(session.errorText == u"ffmpeg: Connection REFUSED"_s, c.attempts == 2);
    }
}

// The log line of a fatal error holds the player's text as it came: an escaped character of
// its address ("%2F") is not taken for a place of the attempt count.
TEST(StreamRecovery, TheFatalErrorLineKeepsAnAddressWithPercentEscapes)
{
    Session session(liveItem());
    session.open();
    session.play();
    LogCapture log;
    session.player.emitError(u"Failed to open http://tv.example/live/a%2Fb%1.ts"_s);
    // The line shows the count before this failure is added, hence 0 for the first one.
    EXPECT_TRUE(log.contains(u"Player Fatal Error: Failed to open http://tv.example/live/a%2Fb%1.ts. Attempt: 0"_s))
        << log.lines().join(u'\n').toStdString();
}

TEST(StreamRecovery, OnlyNetworkAndDecoderFailuresAreFatal)
{
    struct Case {
        const char *text;
        bool fatal;
    };
    // Rows pair the text with whether it should start a reconnect. Damaged stream data, such as a
    // bad NAL unit or packet size, is left to the decoder, and an empty text is no error either.
    const Case cases[] = {
        {"tcp: Connection refused", true},
        {"Connection reset by peer", true},
        {"Network is unreachable", true},
        {"Failed to open http://x/y.ts", true},
        {"HTTP error 403 Forbidden", true},
        {"Server returned 404 Not Found", true},
        {"Server returned 5XX Server Error reply", true},
        {"Operation timed out", true},
        {"Broken pipe", true},
        {"End of file", true},
        {"Could not open codec h264", true},
        {"Failed to start codec", true},
        {"Codec did not update timestamps", true},
        {"Invalid NAL unit size", false},
        {"PES packet size mismatch", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StreamRecovery::isFatalError(QString::fromUtf8(c.text)), c.fatal) << c.text;

    Session session(liveItem());
    session.open();
    session.play();
    LogCapture log;
    session.player.emitError(u"Invalid NAL unit size"_s);
    // A fatal error would have reopened after 300 ms, so a minute with a single open shows that
    // the warning was passed over.
    session.advance(kMinute);
    EXPECT_EQ(session.opens.size(), 1);
    EXPECT_TRUE(log.contains(u"Player non-fatal stream warning (yoksayıldı): Invalid NAL unit size"_s));
}

TEST(StreamRecovery, BufferingFor15sReconnects)
{
    struct Case {
        const char *name;
        qint64 bufferingMs;
        bool reopened;
    };
    const Case cases[] = {{"14.9 s, then data", 14'900, false}, {"15 s", 15'000, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session session(movieItem());
        session.open();
        session.play();
        session.advance(kMinute);
        session.player.emitBuffering(true);
        EXPECT_TRUE(session.buffering);
        // The stall is measured on the manual clock, so 14'900 and 15'000 ms fall on either side
        // of the limit.
        session.advance(c.bufferingMs);
        if (!c.reopened)
            session.player.emitBuffering(false);
        // The delay of the first reconnect. In the shorter case it also carries the clock to 15.2
        // s, past the limit, which shows that the arriving data ended the watch.
        session.advance(300);
        EXPECT_EQ(session.opens.size(), c.reopened ? 2 : 1);
        EXPECT_EQ(session.reconnecting, c.reopened);
    }
}

TEST(StreamRecovery, APausedPlayerIsNeverFrozenAStuckOneIsReopened)
{
    struct Case {
        const char *name;
        bool playing;
        bool moving;
        bool reopened;
    };
    const Case cases[] = {
        {"playing, position stuck", true, false, true},
        {"paused", false, false, false},
        {"playing, position moving", true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        ManualScheduler scheduler(clock);
        // The scheduler is passed in, so the test moves the clock itself and the session and its
        // recovery follow it.
        Session session(movieItem(), {}, &scheduler);
        session.open();
        session.play();
        // play() has already reported playing; this puts the player into the state of the case,
        // paused for the second row.
        session.player.emitPlaying(c.playing);
        session.player.emitPosition(42'000);
        qint64 position = 42'000;
        std::optional<qint64> reopenedAt;
        // Steps of one second, up to ten minutes, ending early at the first reopen.
        for (int second = 0; second < 10 * 60 && !reopenedAt; ++second) {
            scheduler.advance(1'000);
            if (c.moving)
                session.player.emitPosition(position += 1'000);
            // Takes the recorded time of the open, not the time of the step, which is why 30'300
            // can be checked exactly although the loop moves in whole seconds.
            if (session.opens.size() > 1)
                reopenedAt = session.opens.last().atMs;
        }
        EXPECT_EQ(reopenedAt.has_value(), c.reopened);
        if (c.reopened) {
            // Checks at 5 s (first seen), then five more with the same position: 30 s, plus the
            // 300 ms of the first reconnect.
            EXPECT_EQ(*reopenedAt, 30'300);
            ASSERT_TRUE(session.recovery.lastFreezeLabel().has_value());
            // Only the end is compared: the position of 42'000 ms written as a time. The label
            // begins with more text before it.
            EXPECT_TRUE(session.recovery.lastFreezeLabel()->endsWith(u" @ 0:00:42"_s));
        } else {
            EXPECT_FALSE(session.recovery.lastFreezeLabel().has_value());
        }
    }
}

TEST(StreamRecovery, APlayingMovieIsSavedEvery30s)
{
    Session session(movieItem());
    session.open();
    session.play();
    qint64 position = 1'000;
    for (int second = 0; second < 64; ++second) {
        // Moves on with every step, so the movie does not count as stuck. A reopen would add to
        // the same counter of saves.
        session.player.emitPosition(position += 1'000);
        session.advance(1'000);
    }
    EXPECT_EQ(session.saves, 2); // at 5 s (the first check) and at 35 s; the next falls due at 65 s
}

TEST(StreamRecovery, TheThirdReopenBypassesTheProxy)
{
    struct Case {
        const char *name;
        Item item;
        QList<bool> proxied;
    };
    const Case cases[] = {
        {"live MPEG-TS", liveItem(), {true, true, true, false, false, false}},
        {"live HLS", liveItem(u"http://provider.example/live/7.m3u8"_s), QList<bool>(6, false)},
        {"movie", movieItem(), QList<bool>(6, false)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session session(c.item);
        session.open();
        session.advance(10 * kMinute);
        QList<bool> proxied;
        for (const Session::Open &o : session.opens)
            proxied.append(o.proxied);
        EXPECT_EQ(proxied, c.proxied);
    }
}

TEST(StreamRecovery, ARecoveredSourceCountsFromZero)
{
    Session session(liveItem());
    session.open();
    // Adds up to 34'300 ms, the moment the third open starts, so its own 15 s have not begun to
    // run down.
    session.advance(15'000 + 300 + 15'000 + 4'000); // two failed opens: the third one runs
    ASSERT_EQ(session.opens.size(), 3);
    EXPECT_EQ(session.attempts, 2);
    EXPECT_TRUE(session.reconnecting);

    session.play();
    // The count goes back at the first picture, while the notice stays up a little longer.
    EXPECT_EQ(session.attempts, 0);
    session.advance(1'199);
    EXPECT_TRUE(session.reconnecting); // the alert stays 1.2 s after recovery
    session.advance(1);
    EXPECT_FALSE(session.reconnecting);

    // The next failure starts again at 300 ms.
    session.player.emitError(u"Connection reset by peer"_s);
    session.advance(300);
    EXPECT_EQ(session.opens.size(), 4);
    EXPECT_EQ(session.attempts, 1);
}

TEST(StreamRecovery, RetryChangeOfItemAndCloseStartAfresh)
{
    Session session(liveItem(), {u"http://backup-a.example/7.ts"_s});
    session.open();
    // The own address and the single alternate are both used up after about 4 minutes, and the
    // index is left at 0.
    session.advance(30 * kMinute);
    ASSERT_TRUE(session.errorShown);
    EXPECT_EQ(session.failover, 0);

    // Retry: the item's own URL, attempts from zero; the alternate in use is kept.
    const qsizetype before = session.opens.size();
    session.retry();
    EXPECT_FALSE(session.errorShown);
    ASSERT_EQ(session.opens.size(), before + 1);
    EXPECT_EQ(session.opens.last().url, liveItem().url);
    // After the retry a single failure is enough to leave the own address again: it waits 15 s,
    // then moves to the alternate after 300 ms.
    session.advance(15'000 + 300);
    EXPECT_EQ(session.opens.last().url, u"http://backup-a.example/7.ts"_s);
    EXPECT_EQ(session.failover, 0);

    // A change of item drops the pending reopen and every per-item value.
    session.player.emitError(u"Connection refused"_s);
    // Taken after the error, while its reopen is still waiting.
    const qsizetype pending = session.opens.size();
    session.changeItem(liveItem(u"http://provider.example/live/8.ts"_s));
    EXPECT_FALSE(session.reconnecting);
    EXPECT_EQ(session.attempts, 0);
    EXPECT_EQ(session.failover, -1);
    // As long as the longest reconnect delay. changeItem() opens nothing itself, so one more open
    // here could only be the old item's reopen.
    session.advance(10'000);
    EXPECT_EQ(session.opens.size(), pending);

    // After close nothing acts any more.
    session.open();
    session.close();
    session.player.emitError(u"Connection refused"_s);
    session.player.emitBuffering(true);
    session.advance(30 * kMinute);
    // The extra one is the open made just before close(); neither the error, nor the buffering,
    // nor half an hour of timers adds to it.
    EXPECT_EQ(session.opens.size(), pending + 1);
    EXPECT_FALSE(session.errorShown);
}

// The rebuffer and freeze notes go to the device-local diagnostics box, never into the
// synchronised settings box.
TEST(StreamRecovery, RebufferStatisticsCountFrom150MsAndStayOnThisDevice)
{
    TestCoreContext context;
    BoxStore &boxes = context.core().boxStore();
    const std::shared_ptr<Box> settings = syncWait(boxes.openBox(Storage::Boxes::settings.name));
    // Shares the context's scheduler and its diagnostics store, without which no note would reach
    // the box checked below.
    Session session(liveItem(), {}, &context.scheduler(), &context.core().playerDiagnostics());
    session.open();
    session.play();

    struct Case {
        qint64 lengthMs;
        StreamRecovery::RebufferStats expected;
    };
    // The expected values are the count, the last length and the total. All rows run in one
    // session: 149 ms is left out, 150 ms counts as the first, and 2'000 ms then brings the total
    // to 2'150. The rows must keep their order.
    const Case cases[] = {{149, {0, 0, 0}}, {150, {1, 150, 150}}, {2'000, {2, 2'000, 2'150}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lengthMs);
        session.player.emitBuffering(true);
        session.advance(c.lengthMs);
        session.player.emitBuffering(false);
        EXPECT_EQ(session.recovery.rebufferStats(), c.expected);
    }
    const std::shared_ptr<Box> diagnostics = syncWait(boxes.openBox(Storage::Boxes::playerDiagnostics.name));
    // The note is written in the background, so the test waits in real time until its key is
    // there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return diagnostics->contains(Storage::PlayerDiagnostics::liveRebufferLast); }));
    const QString note = diagnostics->get(Storage::PlayerDiagnostics::liveRebufferLast).toString();
    // A time down to the millisecond, then the count, the last length and the total, matching the
    // last row above.
    EXPECT_TRUE(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} 2 kez, son 2000ms, toplam 2150ms$"_s)
                    .match(note)
                    .hasMatch())
        << note.toStdString();
    // The settings box has a key for the same note, so a write to the wrong box would show here.
    EXPECT_FALSE(settings->contains(Storage::Settings::liveRebufferLast.name));
    EXPECT_EQ(Storage::Boxes::playerDiagnostics.reach, Storage::Reach::deviceLocal);
    for (const Storage::BoxSpec *synced : Storage::syncedBoxes())
        EXPECT_NE(synced->name, Storage::Boxes::playerDiagnostics.name);

    // A change of item zeroes them.
    session.changeItem(liveItem(u"http://provider.example/live/8.ts"_s));
    EXPECT_EQ(session.recovery.rebufferStats(), StreamRecovery::RebufferStats{});
}

TEST(StreamRecovery, ReadsTheLastFreezeNote)
{
    struct Case {
        const char *name;
        QString diagnosticsValue; // empty: none
        QString legacySettingsValue;
        std::optional<QString> expected;
    };
    // The device's own note wins when both are there; the one in the settings serves only when the
    // device has none.
    const QList<Case> cases = {
        {"none", {}, {}, std::nullopt},
        {"this device's note", u"2026-12-01T10:00:00.000 @ 0:12:00"_s, u"old"_s, u"2026-12-01T10:00:00.000 @ 0:12:00"_s},
        {"left in the settings by an earlier version", {}, u"old"_s, u"old"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new context for each row, so that a note stored by one row is not found by the next.
        TestCoreContext context;
        BoxStore &boxes = context.core().boxStore();
        const std::shared_ptr<Box> settings = syncWait(boxes.openBox(Storage::Boxes::settings.name));
        const std::shared_ptr<Box> diagnostics = syncWait(boxes.openBox(Storage::Boxes::playerDiagnostics.name));
        // Both notes are stored, and the writes waited for, before the session exists, because its
        // recovery looks for them from the start.
        if (!c.legacySettingsValue.isEmpty())
            syncWait(settings->put(Storage::Settings::lastVideoFreeze.name, QCborValue(c.legacySettingsValue)));
        if (!c.diagnosticsValue.isEmpty())
            syncWait(diagnostics->put(Storage::PlayerDiagnostics::lastVideoFreeze, QCborValue(c.diagnosticsValue)));

        Session session(liveItem(), {}, &context.scheduler(), &context.core().playerDiagnostics());
        // The note is loaded in the background. Where one is expected the test waits for it; for
        // the empty row there is nothing to wait for, so pending events are simply processed once.
        if (c.expected)
            ASSERT_TRUE(QTest::qWaitFor([&] { return session.recovery.lastFreezeLabel().has_value(); }));
        else
            QCoreApplication::processEvents();
        EXPECT_EQ(session.recovery.lastFreezeLabel(), c.expected);
    }
}
