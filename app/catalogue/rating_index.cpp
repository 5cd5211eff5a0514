/*
 * Loads a tab-separated rating table in a worker and answers ratings by title. ensureLoaded awaits
 * readTable, whose parse step fills one hash for movies and one for series, and then moves the
 * result into the index. Table titles and looked-up names both go through titleKey, so a change
 * there affects both sides alike. effectiveRating asks the table first and falls back on the
 * item's own text.
 */
#include "catalogue/rating_index.h"

#include "catalogue/channel.h"
#include "metadata/smart_name_matcher.h"
#include "metadata/tmdb_text.h"
#include "platform/async/worker.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/unicode_text.h"

#include <QElapsedTimer>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The table ships with the application; anything near this size is not ours.
constexpr qint64 kMaxTableBytes = 64LL * 1024 * 1024;

// A plain decimal number with a point: no group separators and no locale, so "7,8" is no
// rating rather than 78.
std::optional<double> positiveRating(QStringView field)
{
    const QStringView text = UnicodeText::trimmedView(field);
    if (text.isEmpty())
        return std::nullopt;
    int points = 0;
    for (QChar c : text) {
        if (c == u'.')
            ++points;
        else if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    if (points > 1)
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0)
        return std::nullopt;
    return value;
}

RatingIndex::Ratings readTable(const QString &path)
{
    const std::optional<QByteArray> bytes = Files::readCapped(path, kMaxTableBytes);
    // Throwing keeps a failed read apart from an empty table: returning empty ratings would count
    // as a finished load and raise m_version.
    if (!bytes)
        throw FileError(QString(u"cannot read "_s + path));
    return RatingIndex::parse(QString::fromUtf8(*bytes));
}

} // namespace

RatingIndex::RatingIndex(QString assetPath) : m_assetPath(std::move(assetPath)) {}

QString RatingIndex::defaultAssetPath()
{
    return u":/assets/data/ratings.tsv"_s; // built into the library's resources
}

QString RatingIndex::titleKey(QStringView title)
{
    // Plain lower case comes first: "TITANIC" becomes "titanic", whereas Turkish rules applied to
    // the capitals would give dotless ı.
    const QString cleaned = TmdbText::trLower(SmartNameMatcher::cleanIptvName(title.toString().toLower()));
    if (cleaned.isEmpty())
        return {};
    return TmdbText::matchKey(cleaned);
}

RatingIndex::Ratings RatingIndex::parse(QStringView table)
{
    Ratings ratings;
    for (QStringView line : table.tokenize(u'\n')) {
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        QStringView fields[5];
        int count = 0;
        // Empty fields are kept by tokenize, so a row without a second title still has its rating
        // in the fifth place. Fields after the fifth are ignored.
        for (QStringView field : line.tokenize(u'\t')) {
            if (count < 5)
                fields[count] = field;
            if (++count >= 5)
                break;
        }
        if (count < 5)
            continue;
        const std::optional<double> rating = positiveRating(fields[4]);
        if (!rating)
            continue;
        QHash<QString, double> &target = fields[0] == u"s" ? ratings.series : ratings.movies;
        // Both titles carry the row's rating, and each is tested by itself: a first title whose
        // key is already taken does not keep the second from being added.
        for (QStringView title : {fields[1], fields[2]}) {
            if (title.isEmpty())
                continue;
            const QString key = titleKey(title);
            if (key.size() < 2 || target.contains(key)) // the first row of a key wins
                continue;
            target.insert(key, *rating);
        }
    }
    return ratings;
}

QCoro::Task<void> RatingIndex::ensureLoaded()
{
    if (isLoaded() || m_loading)
        co_return;
    // Set before the first suspension, so that a call arriving during the load sees it and does
    // not start another.
    m_loading = true;
    // This copy lives in the coroutine frame and stays readable after the index is destroyed, when
    // the destructor has set the flag to false.
    const std::shared_ptr<bool> alive = m_alive;
    QElapsedTimer timer;
    timer.start();
    try {
        Ratings loaded = co_await runInWorker(readTable, m_assetPath);
        // No member may be touched between the await and this test; the catch block repeats it
        // because a failed read can also end after the index is gone.
        if (!*alive)
            co_return;
        m_ratings = std::move(loaded);
        ++m_version;
        logLine(QString(u"RatingIndex: "_s + QString::number(m_ratings.movies.size()) + u" film + "_s
                        + QString::number(m_ratings.series.size()) + u" dizi anahtarı ("_s
                        + QString::number(timer.elapsed()) + u"ms)"_s));
    } catch (const std::exception &error) {
        if (!*alive)
            co_return;
        logLine(QString(u"RatingIndex: tablo yüklenemedi: "_s + QString::fromUtf8(error.what())));
    }
    // Reached after success and failure alike, so a failed load can be tried again.
    m_loading = false;
}

std::optional<double> RatingIndex::ratingOf(QStringView title, bool isSeries) const
{
    const QHash<QString, double> &table = isSeries ? m_ratings.series : m_ratings.movies;
    // Spares the cleaning of the title while there is nothing to look up.
    if (table.isEmpty())
        return std::nullopt;
    const QString key = titleKey(title);
    if (key.isEmpty())
        return std::nullopt;
    const auto it = table.constFind(key);
    if (it == table.constEnd())
        return std::nullopt;
    return it.value();
}

std::optional<double> RatingIndex::ownRating(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double value = text->trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0)
        return std::nullopt;
    // Refuses values within 0.001 of a whole number: 7 and 7.0005 are dropped, while 7.8 lies 0.2
    // from 8 and is kept.
    if (std::abs(value - std::round(value)) < 0.001)
        return std::nullopt;
    return value;
}

std::optional<double> RatingIndex::effectiveRating(const RatingIndex *index, const M3UChannel &item, bool isSeries)
{
    if (index) {
        // The whole-number rule does not apply to the table: a table rating of 8 is returned as it
        // is.
        if (std::optional<double> table = index->ratingOf(item.name(), isSeries))
            return table;
    }
    return ownRating(item.rating());
}

std::optional<double> RatingIndex::effectiveRating(const RatingIndex *index, const TVSeries &item, bool isSeries)
{
    if (index) {
        // The flag picks the table, not the item's type, so callers must pass true here to search
        // the series ratings.
        if (std::optional<double> table = index->ratingOf(item.name(), isSeries))
            return table;
    }
    return ownRating(item.rating());
}
