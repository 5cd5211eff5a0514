/*
 * Turns one profile's stored play history into continue-watching entries. collect sorts the
 * history newest first, drops live and finished items, keeps one entry per movie or series, and
 * replaces a finished episode by the one after it, found through resolveLocal and flattenFind.
 * seriesIdentity decides which episodes belong together, and removalKeys uses the same identity to
 * gather every stored episode behind an entry. For episode lists that come as decoded server data,
 * readRemoteEpisodes builds the channels and seasonHolding finds an episode's season among them.
 */
#include "catalogue/continue_watching.h"

#include "catalogue/series_name_index.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "metadata/metadata_resolver.h"
#include "platform/net/url_encoding.h"
#include "storage/box_store.h"

#include <QCborArray>
#include <QCborMap>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace ContinueWatching {

namespace {

struct Stamped {
    QString key;
    qint64 ts = 0;
};

double progressOf(qint64 pos, qint64 dur)
{
    // A length of 0 must not reach the division. Otherwise 30 of 120 gives 0.25, and a position
    // past the end gives 1.
    if (dur < 1)
        return 0;
    return std::clamp(double(pos) / double(dur), 0.0, 1.0);
}

// Without the check that the channel has a stream id, two items that both lack one would count as
// the same episode.
bool sameEpisode(const M3UChannel &episode, const M3UChannel &channel, const std::optional<QString> &streamId)
{
    return episode.key() == channel.key() || (streamId && episode.streamId() == streamId);
}

// QChar::isDigit would also accept digits of other scripts. The empty text needs its own test
// because all_of is true for it.
bool isAsciiDigits(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool isContainerExtension(const QString &text)
{
    // The extension goes into the URL unescaped, so a dot, slash or percent sign must not pass.
    return !text.isEmpty() && text.size() <= 8 && std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    });
}

// A value as text: a text as it is, a whole number as its digits; none otherwise.
std::optional<QString> remoteText(const QCborValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isInteger())
        return QString::number(value.toInteger());
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Below 1e15 the double fits a qint64, so 1234567.0 becomes "1234567"; the general form
        // below keeps six digits and would give "1.23457e+06".
        if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d);
    }
    return std::nullopt;
}

// Going through text makes 7, 7.0 and " 07 " all read as 7. A fraction such as 1.5 fails toInt and
// gives none.
std::optional<int> remoteNumber(const QCborValue &value)
{
    const std::optional<QString> text = remoteText(value);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const int number = text->trimmed().toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

} // namespace

std::optional<QString> remoteEpisodeUrl(const QString &server, const QString &username, const QString &password,
                                        const QString &id, const std::optional<QString> &extension)
{
    if (!isAsciiDigits(id))
        return std::nullopt;
    // An unusable extension does not cost the episode its URL: id 123 then ends in "/123.mp4".
    const QString ext = extension && isContainerExtension(*extension) ? *extension : u"mp4"_s;
    const QString base = server.endsWith(u'/') ? server.chopped(1) : server;
    return base + u"/series/"_s + urlEncode(username, UrlEncoding::PathSegment) + u'/'
        + urlEncode(password, UrlEncoding::PathSegment) + u'/' + id + u'.' + ext;
}

// Names the kind of a value without its content. An undefined value gives "missing", as distinct
// from an explicit null; a byte array, for one, ends as "other".
QString kindOf(const QCborValue &value)
{
    if (value.isArray())
        return u"list"_s;
    if (value.isMap())
        return u"map"_s;
    if (value.isString())
        return u"text"_s;
    if (value.isInteger() || value.isDouble())
        return u"number"_s;
    if (value.isBool())
        return u"bool"_s;
    if (value.isNull())
        return u"null"_s;
    if (value.isUndefined())
        return u"missing"_s;
    return u"other"_s;
}

// Reads a map of season to episode array. Broken elements are skipped one by one, so the rest of
// their season survives. isMap tells a map without episodes from a value that was no map.
RemoteEpisodes readRemoteEpisodes(const QCborValue &episodes, const RemoteContext &context)
{
    RemoteEpisodes out;
    if (!episodes.isMap())
        return out;
    out.isMap = true;
    const QCborMap seasons = episodes.toMap();
    for (auto it = seasons.constBegin(); it != seasons.constEnd(); ++it) {
        const int season = remoteNumber(it.key()).value_or(1);
        QList<M3UChannel> list;
        const QCborValue value = it.value();
        // A season whose value is no array still gets an empty entry in seasons and seasonOrder.
        const QCborArray elements = value.isArray() ? value.toArray() : QCborArray();
        for (const QCborValue &element : elements) {
            if (!element.isMap())
                continue;
            const QCborMap episode = element.toMap();
            const QCborValue title = episode.value(u"title"_s);
            const std::optional<QString> id = remoteText(episode.value(u"id"_s));
            const std::optional<QString> number = remoteText(episode.value(u"episode_num"_s));
            // A title that is there but is no text is a broken element, not an untitled one.
            if (!title.isUndefined() && !title.isNull() && !title.isString())
                continue;
            if (!id)
                continue;
            const QCborValue extensionValue = episode.value(u"container_extension"_s);
            const std::optional<QString> extension
                = extensionValue.isString() ? std::optional<QString>(extensionValue.toString()) : std::nullopt;
            const std::optional<QString> url
                = remoteEpisodeUrl(context.server, context.username, context.password, *id, extension);
            if (!url)
                continue;
            QString name = title.isString() ? title.toString() : QString();
            if (!title.isString())
                name = context.untitledName ? context.untitledName(number.value_or(QString())) : number.value_or(QString());
            const QCborValue infoValue = episode.value(u"info"_s);
            const QCborMap info = infoValue.isMap() ? infoValue.toMap() : QCborMap();
            const QCborValue image = info.value(u"movie_image"_s);
            M3UChannel::Fields fields;
            fields.name = name;
            fields.url = *url;
            fields.logo = image.isString() && !image.toString().isEmpty() ? image.toString() : context.seriesLogo;
            fields.group = context.seriesName;
            fields.type = StreamType::series;
            fields.streamId = *id;
            fields.plot = remoteText(info.value(u"plot"_s));
            fields.duration = remoteText(info.value(u"duration"_s));
            list.append(M3UChannel(fields));
            // An episode whose number does not parse stays in the list but has no entry here.
            if (const std::optional<int> n = remoteNumber(episode.value(u"episode_num"_s)))
                out.episodeNumbers.insert(*id, *n);
        }
        // Two keys that both read as one season add up rather than one hiding the other.
        const auto found = out.seasons.find(season);
        // The keys "1" and "extra" both read as 1, for instance; seasonOrder then lists 1 once,
        // where it was first met.
        if (found == out.seasons.end()) {
            out.seasonOrder.append(season);
            out.seasons.insert(season, list);
        } else {
            for (const M3UChannel &episode : std::as_const(list))
                found->append(episode);
        }
    }
    return out;
}

// Searches in seasonOrder, so the season met first in the server's map wins; 0 when none matches.
int seasonHolding(const RemoteEpisodes &episodes, const M3UChannel &channel)
{
    const std::optional<QString> streamId = channel.streamId();
    for (const int season : episodes.seasonOrder) {
        const QList<M3UChannel> &list = episodes.seasons[season];
        if (std::any_of(list.begin(), list.end(),
                        [&](const M3UChannel &episode) { return sameEpisode(episode, channel, streamId); }))
            return season;
    }
    return 0;
}

qint64 integerOf(const QCborValue &value)
{
    if (value.isInteger())
        return value.toInteger();
    // Truncates towards zero, 12.9 to 12. A value that is no number counts as 0, which callers
    // treat as no position or no known length.
    if (value.isDouble())
        return qint64(value.toDouble());
    return 0;
}

// Both ways end in keyOf, so an episode matched to a catalogue series and one known only by its
// channel name can share an identity. The fallbacks end at the raw name, for names that yield no
// title.
QString seriesIdentity(const SeriesNameIndex &index, const M3UChannel &channel)
{
    if (const TVSeries *series = ContinueWatchingArt::findSeries(index, channel))
        return SeriesNameIndex::keyOf(series->name());
    const IPTVMetadata meta = MetadataResolver::resolve(channel.name());
    QString source = meta.seriesTitle ? meta.seriesTitle->trimmed() : QString();
    if (source.isEmpty())
        source = meta.title;
    if (source.isEmpty())
        source = channel.name();
    return SeriesNameIndex::keyOf(source);
}

// Gives a readable title rather than a key. Unlike seriesIdentity it can use fetched seasons, and
// it tries the group before the raw channel name. A blank series name falls through to the next
// source.
QString seriesTitleOf(const SeriesNameIndex &index, const M3UChannel &channel,
                      const ContinueWatchingArt::FetchedSeasons *fetched)
{
    if (const TVSeries *series = ContinueWatchingArt::findSeries(index, channel, fetched);
        series && !series->name().trimmed().isEmpty())
        return series->name().trimmed();
    const IPTVMetadata meta = MetadataResolver::resolve(channel.name());
    if (meta.seriesTitle && !meta.seriesTitle->trimmed().isEmpty())
        return meta.seriesTitle->trimmed();
    if (!meta.title.isEmpty())
        return meta.title;
    if (!channel.group().isEmpty())
        return channel.group();
    return channel.name();
}

// Treats the seasons as one long list in container order. With seasons of 10 and 8 episodes, the
// third episode of the second gets index 10 + 2 = 12.
std::optional<EpisodeListPosition> flattenFind(const ContinueWatchingArt::Seasons &seasons, const M3UChannel &channel)
{
    const std::optional<QString> streamId = channel.streamId();
    int offset = 0;
    std::optional<EpisodeListPosition> found;
    for (auto it = seasons.constBegin(); it != seasons.constEnd() && !found; ++it) {
        const QList<M3UChannel> &episodes = it.value();
        qsizetype at = -1;
        for (qsizetype i = 0; i < episodes.size() && at < 0; ++i) {
            if (episodes[i].key() == channel.key())
                at = i;
        }
        // Runs only when no key in this season matched, so an exact key beats a stream id match
        // within the season.
        for (qsizetype i = 0; streamId && i < episodes.size() && at < 0; ++i) {
            if (sameEpisode(episodes[i], channel, streamId))
                at = i;
        }
        if (at >= 0)
            found = EpisodeListPosition{{}, offset + int(at), it.key()};
        else
            offset += int(episodes.size());
    }
    if (!found)
        return std::nullopt;
    // Joined in the same order as the offsets were counted, or the index would point at another
    // episode.
    for (const QList<M3UChannel> &episodes : seasons)
        found->channels.append(episodes);
    return found;
}

std::optional<EpisodeListPosition> resolveLocal(const SeriesNameIndex &index, const M3UChannel &channel,
                                                const ContinueWatchingArt::FetchedSeasons *fetched)
{
    if (channel.type() != StreamType::series)
        return std::nullopt;
    // Several series can be candidates, so the first one that really contains the episode wins.
    for (const TVSeries *candidate : ContinueWatchingArt::findSeriesCandidates(index, channel, fetched)) {
        const ContinueWatchingArt::Seasons &seasons = ContinueWatchingArt::seasonsOf(*candidate, fetched);
        if (seasons.isEmpty())
            continue;
        if (std::optional<EpisodeListPosition> found = flattenFind(seasons, channel))
            return found;
    }
    return std::nullopt;
}

std::vector<ContinueWatchingEntry> collect(const HistoryBoxes &boxes, const Input &input)
{
    std::vector<ContinueWatchingEntry> entries;
    if (!boxes.historyTs || !boxes.historyMeta || !input.state || !input.seriesIndex)
        return entries;
    const QString prefix = input.profileId + u'_';
    std::vector<Stamped> stamped;
    for (const QString &key : boxes.historyTs->keys()) {
        if (key.startsWith(prefix))
            stamped.push_back({key, integerOf(boxes.historyTs->get(key))});
    }
    if (stamped.empty())
        return entries;
    // Newest first decides which episode speaks for a series, since later ones with the same
    // identity are dropped. Equal times keep the order of the keys.
    std::stable_sort(stamped.begin(), stamped.end(), [](const Stamped &a, const Stamped &b) { return a.ts > b.ts; });

    const auto number = [](const Box *box, const QString &key) { return box ? integerOf(box->get(key)) : 0; };
    QSet<QString> used;
    for (const Stamped &pair : stamped) {
        if (entries.size() >= size_t(kMaxEntries))
            break;
        const QCborValue meta = boxes.historyMeta->get(pair.key);
        if (!meta.isMap())
            continue;
        const QCborMap map = meta.toMap();
        const qint64 type = integerOf(map.value(u"type"_s));
        if (type == qint64(StreamType::live))
            continue;
        if (input.typeFilter && type != qint64(*input.typeFilter))
            continue;
        const qint64 pos = number(boxes.history, pair.key);
        const qint64 dur = number(boxes.durations, pair.key);
        const double pct = progressOf(pos, dur);
        // The test for dur guards the division and keeps a movie of unknown length. Either limit
        // alone, share played or time left, makes a movie finished.
        if (type == qint64(StreamType::movie) && dur >= 1
            && (double(pos) / double(dur) >= kMovieFinishedShare || dur - pos <= kMovieFinishedLeftMs))
            continue;
        const std::optional<M3UChannel> read = HistoryKey::readStoredItem(map, input.credentials);
        if (!read)
            continue;
        const M3UChannel &channel = *read;
        const bool episode = channel.type() == StreamType::series;
        // The identity is taken before the finished test below, so an older episode of a
        // series whose newest one is dropped does not come back in its place.
        const QString identity = episode ? u"series:"_s + seriesIdentity(*input.seriesIndex, channel)
                                         : u"item:"_s + channel.key();
        if (used.contains(identity))
            continue;
        used.insert(identity);

        // Movies that got this far, episodes of unknown length and unfinished episodes are listed
        // as they are.
        if (!episode || dur < 1 || dur - pos > kEpisodeFinishedLeftMs) {
            entries.push_back({channel, dur, pair.key, false, pct, pos});
            continue;
        }
        const std::optional<EpisodeListPosition> local = resolveLocal(*input.seriesIndex, channel, input.fetched);
        if (!local) {
            // No local list means the next episode is unknown. With a login the finished episode
            // itself is kept, flagged true with position and length 0; otherwise the series gets
            // no entry.
            if (input.xtreamLogin)
                entries.push_back({channel, 0, pair.key, true, 0, 0});
            continue;
        }
        if (local->index + 1 >= local->channels.size())
            continue; // the series is complete
        const M3UChannel &next = local->channels[local->index + 1];
        const QString nextKey = HistoryKey::of(input.profileId, next.url());
        const qint64 nextPos = number(boxes.history, nextKey);
        // A next episode without a stored length borrows that of the finished one. If its position
        // reads 0, cardLabel calls it the next episode.
        const qint64 nextDur = boxes.durations && boxes.durations->contains(nextKey) ? number(boxes.durations, nextKey) : dur;
        entries.push_back({next, nextDur, nextKey, false, progressOf(nextPos, nextDur), nextPos});
    }
    return entries;
}

QStringList removalKeys(const HistoryBoxes &boxes, const SeriesNameIndex &index, const QString &profileId,
                        const QString &key, const M3UChannel &channel, const HistoryKey::XtreamCredentials &credentials)
{
    QStringList keys{key};
    if (channel.type() != StreamType::series || !boxes.historyMeta)
        return keys;
    // Older episodes of the series are gathered too; if they stayed, collect would bring the
    // series back through the newest of them.
    const QString identity = seriesIdentity(index, channel);
    const QString prefix = profileId + u'_';
    for (const QString &stored : boxes.historyMeta->keys()) {
        if (!stored.startsWith(prefix) || stored == key)
            continue;
        const QCborValue value = boxes.historyMeta->get(stored);
        if (!value.isMap() || integerOf(value.toMap().value(u"type"_s)) != qint64(StreamType::series))
            continue;
        const std::optional<M3UChannel> item = HistoryKey::readStoredItem(value.toMap(), credentials);
        if (item && seriesIdentity(index, *item) == identity)
            keys.append(stored);
    }
    return keys;
}

// Rounds down to whole minutes: 5,400,000 ms is 90 minutes or 1 full hour, so the label gets 1 and
// 90 % 60 = 30. A negative rest counts as 0.
QString remainingLabel(qint64 ms)
{
    ms = std::max<qint64>(ms, 0);
    const qint64 minutes = ms / 60'000;
    const qint64 hours = ms / 3'600'000;
    if (hours < 1)
        return l10n().mLeft(minutes);
    return l10n().hM(hours, minutes % 60);
}

// Position 600,000 of 6,000,000 leaves 5,400,000 ms. Position 0 means not started, whatever the
// length; a position at or past the end, or one with length 0, shows a rest of 0.
QString cardLabel(qint64 pos, qint64 dur)
{
    if (pos > 0 && pos < dur)
        return remainingLabel(dur - pos);
    if (pos == 0)
        return l10n().nextEpisode();
    return remainingLabel(0);
}

} // namespace ContinueWatching
