#pragma once

#include <QHash>
#include <QString>
#include <QStringView>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// Ratings for movies and series without any network request, from the application's rating
// table "assets/data/ratings.tsv": tab-separated lines of kind ("s" for a series, anything
// else a movie), title, second title, an unread field and the rating; empty lines and lines
// beginning with "#" are comments. Loaded once, parsed in a worker, and looked up by title
// key in constant time.
class M3UChannel;
class TVSeries;

class RatingIndex {
public:
    struct Ratings {
        QHash<QString, double> movies;
        QHash<QString, double> series;
    };

    explicit RatingIndex(QString assetPath = defaultAssetPath());
    // A load still running when the index goes ends without touching it.
    ~RatingIndex() { *m_alive = false; }
    RatingIndex(const RatingIndex &) = delete;
    RatingIndex &operator=(const RatingIndex &) = delete;

    static QString defaultAssetPath();

    // The key of a title: plain lower case, cleaned (SmartNameMatcher::cleanIptvName),
    // Turkish lower case, then the compact match key. Empty when the cleaned title is.
    static QString titleKey(QStringView title);

    // The table parser: the first row that yields a key wins; ratings that are not positive
    // numbers and titles whose key is shorter than 2 characters add nothing.
    static Ratings parse(QStringView table);

    // Loads the table once. Returns at once when the index is loaded or a load is running
    // (without waiting for it). A missing or unreadable table is logged and leaves the index
    // as it was, so a later call tries again.
    QCoro::Task<void> ensureLoaded();

    // The table rating of a title (series table when `isSeries`); nothing when the table is
    // not loaded, the cleaned title is empty or the title is not in it.
    std::optional<double> ratingOf(QStringView title, bool isSeries) const;

    // The rating an item is sorted and badged by: the table rating of its name, else its own
    // rating text when that is a positive number that is not whole (a whole number is a
    // provider's placeholder, not a rating); else nothing. `index` may be null (no table).
    static std::optional<double> effectiveRating(const RatingIndex *index, const M3UChannel &item, bool isSeries);
    static std::optional<double> effectiveRating(const RatingIndex *index, const TVSeries &item, bool isSeries);
    // The own-rating rule alone.
    static std::optional<double> ownRating(const std::optional<QString> &text);

    bool isLoaded() const { return !m_ratings.movies.isEmpty() || !m_ratings.series.isEmpty(); }
    const Ratings &ratings() const { return m_ratings; }
    // Counts finished loads; orders sorted by rating key their memo on it.
    int version() const { return m_version; }

private:
    QString m_assetPath;
    Ratings m_ratings;
    bool m_loading = false;
    int m_version = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
