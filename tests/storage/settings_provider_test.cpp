/*
 * Checks how SettingsNotifier builds its state from a box, publishes changes and writes them back.
 * Tests seed the box directly, build a notifier over it, then compare the state, the signals and
 * the box. Construction also moves an older single guide address into the list and sets a flag, so
 * it can write to the box by itself. Changes show in the state at once while the write follows on
 * its own, so a test that wants the disk contents closes and reopens the box, and builds a new
 * notifier on the reopened one.
 */
#include "storage/settings_provider.h"

#include "platform/log.h"
#include "storage/box_store.h"
#include "support/sync_wait.h"

#include <QCborArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace {
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // openBox() is called without a folder below, so the home has to point at the temporary
        // folder first.
        boxes.setHome(dir.path());
        box = syncWait(boxes.openBox(u"settings"_s));
    }

    // Waits for the write, so a notifier built on the next line already sees the entries.
    void store(const BoxEntries &entries) { syncWait(box->putAll(entries)); }
    // What a later start sees: the box as it is on disk.
    std::shared_ptr<Box> reopened()
    {
        // Closing must let queued writes finish, since tests call this right after set() without
        // waiting. The member is replaced as well, so later uses of `box` mean the reopened one.
        syncWait(box->close());
        box = syncWait(boxes.openBox(u"settings"_s));
        return box;
    }

    QTemporaryDir dir;
    BoxStore boxes;
    std::shared_ptr<Box> box;
};
} // namespace

TEST_F(SettingsTest, EmptyBoxGivesTheDefaultsAndOnlyTheMigrationFlag)
{
    SettingsNotifier settings(box);
    const SettingsState &s = settings.state();
    // The whole state is compared with a default one first; the literals after it pin the default
    // values themselves, which that comparison can't do.
    EXPECT_EQ(s, SettingsState());
    EXPECT_EQ(s.updateIntervalHours, 72);
    EXPECT_EQ(s.loginType, u"m3u"_s);
    EXPECT_EQ(s.userAgent, u"Tivalo/1.0"_s);
    EXPECT_EQ(s.subtitleBackgroundColor, 0x00000000u);
    EXPECT_EQ(s.subtitleTextColor, 0xFFFFFFFFu);
    EXPECT_EQ(s.screenRefreshRateMode, u"default"_s);
    EXPECT_TRUE(s.passthroughDolby);
    EXPECT_TRUE(s.dolbyVisionEnabled);
    EXPECT_EQ(s.tvModeOverride, u"auto"_s);
    EXPECT_DOUBLE_EQ(s.audioBoostDb, 3.5);
    // Defaults are not written to the box. A key that is absent keeps following the default in the
    // code.
    EXPECT_EQ(reopened()->keys(), QStringList{u"epg_urls_migrated"_s});
    EXPECT_TRUE(box->get(u"epg_urls_migrated"_s).isTrue());
}

TEST_F(SettingsTest, ReadRulesTurnStoredValuesIntoFields)
{
    struct Case {
        const char *what;
        BoxEntries stored;
        bool tv;
        // A function per row, because each row looks at different fields and often at just one.
        std::function<void(const SettingsState &)> check;
    };
    const Case cases[] = {
        {"null auto profile reads as empty", {{u"auto_profile_id"_s, QCborValue(QCborValue::Null)}}, false,
         [](const SettingsState &s) { EXPECT_EQ(s.autoProfileId, QString()); }},
        {"integer boost reads as real", {{u"audio_boost_db"_s, 6}}, false,
         [](const SettingsState &s) { EXPECT_DOUBLE_EQ(s.audioBoostDb, 6.0); }},
        {"legacy decode mode turns both passthroughs off", {{u"audio_passthrough_mode"_s, u"decode"_s}}, false,
         [](const SettingsState &s) {
             // The old single mode stands in for both switches as long as neither has a stored
             // value of its own.
             EXPECT_FALSE(s.passthroughDolby);
             EXPECT_FALSE(s.passthroughDts);
         }},
        {"a stored true wins over the legacy mode",
         {{u"audio_passthrough_mode"_s, u"decode"_s}, {u"passthrough_dolby"_s, true}}, false,
         [](const SettingsState &s) {
             // The legacy mode is consulted per switch: Dolby has its own stored value and keeps
             // it, DTS has none and follows "decode".
             EXPECT_TRUE(s.passthroughDolby);
             EXPECT_FALSE(s.passthroughDts);
         }},
        {"no refresh mode, legacy flag", {{u"match_content_refresh_rate"_s, true}}, false,
         [](const SettingsState &s) { EXPECT_EQ(s.screenRefreshRateMode, u"auto"_s); }},
        {"no refresh mode, TV", {}, true, [](const SettingsState &s) { EXPECT_EQ(s.screenRefreshRateMode, u"auto"_s); }},
        {"stored refresh mode wins", {{u"screen_refresh_rate_mode"_s, u"50"_s}}, true,
         [](const SettingsState &s) { EXPECT_EQ(s.screenRefreshRateMode, u"50"_s); }},
        {"blank guide entries are dropped, spaces kept",
         {{u"epg_urls"_s, QCborArray{u" http://a/g.xml "_s, u""_s, u"  \t"_s, u"http://b/g.xml"_s}}}, false,
         [](const SettingsState &s) { EXPECT_EQ(s.epgUrls, (QStringList{u" http://a/g.xml "_s, u"http://b/g.xml"_s})); }},
        {"colours channel by channel",
         {{u"subtitle_bg_color"_s, qint64(0x80102030)}, {u"subtitle_text_color"_s, qint64(0xFFFFFF00)}}, false,
         [](const SettingsState &s) {
             // 0x80102030 is alpha 0x80, red 0x10, green 0x20, blue 0x30. It exceeds the signed
             // 32-bit range, so the box holds it as a 64-bit integer.
             EXPECT_EQ((s.subtitleBackgroundColor >> 24), 0x80);
             EXPECT_EQ(((s.subtitleBackgroundColor >> 16) & 0xFF), 0x10);
             EXPECT_EQ((s.subtitleBackgroundColor & 0xFF), 0x30);
             EXPECT_EQ(s.subtitleTextColor, 0xFFFFFF00u);
         }},
        {"sort by index", {{u"default_movie_sort"_s, 4}, {u"default_series_sort"_s, 2}}, false,
         [](const SettingsState &s) {
             // Sort modes are stored by position, so reordering the enum would change the meaning
             // of boxes already written.
             EXPECT_EQ(s.defaultMovieSort, SortMode::newestFirst);
             EXPECT_EQ(s.defaultSeriesSort, SortMode::nameZA);
         }},
        {"playback switches as stored",
         {{u"tunneled_playback"_s, true}, {u"dolby_vision_enabled"_s, false}, {u"background_audio"_s, true},
          {u"tv_mode_override"_s, u"tv"_s}},
         false,
         [](const SettingsState &s) {
             EXPECT_TRUE(s.tunneledPlayback);
             EXPECT_FALSE(s.dolbyVisionEnabled);
             EXPECT_TRUE(s.backgroundAudio);
             EXPECT_EQ(s.tvModeOverride, u"tv"_s);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing removes the migration flag and the previous row's keys, so each row starts from
        // its own entries alone.
        syncWait(box->clear());
        store(c.stored);
        LogCapture log;
        SettingsNotifier settings(box, c.tv);
        c.check(settings.state());
        // These conversions count as normal reading and leave no log line, unlike the wrong kinds
        // in the next test.
        EXPECT_TRUE(log.lines().filter(u"Settings:"_s).isEmpty());
    }
}

TEST_F(SettingsTest, WrongKindsReadAsDefaultsWithALogLine)
{
    struct Case {
        QString key;
        QCborValue stored;
    };
    // Conversion is narrow: a whole number may serve as a real, but 1.5 is no integer, 0 is no
    // switch and a number is no text. Sort positions outside the enum, such as 9 and -1, are
    // handled like a wrong kind.
    const Case cases[] = {
        {u"m3u_update_interval"_s, u"72"_s},
        {u"m3u_update_interval"_s, 1.5},
        {u"user_agent"_s, 5},
        {u"login_type"_s, QCborValue(QCborValue::Null)},
        {u"default_movie_sort"_s, 9},
        {u"default_series_sort"_s, -1},
        {u"default_movie_sort"_s, u"nameAZ"_s},
        {u"subtitle_text_color"_s, u"white"_s},
        {u"epg_urls"_s, u"http://a/g.xml"_s},
        {u"tunneled_playback"_s, u"true"_s},
        {u"passthrough_dts"_s, 0},
        {u"audio_boost_db"_s, u"loud"_s},
        {u"seek_forward_seconds"_s, QCborArray{10}},
        {u"auto_profile_id"_s, qint64(1700000000000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        syncWait(box->clear());
        store({{c.key, c.stored}});
        LogCapture log;
        SettingsNotifier settings(box);
        // One bad value must not disturb its neighbours: the bad field falls back to its default
        // and the remaining compared fields stay at theirs.
        SettingsState expected;
        expected.epgUrl = settings.state().epgUrl;
        EXPECT_EQ(settings.state(), expected);
        EXPECT_TRUE(log.contains(u"Settings: "_s + c.key + u" holds a value of another kind"_s));
    }
}

TEST_F(SettingsTest, LegacyGuideAddressMovesIntoTheListOnce)
{
    store({{u"epg_url"_s, u"  http://old/guide.xml "_s}});
    {
        SettingsNotifier settings(box);
        // The list receives the trimmed address, while epgUrl keeps the text exactly as stored.
        EXPECT_EQ(settings.state().epgUrls, QStringList{u"http://old/guide.xml"_s});
        EXPECT_EQ(settings.state().epgUrl, u"  http://old/guide.xml "_s);
    }
    auto onDisk = reopened();
    // Construction alone was enough to write the list and the flag; no setter was called.
    EXPECT_EQ(onDisk->get(u"epg_urls"_s), QCborValue(QCborArray{u"http://old/guide.xml"_s}));
    EXPECT_TRUE(onDisk->get(u"epg_urls_migrated"_s).isTrue());
    EXPECT_EQ(onDisk->get(u"epg_url"_s).toString(), u"  http://old/guide.xml "_s); // stays

    // The flag is set: an emptied list is not refilled.
    {
        SettingsNotifier settings(box);
        // Leaves an empty list in the box while epg_url still holds the old address, the very
        // state in which a second migration would bring it back.
        settings.removeEpgUrl(u"http://old/guide.xml"_s);
    }
    SettingsNotifier later(reopened());
    EXPECT_TRUE(later.state().epgUrls.isEmpty());

    // A box that already has a list only gains the flag.
    syncWait(box->clear());
    store({{u"epg_url"_s, u"http://old/guide.xml"_s}, {u"epg_urls"_s, QCborArray{u"http://new/g.xml"_s}}});
    SettingsNotifier withList(box);
    // An existing list wins over the old address, which is not appended to it.
    EXPECT_EQ(withList.state().epgUrls, QStringList{u"http://new/g.xml"_s});
    EXPECT_TRUE(box->get(u"epg_urls_migrated"_s).isTrue());
}

TEST_F(SettingsTest, XtreamLoginDerivesTheFormEncodedAddress)
{
    struct Case {
        QString server, username, password;
        QString expectedUrl, expectedServer, expectedUsername, expectedPassword;
    };
    // Form encoding turns a space into + and & into %26, and escapes ş as its UTF-8 bytes %C5%9F,
    // while ~ . _ - pass unchanged. All three inputs are trimmed first. A server ending in a slash
    // gets no further one before get.php, and its slashes stay as typed in the stored value.
    const Case cases[] = {
        {u"  http://h.tv:8080/ "_s, u" ali veli&co "_s, u" şifre/1 "_s,
         u"http://h.tv:8080/get.php?username=ali+veli%26co&password=%C5%9Fifre%2F1&type=m3u_plus&output=ts"_s,
         u"http://h.tv:8080/"_s, u"ali veli&co"_s, u"şifre/1"_s},
        {u"http://h.tv//"_s, u"u"_s, u"p~._-"_s, u"http://h.tv//get.php?username=u&password=p~._-&type=m3u_plus&output=ts"_s,
         u"http://h.tv//"_s, u"u"_s, u"p~._-"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.server.toStdString());
        SettingsNotifier settings(box);
        settings.saveXtreamCodes(c.server, c.username, c.password);
        const SettingsState &s = settings.state();
        EXPECT_EQ(s.m3uUrl, c.expectedUrl);
        EXPECT_EQ(s.loginType, u"xtream"_s);
        EXPECT_EQ(s.xtreamServer, c.expectedServer);
        EXPECT_EQ(s.xtreamUsername, c.expectedUsername);
        EXPECT_EQ(s.xtreamPassword, c.expectedPassword);
        // Read without waiting: the open box answers with the new value straight after the save,
        // before the disk is considered.
        EXPECT_EQ(box->get(u"m3u_url"_s).toString(), c.expectedUrl);
        EXPECT_EQ(box->get(u"xtream_server"_s).toString(), c.expectedServer);
        EXPECT_EQ(box->get(u"xtream_username"_s).toString(), c.expectedUsername);
        EXPECT_EQ(box->get(u"xtream_password"_s).toString(), c.expectedPassword);
    }

    // Works on the box the loop left behind, so the stored account is the last row's, with user
    // name "u".
    SettingsNotifier settings(box);
    // Switches the login type back along with the address, otherwise the stored type would still
    // claim an account login.
    settings.saveM3uUrl(u"http://lists/x.m3u"_s);
    EXPECT_EQ(settings.state().loginType, u"m3u"_s);
    EXPECT_EQ(settings.state().xtreamUsername, u"u"_s); // the old account stays
    EXPECT_EQ(box->get(u"login_type"_s).toString(), u"m3u"_s);
}

TEST_F(SettingsTest, OperationsPublishAtOnceAndReachTheBoxInOrder)
{
    SettingsNotifier settings(box);
    QSignalSpy changed(&settings, &SettingsNotifier::stateChanged);
    // Zero differs from the default of 72, so the later comparison would show a stored zero being
    // mistaken for a missing value.
    settings.set(Storage::Settings::updateInterval, 0);
    settings.set(Storage::Settings::seekForwardSeconds, 30);
    settings.set(Storage::Settings::seekBackwardSeconds, 5);
    settings.set(Storage::Settings::autoProfileId, u"1700000000000"_s);
    settings.set(Storage::Settings::subtitleSizePercent, 150);
    settings.set(Storage::Settings::subtitleBackgroundColor, 0x80000000);
    settings.set(Storage::Settings::subtitleTextColor, 0xFFFFFF00);
    settings.set(Storage::Settings::defaultMovieSort, SortMode::ratingDesc);
    settings.set(Storage::Settings::defaultSeriesSort, SortMode::oldestFirst);
    settings.set(Storage::Settings::userAgent, u"VLC/3.0"_s);
    settings.set(Storage::Settings::bufferSizeMb, 64);
    settings.set(Storage::Settings::screenRefreshRateMode, u"60"_s);
    settings.set(Storage::Settings::audioBoostDb, -2.5);
    settings.addEpgUrl(u"  http://g/1.xml "_s);
    // Thirteen set() calls and one addEpgUrl() give one signal each.
    EXPECT_EQ(changed.count(), 14); // published without waiting for any write
    // Taken as a copy, because it is compared below with a state rebuilt from the reopened box.
    const SettingsState published = settings.state();
    EXPECT_EQ(published.updateIntervalHours, 0);
    EXPECT_EQ(published.subtitleTextColor, 0xFFFFFF00u);
    EXPECT_EQ(published.epgUrls, QStringList{u"http://g/1.xml"_s});

    auto onDisk = reopened();
    // The colour must come back as positive 2147483648; passing through a signed 32-bit integer
    // would make it negative.
    EXPECT_EQ(onDisk->get(u"subtitle_bg_color"_s).toInteger(), 0x80000000LL);
    // Position of ratingDesc in the enum, the same form the reading test feeds in.
    EXPECT_EQ(onDisk->get(u"default_movie_sort"_s).toInteger(), 3);
    EXPECT_TRUE(onDisk->get(u"audio_boost_db"_s).isDouble());
    SettingsNotifier rebuilt(onDisk);
    EXPECT_EQ(rebuilt.state(), published); // what was published is what the box holds
}

TEST_F(SettingsTest, GuideListEditsFollowTheirComparisons)
{
    // The flag is already set, so building the notifier does not start the migration.
    store({{u"epg_urls"_s, QCborArray{u"http://a"_s, u" "_s}}, {u"epg_urls_migrated"_s, true}});
    SettingsNotifier settings(box);
    QSignalSpy changed(&settings, &SettingsNotifier::stateChanged);
    QSignalSpy written(box.get(), &Box::entryChanged);
    // These three additions are turned down before anything happens: no signal and no write, not
    // even of an unchanged list.
    settings.addEpgUrl(u"   "_s);
    settings.addEpgUrl(u" http://a "_s); // present once trimmed
    settings.addEpgUrl(u"file:///etc/guide.xml"_s); // only http and https are fetched
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(written.count(), 0);

    // Adding trims its argument but removing does not, so the leading space prevents a match.
    // Callers have to pass the entry exactly as the list holds it.
    settings.removeEpgUrl(u" http://a"_s); // exact comparison: nothing removed, still written
    EXPECT_EQ(written.count(), 1);
    EXPECT_EQ(box->get(u"epg_urls"_s), QCborValue(QCborArray{u"http://a"_s})); // the blank entry is gone
    settings.addEpgUrl(u"http://b"_s);
    settings.removeEpgUrl(u"http://a"_s);
    EXPECT_EQ(settings.state().epgUrls, QStringList{u"http://b"_s});
}

TEST_F(SettingsTest, ClearingThePlaylistKeepsEverythingElse)
{
    // The first two keys are not playlist settings but live in the same box, so clearing must
    // remove named keys and not empty the box.
    store({{u"tivalo_device_uuid"_s, u"d-1"_s}, {u"pin_lockout_parental"_s, 3}, {u"epg_urls_migrated"_s, true}});
    SettingsNotifier settings(box);
    settings.saveXtreamCodes(u"http://h"_s, u"u"_s, u"p"_s);
    settings.set(Storage::Settings::updateInterval, 12);
    settings.set(Storage::Settings::userAgent, u"Custom"_s);
    settings.set(Storage::Settings::subtitleTextColor, 0xFF00FF00);
    settings.clearSettings();
    const SettingsState &s = settings.state();
    EXPECT_EQ(s.m3uUrl, QString());
    EXPECT_EQ(s.loginType, u"m3u"_s);
    // The 12 set above is gone with its key, so the field falls back to the default.
    EXPECT_EQ(s.updateIntervalHours, 72);
    EXPECT_EQ(s.xtreamServer, QString());
    EXPECT_EQ(s.userAgent, u"Custom"_s);
    EXPECT_EQ(s.subtitleTextColor, 0xFF00FF00u);

    // Looks at the reopened box, since a reset state alone would not show that the keys were
    // removed from disk.
    const QStringList keys = reopened()->keys();
    for (const QString &gone : {u"m3u_url"_s, u"m3u_update_interval"_s, u"login_type"_s, u"xtream_server"_s,
                                u"xtream_username"_s, u"xtream_password"_s})
        EXPECT_FALSE(keys.contains(gone)) << gone.toStdString();
    for (const QString &kept : {u"tivalo_device_uuid"_s, u"pin_lockout_parental"_s, u"user_agent"_s, u"subtitle_text_color"_s})
        EXPECT_TRUE(keys.contains(kept)) << kept.toStdString();
}

TEST_F(SettingsTest, RebuildSeesOtherWritersAndFailedWritesAreLoggedWithTheirKey)
{
    SettingsNotifier settings(box);
    QSignalSpy changed(&settings, &SettingsNotifier::stateChanged);
    syncWait(box->put(u"user_agent"_s, u"FromCloud/1"_s)); // a cloud pull writes the box
    // The notifier does not follow changes made by others to the box; its state stays as built
    // until invalidate() reads the box again.
    EXPECT_EQ(settings.state().userAgent, u"Tivalo/1.0"_s);
    settings.invalidate();
    EXPECT_EQ(settings.state().userAgent, u"FromCloud/1"_s);
    EXPECT_EQ(changed.count(), 1);

    // A closed box makes the next write fail, which is the failure this part needs.
    syncWait(box->close());
    LogCapture log;
    settings.set(Storage::Settings::bufferSizeMb, 128);
    // After a failed write the state is ahead of the box: the new value is shown but was not
    // stored.
    EXPECT_EQ(settings.state().bufferSizeMB, 128); // published all the same
    // The failure is reported only after set() has returned. Waiting on the box and then running
    // pending events lets the log line arrive before it is looked for.
    syncWait(box->flush());
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.contains(u"Settings: writing buffer_size_mb failed: "_s));
}
