/*
 * Turns TMDB answers, held as CBOR maps, into person and credit values. A FormatError raised
 * during a parse is caught in the same function and becomes an empty result, with the message
 * handed out through `error` when the caller gave one. The person parse runs the credit parse on
 * the cast entries and survives their failures, then sorts and cuts the list. The movie and TV
 * lists are filtered copies of what remains.
 */
#include "metadata/person_details.h"

#include "platform/format_error.h"
#include "platform/json.h"

#include <QCborArray>
#include <QSet>
#include <algorithm>

using namespace Qt::StringLiterals;

std::optional<PersonCredit> PersonCredit::fromJson(const QCborMap &map, QString *error)
{
    try {
        // A missing key yields an undefined value, which is no integer either, so one test covers
        // both cases.
        const QCborValue id = map.value("id"_L1);
        if (!id.isInteger())
            throw FormatError(u"a credit without an integer id"_s);
        PersonCredit credit;
        credit.id = id.toInteger();
        // A credit without a media type counts as a movie and so appears in movieCredits.
        credit.mediaType = Json::optionalString(map, "media_type"_L1).value_or(u"movie"_s);
        // TMDB gives series a "name" and a "first_air_date" where films have "title" and
        // "release_date".
        credit.title = Json::optionalString(map, "title"_L1)
                           .value_or(Json::optionalString(map, "name"_L1).value_or(QString()));
        credit.posterPath = Json::optionalString(map, "poster_path"_L1);
        credit.voteAverage = Json::optionalNumber(map, "vote_average"_L1);
        credit.voteCount = Json::optionalInt(map, "vote_count"_L1);
        credit.popularity = Json::optionalNumber(map, "popularity"_L1);
        credit.releaseDate = Json::optionalString(map, "release_date"_L1);
        if (!credit.releaseDate)
            credit.releaseDate = Json::optionalString(map, "first_air_date"_L1);
        credit.character = Json::optionalString(map, "character"_L1);
        credit.overview = Json::optionalString(map, "overview"_L1);
        return credit;
    } catch (const FormatError &failure) {
        if (error)
            *error = failure.message();
        return std::nullopt;
    }
}

std::optional<QString> PersonCredit::year() const
{
    // "1999-05-01" gives "1999"; an empty or shorter date gives none. The characters are not
    // checked to be digits.
    if (!releaseDate || releaseDate->size() < 4)
        return std::nullopt;
    return releaseDate->left(4);
}

std::optional<PersonDetails> PersonDetails::fromJson(const QCborMap &map, QString *error)
{
    try {
        const QCborValue id = map.value("id"_L1);
        if (!id.isInteger())
            throw FormatError(u"a person without an integer id"_s);
        PersonDetails person;
        person.id = id.toInteger();
        person.name = Json::optionalString(map, "name"_L1).value_or(QString());
        person.profilePath = Json::optionalString(map, "profile_path"_L1);
        person.biography = Json::optionalString(map, "biography"_L1);
        person.birthday = Json::optionalString(map, "birthday"_L1);
        person.placeOfBirth = Json::optionalString(map, "place_of_birth"_L1);
        person.knownForDepartment = Json::optionalString(map, "known_for_department"_L1);
        const QCborValue combined = map.value("combined_credits"_L1);
        // Without a usable "combined_credits" map this is undefined, and the person is returned
        // with no credits instead of failing.
        const QCborValue cast = combined.isMap() ? combined.toMap().value("cast"_L1) : QCborValue();
        if (cast.isArray()) {
            QSet<qint64> seen;
            for (const QCborValue &entry : cast.toArray()) {
                if (!entry.isMap())
                    continue;
                std::optional<PersonCredit> credit = PersonCredit::fromJson(entry.toMap());
                // The empty optional must be ruled out before it is dereferenced. A skipped entry
                // does not reach `seen`, so a later titled one with the same id still gets in.
                if (!credit || credit->title.isEmpty() || seen.contains(credit->id))
                    continue;
                seen.insert(credit->id);
                person.credits.append(std::move(*credit));
            }
        }
        // Missing numbers count as 0, and full ties keep TMDB's order. Popularities 8, none, 8
        // with votes 10, 500, 40 come out as third, first, second.
        std::stable_sort(person.credits.begin(), person.credits.end(),
                         [](const PersonCredit &a, const PersonCredit &b) {
                             const double pa = a.popularity.value_or(0), pb = b.popularity.value_or(0);
                             if (pa != pb)
                                 return pa > pb;
                             return a.voteCount.value_or(0) > b.voteCount.value_or(0);
                         });
        // Cut only after sorting, so the least popular go; the limit covers movies and series
        // together. Without the size test, resize would pad a shorter list with blank credits.
        if (person.credits.size() > kMaxCredits)
            person.credits.resize(kMaxCredits);
        return person;
    } catch (const FormatError &failure) {
        if (error)
            *error = failure.message();
        return std::nullopt;
    }
}

QList<PersonCredit> PersonDetails::movieCredits() const
{
    QList<PersonCredit> movies;
    for (const PersonCredit &credit : credits) {
        if (credit.isMovie())
            movies.append(credit);
    }
    return movies;
}

// Takes whatever is not exactly "movie", so each credit lands in one of the two lists, in the
// order of `credits`.
QList<PersonCredit> PersonDetails::tvCredits() const
{
    QList<PersonCredit> others;
    for (const PersonCredit &credit : credits) {
        if (!credit.isMovie())
            others.append(credit);
    }
    return others;
}
