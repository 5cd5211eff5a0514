#pragma once

#include <QByteArrayView>
#include <QCborMap>
#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

// TMDB records as this program holds them: typed values read from TMDB's answers (details
// with appended images, credits, videos, similar titles, recommendations and external ids;
// list pages) or from their own stored form, which is TMDB's shape cut to the fields kept.
//
// Every reader is strict: a value of the wrong kind anywhere (a text where an integer
// belongs, a list element that is not a map, a `cached_at` that is no date-time) fails the
// whole read, and `error` says why; no partial record is produced. Defaults ("N/A", "", 0,
// 1.0) stand in only for missing or null values, never for a value of the wrong kind.
// `toJson` writes every key of the stored form, null where a value is missing, in a fixed
// order; reading what it wrote gives an equal value.

// A logo or poster.
struct TmdbImage {
    QString filePath{};                // "file_path" (or "filePath"); "" when missing
    double aspectRatio = 1.0;        // "aspect_ratio"
    qint64 height = 0;               // "height"
    qint64 width = 0;                // "width"
    std::optional<QString> iso6391{};  // "iso_639_1" (or "iso6391"): the language of its text, none without text

    static std::optional<TmdbImage> fromJson(const QCborMap &map, QString *error = nullptr);
    QCborMap toJson() const;
    bool operator==(const TmdbImage &) const = default;
};

struct TmdbEpisode {
    qint64 id = 0;
    QString name{};
    std::optional<QString> overview{};
    std::optional<QString> stillPath{};
    qint64 episodeNumber = 0;
    qint64 seasonNumber = 0;
    std::optional<double> voteAverage{};
    std::optional<QString> airDate{};
    std::optional<qint64> runtime{};

    static std::optional<TmdbEpisode> fromJson(const QCborMap &map, QString *error = nullptr);
    QCborMap toJson() const;
    bool operator==(const TmdbEpisode &) const = default;
};

struct TmdbSeason {
    qint64 id = 0;
    QString name{};
    std::optional<QString> overview{};
    std::optional<QString> posterPath{};
    qint64 seasonNumber = 0;
    std::optional<qint64> episodeCount{};

    static std::optional<TmdbSeason> fromJson(const QCborMap &map, QString *error = nullptr);
    QCborMap toJson() const;
    bool operator==(const TmdbSeason &) const = default;
};

// A trailer or clip.
struct TmdbVideo {
    QString id{};
    QString key{}; // its identifier on `site`
    QString name = QStringLiteral("N/A");
    QString site = QStringLiteral("N/A");
    QString type = QStringLiteral("N/A");

    static std::optional<TmdbVideo> fromJson(const QCborMap &map, QString *error = nullptr);
    QCborMap toJson() const;
    bool operator==(const TmdbVideo &) const = default;
};

struct TmdbCast {
    qint64 id = 0;
    QString name = QStringLiteral("N/A");
    std::optional<QString> character{};
    std::optional<QString> profilePath{};

    static std::optional<TmdbCast> fromJson(const QCborMap &map, QString *error = nullptr);
    QCborMap toJson() const;
    bool operator==(const TmdbCast &) const = default;
};

struct TmdbGenre {
    qint64 id = 0;
    QString name{};

    static std::optional<TmdbGenre> fromJson(const QCborMap &map, QString *error = nullptr);
    QCborMap toJson() const;
    bool operator==(const TmdbGenre &) const = default;
};

class TmdbContent;

// One page of a TMDB list (search, discover, trending): its results only.
struct TmdbTrendingResponse {
    std::vector<TmdbContent> results;

    static std::optional<TmdbTrendingResponse> fromJson(const QCborMap &map, QString *error = nullptr);
    // The same from JSON text: a TMDB answer, read without building a value of all of it.
    static std::optional<TmdbTrendingResponse> fromJsonBytes(QByteArrayView json, QString *error = nullptr);
};

// A TMDB movie or series. Immutable: changed copies come from `copyWith`.
class TmdbContent {
public:
    TmdbContent() = default;
    TmdbContent(const TmdbContent &) = default;
    TmdbContent(TmdbContent &&) noexcept = default;
    TmdbContent &operator=(const TmdbContent &) = default;
    TmdbContent &operator=(TmdbContent &&) noexcept = default;
    // Lets go of its texts one storage block at a time rather than one atomic step per text.
    ~TmdbContent();

    static std::optional<TmdbContent> fromJson(const QCborMap &map, QString *error = nullptr);
    // The same from JSON text (a TMDB answer or a stored record); a text that is not one
    // JSON object fails like a wrong kind. Only the fields kept are taken from the text, so a
    // large answer costs little more than the JSON parse itself.
    static std::optional<TmdbContent> fromJsonBytes(QByteArrayView json, QString *error = nullptr);
    // The stored form: 28 keys in their fixed order, `images` holding only `logos`, the
    // IMDb id at the top level, `cached_at` in UTC with milliseconds and "Z".
    QCborMap toJson() const;

    qint64 id() const { return m_id; }
    const std::optional<QString> &title() const { return m_title; }
    const std::optional<QString> &name() const { return m_name; }
    const std::optional<QString> &originalTitle() const { return m_originalTitle; }
    const std::optional<QString> &originalName() const { return m_originalName; }
    const std::optional<QString> &overview() const { return m_overview; }
    const std::optional<QString> &tagline() const { return m_tagline; }
    const std::optional<QString> &posterPath() const { return m_posterPath; }
    // The best poster without text, from `textless_poster_path` or else the answer's posters.
    const std::optional<QString> &textlessPosterPath() const { return m_textlessPosterPath; }
    const std::optional<QString> &backdropPath() const { return m_backdropPath; }
    const std::optional<QString> &mediaType() const { return m_mediaType; }
    const std::optional<double> &voteAverage() const { return m_voteAverage; }
    const std::optional<QString> &releaseDate() const { return m_releaseDate; }
    const std::optional<QString> &firstAirDate() const { return m_firstAirDate; }
    const std::optional<QList<TmdbImage>> &logos() const { return m_logos; } // "images"."logos"
    const std::optional<QString> &originalLanguage() const { return m_originalLanguage; }
    const std::optional<qint64> &runtime() const { return m_runtime; }
    const std::optional<QList<TmdbGenre>> &genres() const { return m_genres; }
    const std::optional<QList<qint64>> &genreIds() const { return m_genreIds; }
    const std::optional<qint64> &voteCount() const { return m_voteCount; }
    const std::optional<QList<TmdbSeason>> &seasons() const { return m_seasons; }
    const std::optional<QList<TmdbVideo>> &videos() const { return m_videos; }
    // Similar titles and recommendations, in list-result shape; null when absent. Shared
    // between copies, so a record copies cheaply.
    const std::vector<TmdbContent> *similar() const { return m_similar.get(); }
    const std::vector<TmdbContent> *recommendations() const { return m_recommendations.get(); }
    const std::optional<QList<TmdbCast>> &cast() const { return m_cast; } // "credits"."cast"
    const std::optional<QString> &status() const { return m_status; }
    const std::optional<QString> &imdbId() const { return m_imdbId; }
    const std::optional<QDateTime> &cachedAt() const { return m_cachedAt; }

    // True when the record holds at least one logo (or cast member, or genre).
    bool hasLogos() const { return m_logos && !m_logos->isEmpty(); }
    bool hasCast() const { return m_cast && !m_cast->isEmpty(); }
    bool hasGenres() const { return m_genres && !m_genres->isEmpty(); }

    // title, else name, else original title, else original name, else "N/A"; only a missing
    // value passes on, so an empty title stays "".
    QString displayName() const;

    // What `copyWith` may change. A field left unset keeps the old value: nothing can be
    // cleared this way.
    struct Changes {
        std::optional<QList<TmdbImage>> logos{};
        std::optional<QString> tagline{};
        std::optional<QString> textlessPosterPath{};
        std::optional<QList<TmdbCast>> cast{};
        std::optional<QList<TmdbGenre>> genres{};
        std::optional<QDateTime> cachedAt{};
    };
    TmdbContent copyWith(Changes changes) const;

    bool operator==(const TmdbContent &other) const;

private:
    friend struct TmdbContentReader;

    qint64 m_id = 0;
    std::optional<QString> m_title;
    std::optional<QString> m_name;
    std::optional<QString> m_originalTitle;
    std::optional<QString> m_originalName;
    std::optional<QString> m_overview;
    std::optional<QString> m_tagline;
    std::optional<QString> m_posterPath;
    std::optional<QString> m_textlessPosterPath;
    std::optional<QString> m_backdropPath;
    std::optional<QString> m_mediaType;
    std::optional<double> m_voteAverage;
    std::optional<QString> m_releaseDate;
    std::optional<QString> m_firstAirDate;
    std::optional<QList<TmdbImage>> m_logos;
    std::optional<QString> m_originalLanguage;
    std::optional<qint64> m_runtime;
    std::optional<QList<TmdbGenre>> m_genres;
    std::optional<QList<qint64>> m_genreIds;
    std::optional<qint64> m_voteCount;
    std::optional<QList<TmdbSeason>> m_seasons;
    std::optional<QList<TmdbVideo>> m_videos;
    std::shared_ptr<const std::vector<TmdbContent>> m_similar;
    std::shared_ptr<const std::vector<TmdbContent>> m_recommendations;
    std::optional<QList<TmdbCast>> m_cast;
    std::optional<QString> m_status;
    std::optional<QString> m_imdbId;
    std::optional<QDateTime> m_cachedAt;
};
