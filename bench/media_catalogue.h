/*
 * Builds one large synthetic library in memory and publishes it through a notifier, so that
 * benchmarks can run tab models on it without a playlist or a network. The constructor fills one
 * vector of channels and one of series, then sorts pointers to their elements into categories,
 * publishes all of it in a single change, and prepares the saved order and hidden set.
 * `dependencies` then wires a tab model to that notifier and those settings. The categories and
 * the models point back into this data, so the catalogue has to outlive every model made from it.
 */
#pragma once
// The catalogue the movies tab benchmarks run over: 200,000 items (60,000 live channels,
// 120,000 movies in 1,500 categories, 20,000 series in 200), published on the notifier as a
// load would, with a saved order naming 300 categories and 50 hidden ones.
#include "catalogue/notifier/channel_provider.h"
#include "playlist_generator.h"
#include "screens/browse/media_tab_model.h"

#include <QSet>
#include <QStringList>

namespace MediaBench {

using namespace Qt::StringLiterals;

constexpr int kLive = 60'000;
constexpr int kMovies = 120'000;
constexpr int kMovieCategories = 1'500;
constexpr int kSeries = 20'000;
constexpr int kSeriesCategories = 200;

// The one place that spells a movie category's name. The movies' groups, the category list, the
// saved order and the hidden sets all refer to a category by this text, so they must agree
// exactly.
inline QString movieCategory(int c) { return u"VOD | Category %1"_s.arg(c); }

struct MediaCatalogue {
    ChannelNotifier notifier{ChannelNotifier::Dependencies{}};
    QStringList savedOrder;
    QSet<QString> hidden;

    MediaCatalogue()
    {
        // One run of titles serves both kinds: the first 120,000 go to the movies, and series `i`
        // takes the title at 120,000 + `i`.
        const QStringList titles = PlaylistGenerator::titles(kMovies + kSeries);
        auto channels = std::make_shared<std::vector<M3UChannel>>();
        channels->reserve(kLive + kMovies);
        for (int i = 0; i < kLive; ++i) {
            M3UChannel::Fields f;
            f.name = u"Channel %1 HD"_s.arg(i);
            f.url = u"http://panel.example:8080/live/u/p/%1.ts"_s.arg(i);
            f.group = u"TR | Live %1"_s.arg(i % 1000);
            channels->push_back(M3UChannel(f));
        }
        // Movies follow the live channels in the same vector, so movie `i` sits at index `kLive +
        // i`. The category lists below and the benchmarks that pick movies by index depend on this
        // order.
        for (int i = 0; i < kMovies; ++i) {
            M3UChannel::Fields f;
            f.name = titles[i];
            f.url = u"http://panel.example:8080/movie/u/p/%1.mkv"_s.arg(i);
            f.logo = u"http://img.example/%1.jpg"_s.arg(i % 5000);
            // Dealing the movies out in turn gives every category exactly 80 of them (120,000 /
            // 1,500).
            f.group = movieCategory(i % kMovieCategories);
            f.type = StreamType::movie;
            f.dateAdded = 1'600'000'000 + i;
            channels->push_back(M3UChannel(f));
        }
        auto series = std::make_shared<std::vector<TVSeries>>();
        series->reserve(kSeries);
        for (int i = 0; i < kSeries; ++i) {
            TVSeries::Fields f;
            f.name = titles[kMovies + i];
            f.seriesId = QString::number(i);
            f.group = u"Series %1"_s.arg(i % kSeriesCategories);
            series->push_back(TVSeries(f));
        }
        const ChannelList list = channels;
        const SeriesList seriesList = series;
        std::vector<ChannelCategory> movies(kMovieCategories);
        for (int c = 0; c < kMovieCategories; ++c)
            movies[size_t(c)].name = movieCategory(c);
        // The same remainder as in the movie's group puts it in its matching category: movie 1,502
        // goes to category 2 and points at slot 61,502. These are addresses inside the vector, so
        // it must not grow or move its elements from here on.
        for (int i = 0; i < kMovies; ++i)
            movies[size_t(i % kMovieCategories)].items.push_back(&(*list)[size_t(kLive + i)]);
        std::vector<SeriesCategory> seriesCategories(kSeriesCategories);
        for (int c = 0; c < kSeriesCategories; ++c)
            seriesCategories[size_t(c)].name = u"Series %1"_s.arg(c);
        for (int i = 0; i < kSeries; ++i)
            seriesCategories[size_t(i % kSeriesCategories)].items.push_back(&(*seriesList)[size_t(i)]);
        ChannelState::Changes changes;
        changes.isLoading = false;
        changes.allChannels = list;
        changes.allSeries = seriesList;
        // The categories hold bare pointers, so the list they point into is passed along as their
        // owner.
        changes.moviesByCategory = shareWithOwners(std::move(movies), {list});
        changes.seriesByCategory = shareWithOwners(std::move(seriesCategories), {seriesList});
        // A second, separate way of hiding: category 3 is not a multiple of 7, so it is not in the
        // `hidden` set below.
        changes.hiddenGroups = std::make_shared<const QSet<QString>>(QSet<QString>{movieCategory(3)});
        notifier.publish(changes);
        // A saved order naming 300 categories from the end, and 50 hidden ones.
        for (int c = kMovieCategories - 1; c >= kMovieCategories - 300; --c)
            savedOrder.append(movieCategory(c));
        // Takes every seventh category from 0 to 343. The saved order covers 1,499 down to 1,200,
        // so no category is both ordered and hidden.
        for (int c = 0; c < 50; ++c)
            hidden.insert(movieCategory(c * 7));
    }

    // The callbacks read this object's members when they are called, so it must stay alive and in
    // place. The sort is captured by value because the parameter is gone by then.
    MediaTabModel::Dependencies dependencies(SortMode sort)
    {
        MediaTabModel::Dependencies deps;
        deps.channels = &notifier;
        deps.titleIndex = &notifier.titleIndex();
        deps.sources.savedCategoryOrder = [this](const QString &) { return std::optional<QStringList>(savedOrder); };
        deps.sources.hiddenCategories = [this](const QString &) { return hidden; };
        deps.sources.defaultSort = [sort] { return sort; };
        deps.sources.language = [] { return u"en"_s; };
        return deps;
    }
};

} // namespace MediaBench
