/*
 * Checks the programs built for the home screen channel: unfinished titles from the watch history
 * first, then series and movies from the catalogue. A fixture opens four history boxes in a
 * temporary folder and builds a catalogue state in memory; a test records what was watched, then
 * asks for the programs as CBOR maps. The boxes are joined by key: the parts of one history entry
 * lie under the same key in separate boxes.
 */
#include "catalogue/launch/home_channel.h"

#include "catalogue/history_key.h"
#include "catalogue/launch/launch_link.h"
#include "catalogue/search/series_name_index.h"
#include "storage/box_store.h"
#include "support/sync_wait.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace home_channel_test {

M3UChannel film(int n)
{
    M3UChannel::Fields f;
    f.name = u"Film %1 (2019)"_s.arg(n);
    f.url = u"http://127.0.0.1/movie/%1.mp4"_s.arg(n);
    f.group = u"Films"_s;
    f.type = StreamType::movie;
    return M3UChannel(f);
}

TVSeries show(int n, bool withId = true)
{
    TVSeries::Fields f;
    f.name = u"Show %1"_s.arg(n);
    if (withId)
        f.seriesId = QString::number(100 + n);
    return TVSeries(f);
}

TmdbContent withBackdrop(qint64 id)
{
    return *TmdbContent::fromJson(QCborMap{{u"id"_s, id}, {u"backdrop_path"_s, u"/b%1.jpg"_s.arg(id)}});
}

struct Fixture {
    // Has to stay declared before the store and the boxes: members are destroyed in reverse order,
    // so the folder is removed only after they are gone.
    QTemporaryDir dir;
    BoxStore store;
    std::shared_ptr<Box> position, meta, stamps, durations;
    std::shared_ptr<const std::vector<M3UChannel>> movies;
    std::shared_ptr<const std::vector<TVSeries>> shows;
    ChannelState state;

    Fixture(int movieCount, std::vector<TVSeries> series, bool backdrops = true)
    {
        store.setHome(dir.path());
        position = syncWait(store.openBox(u"history"_s));
        meta = syncWait(store.openBox(u"history_meta"_s));
        stamps = syncWait(store.openBox(u"history_ts"_s));
        durations = syncWait(store.openBox(u"durations"_s));
        std::vector<M3UChannel> list;
        for (int i = 1; i <= movieCount; ++i)
            list.push_back(film(i));
        // The list reaches its final place in a shared vector before the hero lists are made,
        // because those hold plain pointers to its elements.
        movies = std::make_shared<const std::vector<M3UChannel>>(std::move(list));
        shows = std::make_shared<const std::vector<TVSeries>>(std::move(series));
        auto records = std::make_shared<QHash<QString, TmdbContent>>();
        std::vector<const M3UChannel *> heroMovies;
        for (const M3UChannel &m : *movies) {
            heroMovies.push_back(&m);
            if (backdrops)
                records->insert(m.key(), withBackdrop(heroMovies.size()));
        }
        std::vector<const TVSeries *> heroSeries;
        for (const TVSeries &s : *shows) {
            heroSeries.push_back(&s);
            // Ids follow the 1-based place in the list, plus 1000 for series: the first show gets
            // 1001 and the path /b1001.jpg. Series get a record even when `backdrops` is false;
            // that flag concerns movies only.
            records->insert(seriesKeyOf(s), withBackdrop(1000 + qint64(heroSeries.size())));
        }
        ChannelState::Changes changes;
        changes.allChannels = movies;
        changes.allSeries = shows;
        changes.heroMovies = std::make_shared<const ChannelRefList>(heroMovies.begin(), heroMovies.end());
        changes.heroSeries = std::make_shared<const SeriesRefList>(heroSeries.begin(), heroSeries.end());
        changes.tmdbDataMapped = records;
        changes.isLoading = false;
        state = state.copyWith(changes);
    }

    // Writes one history entry, waits for each box and returns the key used. Without `dur` no
    // duration is stored at all, which differs from storing 0. `key` replaces the usual key, for
    // example with a legacy one.
    QString watch(const QString &profile, const M3UChannel &item, qint64 ts, qint64 pos, std::optional<qint64> dur,
                  std::optional<QString> key = {})
    {
        const QString k = key.value_or(HistoryKey::of(profile, item.url()));
        syncWait(meta->put(k, HistoryKey::storedItem(item)));
        syncWait(stamps->put(k, ts));
        syncWait(position->put(k, pos));
        if (dur)
            syncWait(durations->put(k, *dur));
        return k;
    }

    ContinueWatching::HistoryBoxes boxes() const { return {position.get(), meta.get(), stamps.get(), durations.get()}; }

    QCborArray build(const QString &profile = u"p"_s)
    {
        HomeChannel::Sources sources;
        sources.state = state;
        sources.seriesIndex = SeriesNameIndex::build(state.allSeries);
        sources.boxes = boxes();
        sources.profileId = profile;
        sources.backdropUrl = [](const QString &path) -> QString { return u"https://img.test/t/p/w780"_s + path; };
        return syncWait(HomeChannel::build(std::move(sources)));
    }
};

TEST(HomeChannel, ContinueCandidatesAreTheProfilesSixNewestUnfinished)
{
    Fixture f(0, {});
    QStringList own;
    // The profile's own stamps run from 100 to 107, each at 1 % watched. The other profile's 900
    // and 901 are newer and must not appear.
    for (int i = 0; i < 8; ++i)
        own.append(f.watch(u"p"_s, film(i + 1), 100 + i, 60'000, 6'000'000));
    f.watch(u"other"_s, film(20), 900, 60'000, 6'000'000);
    f.watch(u"other"_s, film(21), 901, 60'000, 6'000'000);
    const QString finished = f.watch(u"p"_s, film(30), 950, 5'760'000, 6'000'000); // 96 %
    // At the same position as the finished film, but with no duration to measure it against, this
    // entry counts as unfinished, and its stamp 940 puts it first. own[7] to own[3] fill the six
    // places, so own[0] to own[2] drop out.
    const QString noDuration = f.watch(u"p"_s, film(31), 940, 5'760'000, std::nullopt);
    EXPECT_EQ(HomeChannel::continueKeys(f.boxes(), u"p"_s),
              (QStringList{noDuration, own[7], own[6], own[5], own[4], own[3]}));
    Q_UNUSED(finished);
}

TEST(HomeChannel, OneProgramPerAddressThenSeriesAndMoviesInTurn)
{
    std::vector<TVSeries> shows;
    for (int i = 1; i <= 10; ++i)
        shows.push_back(show(i));
    Fixture f(3, shows);
    // The same title under its current key and a legacy one: one program.
    M3UChannel::Fields fields = film(50).fields();
    fields.logo = u"http://127.0.0.1/logo50.png"_s;
    fields.name = u"Kara Sevda (2017)"_s;
    const M3UChannel watched(fields);
    f.watch(u"p"_s, watched, 500, 60'000, 6'000'000);
    f.watch(u"p"_s, watched, 400, 60'000, 6'000'000, u"p_legacy"_s);
    const QCborArray programs = f.build();
    // One watched title, ten series and three movies make 14. Film 50 is not among the fixture's
    // movies, so its title and picture come from the stored item. The link carries the current
    // key, stamped 500, not the legacy one, stamped 400.
    ASSERT_EQ(programs.size(), 14);
    const QCborMap first = programs[0].toMap();
    EXPECT_EQ(first.value(u"intentUri"_s).toString(), LaunchLink::playLink(HistoryKey::of(u"p"_s, watched.url())));
    EXPECT_EQ(first.value(u"title"_s).toString(), u"Kara Sevda"_s);
    EXPECT_EQ(first.value(u"poster"_s).toString(), u"http://127.0.0.1/logo50.png"_s);
    QString kinds;
    for (qsizetype i = 1; i < programs.size(); ++i)
        kinds += programs[i].toMap().value(u"isSeries"_s).toBool() ? u'S' : u'M';
    // The kinds alternate, series first, until the three movies run out, and the seven series left
    // follow: 3 + 3 + 7 = 13.
    EXPECT_EQ(kinds, u"SMSMSMSSSSSSS"_s);
    EXPECT_TRUE(programs[1].toMap().value(u"wide"_s).toBool());
}

TEST(HomeChannel, LinksAndPictures)
{
    Fixture f(1, {show(1, false)}, false);
    const QCborArray programs = f.build();
    // The movie has no backdrop: no program. The series without an id is linked by name.
    ASSERT_EQ(programs.size(), 1);
    const QCborMap program = programs[0].toMap();
    EXPECT_EQ(program.value(u"intentUri"_s).toString(), u"tivalo://detail?stype=series&sid=&name=Show%201"_s);
    EXPECT_EQ(program.value(u"poster"_s).toString(), u"https://img.test/t/p/w780/b1001.jpg"_s);
    EXPECT_EQ(program.value(u"title"_s).toString(), u"Show 1"_s);
}

TEST(HomeChannel, CardTitles)
{
    struct Case {
        QString raw;
        QString title;
    };
    // The last raw title is nothing but a quality mark, and it is kept whole rather than cut down
    // to an empty title.
    const Case cases[] = {
        {u"Kara Sevda (2019)"_s, u"Kara Sevda"_s},
        {u"[TR] Karanlık Vadi 2010"_s, u"Karanlık Vadi"_s},
        {u"1080p"_s, u"1080p"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HomeChannel::cleanCardTitle(c.raw), c.title) << c.raw.toStdString();
}

} // namespace home_channel_test
