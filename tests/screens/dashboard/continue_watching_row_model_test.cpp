/*
 * Checks the row of half-watched titles: which cards the history gives, and what opening, removing
 * or showing one does. RowFixture keeps the history in real boxes and replaces the player and the
 * pages with callbacks that record their calls; PanelFixture adds a fake panel that answers series
 * look-ups over HTTP. A test publishes a catalogue, adds history, builds the row with make() and
 * acts on an entry. The recorded play lasts until playerClosed completes, so a test that waits for
 * playEntry() completes it first. Changes made after make() reach the row once events have been
 * processed.
 */
#include "screens/dashboard/continue_watching_row_model.h"

#include "catalogue/notifier/channel_provider.h"
#include "catalogue/home/continue_watching_art.h"
#include "catalogue/history_key.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/one_shot.h"
#include "platform/clock.h"
#include "playback/player_history.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"
#include "catalogue/xtream/xtream_client_state.h"
#include "catalogue/xtream/xtream_codes_service.h"
#include "platform/net/http_client.h"
#include "support/fake_xtream_server.h"
#include "support/sync_wait.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace continue_watching_row_test {

// Positions, durations and the test clock are all in milliseconds.
constexpr qint64 kMinute = 60'000;
const QString kProfile = u"default"_s; // no profile selected

// Builds an entry whose address comes from the given path. The history key is made from the
// address, so two items with the same path share one history entry whatever their names are.
M3UChannel item(const QString &name, StreamType type, const QString &group, const QString &path)
{
    M3UChannel::Fields f;
    f.name = name;
    f.url = u"http://127.0.0.1/"_s + path;
    f.group = group;
    f.type = type;
    return M3UChannel(f);
}

// The copy is needed because replace() changes the string it is called on. A film's address
// follows from its name alone, with spaces turned into underscores.
M3UChannel movie(const QString &name)
{
    return item(name, StreamType::movie, u"Films"_s, u"movie/"_s + QString(name).replace(u' ', u'_') + u".mp4"_s);
}

// For "Dizi", 1, 2 this gives the name "Dizi S01E02" and the path ep/Dizi-s1e2.mkv: two digits in
// the name, none added in the address. The group carries the series' name, which ties a stored
// episode to its series in these tests.
M3UChannel episode(const QString &series, int s, int e)
{
    return item(u"%1 S%2E%3"_s.arg(series).arg(s, 2, 10, QChar(u'0')).arg(e, 2, 10, QChar(u'0')), StreamType::series,
                series, u"ep/%1-s%2e%3.mkv"_s.arg(series).arg(s).arg(e));
}

// Puts all episodes in season 1. With zero episodes the loop does not run and the seasons stay
// empty, which is how a test gets a series that is known but not loaded.
TVSeries series(const QString &name, int episodes)
{
    TVSeries::Fields f;
    f.name = name;
    f.seriesId = u"id-"_s + name;
    TVSeries one(f);
    for (int e = 1; e <= episodes; ++e)
        one.seasons[1].append(episode(name, 1, e));
    return one;
}

// Holds the boxes and services under the row and the lists its callbacks fill. The row comes last,
// so it is destroyed before the notifier, settings, art and scheduler it was given by pointer.
struct RowFixture {
    QTemporaryDir dir;
    ManualClock clock;
    ManualScheduler scheduler{clock};
    BoxStore store;
    std::shared_ptr<Box> settingsBox, position, meta, stamps, durations;
    std::unique_ptr<SettingsNotifier> settings;
    // Built without any services, since these tests use it only to publish a catalogue and read
    // its state.
    ChannelNotifier channels{ChannelNotifier::Dependencies{}};
    ContinueWatchingArt art{{}};
    // One entry for each start of the player: the names in the list and the index it starts at.
    QList<std::pair<QStringList, int>> plays;
    QList<std::pair<QString, QVariantMap>> pages;
    QStringList watchNextRemoved;
    // Stands for the player being on screen: until this completes, a play that was started has not
    // ended.
    std::shared_ptr<OneShot> playerClosed = std::make_shared<OneShot>();
    // Set only by a test that answers for the provider itself. Left empty, it is not passed on,
    // and the panel tests go through seriesInfo instead.
    std::function<QCoro::Task<std::optional<EpisodeListPosition>>(M3UChannel)> remote;
    std::function<QCoro::Task<QCborMap>(QString)> seriesInfo;
    // With it, episodes that open with their season still to come land here: the names
    // played, and the fuller list's names once it came (empty: none came).
    bool playWhileResolving = false;
    QList<std::pair<QStringList, QStringList>> resolvingPlays;
    std::unique_ptr<ContinueWatchingRowModel> model;

    explicit RowFixture(const QString &loginType = u"m3u"_s)
    {
        store.setHome(dir.path());
        settingsBox = syncWait(store.openBox(u"settings"_s));
        // The login type is stored before the settings notifier is created, so the notifier starts
        // with it. "m3u" rows work from the catalogue alone, while "xtream" lets the provider be
        // asked.
        syncWait(settingsBox->put(QString(Storage::Settings::loginType.name), loginType));
        position = syncWait(store.openBox(u"history"_s));
        meta = syncWait(store.openBox(u"history_meta"_s));
        stamps = syncWait(store.openBox(u"history_ts"_s));
        durations = syncWait(store.openBox(u"durations"_s));
        settings = std::make_unique<SettingsNotifier>(settingsBox);
    }

    // Puts a new list object into the state on each call, even for equal content. The row is
    // expected to collect again for a new list and not for other catalogue changes.
    void publish(std::vector<TVSeries> list)
    {
        ChannelState::Changes changes;
        changes.allSeries = std::make_shared<const std::vector<TVSeries>>(std::move(list));
        changes.isLoading = false;
        channels.publish(changes);
    }

    // Writes one watched item to the four boxes under the same key and returns that key. A higher
    // ts puts the card further to the front; pos and dur decide its progress and whether it counts
    // as finished. Each write is waited for, so history added before make() is there when the row
    // first reads it.
    QString add(const M3UChannel &watched, qint64 ts, qint64 pos, qint64 dur)
    {
        const QString key = HistoryKey::of(kProfile, watched.url());
        syncWait(meta->put(key, HistoryKey::storedItem(watched)));
        syncWait(stamps->put(key, ts));
        syncWait(position->put(key, pos));
        syncWait(durations->put(key, dur));
        return key;
    }

    // Builds the row over the current boxes and callbacks. The remote, seriesInfo and
    // playWhileResolving fields are read here, so they must be set before the call.
    ContinueWatchingRowModel &make(bool tv = false)
    {
        ContinueWatchingRowModel::Dependencies deps;
        deps.channels = &channels;
        deps.settings = settings.get();
        deps.scheduler = &scheduler;
        deps.art = &art;
        deps.history = position;
        deps.historyMeta = meta;
        deps.historyTs = stamps;
        deps.durations = durations;
        deps.play = [this](QList<M3UChannel> list, int index) -> QCoro::Task<void> {
            QStringList names;
            for (const M3UChannel &c : list)
                names.append(c.name());
            // Recorded before the wait, so a test can see what was played while the player is
            // still open.
            plays.append({names, index});
            // The local copy keeps the gate alive for as long as this play waits on it.
            std::shared_ptr<OneShot> closed = playerClosed;
            co_await closed->wait();
        };
        if (playWhileResolving) {
            deps.playWhileResolving = [this](QList<M3UChannel> list, int,
                                             QCoro::Task<std::optional<QList<M3UChannel>>> fuller) -> QCoro::Task<void> {
                QStringList names;
                for (const M3UChannel &c : list)
                    names.append(c.name());
                // The entry is added only after the season task has ended, so its presence shows
                // that the player got an answer, even if that answer was "none" and the second
                // list is empty.
                const std::optional<QList<M3UChannel>> season = co_await std::move(fuller);
                QStringList seasonNames;
                for (const M3UChannel &c : season.value_or(QList<M3UChannel>{}))
                    seasonNames.append(c.name());
                resolvingPlays.append({names, seasonNames});
            };
        }
        deps.open = [this](const QString &page, const QVariantMap &properties) { pages.append({page, properties}); };
        deps.watchNextRemoved = [this](const QString &key) { watchNextRemoved.append(key); };
        if (remote)
            deps.resolveRemote = remote;
        deps.seriesInfo = seriesInfo;
        model = std::make_unique<ContinueWatchingRowModel>(deps);
        model->setTvMode(tv);
        return *model;
    }

    QVariant role(int row, int role) const { return model->data(model->index(row), role); }
};

// The film stands at 30 of 90 minutes, which gives 33 percent and a label of one hour left. The
// episode added later has the higher stamp, 200 against 100, so it takes the first place and the
// film moves to the second.
TEST(ContinueWatchingRowModel, CardsFollowTheHistoryBoxesOnceABurst)
{
    RowFixture f;
    f.publish({series(u"Dizi"_s, 3)});
    f.add(movie(u"Film"_s), 100, 30 * kMinute, 90 * kMinute);
    ContinueWatchingRowModel &row = f.make();
    QAbstractItemModelTester tester(&row, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(row.count(), 1);
    EXPECT_EQ(f.role(0, ContinueWatchingRowModel::TitleRole).toString(), u"Film"_s);
    EXPECT_EQ(f.role(0, ContinueWatchingRowModel::LabelRole).toString(), l10n().hM(1, 0));
    EXPECT_EQ(f.role(0, ContinueWatchingRowModel::ProgressRole).toInt(), 33);

    // The player's save writes four boxes at once: one collection follows.
    const int before = row.collections();
    const M3UChannel watched = episode(u"Dizi"_s, 1, 2);
    const QString key = HistoryKey::of(kProfile, watched.url());
    // The four writes are started without waiting, so their change signals come together as they
    // do when the player saves. Waiting for each in turn would let the row collect in between and
    // the count would be higher.
    std::vector<QCoro::Task<void>> writes;
    writes.push_back(f.meta->put(key, HistoryKey::storedItem(watched)));
    writes.push_back(f.stamps->put(key, 200));
    writes.push_back(f.position->put(key, 10 * kMinute));
    writes.push_back(f.durations->put(key, 40 * kMinute));
    QCoreApplication::processEvents();
    EXPECT_EQ(row.collections(), before + 1);
    for (QCoro::Task<void> &write : writes)
        syncWait(std::move(write));
    // Finishing the writes must not set off another collection: the first one already saw all four
    // values.
    EXPECT_EQ(row.collections(), before + 1);
    ASSERT_EQ(row.count(), 2);
    EXPECT_TRUE(f.role(0, ContinueWatchingRowModel::TitleRole).toString().contains(l10n().seasonEpisode(1, 2)));

    // A catalogue change that keeps the series list collects nothing; a new list does.
    ChannelState::Changes loading;
    loading.isBackgroundLoading = true;
    f.channels.publish(loading);
    QCoreApplication::processEvents();
    EXPECT_EQ(row.collections(), before + 1);
    // An empty list is still a new list object, so it counts, unlike the loading flag above.
    f.publish({});
    QCoreApplication::processEvents();
    EXPECT_EQ(row.collections(), before + 2);
}

TEST(ContinueWatchingRowModel, ATitleStoppedInThePlayerShowsWhenThePlayerCloses)
{
    // The player's own writes: the item at open, then the save as it closes.
    RowFixture f;
    const TVSeries show = series(u"Dizi"_s, 3);
    f.publish({show});
    ContinueWatchingRowModel &row = f.make();
    ASSERT_EQ(row.count(), 0);
    // The history service takes its time from this clock, so it is set before the first write.
    f.clock.setEpochMs(1'000'000);
    PlayerHistory::Services services;
    // All five boxes have the same type and are told apart by position only: position, item,
    // stamp, duration, settings. A swapped pair would compile and then store values in the wrong
    // box.
    services.boxes = {f.position, f.meta, f.stamps, f.durations, f.settingsBox};
    services.clock = &f.clock;
    PlayerHistory history(std::move(services));
    const QList<M3UChannel> episodes = show.seasons.value(1);
    history.writeAtOpen(episodes[1], kProfile);
    QCoreApplication::processEvents();
    f.clock.advance(20 * kMinute);
    history.save(episodes, 1, kProfile, 20 * kMinute, 40 * kMinute, true);
    QCoreApplication::processEvents();
    // The write at opening and the save at closing are about the same episode and share a key, so
    // they make one card. 20 of 40 minutes gives the 50 percent below.
    ASSERT_EQ(row.count(), 1);
    EXPECT_EQ(row.entries().front().channel.name(), episodes[1].name());
    EXPECT_EQ(f.role(0, ContinueWatchingRowModel::ProgressRole).toInt(), 50);
}

// The first activation keeps the row busy until the player closes, so the second one is dropped
// and not queued. After closing, one more activation brings the count to two; a queued one would
// have made it three.
TEST(ContinueWatchingRowModel, DoubleActivationOpensOnce)
{
    RowFixture f;
    f.add(movie(u"Film"_s), 100, 30 * kMinute, 90 * kMinute);
    ContinueWatchingRowModel &row = f.make();
    row.activate(0);
    row.activate(0);
    EXPECT_TRUE(row.opening());
    EXPECT_EQ(f.plays.size(), 1);
    f.playerClosed->complete();
    // Completing the gate only lets the play end; the row clears its busy state as the waiting
    // code runs on.
    QCoreApplication::processEvents();
    EXPECT_FALSE(row.opening());
    row.activate(0);
    EXPECT_EQ(f.plays.size(), 2);
}

// With a remote control the first press must not start the player: the row only asks for the
// action menu, passing on the title, and leaves the choice to the viewer.
TEST(ContinueWatchingRowModel, TvActivationOffersActionsFirst)
{
    RowFixture f;
    f.add(movie(u"Film"_s), 100, 30 * kMinute, 90 * kMinute);
    ContinueWatchingRowModel &row = f.make(true);
    QStringList titles;
    QObject::connect(&row, &ContinueWatchingRowModel::tvActionsRequested,
                     [&](int, const QString &title) { titles.append(title); });
    row.activate(0);
    EXPECT_EQ(titles, QStringList{u"Film"_s});
    EXPECT_TRUE(f.plays.isEmpty());
}

TEST(ContinueWatchingRowModel, OpensTheLocalEpisodeList)
{
    RowFixture f;
    f.publish({series(u"Dizi"_s, 3)});
    // Unfinished: resumes the episode itself within its series' list.
    f.add(episode(u"Dizi"_s, 1, 2), 100, 10 * kMinute, 40 * kMinute);
    ContinueWatchingRowModel &row = f.make();
    // The coroutine refers to the test's locals through its closure. The closure is a temporary
    // that lasts until syncWait returns, so the references hold across the wait.
    syncWait([&]() -> QCoro::Task<void> {
        // Completed in advance: playEntry() waits for the player to close, and nothing else in
        // this test would close it.
        f.playerClosed->complete();
        co_await row.playEntry(row.entries().front());
    }());
    ASSERT_EQ(f.plays.size(), 1);
    EXPECT_EQ(f.plays[0].first.size(), 3);
    // Counted from zero, so 1 is S01E02, the unfinished episode itself. A finished one would move
    // on to the next.
    EXPECT_EQ(f.plays[0].second, 1);
}

// The provider answers with a list and the place of the watched episode in it, here index 1. With
// three episodes the next is index 2 and gets played. With two there is no next, so the row opens
// the series page if the catalogue has the series, and otherwise plays the watched episode again
// as a list of one.
TEST(ContinueWatchingRowModel, LastEpisodeAnswerOpensTheSeriesOrReplays)
{
    struct Case {
        const char *what;
        bool seriesInCatalogue;
        bool providerIsLast;
        QString page;
        QStringList played;
        int index;
    };
    const Case cases[] = {
        {"last episode, series known: its page", true, true, u"SeriesDetailScreen"_s, {}, -1},
        {"last episode, series unknown: the episode again", false, true, {}, {u"Uzak S01E02"_s}, 0},
        {"a next episode: played", false, false, {}, {u"Uzak S01E01"_s, u"Uzak S01E02"_s, u"Uzak S01E03"_s}, 2},
    };
    for (const Case &c : cases) {
        RowFixture f(u"xtream"_s);
        if (c.seriesInCatalogue) {
            TVSeries known = series(u"Uzak"_s, 0); // no seasons loaded: local resolution fails
            f.publish({known});
        }
        const bool last = c.providerIsLast;
        f.remote = [last](M3UChannel) -> QCoro::Task<std::optional<EpisodeListPosition>> {
            EpisodeListPosition answer;
            answer.channels = {episode(u"Uzak"_s, 1, 1), episode(u"Uzak"_s, 1, 2)};
            if (!last)
                answer.channels.append(episode(u"Uzak"_s, 1, 3));
            answer.index = 1;
            co_return answer;
        };
        // Stopped at 45 of 45 minutes, so the episode is finished and a next one is wanted. No
        // season is loaded here, so the card can show only the series' name until the provider has
        // been asked.
        f.add(episode(u"Uzak"_s, 1, 2), 100, 45 * kMinute, 45 * kMinute);
        ContinueWatchingRowModel &row = f.make();
        ASSERT_EQ(row.count(), 1) << c.what;
        EXPECT_TRUE(f.role(0, ContinueWatchingRowModel::NeedsNextRole).toBool()) << c.what;
        EXPECT_EQ(f.role(0, ContinueWatchingRowModel::TitleRole).toString(), u"Uzak"_s) << c.what;
        f.playerClosed->complete();
        syncWait(row.playEntry(row.entries().front()));
        if (!c.page.isEmpty()) {
            ASSERT_EQ(f.pages.size(), 1) << c.what;
            EXPECT_EQ(f.pages[0].first, c.page) << c.what;
            EXPECT_TRUE(f.plays.isEmpty()) << c.what;
        } else {
            ASSERT_EQ(f.plays.size(), 1) << c.what;
            EXPECT_EQ(f.plays[0].first, c.played) << c.what;
            EXPECT_EQ(f.plays[0].second, c.index) << c.what;
        }
        // The row must be ready for the next activation on each path, including the one that opens
        // a page and never starts the player.
        EXPECT_FALSE(row.opening()) << c.what;
    }
}

// Two episodes of one series make one card, shown by the newer one, so three history entries give
// two cards. Removing that card must clear both episodes from the four boxes; if the older one
// stayed, the series would come back at the next collection.
TEST(ContinueWatchingRowModel, RemovalDeletesTheSeriesFromTheFourBoxes)
{
    RowFixture f;
    f.publish({series(u"Dizi"_s, 4)});
    const QString shown = f.add(episode(u"Dizi"_s, 1, 3), 300, 10 * kMinute, 40 * kMinute);
    const QString older = f.add(episode(u"Dizi"_s, 1, 1), 200, 10 * kMinute, 40 * kMinute);
    const QString film = f.add(movie(u"Film"_s), 100, 10 * kMinute, 90 * kMinute);
    ContinueWatchingRowModel &row = f.make();
    ASSERT_EQ(row.count(), 2);
    row.remove(0);
    // Checked straight after remove() without processing events, so the boxes must already answer
    // without the deleted keys.
    for (const std::shared_ptr<Box> &box : {f.position, f.meta, f.stamps, f.durations}) {
        EXPECT_FALSE(box->contains(shown)) << box->name().toStdString();
        EXPECT_FALSE(box->contains(older)) << box->name().toStdString();
        EXPECT_TRUE(box->contains(film)) << box->name().toStdString();
    }
    // Both keys have to be reported, in whatever order, so the two lists are sorted before they
    // are compared.
    QStringList removed = f.watchNextRemoved;
    removed.sort();
    QStringList expected{shown, older};
    expected.sort();
    EXPECT_EQ(removed, expected);
    ASSERT_EQ(row.count(), 1);
    EXPECT_EQ(row.entries().front().key, film);
}

// An episode's detail page needs its series from the catalogue, and none is published here, so
// nothing opens. The film is not in the catalogue either, but what the history stored about it is
// enough for its page.
TEST(ContinueWatchingRowModel, DetailOfAnUnknownSeriesDoesNothing)
{
    RowFixture f;
    f.add(episode(u"Uzak"_s, 1, 2), 100, 10 * kMinute, 40 * kMinute);
    f.add(movie(u"Film"_s), 50, 10 * kMinute, 90 * kMinute);
    ContinueWatchingRowModel &row = f.make();
    row.openDetail(0);
    EXPECT_TRUE(f.pages.isEmpty());
    row.openDetail(1);
    ASSERT_EQ(f.pages.size(), 1);
    EXPECT_EQ(f.pages[0].first, u"MovieDetailScreen"_s);
}

// The provider side of the row: a fake panel on 127.0.0.1 and the client state the app
// uses, with the account in the settings box (the address encoding of odd user names and
// passwords is checked where the episode addresses are built).
struct PanelFixture {
    // The account is also written out in the addresses that panelEpisode() builds and in the
    // expected address of the next episode, so those have to change along with these two values.
    static inline const QString kUser = u"ada"_s;
    static inline const QString kPass = u"pw"_s;

    FakeXtreamServer panel{kUser, kPass, XtreamPanelData{}};
    RowFixture row{u"xtream"_s};
    HttpClient http{row.scheduler};
    std::unique_ptr<XtreamClientState> client;

    PanelFixture()
    {
        // Stored with a slash at the end, while the addresses expected later have a single one
        // after the host. The address building has to cope with the extra slash.
        syncWait(row.settingsBox->put(QString(Storage::Settings::xtreamServer.name), QString(panel.address() + u"/"_s)));
        syncWait(row.settingsBox->put(QString(Storage::Settings::xtreamUsername.name), kUser));
        syncWait(row.settingsBox->put(QString(Storage::Settings::xtreamPassword.name), kPass));
        // The notifier made by RowFixture dates from before the account was stored, so it is
        // replaced here. This has to happen before make(), which hands the row a plain pointer to
        // it.
        row.settings = std::make_unique<SettingsNotifier>(row.settingsBox);
        XtreamClientState::Dependencies deps;
        deps.http = &http;
        deps.clock = &row.clock;
        deps.openInfoBox = [this] { return openLazy(Storage::Boxes::xtreamInfo.name); };
        deps.openArchiveBox = [this] { return openLazy(Storage::Boxes::xtreamTvArchive.name); };
        deps.settingsBox = [this] { return row.settingsBox; };
        client = std::make_unique<XtreamClientState>(std::move(deps));
        // As the application asks: the account as the settings hold it at each look-up.
        row.seriesInfo = [this](QString seriesId) -> QCoro::Task<QCborMap> {
            // The settings copy and the service are locals of the coroutine, so they last until
            // the panel has answered.
            const SettingsState s = row.settings->state();
            const XtreamCodesService service(*client, s.xtreamServer, s.xtreamUsername, s.xtreamPassword);
            co_return co_await service.getSeriesInfo(std::move(seriesId));
        };
    }

    // The name is taken by value because a coroutine may go on after its caller's temporary string
    // is gone.
    QCoro::Task<std::shared_ptr<Box>> openLazy(QString name)
    {
        BoxOptions options;
        options.lazy = true;
        co_return co_await row.store.openBox(name, options);
    }

    ContinueWatchingRowModel &make() { return row.make(); }

    // An episode as the panel's addresses name it.
    M3UChannel panelEpisode(const QString &seriesName, int season, int number, const QString &id) const
    {
        M3UChannel::Fields f;
        f.name = u"%1 S%2E%3"_s.arg(seriesName).arg(season, 2, 10, QChar(u'0')).arg(number, 2, 10, QChar(u'0'));
        // The id is both the file name in the address and the stream id. It is what links a
        // watched episode to an entry in the panel's answer.
        f.url = panel.address() + u"/series/ada/pw/"_s + id + u".mkv"_s;
        f.group = seriesName;
        f.type = StreamType::series;
        f.streamId = id;
        return M3UChannel(f);
    }
};

// Comes without seasons, as a panel's series list does, so the row cannot find a next episode in
// the catalogue and has to ask.
TVSeries panelSeries(const QString &name, const QString &id)
{
    TVSeries::Fields f;
    f.name = name;
    f.seriesId = id;
    return TVSeries(f);
}

// Builds a panel answer with one season in which the ids become episodes 1, 2, 3 in the given
// order, titled "Uzak 1" and so on. The history stores the same episodes as "Uzak S01E02", so the
// played names tell whether a list came from the panel or from the history.
QByteArray seriesAnswer(const QList<QString> &ids, const QString &extension = u"mkv"_s)
{
    QByteArray episodes;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (i)
            episodes += ',';
        episodes += u"{\"id\":\"%1\",\"episode_num\":%2,\"title\":\"Uzak %3\",\"container_extension\":\"%4\"}"_s
                        .arg(ids[i])
                        .arg(i + 1)
                        .arg(i + 1)
                        .arg(extension)
                        .toUtf8();
    }
    return "{\"info\":{\"name\":\"Uzak\"},\"episodes\":{\"1\":[" + episodes + "]}}";
}

TEST(ContinueWatchingRowModel, RemoteResolutionAsksThePanelAndKeepsTheSeasons)
{
    // Three catalogue series of the same name, none with seasons loaded: only the first two
    // with an id are asked. The first answer is passed over in each way a panel fails; the
    // second holds the finished episode between two others.
    struct Case {
        const char *what;
        QByteArray firstAnswer;
    };
    // Each first answer fails in its own way: the wrong shape, nothing in it, not readable at all,
    // or well formed but without the watched id 5002. None of them may stop the row from asking
    // the second series.
    const Case cases[] = {
        {"episodes as a list", "{\"info\":{},\"episodes\":[{\"id\":\"9\",\"title\":\"x\"}]}"},
        {"no episodes at all", "{\"info\":{}}"},
        {"not JSON", "<html>busy</html>"},
        {"episodes without this one", seriesAnswer({u"7001"_s, u"7002"_s})},
    };
    for (const Case &c : cases) {
        PanelFixture f;
        f.panel.data().seriesInfo.insert(u"501"_s, c.firstAnswer);
        f.panel.data().seriesInfo.insert(u"502"_s, seriesAnswer({u"5001"_s, u"5002"_s, u"5003"_s}));
        f.row.publish({panelSeries(u"Uzak"_s, u"501"_s), panelSeries(u"Uzak"_s, u"502"_s)});
        f.row.add(f.panelEpisode(u"Uzak"_s, 1, 2, u"5002"_s), 100, 45 * kMinute, 45 * kMinute);
        ContinueWatchingRowModel &row = f.make();
        ASSERT_EQ(row.count(), 1) << c.what;
        ASSERT_TRUE(row.entries().front().needsNext) << c.what;

        f.row.playerClosed->complete();
        syncWait(row.playEntry(row.entries().front()));
        ASSERT_EQ(f.row.plays.size(), 1) << c.what;
        EXPECT_EQ(f.row.plays[0].first, (QStringList{u"Uzak 1"_s, u"Uzak 2"_s, u"Uzak 3"_s})) << c.what;
        // 5002 is found at index 1 and is finished, so playback starts at index 2, episode 5003.
        EXPECT_EQ(f.row.plays[0].second, 2) << c.what;
        EXPECT_FALSE(row.resolving()) << c.what;

        // The seasons stay with the row; the published series is left as it was.
        ASSERT_TRUE(row.fetchedSeasons().contains(u"502"_s)) << c.what;
        EXPECT_FALSE(row.fetchedSeasons().contains(u"501"_s)) << c.what;
        EXPECT_TRUE(f.row.channels.state().allSeries->at(1).seasons.isEmpty()) << c.what;
        // Collected again, the finished episode now moves on to its next one locally.
        row.refresh();
        ASSERT_EQ(row.count(), 1) << c.what;
        EXPECT_FALSE(row.entries().front().needsNext) << c.what;
        EXPECT_EQ(row.entries().front().channel.name(), u"Uzak 3"_s) << c.what;
        // The address is put together from the account, the id and the extension in the answer, as
        // the panel gives no ready address.
        EXPECT_EQ(row.entries().front().channel.url(),
                  f.panel.address() + u"/series/ada/pw/5003.mkv"_s)
            << c.what;
    }
}

// An unfinished episode of an Xtream series with no seasons here plays at once by itself, and
// its season, asked of the panel meanwhile, is handed to the player; an unknown one gives none.
TEST(ContinueWatchingRowModel, AnXtreamEpisodePlaysAtOnceWithItsSeasonToCome)
{
    for (const bool known : {true, false}) {
        PanelFixture f;
        // Has to be set before make(), which installs the callback only when this is on.
        f.row.playWhileResolving = true;
        f.panel.data().seriesInfo.insert(u"502"_s, seriesAnswer({u"5001"_s, u"5002"_s, u"5003"_s}));
        f.row.publish({panelSeries(u"Uzak"_s, u"502"_s)});
        // At 10 of 45 minutes the episode is unfinished, so it can start without knowing its
        // neighbours. The id 9009 is in no answer, so for that case the season never turns up.
        f.row.add(f.panelEpisode(u"Uzak"_s, 1, 2, known ? u"5002"_s : u"9009"_s), 100, 10 * kMinute, 45 * kMinute);
        ContinueWatchingRowModel &row = f.make();
        ASSERT_EQ(row.count(), 1) << known;
        // playerClosed is left alone here: this callback waits only for the season task, not for
        // the player.
        syncWait(row.playEntry(row.entries().front()));
        EXPECT_TRUE(f.row.plays.isEmpty()) << known;
        ASSERT_EQ(f.row.resolvingPlays.size(), 1) << known;
        EXPECT_EQ(f.row.resolvingPlays[0].first, QStringList{u"Uzak S01E02"_s}) << known;
        // The whole season arrives, including the episode already playing; finding its place in it
        // is left to the player.
        EXPECT_EQ(f.row.resolvingPlays[0].second,
                  known ? (QStringList{u"Uzak 1"_s, u"Uzak 2"_s, u"Uzak 3"_s}) : QStringList{})
            << known;
    }
}

// In the first case 501 lists the watched episode last, so there is nothing to play next. In the
// second, 501 and 502 do not hold it and 503, which does, must not be asked, since only the first
// two candidates are. Both end on the series page.
TEST(ContinueWatchingRowModel, RemoteLastEpisodeOrNoAnswerOpensTheSeriesPage)
{
    struct Case {
        const char *what;
        bool thirdCandidateHoldsIt; // the only answer with the episode comes from a series never asked
    };
    const Case cases[] = {{"the panel lists it last", false}, {"only a third series holds it", true}};
    for (const Case &c : cases) {
        PanelFixture f;
        const QByteArray last = seriesAnswer({u"5001"_s, u"5002"_s});
        const QByteArray without = seriesAnswer({u"7001"_s});
        f.panel.data().seriesInfo.insert(u"501"_s, c.thirdCandidateHoldsIt ? without : last);
        f.panel.data().seriesInfo.insert(u"502"_s, without);
        // A trap for the second case: if this answer were used, "Uzak 3" would be played and the
        // check for no plays would fail.
        f.panel.data().seriesInfo.insert(u"503"_s, seriesAnswer({u"5001"_s, u"5002"_s, u"5003"_s}));
        f.row.publish({panelSeries(u"Uzak"_s, u"501"_s), panelSeries(u"Uzak"_s, u"502"_s),
                       panelSeries(u"Uzak"_s, u"503"_s)});
        f.row.add(f.panelEpisode(u"Uzak"_s, 1, 2, u"5002"_s), 100, 45 * kMinute, 45 * kMinute);
        ContinueWatchingRowModel &row = f.make();
        ASSERT_EQ(row.count(), 1) << c.what;
        // Nothing should play here, but if something did, the open gate lets it end, and the test
        // fails on its checks instead of hanging.
        f.row.playerClosed->complete();
        syncWait(row.playEntry(row.entries().front()));
        EXPECT_TRUE(f.row.plays.isEmpty()) << c.what;
        ASSERT_EQ(f.row.pages.size(), 1) << c.what;
        EXPECT_EQ(f.row.pages[0].first, u"SeriesDetailScreen"_s) << c.what;
        EXPECT_FALSE(row.opening()) << c.what;
    }
}

} // namespace continue_watching_row_test
