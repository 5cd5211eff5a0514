/*
 * Checks the rows of the playback statistics, from formatting single values to reading them from a
 * player. The format table covers text in, text out, with N/A for what is missing. The read tests
 * fill a FakePlayer with mpv property names, collect the list of key and text pairs, and look at
 * the recorded calls to see what was asked. One test holds the answers back, which shows that the
 * reads do not wait for one another.
 */
#include "playback/playback_stats.h"

#include "support/fake_player.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(PlaybackStatsFormats, Table)
{
    struct Case {
        QString got;
        QString expected;
    };
    // Bitrates are divided by 1000 and rounded, so 4523700 gives 4524; zero, a negative number and
    // N/A pass through unchanged. The last two numbers of rebufferSummary are milliseconds: 1200
    // becomes 1.2s and 1600 becomes Σ 1.6s.
    const Case cases[] = {
        {PlaybackStats::formatBitrate(u"4523700"_s), u"4524 kbps"_s},
        {PlaybackStats::formatBitrate(u"4000000"_s), u"4000 kbps"_s},
        {PlaybackStats::formatBitrate(u"0"_s), u"0"_s},
        {PlaybackStats::formatBitrate(u"-5"_s), u"-5"_s},
        {PlaybackStats::formatBitrate(u"N/A"_s), u"N/A"_s},
        {PlaybackStats::formatFps(u"23.976024"_s), u"23.98"_s},
        {PlaybackStats::formatFps(u"25"_s), u"25.00"_s},
        {PlaybackStats::formatFps(u"N/A"_s), u"N/A"_s},
        {PlaybackStats::formatResolution(u"1920"_s, u"1080"_s), u"1920x1080"_s},
        {PlaybackStats::formatResolution(u"1920"_s, u"N/A"_s), u"N/A"_s},
        {PlaybackStats::formatAudioCodec(u"aac"_s, u"2"_s), u"aac (2 ch)"_s},
        {PlaybackStats::formatAudioCodec(u"aac"_s, u"N/A"_s), u"aac"_s},
        {PlaybackStats::formatAudioCodec(u"N/A"_s, u"2"_s), u"N/A (2 ch)"_s},
        {PlaybackStats::rebufferSummary(0, 0, 0), u"—"_s},
        {PlaybackStats::rebufferSummary(2, 1200, 1600), u"2 × · 1.2s · Σ 1.6s"_s},
        {PlaybackStats::rebufferSummary(3, 1200, 4500), u"3 × · 1.2s · Σ 4.5s"_s},
        // The cache row: seconds from either source, never the fill percentage.
        {PlaybackStats::formatCache(u"3.480000"_s, QString()), u"3.480000 s"_s},
        {PlaybackStats::formatCache(QString(), u"{\"cache-duration\":2.5,\"fw-bytes\":100}"_s), u"2.5 s"_s},
        {PlaybackStats::formatCache(QString(), u"{\"fw-bytes\":100}"_s), u"N/A"_s},
        {PlaybackStats::formatCache(QString(), u"not json"_s), u"N/A"_s},
        {PlaybackStats::formatCache(QString(), QString()), u"N/A"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(PlaybackStatsRead, FallbacksAndTheCacheSecondSource)
{
    FakePlayer player;
    // The height is present only as video-params/h and the frame rate only as container-fps, so
    // those rows must come from these names. With no demuxer-cache-duration set, 1.25 has to be
    // taken from the JSON of demuxer-cache-state.
    for (const auto &[name, value] : {std::pair{u"width"_s, u"1280"_s}, {u"video-params/h"_s, u"720"_s},
                                      {u"container-fps"_s, u"25.000000"_s}, {u"video-bitrate"_s, u"0"_s},
                                      {u"decoder-frame-drop-count"_s, u"3"_s}, {u"hwdec-current"_s, u"vaapi"_s},
                                      {u"audio-codec"_s, u"aac"_s},
                                      {u"demuxer-cache-state"_s, u"{\"cache-duration\":1.25}"_s},
                                      // A fill percentage is present but never read as seconds.
                                      {u"cache-buffering-state"_s, u"100"_s}})
        syncWait(player.setProperty(name, value));
    const PlaybackStats::Values values = syncWait(PlaybackStats::read(player));
    // The comparison covers the order of the rows too, since Values is a list. The extra
    // parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(values, (PlaybackStats::Values{{u"resolution"_s, u"1280x720"_s},
                                             {u"fps"_s, u"25.00"_s},
                                             {u"bitrate"_s, u"0"_s},
                                             {u"dropped"_s, u"3"_s},
                                             {u"videoCodec"_s, u"vaapi"_s},
                                             {u"audioCodec"_s, u"aac"_s},
                                             {u"cache"_s, u"1.25 s"_s}}));
    EXPECT_FALSE(player.calls().contains(u"getProperty cache-buffering-state"_s));
}

namespace {
// Writes through pointers so the test can look at the result while the task is still suspended.
// Both targets must outlive the task; done turns true only after the values are stored.
QCoro::Task<void> readStatsInto(Player &player, PlaybackStats::Values *values, bool *done)
{
    *values = co_await PlaybackStats::read(player);
    *done = true;
}
} // namespace

// The nine reads go out before any of them is answered.
TEST(PlaybackStatsRead, NineReadsAreIssuedTogether)
{
    FakePlayer player;
    syncWait(player.setProperty(u"demuxer-cache-duration"_s, u"2.0"_s));
    // Drops the setProperty call above from the record, so the count below is of reads only.
    player.clearCalls();
    // Held reads stay unanswered until releaseHeld(). Reads sent one after another would leave a
    // single call here instead of nine.
    player.hold(u"getProperty"_s);
    bool done = false;
    PlaybackStats::Values values;
    QCoro::Task<void> task = readStatsInto(player, &values, &done);
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    EXPECT_EQ(player.calls().size(), 9) << player.calls().join(u", ").toStdString();
    player.releaseHeld();
    syncWait(std::move(task));
    EXPECT_TRUE(done);
    // The cache row comes last and shows the value that was held; the resolution comes first and
    // reads N/A, as no size was set.
    EXPECT_EQ(values.last(), (QPair<QString, QString>{u"cache"_s, u"2.0 s"_s}));
    EXPECT_EQ(values.first(), (QPair<QString, QString>{u"resolution"_s, u"N/A"_s}));
}

TEST(PlaybackStatsRead, AReleasedPlayerReadsAsNotAvailable)
{
    FakePlayer player;
    syncWait(player.release());
    // The reads now fail, and read() must turn the failures into N/A rows rather than let an error
    // escape.
    player.fail(u"getProperty"_s);
    const PlaybackStats::Values values = syncWait(PlaybackStats::read(player));
    for (const auto &[key, value] : values)
        EXPECT_EQ(value, u"N/A"_s) << key.toStdString();
}
