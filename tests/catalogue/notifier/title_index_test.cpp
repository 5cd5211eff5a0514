/*
 * Builds small catalogues by hand and checks the tables of derived title data kept beside them.
 * The first tests compare the keys and years stored per position in a TitleIndex with what the
 * single-name functions or a fixed year give. The keeper test publishes through a ChannelNotifier
 * and waits for background builds, so the order of publish, wait and event processing matters
 * there. The last test asks a ShownLibrary for the positions outside hidden groups and counts how
 * often it computes. Channel and series lists are passed as shared vectors because an index is
 * tied to the very list it was built from.
 */
#include "catalogue/notifier/title_index.h"

#include "catalogue/notifier/channel_provider.h"
#include "catalogue/shown_library.h"
#include "metadata/genre_resolver.h"
#include "metadata/smart_name_matcher.h"
#include "metadata/tmdb_text.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The URL is derived from the name and the type, so one name used for a movie and a live channel
// gives two different URLs, while the same name and type give the same one.
M3UChannel indexedItem(const QString &name, StreamType type, const QString &group = u"G"_s,
                       std::optional<QString> year = std::nullopt)
{
    M3UChannel::Fields f;
    f.name = name;
    f.url = u"http://127.0.0.1:9/"_s + QString::number(qHash(name)) + u'/' + QString::number(int(type));
    f.group = group;
    f.type = type;
    f.year = std::move(year);
    return M3UChannel(f);
}

TVSeries indexedSeries(const QString &name, const QString &group = u"S"_s, std::optional<QString> year = std::nullopt)
{
    TVSeries::Fields f;
    f.name = name;
    f.group = group;
    f.year = std::move(year);
    return TVSeries(f);
}

// The index hands out its keys as UTF-8 bytes and the single-name functions return QString, so
// keys are decoded before they are compared.
QString text(QByteArrayView view)
{
    return QString::fromUtf8(view);
}

} // namespace

TEST(TitleIndex, KeysAreThoseOfTheSingleNameFunctionsAtTheCataloguePositions)
{
    // Decorated, Turkish and plain names.
    const QStringList names{u"[TR] İSTANBUL Hatırası (2019) 1080p TR DUBLAJ"_s, u"The Matrix 1999"_s,
                            u"IMDB 7.2 Çağrı 2!"_s, u"Amélie"_s, u""_s};
    // The live channel in front shifts the movies by one: name i stands at channel position i + 1
    // but at series position i. An index that counted only movies would answer with a neighbour's
    // key.
    auto channels = std::make_shared<std::vector<M3UChannel>>();
    channels->push_back(indexedItem(u"Live One"_s, StreamType::live));
    for (const QString &name : names)
        channels->push_back(indexedItem(name, StreamType::movie));
    channels->push_back(indexedItem(u"Show S01E02"_s, StreamType::series));
    auto series = std::make_shared<std::vector<TVSeries>>();
    for (const QString &name : names)
        series->push_back(indexedSeries(name));
    const ChannelList channelList = channels;
    const SeriesList seriesList = series;

    const TitleIndex index = TitleIndex::build(channelList, seriesList);
    ASSERT_EQ(index.channelCount(), int(channels->size()));
    ASSERT_EQ(index.seriesCount(), int(series->size()));
    EXPECT_TRUE(index.covers(channelList, seriesList));
    // A copy with equal contents is not covered: the test is for the same list object, so
    // positions are never applied to a list the index was not built from.
    EXPECT_FALSE(index.covers(std::make_shared<const std::vector<M3UChannel>>(*channels), seriesList));

    for (int i = 0; i < int(names.size()); ++i) {
        const QString &name = names[i];
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(text(index.movieCleanedKey(i + 1)), SmartNameMatcher::foldedTitle(name));
        EXPECT_EQ(text(index.movieCheapKey(i + 1)), TmdbText::cheapKey(name));
        EXPECT_EQ(text(index.movieGenreKey(i + 1)), GenreResolver::keyOf(name));
        EXPECT_EQ(text(index.seriesCleanedKey(i)), SmartNameMatcher::foldedTitle(name));
        EXPECT_EQ(text(index.seriesGenreKey(i)), GenreResolver::keyOf(name));
    }
    // Live channels and episodes carry no keys.
    EXPECT_TRUE(index.movieCleanedKey(0).isEmpty());
    // The episode was added last, after one live channel and five movies, so it stands at position
    // 6 of 7.
    EXPECT_TRUE(index.movieGenreKey(int(channels->size()) - 1).isEmpty());
}

TEST(TitleIndex, YearComesFromTheFieldsFirstFourCharactersElseFromTheName)
{
    // A year of 0 means none was found. In the second case the field's "2004" wins over the 2019
    // in the name; "abcd" is long enough but no number, and the name "Film" has no year to fall
    // back on.
    struct Case {
        const char *name;
        std::optional<QString> field;
        int year;
    } cases[] = {
        {"Film (2019)", std::nullopt, 2019},
        {"Film (2019)", u"2004-05-01"_s, 2004},
        {"Film 1999", u"20"_s, 1999}, // too short a field: the name's year
        {"Film", std::nullopt, 0},
        {"Film", u"abcd"_s, 0},
    };
    auto channels = std::make_shared<std::vector<M3UChannel>>();
    for (const Case &c : cases)
        channels->push_back(indexedItem(QString::fromUtf8(c.name), StreamType::movie, u"G"_s, c.field));
    const TitleIndex index = TitleIndex::build(channels, std::make_shared<const std::vector<TVSeries>>());
    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_EQ(index.movieYear(i), cases[i].year) << cases[i].name;
}

TEST(TitleIndex, KeeperAnswersWithTheIndexOfTheLatestPublishOnly)
{
    ChannelNotifier notifier{ChannelNotifier::Dependencies{}};
    TitleIndexKeeper &keeper = notifier.titleIndex();
    // Only the channel list is set in the changes, so each publish brings a new list object with a
    // single movie at position 0.
    const auto publish = [&](const QString &name) {
        auto channels = std::make_shared<std::vector<M3UChannel>>();
        channels->push_back(indexedItem(name, StreamType::movie));
        ChannelState::Changes changes;
        changes.allChannels = channels;
        notifier.publish(changes);
    };
    publish(u"First"_s);
    publish(u"Second"_s); // before the first build can answer
    const std::shared_ptr<const TitleIndex> index = syncWait(keeper.ready());
    ASSERT_TRUE(index);
    const ChannelState &state = notifier.state();
    EXPECT_TRUE(index->covers(state.allChannels, state.allSeries));
    EXPECT_EQ(text(index->movieCleanedKey(0)), u"second"_s);
    EXPECT_EQ(keeper.current(), index);
    // A build that finishes before the next publish answers at once, so how many builds
    // answered depends on the pool; what may never happen is a stale build that finishes
    // later replacing the latest index.
    const int builds = keeper.buildCount();
    EXPECT_GE(builds, 1);
    // Waiting for the pool ends builds that are still running, and processing events then lets
    // their results reach this thread. Without both steps a late stale build could arrive after
    // the checks below and go unnoticed.
    QThreadPool::globalInstance()->waitForDone();
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    EXPECT_EQ(keeper.buildCount(), builds);
    EXPECT_EQ(keeper.current(), index);

    // A publish that keeps both lists (a flag, TMDB data) keeps the index.
    ChannelState::Changes flags;
    flags.isBackgroundLoading = true;
    notifier.publish(flags);
    EXPECT_EQ(keeper.current(), index);
}

TEST(ShownLibrary, LeavesOutHiddenGroupsAndRecomputesOnlyForNewListsOrSets)
{
    // Positions 0, 1 and 3 are movies and 2 is a live channel. With "XXX Adult" hidden, movies 0
    // and 3 remain, still numbered by their place in the full list.
    auto channels = std::make_shared<std::vector<M3UChannel>>();
    channels->push_back(indexedItem(u"Kids Film"_s, StreamType::movie, u"Kids"_s));
    channels->push_back(indexedItem(u"Night Film"_s, StreamType::movie, u"XXX Adult"_s));
    channels->push_back(indexedItem(u"Adult Live"_s, StreamType::live, u"XXX Adult"_s));
    channels->push_back(indexedItem(u"Drama Film"_s, StreamType::movie, u"Drama"_s));
    auto series = std::make_shared<std::vector<TVSeries>>();
    series->push_back(indexedSeries(u"Night Show"_s, u"XXX Adult"_s));
    series->push_back(indexedSeries(u"Day Show"_s, u"Family"_s));
    ChannelState::Changes changes;
    changes.allChannels = channels;
    changes.allSeries = series;
    changes.hiddenGroups = std::make_shared<const QSet<QString>>(QSet<QString>{u"XXX Adult"_s});
    ChannelState state = ChannelState().copyWith(changes);

    ShownLibrary library;
    EXPECT_EQ(library.moviePositions(state), (std::vector<int>{0, 3}));
    EXPECT_EQ(library.seriesPositions(state), (std::vector<int>{1}));
    EXPECT_FALSE(ShownLibrary::isShown(state, (*channels)[1]));
    EXPECT_TRUE(ShownLibrary::isShown(state, (*series)[1]));
    // Asks again with an unchanged state. The count of 2 below stands for one computation of the
    // movies and one of the series, so this call must come from the stored result.
    library.moviePositions(state);
    EXPECT_EQ(library.computeCount(), 2);

    // Nothing hidden any more: a new set, so the positions are computed again.
    ChannelState::Changes open;
    open.hiddenGroups = std::make_shared<const QSet<QString>>();
    state = state.copyWith(open);
    EXPECT_EQ(library.moviePositions(state), (std::vector<int>{0, 1, 3}));
    // The new set costs one more computation, not two, because only the movie positions were asked
    // for after the change.
    EXPECT_EQ(library.computeCount(), 3);
}
