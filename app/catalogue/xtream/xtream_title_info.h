#pragma once

#include "catalogue/channel.h"

#include <QCborMap>
#include <QCborValue>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Reads a panel's title information answers (get_vod_info, get_series_info) into the values
// the detail pages and the continue-watching row use, and builds episode addresses. Panels write numbers as text and
// text as numbers, send "[]" where a map is missing, and name seasons freely; every field is
// read on its own, so one odd value never costs the rest of the answer.
namespace XtreamTitleInfo {

// The text of one information value: a text as it is, a number as text (a whole number
// without fraction); nothing for null, a missing value, a list, a map or a boolean.
std::optional<QString> fieldText(const QCborValue &value);

// What an answer's "info" map says about a title. Texts are present only when non-empty.
struct Details {
    bool hasInfo = false;         // "info" is a map (a list, even "[]", counts as no info)
    std::optional<qint64> tmdbId; // "tmdb", else "tmdb_id", when it is a whole number above 0
    std::optional<QString> plot;
    std::optional<QString> cast;
    std::optional<QString> director;
    std::optional<QString> rating;
    std::optional<QString> releaseDate;
    // Movies only: "duration_secs" when non-empty, else "duration" when it is there at all.
    std::optional<QString> duration;
};

// A movie answer: release date from "releasedate", running time as above.
Details readMovieInfo(const QCborMap &answer);
// A series answer: release date from "releaseDate"; no running time.
Details readSeriesInfo(const QCborMap &answer);

// An episode's address: `server` without one trailing "/", "/series/", the user name and the
// password each percent-encoded as one path segment, then "<id>.<extension>". Nothing when
// the id is not made of ASCII digits alone; an extension that is missing or not 1 to 8
// ASCII letters and digits is "mp4", so nothing from the panel can reach the path or query.
std::optional<QString> episodeUrl(const QString &server, const QString &username, const QString &password,
                                  const QString &id, const std::optional<QString> &extension = std::nullopt);

// Where the episodes of a series answer go.
struct EpisodeContext {
    QString server;
    QString username;
    QString password;
    QString seriesName; // each episode's group
    QString seriesLogo; // an episode's logo when its own "info" has none
    // An episode's name when it has no title, from its number as the panel wrote it.
    std::function<QString(const QString &number)> untitledName;
};

struct Episodes {
    enum class Shape { map, list, other };
    Shape shape = Shape::other; // what "episodes" was
    // Season number to its episodes in answer order. Season keys that are no number take
    // the next free numbers after the largest one that is, in answer order; of two keys
    // with the same number ("1", "01") the later list is kept.
    QMap<int, QList<M3UChannel>> seasons;
    QList<int> seasonOrder; // the season numbers in the answer's order, each once
    QHash<QString, int> episodeNumbers; // episode id -> the panel's episode number
    // One debug line per skipped episode or renumbered season.
    QStringList problems;
};

// The "episodes" value of a series answer. An element is skipped (with a problem line) when
// it is no map, has no id of digits, has a "title" that is neither text nor null, or has
// neither a title nor an "episode_num". Never throws.
Episodes readEpisodes(const QCborValue &episodes, const EpisodeContext &context);

// The first season, in the answer's order, that holds the episode (same URL, else the same
// stream id when it has one); 0 when none does.
int seasonHolding(const Episodes &episodes, const M3UChannel &channel);

} // namespace XtreamTitleInfo
