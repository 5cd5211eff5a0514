/*
 * Takes playlist names apart with regular expressions and rebuilds them as text for display. The
 * parsed result feeds both the card title and the episode title; the latter falls back to a plain
 * text rewrite when the parser finds no marker. Card titles pass through a least-recently-used
 * cache, the only state that changes between calls, and parsing runs outside its lock.
 */
#include "metadata/metadata_resolver.h"

#include "metadata/smart_name_matcher.h"

#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <list>

namespace {

// Names in order of use, the newest last, with an index into that order.
struct DisplayTitleCache {
    // Guards both containers, which must change together: each index key points at the one list
    // node that holds its name.
    QMutex mutex;
    std::list<std::pair<QString, QString>> order; // raw name, title
    QHash<QString, std::list<std::pair<QString, QString>>::iterator> index;
};

DisplayTitleCache &displayTitleCache()
{
    static DisplayTitleCache cache;
    return cache;
}

// No space may stand between the two halves, but letters may touch the marker: "ShowS01E02"
// matches too.
const QRegularExpression &markerFirstForm()
{
    static const QRegularExpression re(QStringLiteral("S(\\d{1,2})E(\\d{1,2})"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The word boundaries keep picture sizes out: "1x05" matches, "1920x1080" does not.
const QRegularExpression &markerSecondForm()
{
    static const QRegularExpression re(QStringLiteral("\\b(\\d{1,2})x(\\d{1,2})\\b"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression &resolutionTag()
{
    static const QRegularExpression re(QStringLiteral("\\b(4k|2160p|1080p|720p|480p|sd|hd|uhd)\\b"),
                                       QRegularExpression::CaseInsensitiveOption
                                           | QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression &episodeToken()
{
    static const QRegularExpression re(QStringLiteral("[Ss](\\d{1,2})\\s*[Ee](\\d{1,3})"));
    return re;
}

// One group per wording, of which a match fills exactly one; the anchor at the end spares a number
// in mid-title.
const QRegularExpression &redundantEpisodeSuffix()
{
    static const QRegularExpression re(
        QStringLiteral("\\s*[-–—|:]?\\s*(?:\\b(\\d{1,3})\\s*\\.?\\s*Bölüm|\\bBölüm\\s*(\\d{1,3})"
                       "|\\bEpisode\\s*(\\d{1,3})|\\bEp\\.?\\s*(\\d{1,3})|\\bE(\\d{1,3}))\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression &whiteSpaceRun()
{
    static const QRegularExpression re(QStringLiteral("\\s+"));
    return re;
}

} // namespace

namespace MetadataResolver {

IPTVMetadata resolve(QStringView rawName)
{
    IPTVMetadata out;
    QRegularExpressionMatch marker = markerFirstForm().match(rawName);
    if (!marker.hasMatch())
        marker = markerSecondForm().match(rawName);
    if (marker.hasMatch()) {
        // Leading zeros fall away: "S01E02" gives 1 and 2.
        out.season = marker.capturedView(1).toInt();
        out.episode = marker.capturedView(2).toInt();
        const QString front = SmartNameMatcher::cleanIptvName(rawName.left(marker.capturedStart(0))).trimmed();
        if (!front.isEmpty())
            out.seriesTitle = front;
    }
    // The leftmost tag wins: "Film HD 1080p" gives "HD".
    const QRegularExpressionMatch resolution = resolutionTag().match(rawName);
    if (resolution.hasMatch())
        out.resolution = resolution.captured(1).toUpper();
    out.year = SmartNameMatcher::extractYear(rawName);
    out.title = SmartNameMatcher::cleanIptvName(rawName);
    return out;
}

QString humanizeEpisode(QStringView text)
{
    const QRegularExpressionMatch token = episodeToken().match(text);
    if (!token.hasMatch())
        return text.toString();
    const int season = token.capturedView(1).toInt();
    const int episode = token.capturedView(2).toInt();
    QString rest = text.mid(token.capturedEnd(0)).toString();
    const QRegularExpressionMatch suffix = redundantEpisodeSuffix().match(rest);
    if (suffix.hasMatch()) {
        // "Show S01E02 Bölüm 2" leaves " Bölüm 2" as the rest; group 2 holds 2, the token's own
        // episode, so the rest is cut to nothing. With "Bölüm 5" the numbers differ and the text
        // stays.
        for (int group = 1; group <= 5; ++group) {
            if (suffix.capturedStart(group) < 0)
                continue;
            if (suffix.capturedView(group).toInt() == episode)
                rest.truncate(suffix.capturedStart(0));
            break;
        }
    }
    QString result = text.left(token.capturedStart(0)).toString() + QString::number(season)
        + QStringLiteral(". Sezon ") + QString::number(episode) + QStringLiteral(". Bölüm") + rest;
    return result.replace(whiteSpaceRun(), QStringLiteral(" ")).trimmed();
}

QString episodeDisplayTitle(QStringView rawName, const std::function<QString(int, int)> &label)
{
    const IPTVMetadata meta = resolve(rawName);
    // Tests presence, not value, so season 0 counts.
    if (meta.season && meta.episode) {
        const QString text = label(*meta.season, *meta.episode);
        if (meta.seriesTitle && !meta.seriesTitle->isEmpty())
            return *meta.seriesTitle + QStringLiteral(" - ") + text;
        return text;
    }
    // "Show S01 E02" ends up here, as resolve wants the marker unbroken while episodeToken allows
    // the space.
    return humanizeEpisode(rawName);
}

} // namespace MetadataResolver

QString MetadataResolver::getDisplayTitle(const QString &rawName)
{
    DisplayTitleCache &cache = displayTitleCache();
    {
        QMutexLocker lock(&cache.mutex);
        if (const auto found = cache.index.constFind(rawName); found != cache.index.constEnd()) {
            // splice relinks the node as the newest without copying it, so the iterator kept in
            // the index stays valid.
            cache.order.splice(cache.order.end(), cache.order, found.value());
            return found.value()->second;
        }
    }
    // Cleaned outside the lock: another thread asking for the same new name meanwhile only
    // does the same work once more.
    QString title = resolve(rawName).title;
    QMutexLocker lock(&cache.mutex);
    // Another thread may have added the name meanwhile. A second node would break the index:
    // evicting the older one would remove the key of the newer.
    if (cache.index.contains(rawName))
        return title;
    cache.order.emplace_back(rawName, title);
    cache.index.insert(rawName, std::prev(cache.order.end()));
    // The 501st name pushes out the least recently used one; its key is read from the front node,
    // so it must leave the index before the node goes.
    if (cache.order.size() > std::size_t(kDisplayTitleCacheSize)) {
        cache.index.remove(cache.order.front().first);
        cache.order.pop_front();
    }
    return title;
}

bool MetadataResolver::holdsDisplayTitle(const QString &rawName)
{
    DisplayTitleCache &cache = displayTitleCache();
    QMutexLocker lock(&cache.mutex);
    return cache.index.contains(rawName);
}
