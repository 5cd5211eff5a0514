/*
 * Checks the search page's model and the memo of alternative titles behind it. Tests publish
 * channels and series into a real ChannelNotifier, build a SearchModel on it and read back its
 * movie, series and live rows. Two kinds of waiting are involved: the typing delay runs on the
 * fixture's scheduler, which tests advance by hand, while answers from the fake TMDB are awaited
 * through the Qt event loop. The memo belongs to the fixture rather than to a model, so successive
 * pages in one test share what earlier ones learned. The last two tests use AlternativeTitles
 * alone, without a page.
 */
#include "screens/search/search_model.h"

#include "catalogue/snapshot/catalog_cache.h"
#include "catalogue/notifier/channel_provider.h"
#include "catalogue/notifier/title_index.h"
#include "metadata/alternative_titles.h"
#include "platform/async/one_shot.h"
#include "platform/clock.h"
#include "platform/navigation.h"
#include "platform/net/http_client.h"
#include "support/fake_tmdb.h"
#include "support/profile_fixture.h"
#include "support/sync_wait.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Records pushed pages and accepts every push, so a test can show that an action did not navigate
// by finding the list empty.
class SearchNavigation : public Navigation {
public:
    QStringList pages;
    bool exists() const override { return true; }
    QObject *toastContext() const override { return nullptr; }
    bool push(const QString &page, const QVariantMap & = {}) override
    {
        pages.append(page);
        return true;
    }
    void resetToAuthGate() override {}
};

M3UChannel searchEntry(const QString &name, StreamType type, const QString &group = u"Group"_s)
{
    M3UChannel::Fields f;
    f.name = name;
    // The URL derives from name and type alone: two entries that differ just in group get the same
    // URL.
    f.url = u"http://example.test/"_s + QString::number(qHash(name)) + (type == StreamType::live ? u".ts"_s : u".mp4"_s);
    f.group = group;
    f.type = type;
    return M3UChannel(f);
}

TVSeries searchSeries(const QString &name, const QString &group = u"Shows"_s)
{
    TVSeries::Fields f;
    f.name = name;
    f.group = group;
    f.seriesId = u"s-"_s + name;
    return TVSeries(f);
}

TmdbContent searchTvResult(const QString &name, const QString &originalName)
{
    // The id is the same for every result built here, so tests using several of them also show
    // that results are not merged by id.
    return tmdbEntry(QCborMap{{u"id"_s, 7}, {u"name"_s, name}, {u"original_name"_s, originalName}});
}

class SearchModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ChannelNotifier::Dependencies deps;
        deps.settings = user.settingsBox;
        deps.settingsNotifier = user.settings.get();
        deps.boxes = &user.store;
        deps.http = &http;
        deps.cache = &cache;
        deps.clock = &user.clock;
        deps.scheduler = &user.scheduler;
        deps.openBox = [this](QString name) { return user.store.openBox(std::move(name)); };
        // The dependencies are raw pointers into the fixture, so `channels` is declared after the
        // members it points to and is destroyed before them.
        channels = std::make_unique<ChannelNotifier>(std::move(deps));
        syncWait(channels->openCustomBoxes());
    }

    // Puts the notifier straight into a loaded state, with no playlist fetched or parsed. Call it
    // before make(), so the model starts on this content.
    void publish(std::vector<M3UChannel> list, std::vector<TVSeries> series, QSet<QString> hidden = {})
    {
        ChannelState::Changes changes;
        changes.isLoading = false;
        changes.allChannels = std::make_shared<const std::vector<M3UChannel>>(std::move(list));
        changes.allSeries = std::make_shared<const std::vector<TVSeries>>(std::move(series));
        changes.hiddenGroups = std::make_shared<const QSet<QString>>(std::move(hidden));
        channels->publish(changes);
    }

    // The initial query has to be set before start(), which runs the first search. Without an
    // index the model is ready at once; with one, a test may have to wait for readyChanged.
    std::unique_ptr<SearchModel> make(const QString &initialQuery = {}, bool withIndex = false)
    {
        SearchModel::Dependencies deps;
        deps.channels = channels.get();
        deps.titleIndex = withIndex ? &channels->titleIndex() : nullptr;
        deps.scheduler = &user.scheduler;
        deps.alternatives = &alternatives;
        deps.navigation = &navigation;
        deps.play = [this](std::vector<M3UChannel> list, int index) {
            // Names accumulate over calls while the index is overwritten, so a test that plays
            // twice sees both lists joined.
            for (const M3UChannel &channel : list)
                played.append(channel.name());
            playedIndex = index;
        };
        deps.language = [] { return u"en"_s; };
        auto model = std::make_unique<SearchModel>(deps);
        model->setInitialQuery(initialQuery);
        model->start();
        return model;
    }

    static QStringList names(SearchResultRowModel *row)
    {
        QStringList out;
        // A null row yields an empty list, so a missing row shows up as a failed comparison
        // instead of a crash.
        for (int i = 0; row && i < row->rowCount(); ++i)
            out.append(row->data(row->index(i), SearchResultRowModel::NameRole).toString());
        return out;
    }

    // Runs `action` and waits until the page's alternative-title step it starts is over
    // (a fake TMDB may answer before `action` returns).
    template <typename Action>
    static void settleAfter(SearchModel &model, Action action)
    {
        // The spy must exist before the action runs: a signal sent during the action would
        // otherwise be missed and the wait below would run into its timeout.
        QSignalSpy settled(&model, &SearchModel::alternativesSettled);
        action();
        if (settled.isEmpty()) {
            // A fatal assertion leaves just this helper; the calling test carries on with its next
            // line.
            ASSERT_TRUE(settled.wait(10000));
        }
    }

    ProfileFixture user;
    HttpClient http{user.scheduler};
    CatalogCache cache{user.dir.path(), QByteArray(32, '\x5c'), &user.store};
    std::unique_ptr<ChannelNotifier> channels;
    FakeTmdb tmdb;
    AlternativeTitles alternatives{&tmdb};
    SearchNavigation navigation;
    QStringList played;
    // Stays -1 until something is played, which keeps "nothing played" apart from index 0.
    int playedIndex = -1;
};

} // namespace

TEST_F(SearchModelTest, KeystrokesWithin250msComputeOnceForTheLastText)
{
    publish({searchEntry(u"Matrix"_s, StreamType::movie), searchEntry(u"Matrix Reloaded"_s, StreamType::movie),
             searchEntry(u"Mat TV"_s, StreamType::live), searchEntry(u"Matrixx Live"_s, StreamType::live)},
            {searchSeries(u"Matrix Origins"_s)});
    auto model = make();
    ASSERT_TRUE(model->ready());
    EXPECT_FALSE(model->active());
    const QString typed = u"matrix"_s;
    for (qsizetype length = 1; length <= typed.size(); ++length) {
        model->setText(typed.left(length));
        // One millisecond short of the delay, so each keystroke has to restart it. Six prefixes
        // take 6 x 249 = 1494 ms in total and still cause no search; the single millisecond after
        // the loop completes 250 since the last key.
        user.scheduler.advance(249);
    }
    EXPECT_EQ(model->recomputeCount(), 0);
    EXPECT_EQ(model->query(), QString());
    user.scheduler.advance(1);
    EXPECT_EQ(model->recomputeCount(), 1);
    EXPECT_EQ(model->query(), typed);
    EXPECT_EQ(names(model->movies()), (QStringList{u"Matrix"_s, u"Matrix Reloaded"_s}));
    EXPECT_EQ(names(model->series()), (QStringList{u"Matrix Origins"_s}));
    // "Mat TV" matched the shorter prefixes but not "matrix", so its absence shows that the last
    // text was the one searched.
    EXPECT_EQ(names(model->live()), (QStringList{u"Matrixx Live"_s}));
    QAbstractItemModelTester tester(model->movies(), QAbstractItemModelTester::FailureReportingMode::Warning);

    // The clear button empties the field; the results clear after the same quiet time.
    model->clear();
    // Emptying the field does not end the search by itself: the old query stays in force until the
    // delay has passed.
    EXPECT_TRUE(model->active());
    user.scheduler.advance(SearchModel::kDebounceMs);
    EXPECT_FALSE(model->active());
    EXPECT_EQ(model->movies()->count(), 0);
}

TEST_F(SearchModelTest, InitialQuerySearchesAtOnceAndLiveCardPlaysTheWholeRow)
{
    publish({searchEntry(u"News One"_s, StreamType::live), searchEntry(u"Sports"_s, StreamType::live),
             searchEntry(u"News Two"_s, StreamType::live), searchEntry(u"News Adult"_s, StreamType::live, u"Hidden"_s),
             searchEntry(u"News Three"_s, StreamType::live)},
            {}, {u"Hidden"_s});
    auto model = make(u"  news "_s);
    EXPECT_EQ(model->text(), u"news"_s);
    // The scheduler was never advanced, so this one search did not go through the typing delay.
    EXPECT_EQ(model->recomputeCount(), 1);
    EXPECT_EQ(names(model->live()), (QStringList{u"News One"_s, u"News Two"_s, u"News Three"_s}));
    // The index counts within the filtered row: 1 is "News Two", although "Sports" stands at 1 in
    // the published list. The hidden "News Adult" is not handed to the player either.
    model->playLive(1);
    EXPECT_EQ(played, (QStringList{u"News One"_s, u"News Two"_s, u"News Three"_s}));
    EXPECT_EQ(playedIndex, 1);
    EXPECT_TRUE(navigation.pages.isEmpty());
}

TEST_F(SearchModelTest, WaitsForTheTitleIndexAndUsesItsForms)
{
    publish({searchEntry(u"İSTANBUL HABER"_s, StreamType::live)}, {});
    auto model = make(u"istanbul"_s, true);
    // The index may be finished already, in which case readyChanged would not come again and
    // waiting for it would fail.
    if (!model->ready()) {
        QSignalSpy ready(model.get(), &SearchModel::readyChanged);
        ASSERT_TRUE(ready.wait(10000));
    }
    // Unicode lowercasing turns İ into an i followed by a combining dot, so a plain lowercase
    // comparison would not find "istanbul" in this name.
    EXPECT_EQ(names(model->live()), (QStringList{u"İSTANBUL HABER"_s}));
}

TEST_F(SearchModelTest, AlternativeTitlesFromTmdbAreRememberedAndFailuresRetried)
{
    publish({searchEntry(u"La Casa De Papel 4K"_s, StreamType::movie), searchEntry(u"Ab"_s, StreamType::movie)}, {});
    tmdb.searchResults.insert(FakeTmdb::searchKey(u"tv"_s, u"haus des geldes"_s),
                              {searchTvResult(u"Haus des Geldes"_s, u"La casa de papel"_s)});

    // Two characters never reach TMDB.
    auto model = make();
    model->setText(u"hd"_s);
    user.scheduler.advance(SearchModel::kDebounceMs);
    EXPECT_EQ(tmdb.searchCalls, 0);

    // Few hits: both searches, then the titles found take part (trailing blank trimmed).
    model->setText(u"haus des geldes "_s);
    settleAfter(*model, [&] { user.scheduler.advance(SearchModel::kDebounceMs); });
    EXPECT_EQ(tmdb.searchCalls, 2);
    // The result's own name, "Haus des Geldes", is left out because it equals the query.
    EXPECT_EQ(model->alternativeTitles(), (QStringList{u"la casa de papel"_s}));
    // The title came from a TV result yet finds a movie entry, so alternative titles are not tied
    // to the kind they were found under.
    EXPECT_EQ(names(model->movies()), (QStringList{u"La Casa De Papel 4K"_s}));

    // Another page, same query in other case: from the memo, without asking again.
    auto second = make(u"Haus des Geldes"_s);
    // The action is empty because make() has already started the search; even an answer from the
    // memo is signalled after start() returns.
    settleAfter(*second, [] {});
    EXPECT_EQ(tmdb.searchCalls, 2);
    EXPECT_EQ(names(second->movies()), (QStringList{u"La Casa De Papel 4K"_s}));

    // A failure is not remembered: the next recompute for the query asks again.
    tmdb.searchFails = true;
    model->setText(u"unknown title"_s);
    settleAfter(*model, [&] { user.scheduler.advance(SearchModel::kDebounceMs); });
    EXPECT_EQ(tmdb.searchCalls, 4);
    EXPECT_FALSE(alternatives.remembered(u"unknown title"_s));
    tmdb.searchFails = false;
    // Switching a genre recomputes for the same text without the typing delay, which makes it the
    // retry: two more searches, 4 + 2 = 6.
    settleAfter(*model, [&] { model->toggleGenre(18); });
    EXPECT_EQ(tmdb.searchCalls, 6);
    // An empty list is a remembered answer, distinct from the no-entry result checked after the
    // failure.
    EXPECT_EQ(alternatives.remembered(u"unknown title"_s), QStringList());
    // An empty answer is remembered too.
    model->toggleGenre(18);
    EXPECT_EQ(tmdb.searchCalls, 6);
}

TEST_F(SearchModelTest, ClosedPageLeavesTheMemoFilledAndNothingElse)
{
    publish({searchEntry(u"Some Film"_s, StreamType::movie)}, {});
    tmdb.searchResults.insert(FakeTmdb::searchKey(u"movie"_s, u"film"_s),
                              {tmdbEntry(QCborMap{{u"id"_s, 3}, {u"title"_s, u"Some Film"_s}})});
    OneShot gate;
    tmdb.searchGate = &gate;
    auto model = make(u"film"_s);
    EXPECT_EQ(tmdb.searchCalls, 2);
    // The page goes away while both searches are held at the gate, so filling the memo must not
    // depend on the model being alive.
    model.reset();
    gate.complete();
    // With the model gone there is no signal to wait for, so the memo itself is polled, with a
    // bound that lets a failure end the test.
    for (int i = 0; i < 1000 && alternatives.rememberedCount() == 0; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(alternatives.remembered(u"film"_s), QStringList{u"some film"_s});
    EXPECT_TRUE(navigation.pages.isEmpty());
}

TEST(AlternativeTitles, KeepsThe256MostRecentlyUsedQueries)
{
    FakeTmdb tmdb;
    AlternativeTitles titles(&tmdb);
    for (int i = 0; i < AlternativeTitles::kMemoSize; ++i)
        syncWait(titles.fetch(u"query %1"_s.arg(i)));
    EXPECT_EQ(titles.rememberedCount(), AlternativeTitles::kMemoSize);
    // Looking an entry up counts as using it, and the key ignores case and outer blanks. That
    // leaves "query 1" as the oldest, so it is the one dropped when "query new" arrives.
    EXPECT_TRUE(titles.remembered(u"QUERY 0 "_s)); // used again: now the most recent
    syncWait(titles.fetch(u"query new"_s));
    EXPECT_EQ(titles.rememberedCount(), AlternativeTitles::kMemoSize);
    EXPECT_TRUE(titles.remembered(u"query 0"_s));
    EXPECT_FALSE(titles.remembered(u"query 1"_s));
    EXPECT_TRUE(titles.remembered(u"query new"_s));
}

TEST(AlternativeTitles, TakesEightResultsOfEachKindFourTitlesEachOnce)
{
    FakeTmdb tmdb;
    QList<TmdbContent> movies;
    for (int i = 0; i < 10; ++i)
        movies.append(tmdbEntry(QCborMap{{u"id"_s, i}, {u"title"_s, u"  Film %1 "_s.arg(i)}, {u"original_title"_s, u"Fi"_s}}));
    // TMDB is asked for the query trimmed, as typed.
    tmdb.searchResults.insert(FakeTmdb::searchKey(u"movie"_s, u"Film"_s), movies);
    tmdb.searchResults.insert(FakeTmdb::searchKey(u"tv"_s, u"Film"_s),
                              {searchTvResult(u"FILM 0"_s, u"Film"_s), searchTvResult(u"Show"_s, u"Şov Film"_s)});
    AlternativeTitles titles(&tmdb);
    const QStringList found = syncWait(titles.fetch(u" Film "_s));
    // Of ten movies the first eight count, giving film 0 to film 7; their original title "Fi" is
    // left out. From the TV results, "FILM 0" repeats a movie title and "Film" equals the query,
    // which leaves "show" and "şov film". Movie titles come before TV titles, trimmed and in lower
    // case.
    EXPECT_EQ(found, (QStringList{u"film 0"_s, u"film 1"_s, u"film 2"_s, u"film 3"_s, u"film 4"_s, u"film 5"_s,
                                  u"film 6"_s, u"film 7"_s, u"show"_s, u"şov film"_s}));
}
