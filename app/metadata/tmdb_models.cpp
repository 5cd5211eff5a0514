#include "metadata/tmdb_models.h"

#include <QCborValue>

using namespace Qt::StringLiterals;

namespace {

bool isTextOrNull(const QCborValue &value)
{
    return value.isUndefined() || value.isNull() || value.isString();
}

bool isListOrNull(const QCborValue &value)
{
    return value.isUndefined() || value.isNull() || value.isArray();
}

} // namespace

std::optional<TmdbContent> TmdbContent::fromJson(const QCborMap &map, QString *error)
{
    auto fail = [error](const QString &why) -> std::optional<TmdbContent> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!map.value("id"_L1).isInteger())
        return fail(u"type error: \"id\" is not an integer"_s);
    for (QLatin1StringView key : {"title"_L1, "name"_L1, "original_title"_L1, "original_name"_L1, "release_date"_L1,
                                  "first_air_date"_L1, "original_language"_L1, "tagline"_L1,
                                  "textless_poster_path"_L1}) {
        if (!isTextOrNull(map.value(key)))
            return fail(QString(u"type error: \""_s + key + u"\" is not text"_s));
    }
    if (!isListOrNull(map.value("genres"_L1)))
        return fail(u"type error: \"genres\" is not a list"_s);
    for (QLatin1StringView outer : {"images"_L1, "credits"_L1}) {
        const QCborValue part = map.value(outer);
        if (part.isUndefined() || part.isNull())
            continue;
        if (!part.isMap())
            return fail(QString(u"type error: \""_s + outer + u"\" is not a map"_s));
        const QLatin1StringView inner = outer == "images"_L1 ? "logos"_L1 : "cast"_L1;
        if (!isListOrNull(part.toMap().value(inner)))
            return fail(QString(u"type error: \""_s + inner + u"\" is not a list"_s));
    }
    const QCborValue cachedAt = map.value("cached_at"_L1);
    if (!cachedAt.isUndefined() && !cachedAt.isNull()) {
        if (!cachedAt.isString() || !QDateTime::fromString(cachedAt.toString(), Qt::ISODateWithMs).isValid())
            return fail(u"format error: \"cached_at\" is not an ISO-8601 time"_s);
    }
    return TmdbContent(map);
}

std::optional<QString> TmdbContent::text(QLatin1StringView key) const
{
    const QCborValue value = m_json.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

qint64 TmdbContent::id() const { return m_json.value("id"_L1).toInteger(); }
std::optional<QString> TmdbContent::title() const { return text("title"_L1); }
std::optional<QString> TmdbContent::name() const { return text("name"_L1); }
std::optional<QString> TmdbContent::originalTitle() const { return text("original_title"_L1); }
std::optional<QString> TmdbContent::originalName() const { return text("original_name"_L1); }
std::optional<QString> TmdbContent::releaseDate() const { return text("release_date"_L1); }
std::optional<QString> TmdbContent::firstAirDate() const { return text("first_air_date"_L1); }
std::optional<QString> TmdbContent::originalLanguage() const { return text("original_language"_L1); }

std::optional<QCborArray> TmdbContent::genres() const
{
    const QCborValue value = m_json.value("genres"_L1);
    if (!value.isArray())
        return std::nullopt;
    return value.toArray();
}

QCborArray TmdbContent::logos() const
{
    return m_json.value("images"_L1).toMap().value("logos"_L1).toArray();
}

std::optional<QString> TmdbContent::tagline() const { return text("tagline"_L1); }
std::optional<QString> TmdbContent::textlessPosterPath() const { return text("textless_poster_path"_L1); }

QCborArray TmdbContent::cast() const
{
    return m_json.value("credits"_L1).toMap().value("cast"_L1).toArray();
}

std::optional<QDateTime> TmdbContent::cachedAt() const
{
    const QCborValue value = m_json.value("cached_at"_L1);
    if (!value.isString())
        return std::nullopt;
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
}

QString TmdbContent::displayName() const
{
    for (QLatin1StringView key : {"title"_L1, "name"_L1, "original_title"_L1, "original_name"_L1}) {
        if (std::optional<QString> value = text(key))
            return *value;
    }
    return u"N/A"_s;
}

TmdbContent TmdbContent::withLogos(const QCborArray &logos) const
{
    QCborMap json = m_json;
    QCborMap images = json.value("images"_L1).toMap();
    images.insert("logos"_L1, logos);
    json.insert("images"_L1, images);
    return TmdbContent(std::move(json));
}

TmdbContent TmdbContent::withCachedAt(const QDateTime &cachedAt) const
{
    QCborMap json = m_json;
    json.insert("cached_at"_L1, QString(cachedAt.toUTC().toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s) + u'Z'));
    return TmdbContent(std::move(json));
}

TmdbContent TmdbContent::withTagline(const std::optional<QString> &tagline) const
{
    QCborMap json = m_json;
    if (tagline)
        json.insert("tagline"_L1, *tagline);
    else
        json.remove("tagline"_L1);
    return TmdbContent(std::move(json));
}

TmdbContent TmdbContent::withTextlessPosterPath(const std::optional<QString> &path) const
{
    QCborMap json = m_json;
    if (path)
        json.insert("textless_poster_path"_L1, *path);
    else
        json.remove("textless_poster_path"_L1);
    return TmdbContent(std::move(json));
}

TmdbContent TmdbContent::withCast(const QCborArray &cast) const
{
    QCborMap json = m_json;
    QCborMap credits = json.value("credits"_L1).toMap();
    credits.insert("cast"_L1, cast);
    json.insert("credits"_L1, credits);
    return TmdbContent(std::move(json));
}

TmdbContent TmdbContent::withGenres(const std::optional<QCborArray> &genres) const
{
    QCborMap json = m_json;
    if (genres)
        json.insert("genres"_L1, *genres);
    else
        json.remove("genres"_L1);
    return TmdbContent(std::move(json));
}
