/*
 * Builds the list of cards for the launcher's home channel as CBOR maps. History keys are filtered
 * and sorted first, then read back into playlist items with their TMDB records, and episodes may
 * get a still fetched asynchronously. The assembling step turns those entries into programs and
 * fills the remaining places with recommendations from the catalogue state. Resumed and
 * recommended items pass through the same program maker, which drops whatever has no picture, so
 * the result can be shorter than its inputs.
 */
#include "catalogue/launch/home_channel.h"

#include "catalogue/home/continue_watching_art.h"
#include "catalogue/launch/launch_link.h"
#include "catalogue/search/series_name_index.h"
#include "metadata/metadata_resolver.h"
#include "metadata/smart_name_matcher.h"
#include "platform/log.h"
#include "storage/box_store.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace HomeChannel {

namespace {

// A history key with its last-watched time, which stays 0 when no timestamp box is given.
struct Candidate {
    QString key;
    qint64 last = 0;
};

} // namespace

// Works on the boxes alone, without decoding the entries, so the cut to kContinueCandidates
// happens before live items and duplicates are dropped in resumeEntries. The channel can therefore
// show fewer resumed titles than that limit.
QStringList continueKeys(const ContinueWatching::HistoryBoxes &boxes, const QString &profileId)
{
    QStringList keys;
    if (!boxes.historyMeta)
        return keys;
    const QString prefix = profileId + u'_';
    std::vector<Candidate> candidates;
    for (const QString &key : boxes.historyMeta->keys()) {
        if (!key.startsWith(prefix))
            continue;
        const qint64 position = boxes.history ? ContinueWatching::integerOf(boxes.history->get(key)) : 0;
        const qint64 duration = boxes.durations ? ContinueWatching::integerOf(boxes.durations->get(key)) : 0;
        // A missing or zero duration gives 0, so a title of unknown length stays in the list and
        // nothing is divided by zero. With a duration of 6000, position 5700 gives 0.95 and is
        // dropped, while 5699 is kept.
        const double fraction = duration >= 1 ? double(position) / double(duration) : 0;
        if (fraction >= kFinishedShare)
            continue;
        candidates.push_back({key, boxes.historyTs ? ContinueWatching::integerOf(boxes.historyTs->get(key)) : 0});
    }
    // Stable, so entries with equal times keep the order in which the box listed their keys.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return a.last > b.last; });
    for (const Candidate &candidate : candidates) {
        if (keys.size() >= kContinueCandidates)
            break;
        keys.append(candidate.key);
    }
    return keys;
}

QString cleanCardTitle(const QString &raw)
{
    // The parenthesised form may match from the very start, so a name that is only "(2019)"
    // becomes empty and the raw text is returned. The bare form needs whitespace before it, so a
    // film called "1917" keeps its title.
    static const QRegularExpression yearInParentheses(u"\\s*\\((19|20)\\d{2}\\)\\s*$"_s);
    static const QRegularExpression trailingYear(u"\\s+(19|20)\\d{2}\\s*$"_s);
    QString t = SmartNameMatcher::cleanIptvName(raw).trimmed();
    t.remove(yearInParentheses);
    t.remove(trailingYear);
    return t.isEmpty() ? raw : t;
}

std::optional<QCborMap> makeProgram(const ProgramInput &input, const std::function<QString(const QString &path)> &backdropUrl)
{
    // One source is chosen in this order: the override, the TMDB backdrop, then the logo if the
    // caller allows it. An empty override counts as none. The choice is final: if backdropUrl
    // returns an empty text, the logo is not tried and no program is made.
    QString poster;
    if (input.imageOverride && !input.imageOverride->isEmpty())
        poster = *input.imageOverride;
    else if (input.tmdb && input.tmdb->backdropPath() && !input.tmdb->backdropPath()->isEmpty() && backdropUrl)
        poster = backdropUrl(*input.tmdb->backdropPath());
    else if (input.allowLogoFallback && !input.logo.isEmpty())
        poster = input.logo;
    if (poster.isEmpty())
        return std::nullopt;
    QString title;
    // An override is taken as it stands and wins over the TMDB name. The playlist name is cleaned
    // only when neither exists.
    if (input.titleOverride)
        title = *input.titleOverride;
    else if (input.tmdb && input.tmdb->name() && !input.tmdb->name()->trimmed().isEmpty())
        title = input.tmdb->name()->trimmed();
    else
        title = cleanCardTitle(input.rawName);
    QCborMap program;
    program.insert(u"title"_s, title);
    program.insert(u"poster"_s, poster);
    program.insert(u"wide"_s, true);
    program.insert(u"intentUri"_s, input.intentUri);
    program.insert(u"isSeries"_s, input.isSeries);
    return program;
}

namespace {

// A continue-watching entry read from the boxes, before its picture is known.
struct Resume {
    // The history key, needed for the play link. Duplicates are judged by the channel's own key
    // instead.
    QString key;
    M3UChannel channel;
    std::optional<TmdbContent> tmdb;
};

// Dereferencing historyMeta in the loop relies on continueKeys returning no keys when that box is
// null.
std::vector<Resume> resumeEntries(const Sources &sources)
{
    std::vector<Resume> entries;
    QSet<QString> seen;
    for (const QString &key : continueKeys(sources.boxes, sources.profileId)) {
        const QCborValue entry = sources.boxes.historyMeta->get(key);
        if (!entry.isMap())
            continue;
        const std::optional<M3UChannel> read = HistoryKey::readStoredItem(entry.toMap(), sources.credentials);
        // Two history keys can lead to the same item. Keys arrive newest first, so the most
        // recently watched one is kept.
        if (!read || read->type() == StreamType::live || seen.contains(read->key()))
            continue;
        seen.insert(read->key());
        std::optional<TmdbContent> tmdb;
        if (sources.seriesIndex)
            tmdb = ContinueWatchingArt::tmdbFor(sources.state, *sources.seriesIndex, *read);
        entries.push_back({key, *read, std::move(tmdb)});
    }
    return entries;
}

// Needs `stills` to be as long as `resumed`, since both are read with the same index. The state's
// shared lists are dereferenced unchecked, so they must be set.
QCborArray assemble(const Sources &sources, const std::vector<Resume> &resumed,
                    const std::vector<std::optional<QString>> &stills)
{
    QCborArray programs;
    QSet<QString> seen;
    const ChannelState &state = sources.state;
    const QHash<QString, TmdbContent> &records = *state.tmdbDataMapped;
    for (size_t i = 0; i < resumed.size(); ++i) {
        const M3UChannel &channel = resumed[i].channel;
        // Marked before the program is made, so a resumed movie that yields no card is not offered
        // again as a recommendation.
        seen.insert(channel.key());
        const bool episode = channel.type() == StreamType::series;
        ProgramInput in;
        in.rawName = MetadataResolver::humanizeEpisode(channel.name());
        in.logo = channel.logo();
        in.tmdb = resumed[i].tmdb;
        in.imageOverride = stills[i];
        in.intentUri = LaunchLink::playLink(resumed[i].key);
        in.isSeries = episode;
        if (episode && sources.episodeLabel)
            in.titleOverride = MetadataResolver::episodeDisplayTitle(channel.name(), sources.episodeLabel);
        in.allowLogoFallback = true;
        if (std::optional<QCborMap> program = makeProgram(in, sources.backdropUrl))
            programs.append(*program);
    }

    // Pointers into the state's items, valid while `sources` lives. Recently added titles go in
    // before the hero ones, so they are used first and win when a title is in both.
    std::vector<const M3UChannel *> movies;
    std::vector<const TVSeries *> series;
    for (const CatalogItem &item : *state.recentlyAddedItems) {
        if (const auto *channel = std::get_if<const M3UChannel *>(&item)) {
            if ((*channel)->type() == StreamType::movie)
                movies.push_back(*channel);
        } else {
            series.push_back(std::get<const TVSeries *>(item));
        }
    }
    movies.insert(movies.end(), state.heroMovies->begin(), state.heroMovies->end());
    series.insert(series.end(), state.heroSeries->begin(), state.heroSeries->end());

    size_t nextMovie = 0, nextSeries = 0;
    int addedMovies = 0, addedSeries = 0;
    while (programs.size() < kMaxPrograms && (nextMovie < movies.size() || nextSeries < series.size())) {
        // Series and movies alternate by cards added, not by items looked at: counts 0 and 0 take
        // a series, 1 and 0 a movie, 1 and 1 a series again. A skipped item leaves the counts
        // alone, so the next of its kind is tried. Once one list runs out, the other fills the
        // rest.
        const bool takeSeries = nextSeries < series.size() && (addedSeries <= addedMovies || nextMovie >= movies.size());
        ProgramInput in;
        if (takeSeries) {
            const TVSeries &one = *series[nextSeries++];
            const QString id = seriesKeyOf(one);
            // The "s_" prefix marks series ids in the set that also holds movie keys.
            if (seen.contains(u"s_"_s + id))
                continue;
            seen.insert(u"s_"_s + id);
            in.rawName = one.name();
            in.logo = one.logo();
            if (const auto it = records.constFind(id); it != records.constEnd())
                in.tmdb = *it;
            in.intentUri = LaunchLink::seriesDetailLink(one.seriesId().value_or(QString()), one.name());
            in.isSeries = true;
        } else {
            const M3UChannel &one = *movies[nextMovie++];
            if (seen.contains(one.key()))
                continue;
            seen.insert(one.key());
            in.rawName = one.name();
            in.logo = one.logo();
            if (const auto it = records.constFind(one.key()); it != records.constEnd())
                in.tmdb = *it;
            // The link names the movie by its item key: a launcher never sees the account's
            // password that an Xtream Codes stream address carries.
            in.intentUri = LaunchLink::movieDetailLink(one.key());
        }
        // Logo fallback stays off for recommendations, so one without a usable TMDB backdrop gives
        // no program and does not use up its kind's turn.
        if (std::optional<QCborMap> program = makeProgram(in, sources.backdropUrl)) {
            programs.append(*program);
            ++(takeSeries ? addedSeries : addedMovies);
        }
    }
    return programs;
}

} // namespace

// Takes `sources` by value so that it lives in the coroutine frame while a still is awaited; a
// reference could dangle across the suspension.
QCoro::Task<QCborArray> build(Sources sources)
{
    std::vector<Resume> resumed;
    std::vector<std::optional<QString>> stills;
    try {
        resumed = resumeEntries(sources);
        stills.resize(resumed.size());
        for (size_t i = 0; i < resumed.size(); ++i) {
            // Stills are fetched one after another, and only for episodes with a TMDB record. The
            // others keep an empty slot and fall back on the backdrop or logo.
            if (resumed[i].channel.type() == StreamType::series && resumed[i].tmdb && sources.episodeStill)
                stills[i] = co_await sources.episodeStill(resumed[i].tmdb, resumed[i].channel);
        }
    } catch (const std::exception &error) {
        logLine(u"TV kanalı devam-et bölümü hatası: "_s + QString::fromUtf8(error.what()));
        // Keeps both lists the same length for assemble. If reading the history failed, both are
        // empty and only recommendations remain. If a still failed, every entry stays, and those
        // without a still use their other pictures.
        resumed.resize(stills.size());
    }
    co_return assemble(sources, resumed, stills);
}

} // namespace HomeChannel
