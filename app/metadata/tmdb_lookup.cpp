/*
 * Supplies bodies for the non-pure virtual requests, so a lookup without them can still be
 * instantiated and answers at once.
 */
#include "metadata/tmdb_lookup.h"

QCoro::Task<QList<QList<TmdbContent>>> TmdbLookup::trendingPages(QString)
{
    co_return QList<QList<TmdbContent>>{};
}

QCoro::Task<QList<TmdbContent>> TmdbLookup::enrichTrending(QList<TmdbContent> entries, QString)
{
    co_return entries;
}

QCoro::Task<QStringList> TmdbLookup::discoverGenreTitles(QString, int, int, QString)
{
    co_return QStringList{};
}
