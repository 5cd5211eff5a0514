/*
 * Plays fixture files from a loopback HTTP server through a PlayerSession over real libmpv, and
 * checks track choices, added subtitle files and playback statistics. The session works
 * asynchronously, so each test starts it and then runs the Qt event loop until a condition holds
 * or a time limit passes. Results are read back from libmpv's own properties as well as from the
 * session. Before the session is destroyed, its teardown is started and waited for in the same
 * way.
 */
#include "playback/player_session.h"

#include "platform/clock.h"
#include "playback/mpv_player.h"
#include "playback/playback_stats.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/http_test_server.h"
#include "support/media_fixtures.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Runs this thread's event loop between checks, so that work queued to it can finish while the
// test waits. The condition is evaluated once more after the loop, which lets a change made in the
// last pass still count. It can therefore run again after it has already been true, and must bear
// repetition.
bool waitForTracks(const std::function<bool()> &done, int ms = 15000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return done();
}

// A fixture that cannot be opened gives an empty body, so the trouble shows later, when the waits
// for tracks or for the first frame run out.
QByteArray fixtureBytes(const QString &folder, MediaFixtures::Kind kind)
{
    QFile file(MediaFixtures::path(folder, kind));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList labelsOf(const QList<PlayerTrack> &tracks)
{
    QStringList labels;
    for (const PlayerTrack &track : tracks)
        labels.append(trackLabelOf(track));
    return labels;
}

// A movie of the two-audio, one-SubRip fixture from the loopback server, in a session over
// real libmpv without picture or sound.
struct TrackRig {
    // Members are destroyed in reverse order: the session goes first, then the scheduler it holds
    // a pointer to, then the server, the store and the folders. The clock stands before the
    // scheduler that is built from it.
    QTemporaryDir media;
    QTemporaryDir home;
    BoxStore store;
    std::shared_ptr<Box> settings;
    HttpTestServer server;
    ManualClock clock;
    ManualScheduler scheduler{clock};
    std::unique_ptr<PlayerSession> session;

    TrackRig()
    {
        // The home folder is set before the box is opened, so the settings land in the temporary
        // folder.
        store.setHome(home.path());
        settings = syncWait(store.openBox(Storage::Boxes::settings.name));
        HttpTestResponse movie;
        movie.headers = {{"Content-Type", "video/x-matroska"}};
        movie.body = fixtureBytes(media.path(), MediaFixtures::Kind::twoAudioSubripMkv);
        server.route("GET", u"/movie/tracks.mkv"_s, movie);

        PlayerSession::Services services;
        services.scheduler = &scheduler;
        services.settings = settings;
        services.createPlayer = [](const PlayerConfiguration &configuration) -> std::unique_ptr<Player> {
            // The configuration arrives as const, so a copy is changed to turn the picture off.
            PlayerConfiguration quiet = configuration;
            quiet.videoOutput = u"null"_s;
            auto player = MpvPlayer::create(quiet);
            // Waited for here, so the null audio output is in place before the session receives
            // the player and can load anything.
            syncWait(player->setProperty(u"ao"_s, u"null"_s));
            player->decodeWithoutSurface();
            return player;
        };
        M3UChannel::Fields fields;
        fields.name = u"Tracks"_s;
        fields.url = server.url(u"/movie/tracks.mkv"_s).toString();
        fields.type = StreamType::movie;
        // The route above is registered before this point because the session may ask for the
        // address as soon as it starts.
        session = std::make_unique<PlayerSession>(PlayerSession::Inputs{{M3UChannel(fields)}, 0, {}}, services);
        session->start();
    }
    ~TrackRig()
    {
        bool released = false;
        // The pointers are parameters, not captures: a coroutine copies its parameters into its
        // own frame, while captures live in the lambda object.
        auto closing = [](PlayerSession *s, bool *done) -> QCoro::Task<void> {
            co_await s->teardown();
            *done = true;
        };
        auto task = closing(session.get(), &released);
        // The flag and the task are locals of this destructor, so it pumps events until the
        // coroutine has set the flag, for at most 10 seconds.
        waitForTracks([&] { return released; }, 10000);
    }
    // Blocks until libmpv has answered. Values come back as text, so numbers need converting.
    QString property(const QString &name) { return syncWait(session->player()->getProperty(name)); }
};
} // namespace

TEST(PlayerTracksWithLibmpv, AudioAndSubtitleChoicesOnRealTracks)
{
    TrackRig rig;
    // Four entries are the two fixed ones, auto and no, plus the two audio tracks of the file.
    // Fewer means libmpv has not reported its track list yet.
    ASSERT_TRUE(waitForTracks([&] { return rig.session->audioChoices().size() == 4; }))
        << labelsOf(rig.session->audioChoices()).join(u", ").toStdString() << rig.session->lastErrorText().toStdString();
    EXPECT_EQ(labelsOf(rig.session->audioChoices()), (QStringList{u"auto"_s, u"no"_s, u"English"_s, u"Deutsch"_s}));
    ASSERT_TRUE(waitForTracks([&] { return rig.session->subtitleChoices().size() == 3; }));
    EXPECT_EQ(labelsOf(rig.session->subtitleChoices()), (QStringList{u"auto"_s, u"no"_s, u"Türkçe"_s}));

    // A choice switches libmpv's track and makes its language the preferred one.
    const PlayerTrack german = rig.session->audioChoices().at(3);
    // Index 3 is Deutsch, after auto, no and English. The switch is asynchronous, so the aid
    // property is polled until it shows the id of this track.
    rig.session->chooseAudioTrack(german);
    ASSERT_TRUE(waitForTracks([&] { return rig.property(u"aid"_s) == german.id; })) << rig.property(u"aid"_s).toStdString();
    EXPECT_EQ(rig.settings->get(QString(Storage::Settings::preferredAudioLang.name)).toString(), u"ger"_s);

    // "no" turns subtitles off and leaves the preferred language alone.
    syncWait(rig.settings->put(QString(Storage::Settings::preferredSubtitleLang.name), u"tr"_s));
    // The language is stored beforehand so that the check below can tell "left alone" from "never
    // set". With subtitles off, libmpv reports "no" for sid.
    rig.session->chooseSubtitleTrack(PlayerTrack::none());
    ASSERT_TRUE(waitForTracks([&] { return rig.property(u"sid"_s) == u"no"_s; })) << rig.property(u"sid"_s).toStdString();
    EXPECT_EQ(rig.settings->get(QString(Storage::Settings::preferredSubtitleLang.name)).toString(), u"tr"_s);

    rig.session->chooseSpeed(1.5);
    // 1.5 has an exact binary form, so comparing doubles with == is sound here.
    ASSERT_TRUE(waitForTracks([&] { return rig.property(u"speed"_s).toDouble() == 1.5; }))
        << rig.property(u"speed"_s).toStdString();
}

// Only a file libmpv has read and listed as a subtitle track counts as loaded.
TEST(PlayerTracksWithLibmpv, ASubtitleFileIsLoadedOnlyWhenLibmpvListsIt)
{
    TrackRig rig;
    // More than the two fixed audio entries, or a ready first frame, shows that the movie is
    // loaded. A subtitle file is added to a movie that is already open.
    ASSERT_TRUE(waitForTracks([&] { return rig.session->isFirstFrameReady() || rig.session->audioChoices().size() > 2; }));
    const QString srt = MediaFixtures::path(rig.media.path(), MediaFixtures::Kind::subtitleSrt);
    EXPECT_TRUE(syncWait(rig.session->addSubtitleFile(srt)));
    // The track list is read as JSON text; a track that came from a separate file is marked
    // external in it.
    const QString trackList = rig.property(u"track-list"_s);
    EXPECT_TRUE(trackList.contains(u"\"external\":true"_s)) << trackList.toStdString();

    struct Case {
        const char *what;
        QString path;
    };
    // The name ends in .srt, so only the content, 4096 zero bytes, can show that it holds no
    // subtitles. It is closed before use so that the bytes are on disk.
    QFile garbage(rig.media.filePath(u"not a subtitle.srt"_s));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, '\0'));
    garbage.close();
    const Case cases[] = {
        {"missing file", rig.media.filePath(u"gone.srt"_s)},
        {"not subtitles", garbage.fileName()},
    };
    // The same rig already holds one external subtitle from above. Both calls must still report
    // failure, so finding just any external track is not enough.
    for (const Case &c : cases)
        EXPECT_FALSE(syncWait(rig.session->addSubtitleFile(c.path))) << c.what;
}

// The stats panel's reads on a real stream: every line fed by libmpv has a value.
TEST(PlayerTracksWithLibmpv, StatsOfARealTransportStream)
{
    QTemporaryDir media;
    HttpTestServer server;
    HttpTestResponse stream;
    stream.headers = {{"Content-Type", "video/mp2t"}};
    stream.body = fixtureBytes(media.path(), MediaFixtures::Kind::ts720p);
    server.route("GET", u"/movie/720p.ts"_s, stream);
    ManualClock clock;
    ManualScheduler scheduler(clock);
    PlayerSession::Services services;
    services.scheduler = &scheduler;
    services.createPlayer = [](const PlayerConfiguration &configuration) -> std::unique_ptr<Player> {
        // Here the configured video output is kept, unlike in TrackRig; only the sound goes to a
        // null output.
        auto player = MpvPlayer::create(configuration);
        syncWait(player->setProperty(u"ao"_s, u"null"_s));
        player->decodeWithoutSurface();
        return player;
    };
    M3UChannel::Fields fields;
    fields.name = u"720p"_s;
    fields.url = server.url(u"/movie/720p.ts"_s).toString();
    fields.type = StreamType::movie;
    // Declared after the server, the clock and the scheduler, so it is destroyed before them.
    PlayerSession session(PlayerSession::Inputs{{M3UChannel(fields)}, 0, {}}, services);
    session.start();
    ASSERT_TRUE(waitForTracks([&] { return session.isFirstFrameReady(); })) << session.lastErrorText().toStdString();

    PlaybackStats::Values values;
    // The frame rate and the cache are published a moment after the first frame.
    ASSERT_TRUE(waitForTracks([&] {
        // Each poll replaces all values, so the checks below use the last reading. An empty list
        // would also end the wait, but the lookups by key would then fail.
        values = syncWait(PlaybackStats::read(*session.player()));
        return std::all_of(values.begin(), values.end(), [](const auto &v) { return v.second != u"N/A"_s; });
    })) << [&] {
        QStringList lines;
        for (const auto &[key, value] : values)
            lines.append(key + u'=' + value);
        return lines.join(u", ").toStdString();
    }();
    // An unknown key gives a null string, which fails each of the checks below.
    const auto value = [&](const QString &key) {
        for (const auto &[k, v] : values) {
            if (k == key)
                return v;
        }
        return QString();
    };
    EXPECT_EQ(value(u"resolution"_s), u"1280x720"_s);
    EXPECT_TRUE(value(u"videoCodec"_s).startsWith(u"h264"_s)) << value(u"videoCodec"_s).toStdString();
    EXPECT_TRUE(value(u"audioCodec"_s).contains(u"aac"_s)) << value(u"audioCodec"_s).toStdString();
    EXPECT_EQ(value(u"fps"_s), u"25.00"_s);
    EXPECT_TRUE(value(u"cache"_s).endsWith(u" s"_s)) << value(u"cache"_s).toStdString();

    bool released = false;
    auto closing = [](PlayerSession *s, bool *done) -> QCoro::Task<void> {
        co_await s->teardown();
        *done = true;
    };
    // The coroutine holds pointers to two locals of this test, so the wait below comes before they
    // go out of scope.
    auto task = closing(&session, &released);
    waitForTracks([&] { return released; }, 10000);
}
