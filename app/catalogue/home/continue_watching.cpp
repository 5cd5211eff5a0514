/*
 * Builds the cards of the home row from the stored history and decides which stored keys go when a
 * card is removed. `collect` drives the work: it sorts the profile's watch times, then joins item,
 * position and duration by the same key. For an episode it derives a series identity so that one
 * card stands for the series, and a finished episode goes through `resolveLocal` and `flattenFind`
 * to reach its successor. `removalKeys` relies on the same identity, so it covers the records that
 * `collect` folded into one card. The boxes are only read here; deleting is left to the caller.
 */
#include "catalogue/home/continue_watching.h"

#include "catalogue/search/series_name_index.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "metadata/metadata_resolver.h"
#include "storage/box_store.h"

#include <QCborMap>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace ContinueWatching {

namespace {

// Holds a key with its time already read, so the sort does not go back to the box for each
// comparison.
struct Stamped {
    QString key;
    qint64 ts = 0;
};

// A position of 30 in a duration of 120 gives 0.25. A position past the end is held at 1, and an
// unknown duration gives 0 instead of a division by zero.
double progressOf(qint64 pos, qint64 dur)
{
    if (dur < 1)
        return 0;
    return std::clamp(double(pos) / double(dur), 0.0, 1.0);
}

// The stream id must be present before it is compared: two empty optionals are equal, so without
// that test any two items lacking an id would count as the same episode.
bool sameEpisode(const M3UChannel &episode, const M3UChannel &channel, const std::optional<QString> &streamId)
{
    return episode.key() == channel.key() || (streamId && episode.streamId() == streamId);
}

} // namespace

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
    // Qt returns an undefined value for a key a CBOR map lacks, which is how an absent field is
    // told from a stored null.
    if (value.isUndefined())
        return u"missing"_s;
    return u"other"_s;
}

qint64 integerOf(const QCborValue &value)
{
    if (value.isInteger())
        return value.toInteger();
    // The fraction is cut off, so 1999.7 becomes 1999.
    if (value.isDouble())
        return qint64(value.toDouble());
    return 0;
}

// No fetched seasons are passed to the lookup, since they can reorder the candidates. The identity
// therefore stays the same whatever has been fetched, and `collect` and `removalKeys` agree on it.
QString seriesIdentity(const SeriesNameIndex &index, const M3UChannel &channel)
{
    if (const TVSeries *series = ContinueWatchingArt::findSeries(index, channel))
        return SeriesNameIndex::keyOf(series->name());
    const IPTVMetadata meta = MetadataResolver::resolve(channel.name());
    QString source = meta.seriesTitle ? meta.seriesTitle->trimmed() : QString();
    // A series title made only of spaces is empty after trimming and falls through to the next
    // source.
    if (source.isEmpty())
        source = meta.title;
    if (source.isEmpty())
        source = channel.name();
    return SeriesNameIndex::keyOf(source);
}

// Takes the first source with text. Unlike `seriesIdentity` it accepts fetched seasons and tries
// the item's group before its raw name, so the result is for display and must not be used to
// compare series.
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

// The index counts across seasons: with 10 episodes in the first season, the third episode of the
// second is at 10 + 2 = 12.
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
        // Runs only when no key in this season matched, so an exact match wins within a season
        // even if an episode with the same stream id comes earlier.
        for (qsizetype i = 0; streamId && i < episodes.size() && at < 0; ++i) {
            if (sameEpisode(episodes[i], channel, streamId))
                at = i;
        }
        // The offset grows only past seasons without a match; the outer loop ends at the first
        // hit.
        if (at >= 0)
            found = EpisodeListPosition{{}, offset + int(at), it.key()};
        else
            offset += int(episodes.size());
    }
    if (!found)
        return std::nullopt;
    // Appends the seasons in the order the search walked them, which is what makes the index valid
    // in the joined list.
    for (const QList<M3UChannel> &episodes : seasons)
        found->channels.append(episodes);
    return found;
}

std::optional<EpisodeListPosition> resolveLocal(const SeriesNameIndex &index, const M3UChannel &channel,
                                                const ContinueWatchingArt::FetchedSeasons *fetched)
{
    if (channel.type() != StreamType::series)
        return std::nullopt;
    // Several series can answer to one name, so each candidate is tried until one really contains
    // the episode.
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
    // Newest first; records with equal times keep the order in which the box listed their keys.
    std::stable_sort(stamped.begin(), stamped.end(), [](const Stamped &a, const Stamped &b) { return a.ts > b.ts; });

    // A null box reads as 0, so positions and durations are optional here, while the time and item
    // boxes are required above.
    const auto number = [](const Box *box, const QString &key) { return box ? integerOf(box->get(key)) : 0; };
    QSet<QString> used;
    for (const Stamped &pair : stamped) {
        if (entries.size() >= size_t(kMaxEntries))
            break;
        const QCborValue meta = boxes.historyMeta->get(pair.key);
        if (!meta.isMap())
            continue;
        const QCborMap map = meta.toMap();
        // The type is read from the raw map so that live and filtered-out records are dropped
        // before the costlier rebuilding of the item.
        const qint64 type = integerOf(map.value(u"type"_s));
        if (type == qint64(StreamType::live))
            continue;
        if (input.typeFilter && type != qint64(*input.typeFilter))
            continue;
        const qint64 pos = number(boxes.history, pair.key);
        const qint64 dur = number(boxes.durations, pair.key);
        const double pct = progressOf(pos, dur);
        // Either limit finishes a movie. At 100 minutes the 90% share is reached first, with ten
        // minutes left; at 20 minutes the five-minute limit already applies at 75%. Without a
        // duration neither can be judged and the movie stays.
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

        // An episode of 1,500,000 ms stopped at 1,430,000 has 70,000 left and keeps its own card;
        // at 1,440,000 exactly 60,000 are left and it counts as finished. An unknown duration also
        // keeps the card.
        if (!episode || dur < 1 || dur - pos > kEpisodeFinishedLeftMs) {
            entries.push_back({channel, dur, pair.key, false, pct, pos});
            continue;
        }
        const std::optional<EpisodeListPosition> local = resolveLocal(*input.seriesIndex, channel, input.fetched);
        // With no local episode list the successor is unknown. The finished episode is kept as a
        // marker with `needsNext` set, but only under an Xtream login; otherwise the series gets
        // no card.
        if (!local) {
            if (input.xtreamLogin)
                entries.push_back({channel, 0, pair.key, true, 0, 0});
            continue;
        }
        if (local->index + 1 >= local->channels.size())
            continue; // the series is complete
        const M3UChannel &next = local->channels[local->index + 1];
        const QString nextKey = HistoryKey::of(input.profileId, next.url());
        const qint64 nextPos = number(boxes.history, nextKey);
        // A successor without a stored duration borrows that of the finished episode as an
        // estimate.
        const qint64 nextDur = boxes.durations && boxes.durations->contains(nextKey) ? number(boxes.durations, nextKey) : dur;
        entries.push_back({next, nextDur, nextKey, false, progressOf(nextPos, nextDur), nextPos});
    }
    return entries;
}

// The entry's own key comes first, and other items than episodes need nothing more. For an episode
// the whole series must go, or the next newest record would bring its card back on the following
// `collect`.
QStringList removalKeys(const HistoryBoxes &boxes, const SeriesNameIndex &index, const QString &profileId,
                        const QString &key, const M3UChannel &channel, const HistoryKey::XtreamCredentials &credentials)
{
    QStringList keys{key};
    if (channel.type() != StreamType::series || !boxes.historyMeta)
        return keys;
    const QString identity = seriesIdentity(index, channel);
    const QString prefix = profileId + u'_';
    for (const QString &stored : boxes.historyMeta->keys()) {
        // The entry's key is already in the list, so skipping it avoids a duplicate.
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

QString remainingLabel(qint64 ms)
{
    ms = std::max<qint64>(ms, 0);
    // Both divisions round down: 5,400,000 ms is 90 minutes and 1 hour, shown as 1 hour and 90 %
    // 60 = 30 minutes, while 59,999 ms shows 0 minutes.
    const qint64 minutes = ms / 60'000;
    const qint64 hours = ms / 3'600'000;
    if (hours < 1)
        return l10n().mLeft(minutes);
    return l10n().hM(hours, minutes % 60);
}

QString cardLabel(qint64 pos, qint64 dur)
{
    // A started item with no known duration, or one at or past its end, fails this test and ends
    // at the zero label below.
    if (pos > 0 && pos < dur)
        return remainingLabel(dur - pos);
    if (pos == 0)
        return l10n().nextEpisode();
    return remainingLabel(0);
}

} // namespace ContinueWatching
