#include "metadata/tmdb_models.h"

#include "platform/format_error.h"
#include "platform/json.h"

#include <QCborArray>
#include <QCborValue>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void wrongKind(QLatin1StringView key, const char *kind)
{
    throw FormatError(QString(u"type error: \""_s + key + u"\" is not " + QLatin1StringView(kind)));
}

bool absent(const QCborValue &value)
{
    return value.isUndefined() || value.isNull();
}

std::optional<QString> optText(const QCborValue &value, QLatin1StringView key)
{
    if (absent(value))
        return std::nullopt;
    if (!value.isString())
        wrongKind(key, "text");
    return value.toString();
}

std::optional<QString> optText(const QCborMap &map, QLatin1StringView key)
{
    return optText(map.value(key), key);
}

// The value under `key`, else under the older spelling `alternative`.
std::optional<QString> optText(const QCborMap &map, QLatin1StringView key, QLatin1StringView alternative)
{
    if (std::optional<QString> value = optText(map, key))
        return value;
    return optText(map, alternative);
}

std::optional<qint64> optInt(const QCborValue &value, QLatin1StringView key)
{
    if (absent(value))
        return std::nullopt;
    if (!value.isInteger())
        wrongKind(key, "an integer");
    return value.toInteger();
}

std::optional<qint64> optInt(const QCborMap &map, QLatin1StringView key)
{
    return optInt(map.value(key), key);
}

std::optional<qint64> optInt(const QCborMap &map, QLatin1StringView key, QLatin1StringView alternative)
{
    if (std::optional<qint64> value = optInt(map, key))
        return value;
    return optInt(map, alternative);
}

qint64 requiredInt(const QCborMap &map, QLatin1StringView key)
{
    const QCborValue value = map.value(key);
    if (!value.isInteger())
        wrongKind(key, "an integer");
    return value.toInteger();
}

QString requiredText(const QCborMap &map, QLatin1StringView key)
{
    const QCborValue value = map.value(key);
    if (!value.isString())
        wrongKind(key, "text");
    return value.toString();
}

std::optional<double> optNumber(const QCborMap &map, QLatin1StringView key)
{
    const QCborValue value = map.value(key);
    if (absent(value))
        return std::nullopt;
    if (value.isInteger())
        return double(value.toInteger());
    // A number beyond range (JSON's "1e999") cannot be written back: refused like a wrong kind.
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        wrongKind(key, "a finite number");
    return value.toDouble();
}

// Maps count only as maps: anything else under such a key is treated as absent.
std::optional<QCborMap> mapPart(const QCborMap &map, QLatin1StringView key)
{
    const QCborValue value = map.value(key);
    if (!value.isMap())
        return std::nullopt;
    return value.toMap();
}

std::optional<QCborArray> optList(const QCborValue &value, QLatin1StringView key)
{
    if (absent(value))
        return std::nullopt;
    if (!value.isArray())
        wrongKind(key, "a list");
    return value.toArray();
}

// Every element of the list under `key` read as a map by `read`; none when absent or null.
template <typename T, typename Read>
std::optional<QList<T>> optMapList(const QCborValue &value, QLatin1StringView key, Read read)
{
    const std::optional<QCborArray> list = optList(value, key);
    if (!list)
        return std::nullopt;
    QList<T> result;
    result.reserve(list->size());
    for (const QCborValue &element : *list) {
        if (!element.isMap())
            wrongKind(key, "a list of maps");
        result.append(read(element.toMap()));
    }
    return result;
}

QCborValue orNull(const std::optional<QString> &value)
{
    return value ? QCborValue(*value) : QCborValue(QCborValue::Null);
}

QCborValue orNull(const std::optional<qint64> &value)
{
    return value ? QCborValue(*value) : QCborValue(QCborValue::Null);
}

QCborValue orNull(const std::optional<double> &value)
{
    return value ? QCborValue(*value) : QCborValue(QCborValue::Null);
}

template <typename List>
QCborValue listOrNull(const std::optional<List> &list)
{
    if (!list)
        return QCborValue(QCborValue::Null);
    QCborArray array;
    for (const auto &element : *list)
        array.append(element.toJson());
    return array;
}

template <typename T>
std::optional<T> readOrFail(const QCborMap &map, QString *error, T (*read)(const QCborMap &))
{
    try {
        return read(map);
    } catch (const FormatError &e) {
        if (error)
            *error = e.message();
        return std::nullopt;
    }
}

TmdbImage readImage(const QCborMap &map)
{
    TmdbImage image;
    image.filePath = optText(map, "file_path"_L1, "filePath"_L1).value_or(QString());
    image.aspectRatio = optNumber(map, "aspect_ratio"_L1).value_or(1.0);
    image.height = optInt(map, "height"_L1).value_or(0);
    image.width = optInt(map, "width"_L1).value_or(0);
    image.iso6391 = optText(map, "iso_639_1"_L1, "iso6391"_L1);
    return image;
}

TmdbEpisode readEpisode(const QCborMap &map)
{
    TmdbEpisode episode;
    episode.id = requiredInt(map, "id"_L1);
    episode.name = optText(map, "name"_L1).value_or(QString());
    episode.overview = optText(map, "overview"_L1);
    episode.stillPath = optText(map, "still_path"_L1, "stillPath"_L1);
    episode.episodeNumber = optInt(map, "episode_number"_L1, "episodeNumber"_L1).value_or(0);
    episode.seasonNumber = optInt(map, "season_number"_L1, "seasonNumber"_L1).value_or(0);
    episode.voteAverage = optNumber(map, "vote_average"_L1);
    episode.airDate = optText(map, "air_date"_L1, "airDate"_L1);
    episode.runtime = optInt(map, "runtime"_L1);
    return episode;
}

TmdbSeason readSeason(const QCborMap &map)
{
    TmdbSeason season;
    season.id = requiredInt(map, "id"_L1);
    season.name = optText(map, "name"_L1).value_or(QString());
    season.overview = optText(map, "overview"_L1);
    season.posterPath = optText(map, "poster_path"_L1, "posterPath"_L1);
    season.seasonNumber = optInt(map, "season_number"_L1, "seasonNumber"_L1).value_or(0);
    season.episodeCount = optInt(map, "episode_count"_L1, "episodeCount"_L1);
    return season;
}

TmdbVideo readVideo(const QCborMap &map)
{
    TmdbVideo video;
    video.id = requiredText(map, "id"_L1);
    video.key = requiredText(map, "key"_L1);
    video.name = optText(map, "name"_L1).value_or(u"N/A"_s);
    video.site = optText(map, "site"_L1).value_or(u"N/A"_s);
    video.type = optText(map, "type"_L1).value_or(u"N/A"_s);
    return video;
}

TmdbCast readCast(const QCborMap &map)
{
    TmdbCast cast;
    cast.id = requiredInt(map, "id"_L1);
    cast.name = optText(map, "name"_L1).value_or(u"N/A"_s);
    cast.character = optText(map, "character"_L1);
    cast.profilePath = optText(map, "profile_path"_L1, "profilePath"_L1);
    return cast;
}

TmdbGenre readGenre(const QCborMap &map)
{
    return {requiredInt(map, "id"_L1), optText(map, "name"_L1).value_or(QString())};
}

// The best poster without text among `images`.`posters`: the highest vote, the earlier on
// equal votes, a poster without a vote counting as 0.
std::optional<QString> textlessPoster(const std::optional<QCborMap> &images)
{
    if (!images)
        return std::nullopt;
    const QCborValue posters = images->value("posters"_L1);
    if (!posters.isArray())
        return std::nullopt;
    double bestScore = -1;
    std::optional<QCborMap> best;
    for (const QCborValue &element : posters.toArray()) {
        if (!element.isMap())
            continue;
        const QCborMap poster = element.toMap();
        if (!absent(poster.value("iso_639_1"_L1)))
            continue;
        const QCborValue vote = poster.value("vote_average"_L1);
        const double score = vote.isInteger() ? double(vote.toInteger()) : vote.isDouble() ? vote.toDouble() : 0.0;
        if (score > bestScore) {
            bestScore = score;
            best = poster;
        }
    }
    if (!best)
        return std::nullopt;
    const QCborValue path = best->value("file_path"_L1);
    if (!path.isString())
        return std::nullopt;
    return path.toString();
}

// "cached_at": the zone it names, or local time without one (older stored records).
QDateTime parseCachedAt(const QString &text)
{
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        throw FormatError(u"format error: \"cached_at\" is not an ISO-8601 time"_s);
    return time;
}

QString writeCachedAt(const QDateTime &time)
{
    return time.toUTC().toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s) + u'Z';
}

} // namespace

// Reads a TmdbContent field by field; a friend so it can fill the private members.
struct TmdbContentReader {
    static TmdbContent read(const QCborMap &map)
    {
        TmdbContent c;
        c.m_id = requiredInt(map, "id"_L1);
        c.m_title = optText(map, "title"_L1);
        c.m_name = optText(map, "name"_L1);
        c.m_originalTitle = optText(map, "original_title"_L1);
        c.m_originalName = optText(map, "original_name"_L1);
        c.m_overview = optText(map, "overview"_L1);
        c.m_tagline = optText(map, "tagline"_L1);
        c.m_posterPath = optText(map, "poster_path"_L1);
        const std::optional<QCborMap> images = mapPart(map, "images"_L1);
        c.m_textlessPosterPath = optText(map, "textless_poster_path"_L1);
        if (!c.m_textlessPosterPath)
            c.m_textlessPosterPath = textlessPoster(images);
        c.m_backdropPath = optText(map, "backdrop_path"_L1);
        c.m_mediaType = optText(map, "media_type"_L1);
        c.m_voteAverage = optNumber(map, "vote_average"_L1);
        c.m_releaseDate = optText(map, "release_date"_L1);
        c.m_firstAirDate = optText(map, "first_air_date"_L1);
        if (images)
            c.m_logos = optMapList<TmdbImage>(images->value("logos"_L1), "logos"_L1, readImage);
        c.m_originalLanguage = optText(map, "original_language"_L1, "originalLanguage"_L1);
        c.m_runtime = optInt(map, "runtime"_L1);
        c.m_genres = optMapList<TmdbGenre>(map.value("genres"_L1), "genres"_L1, readGenre);
        if (const std::optional<QCborArray> ids = optList(map.value("genre_ids"_L1), "genre_ids"_L1)) {
            QList<qint64> genreIds;
            genreIds.reserve(ids->size());
            for (const QCborValue &id : *ids) {
                if (!id.isInteger())
                    wrongKind("genre_ids"_L1, "a list of integers");
                genreIds.append(id.toInteger());
            }
            c.m_genreIds = std::move(genreIds);
        }
        c.m_voteCount = optInt(map, "vote_count"_L1);
        c.m_seasons = optMapList<TmdbSeason>(map.value("seasons"_L1), "seasons"_L1, readSeason);
        if (const std::optional<QCborMap> videos = mapPart(map, "videos"_L1))
            c.m_videos = optMapList<TmdbVideo>(videos->value("results"_L1), "videos"_L1, readVideo);
        c.m_similar = results(map, "similar"_L1);
        c.m_recommendations = results(map, "recommendations"_L1);
        if (const std::optional<QCborMap> credits = mapPart(map, "credits"_L1))
            c.m_cast = optMapList<TmdbCast>(credits->value("cast"_L1), "cast"_L1, readCast);
        c.m_status = optText(map, "status"_L1);
        c.m_imdbId = optText(map, "imdb_id"_L1);
        if (!c.m_imdbId) {
            if (const std::optional<QCborMap> external = mapPart(map, "external_ids"_L1))
                c.m_imdbId = optText(*external, "imdb_id"_L1);
        }
        if (const std::optional<QString> cachedAt = optText(map, "cached_at"_L1))
            c.m_cachedAt = parseCachedAt(*cachedAt);
        return c;
    }

    static std::shared_ptr<const std::vector<TmdbContent>> results(const QCborMap &map, QLatin1StringView key)
    {
        const std::optional<QCborMap> part = mapPart(map, key);
        if (!part)
            return nullptr;
        const std::optional<QCborArray> list = optList(part->value("results"_L1), key);
        if (!list)
            return nullptr;
        std::vector<TmdbContent> records;
        records.reserve(list->size());
        for (const QCborValue &element : *list) {
            if (!element.isMap())
                wrongKind(key, "a list of maps");
            records.push_back(read(element.toMap()));
        }
        return std::make_shared<const std::vector<TmdbContent>>(std::move(records));
    }
};

std::optional<TmdbImage> TmdbImage::fromJson(const QCborMap &map, QString *error)
{
    return readOrFail(map, error, readImage);
}

QCborMap TmdbImage::toJson() const
{
    return {{u"file_path"_s, filePath},
            {u"aspect_ratio"_s, aspectRatio},
            {u"height"_s, height},
            {u"width"_s, width},
            {u"iso_639_1"_s, orNull(iso6391)}};
}

std::optional<TmdbEpisode> TmdbEpisode::fromJson(const QCborMap &map, QString *error)
{
    return readOrFail(map, error, readEpisode);
}

QCborMap TmdbEpisode::toJson() const
{
    return {{u"id"_s, id},
            {u"name"_s, name},
            {u"overview"_s, orNull(overview)},
            {u"still_path"_s, orNull(stillPath)},
            {u"episode_number"_s, episodeNumber},
            {u"season_number"_s, seasonNumber},
            {u"vote_average"_s, orNull(voteAverage)},
            {u"air_date"_s, orNull(airDate)},
            {u"runtime"_s, orNull(runtime)}};
}

std::optional<TmdbSeason> TmdbSeason::fromJson(const QCborMap &map, QString *error)
{
    return readOrFail(map, error, readSeason);
}

QCborMap TmdbSeason::toJson() const
{
    return {{u"id"_s, id},
            {u"name"_s, name},
            {u"overview"_s, orNull(overview)},
            {u"poster_path"_s, orNull(posterPath)},
            {u"season_number"_s, seasonNumber},
            {u"episode_count"_s, orNull(episodeCount)}};
}

std::optional<TmdbVideo> TmdbVideo::fromJson(const QCborMap &map, QString *error)
{
    return readOrFail(map, error, readVideo);
}

QCborMap TmdbVideo::toJson() const
{
    return {{u"id"_s, id}, {u"key"_s, key}, {u"name"_s, name}, {u"site"_s, site}, {u"type"_s, type}};
}

std::optional<TmdbCast> TmdbCast::fromJson(const QCborMap &map, QString *error)
{
    return readOrFail(map, error, readCast);
}

QCborMap TmdbCast::toJson() const
{
    return {{u"id"_s, id}, {u"name"_s, name}, {u"character"_s, orNull(character)},
            {u"profile_path"_s, orNull(profilePath)}};
}

std::optional<TmdbGenre> TmdbGenre::fromJson(const QCborMap &map, QString *error)
{
    return readOrFail(map, error, readGenre);
}

QCborMap TmdbGenre::toJson() const
{
    return {{u"id"_s, id}, {u"name"_s, name}};
}

std::optional<TmdbTrendingResponse> TmdbTrendingResponse::fromJson(const QCborMap &map, QString *error)
{
    try {
        // The paging numbers are not kept, but a page that spells them wrongly is not trusted.
        for (QLatin1StringView key : {"page"_L1, "total_pages"_L1, "total_results"_L1})
            optInt(map, key);
        TmdbTrendingResponse page;
        if (const std::optional<QCborArray> list = optList(map.value("results"_L1), "results"_L1)) {
            page.results.reserve(list->size());
            for (const QCborValue &element : *list) {
                if (!element.isMap())
                    wrongKind("results"_L1, "a list of maps");
                page.results.push_back(TmdbContentReader::read(element.toMap()));
            }
        }
        return page;
    } catch (const FormatError &e) {
        if (error)
            *error = e.message();
        return std::nullopt;
    }
}

std::optional<TmdbContent> TmdbContent::fromJson(const QCborMap &map, QString *error)
{
    return readOrFail(map, error, TmdbContentReader::read);
}

std::optional<TmdbContent> TmdbContent::fromJsonBytes(QByteArrayView json, QString *error)
{
    QCborValue value;
    try {
        value = Json::parse(json);
    } catch (const FormatError &e) {
        if (error)
            *error = e.message();
        return std::nullopt;
    }
    if (!value.isMap()) {
        if (error)
            *error = u"type error: a TMDB record is not a map"_s;
        return std::nullopt;
    }
    return fromJson(value.toMap(), error);
}

QCborMap TmdbContent::toJson() const
{
    auto records = [](const std::shared_ptr<const std::vector<TmdbContent>> &list) -> QCborValue {
        if (!list)
            return QCborValue(QCborValue::Null);
        QCborArray array;
        for (const TmdbContent &record : *list)
            array.append(record.toJson());
        return QCborMap{{u"results"_s, array}};
    };
    QCborMap json;
    json.insert(u"id"_s, m_id);
    json.insert(u"title"_s, orNull(m_title));
    json.insert(u"name"_s, orNull(m_name));
    json.insert(u"original_title"_s, orNull(m_originalTitle));
    json.insert(u"original_name"_s, orNull(m_originalName));
    json.insert(u"overview"_s, orNull(m_overview));
    json.insert(u"tagline"_s, orNull(m_tagline));
    json.insert(u"poster_path"_s, orNull(m_posterPath));
    json.insert(u"textless_poster_path"_s, orNull(m_textlessPosterPath));
    json.insert(u"backdrop_path"_s, orNull(m_backdropPath));
    json.insert(u"media_type"_s, orNull(m_mediaType));
    json.insert(u"vote_average"_s, orNull(m_voteAverage));
    json.insert(u"release_date"_s, orNull(m_releaseDate));
    json.insert(u"first_air_date"_s, orNull(m_firstAirDate));
    json.insert(u"original_language"_s, orNull(m_originalLanguage));
    json.insert(u"images"_s, m_logos ? QCborValue(QCborMap{{u"logos"_s, listOrNull(m_logos)}})
                                     : QCborValue(QCborValue::Null));
    json.insert(u"runtime"_s, orNull(m_runtime));
    json.insert(u"genres"_s, listOrNull(m_genres));
    if (m_genreIds) {
        QCborArray ids;
        for (qint64 id : *m_genreIds)
            ids.append(id);
        json.insert(u"genre_ids"_s, ids);
    } else {
        json.insert(u"genre_ids"_s, QCborValue(QCborValue::Null));
    }
    json.insert(u"vote_count"_s, orNull(m_voteCount));
    json.insert(u"seasons"_s, listOrNull(m_seasons));
    json.insert(u"videos"_s, m_videos ? QCborValue(QCborMap{{u"results"_s, listOrNull(m_videos)}})
                                      : QCborValue(QCborValue::Null));
    json.insert(u"similar"_s, records(m_similar));
    json.insert(u"recommendations"_s, records(m_recommendations));
    json.insert(u"credits"_s, m_cast ? QCborValue(QCborMap{{u"cast"_s, listOrNull(m_cast)}})
                                     : QCborValue(QCborValue::Null));
    json.insert(u"status"_s, orNull(m_status));
    json.insert(u"imdb_id"_s, orNull(m_imdbId));
    json.insert(u"cached_at"_s,
                m_cachedAt ? QCborValue(writeCachedAt(*m_cachedAt)) : QCborValue(QCborValue::Null));
    return json;
}

QString TmdbContent::displayName() const
{
    for (const std::optional<QString> *text : {&m_title, &m_name, &m_originalTitle, &m_originalName}) {
        if (*text)
            return **text;
    }
    return u"N/A"_s;
}

TmdbContent TmdbContent::copyWith(Changes changes) const
{
    TmdbContent copy = *this;
    if (changes.logos)
        copy.m_logos = std::move(changes.logos);
    if (changes.tagline)
        copy.m_tagline = std::move(changes.tagline);
    if (changes.textlessPosterPath)
        copy.m_textlessPosterPath = std::move(changes.textlessPosterPath);
    if (changes.cast)
        copy.m_cast = std::move(changes.cast);
    if (changes.genres)
        copy.m_genres = std::move(changes.genres);
    if (changes.cachedAt)
        copy.m_cachedAt = std::move(changes.cachedAt);
    return copy;
}

namespace {

bool sameRecords(const std::shared_ptr<const std::vector<TmdbContent>> &a,
                 const std::shared_ptr<const std::vector<TmdbContent>> &b)
{
    if (!a || !b)
        return !a && !b;
    return a == b || *a == *b;
}

} // namespace

bool TmdbContent::operator==(const TmdbContent &other) const
{
    // Written out because the record holds lists of itself; a time compares as the instant
    // it names, so a stored UTC stamp equals the local time it was made from.
    return m_id == other.m_id && m_title == other.m_title && m_name == other.m_name
           && m_originalTitle == other.m_originalTitle && m_originalName == other.m_originalName
           && m_overview == other.m_overview && m_tagline == other.m_tagline && m_posterPath == other.m_posterPath
           && m_textlessPosterPath == other.m_textlessPosterPath && m_backdropPath == other.m_backdropPath
           && m_mediaType == other.m_mediaType && m_voteAverage == other.m_voteAverage
           && m_releaseDate == other.m_releaseDate && m_firstAirDate == other.m_firstAirDate
           && m_logos == other.m_logos && m_originalLanguage == other.m_originalLanguage
           && m_runtime == other.m_runtime && m_genres == other.m_genres && m_genreIds == other.m_genreIds
           && m_voteCount == other.m_voteCount && m_seasons == other.m_seasons && m_videos == other.m_videos
           && sameRecords(m_similar, other.m_similar) && sameRecords(m_recommendations, other.m_recommendations)
           && m_cast == other.m_cast && m_status == other.m_status && m_imdbId == other.m_imdbId
           && m_cachedAt == other.m_cachedAt;
}
