/*
 * Turns decoded panel answers into title details and per-season episode lists. Both detail readers
 * share one routine, and the movie reader then adds the running time. The episode reader walks the
 * seasons twice, first to find the largest number, then to build the channels, with each address
 * coming from episodeUrl. An odd value ends as an empty optional or a problem line, so reading
 * goes on. seasonHolding searches the finished result and relies on seasonOrder naming only
 * seasons that are in the map.
 */
#include "catalogue/xtream/xtream_title_info.h"

#include "platform/json.h"
#include "platform/net/url_encoding.h"

#include <QCborArray>
#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace XtreamTitleInfo {

namespace {

bool isAsciiAlnumChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

// The empty check is needed because all_of is true for an empty range. The id enters the address
// unencoded, so this test is what keeps a "/" or "?" out of it.
bool isEpisodeId(const QString &id)
{
    return !id.isEmpty() && std::all_of(id.begin(), id.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool isExtension(const QString &extension)
{
    return !extension.isEmpty() && extension.size() <= 8 && std::all_of(extension.begin(), extension.end(), isAsciiAlnumChar);
}

// Treats an empty text as missing, so that a caller's fallback applies to both.
std::optional<QString> nonEmptyField(const QCborMap &map, const QString &key)
{
    std::optional<QString> text = fieldText(map.value(key));
    if (text && text->isEmpty())
        return std::nullopt;
    return text;
}

std::optional<int> wholeNumber(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const std::optional<qint64> value = Json::lenientInt(QCborValue(*text));
    // The range is tested before the narrowing: 3000000000 fits a qint64 but would become another
    // number as an int.
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*value);
}

// The information map and the fields both kinds of answer share.
Details readCommon(const QCborMap &answer, const QString &releaseKey)
{
    Details details;
    const QCborValue infoValue = answer.value(u"info"_s);
    // Returning here leaves hasInfo false, which readMovieInfo tests before it reads the map
    // again.
    if (!infoValue.isMap())
        return details;
    const QCborMap info = infoValue.toMap();
    details.hasInfo = true;
    std::optional<QString> tmdb = nonEmptyField(info, u"tmdb"_s);
    // The second key is tried only when the first is missing or empty. A "tmdb" of "0" counts as
    // present, so the id then stays unset.
    if (!tmdb)
        tmdb = nonEmptyField(info, u"tmdb_id"_s);
    if (tmdb) {
        const std::optional<qint64> id = Json::lenientInt(QCborValue(*tmdb));
        if (id && *id > 0)
            details.tmdbId = id;
    }
    details.plot = nonEmptyField(info, u"plot"_s);
    details.cast = nonEmptyField(info, u"cast"_s);
    details.director = nonEmptyField(info, u"director"_s);
    details.rating = nonEmptyField(info, u"rating"_s);
    // The caller passes the key because the two kinds of answer differ in its capitals and map
    // keys are compared exactly.
    details.releaseDate = nonEmptyField(info, releaseKey);
    return details;
}

} // namespace

std::optional<QString> fieldText(const QCborValue &value)
{
    if (value.isBool())
        return std::nullopt;
    return Json::providerText(value);
}

Details readMovieInfo(const QCborMap &answer)
{
    Details details = readCommon(answer, u"releasedate"_s);
    if (!details.hasInfo)
        return details;
    const QCborMap info = answer.value(u"info"_s).toMap();
    details.duration = nonEmptyField(info, u"duration_secs"_s);
    // Unlike the other texts, an empty "duration" is kept as a present, empty value.
    if (!details.duration)
        details.duration = fieldText(info.value(u"duration"_s));
    return details;
}

Details readSeriesInfo(const QCborMap &answer) { return readCommon(answer, u"releaseDate"_s); }

std::optional<QString> episodeUrl(const QString &server, const QString &username, const QString &password,
                                  const QString &id, const std::optional<QString> &extension)
{
    if (!isEpisodeId(id))
        return std::nullopt;
    const QString ext = extension && isExtension(*extension) ? *extension : u"mp4"_s;
    const QString base = server.endsWith(u'/') ? server.chopped(1) : server;
    // Encoding keeps a "/" in the user name or password from splitting its segment. The id and
    // extension need none after the checks above: id 42 without an extension ends in "/42.mp4".
    return base + u"/series/"_s + urlEncode(username, UrlEncoding::PathSegment) + u'/'
        + urlEncode(password, UrlEncoding::PathSegment) + u'/' + id + u'.' + ext;
}

Episodes readEpisodes(const QCborValue &episodes, const EpisodeContext &context)
{
    Episodes out;
    if (episodes.isArray()) {
        out.shape = Episodes::Shape::list;
        return out;
    }
    if (!episodes.isMap())
        return out;
    out.shape = Episodes::Shape::map;
    const QCborMap seasons = episodes.toMap();

    // Numbered seasons first decide the largest number; the others follow it.
    std::optional<int> largest;
    for (auto it = seasons.constBegin(); it != seasons.constEnd(); ++it) {
        if (const std::optional<int> number = wholeNumber(fieldText(it.key())))
            largest = std::max(largest.value_or(*number), *number);
    }
    // Starting above the largest number keeps renumbered seasons from colliding with real ones:
    // keys "2", "Specials", "5", "Extras" become 2, 6, 5, 7.
    int nextFree = largest ? *largest : 0;

    for (auto it = seasons.constBegin(); it != seasons.constEnd(); ++it) {
        const std::optional<QString> keyText = fieldText(it.key());
        std::optional<int> season = wholeNumber(keyText);
        if (!season) {
            // Tested before the increment, which would overflow a signed int once a key such as
            // "2147483647" has been seen.
            if (nextFree == std::numeric_limits<int>::max()) {
                out.problems.append(u"Skipping season without a free number: "_s + keyText.value_or(QString()));
                continue;
            }
            season = ++nextFree;
            out.problems.append(u"Season key \""_s + keyText.value_or(QString()) + u"\" is no number; stored as season "_s
                                + QString::number(*season));
        }
        // Must run before the insert at the end of the loop, or no season would ever enter the
        // order. A repeated number keeps its first place here while its list is replaced.
        if (!out.seasons.contains(*season))
            out.seasonOrder.append(*season);
        QList<M3UChannel> list;
        const QCborValue elements = it.value();
        // A season whose value is no list is still recorded, with no episodes.
        const QCborArray array = elements.isArray() ? elements.toArray() : QCborArray();
        for (const QCborValue &element : array) {
            if (!element.isMap()) {
                out.problems.append(u"Skipping malformed episode: not an object"_s);
                continue;
            }
            const QCborMap episode = element.toMap();
            const std::optional<QString> id = fieldText(episode.value(u"id"_s));
            if (!id || id->isEmpty()) {
                out.problems.append(u"Skipping malformed episode: no id"_s);
                continue;
            }
            const std::optional<QString> numberText = fieldText(episode.value(u"episode_num"_s));
            const QCborValue title = episode.value(u"title"_s);
            if (!title.isString() && !title.isUndefined() && !title.isNull()) {
                out.problems.append(u"Skipping malformed episode: the title is no text (id "_s + *id + u')');
                continue;
            }
            std::optional<QString> name = title.isString() ? std::optional<QString>(title.toString()) : std::nullopt;
            if (!name) {
                if (!numberText) {
                    out.problems.append(u"Skipping malformed episode: no title and no episode number (id "_s + *id
                                        + u')');
                    continue;
                }
                // Calling an empty std::function would throw, so without a callback the bare
                // number becomes the name.
                name = context.untitledName ? context.untitledName(*numberText) : *numberText;
            }
            const std::optional<QString> extension = fieldText(episode.value(u"container_extension"_s));
            const std::optional<QString> url
                = episodeUrl(context.server, context.username, context.password, *id, extension);
            // episodeUrl returns nothing only for a bad id, so the message can name that cause.
            if (!url) {
                out.problems.append(u"Skipping malformed episode: the id is not made of digits"_s);
                continue;
            }
            // Recorded only once the episode has passed every check. A number that is not whole
            // leaves no entry, but the episode stays.
            if (const std::optional<int> number = wholeNumber(numberText))
                out.episodeNumbers.insert(*id, *number);

            const QCborValue infoValue = episode.value(u"info"_s);
            // With an empty map every lookup below finds nothing, so the logo falls back to the
            // series logo and plot and duration stay unset.
            const QCborMap info = infoValue.isMap() ? infoValue.toMap() : QCborMap();
            M3UChannel::Fields fields;
            fields.name = *name;
            fields.url = *url;
            fields.logo = nonEmptyField(info, u"movie_image"_s).value_or(context.seriesLogo);
            fields.group = context.seriesName;
            fields.type = StreamType::series;
            fields.streamId = *id;
            fields.plot = fieldText(info.value(u"plot"_s));
            fields.duration = fieldText(info.value(u"duration"_s));
            list.append(M3UChannel(fields));
        }
        out.seasons.insert(*season, list);
    }
    return out;
}

int seasonHolding(const Episodes &episodes, const M3UChannel &channel)
{
    const std::optional<QString> streamId = channel.streamId();
    // Follows seasonOrder because the QMap itself iterates by ascending number, not in the
    // answer's order.
    for (const int season : episodes.seasonOrder) {
        const QList<M3UChannel> &list = episodes.seasons[season];
        if (std::any_of(list.begin(), list.end(), [&](const M3UChannel &episode) {
                // The stream id is compared only when the channel has one, since two empty
                // optionals are equal and would match any episode without an id.
                return episode.key() == channel.key() || (streamId && episode.streamId() == streamId);
            }))
            return season;
    }
    return 0;
}

} // namespace XtreamTitleInfo
