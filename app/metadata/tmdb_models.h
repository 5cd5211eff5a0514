#pragma once

#include <QCborArray>
#include <QCborMap>
#include <QDateTime>
#include <QString>
#include <optional>

// A TMDB movie or series. It keeps the record in TMDB's own JSON shape (the form stored in
// the metadata caches) and reads its fields from there, so a record passes through the
// program without losing anything TMDB sent.
class TmdbContent {
public:
    TmdbContent() = default;

    // Checks the kinds of the fields this program reads: an integer "id"; texts (or null)
    // for the titles, dates, language and tagline; lists (or null) for "genres" and
    // "images"."logos" and "credits"."cast"; an ISO-8601 text for "cached_at". Anything
    // else gives nothing (`error` says why).
    static std::optional<TmdbContent> fromJson(const QCborMap &map, QString *error = nullptr);
    const QCborMap &toJson() const { return m_json; }

    qint64 id() const;
    std::optional<QString> title() const;
    std::optional<QString> name() const;
    std::optional<QString> originalTitle() const;
    std::optional<QString> originalName() const;
    std::optional<QString> releaseDate() const;
    std::optional<QString> firstAirDate() const;
    std::optional<QString> originalLanguage() const;
    std::optional<QCborArray> genres() const;
    QCborArray logos() const; // "images"."logos"; empty when absent
    std::optional<QString> tagline() const;
    std::optional<QString> textlessPosterPath() const; // "textless_poster_path"
    QCborArray cast() const;                           // "credits"."cast"; empty when absent
    std::optional<QDateTime> cachedAt() const;

    // title, else name, else original title, else original name, else "N/A".
    QString displayName() const;

    TmdbContent withLogos(const QCborArray &logos) const;
    // `cached_at` is written in UTC, always with milliseconds and "Z" (fixed width).
    TmdbContent withCachedAt(const QDateTime &cachedAt) const;
    TmdbContent withTagline(const std::optional<QString> &tagline) const;
    TmdbContent withTextlessPosterPath(const std::optional<QString> &path) const;
    TmdbContent withCast(const QCborArray &cast) const;
    TmdbContent withGenres(const std::optional<QCborArray> &genres) const;

private:
    explicit TmdbContent(QCborMap json) : m_json(std::move(json)) {}
    std::optional<QString> text(QLatin1StringView key) const;

    QCborMap m_json;
};
