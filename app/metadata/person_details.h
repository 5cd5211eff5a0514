#pragma once

#include <QCborMap>
#include <QList>
#include <QString>
#include <optional>

// One role of a person in one title, read from an entry of "combined_credits"."cast".
struct PersonCredit {
    qint64 id = 0;                         // the title's TMDB id
    QString mediaType = QStringLiteral("movie");
    QString title{};                       // "title", else "name", else ""
    std::optional<QString> posterPath{};
    std::optional<double> voteAverage{};
    std::optional<qint64> voteCount{};
    std::optional<double> popularity{};
    std::optional<QString> releaseDate{}; // "release_date", else "first_air_date"
    std::optional<QString> character{};
    std::optional<QString> overview{};

    // Fails (none, `error` saying why) for a missing or non-integer id or a value of the
    // wrong kind.
    static std::optional<PersonCredit> fromJson(const QCborMap &map, QString *error = nullptr);
    std::optional<QString> year() const; // the first four characters of the date
    bool isMovie() const { return mediaType == u"movie"; }
    bool operator==(const PersonCredit &) const = default;
};

// A TMDB person with the titles they played in, the most popular first.
struct PersonDetails {
    static constexpr int kMaxCredits = 60;

    qint64 id = 0;
    QString name{};
    std::optional<QString> profilePath{};
    std::optional<QString> biography{};
    std::optional<QString> birthday{};
    std::optional<QString> placeOfBirth{};
    std::optional<QString> knownForDepartment{};
    QList<PersonCredit> credits{};

    // Credits: unreadable entries, those without a title and repeated title ids (whatever
    // the media type; the first stays) are skipped, the rest sorted by popularity, then vote
    // count, highest first, and cut to 60. Fails for a missing or non-integer id.
    static std::optional<PersonDetails> fromJson(const QCborMap &map, QString *error = nullptr);
    QList<PersonCredit> movieCredits() const;
    QList<PersonCredit> tvCredits() const;
};
