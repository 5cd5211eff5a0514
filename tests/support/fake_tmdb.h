#pragma once

#include "metadata/tmdb_lookup.h"
#include "platform/async/one_shot.h"

#include <QCborArray>
#include <QCborMap>
#include <QHash>
#include <functional>
#include <stdexcept>

// An in-process TMDB: answers from tables the test fills, and counts what was asked.
class FakeTmdb : public TmdbLookup {
public:
    QHash<QString, QList<QList<TmdbContent>>> trending; // type -> pages
    // Enrichment: none = entries back unchanged; a function may change them or throw.
    std::function<QList<TmdbContent>(QList<TmdbContent>)> enrich;
    // (type, genre, original language) -> titles; a missing entry finds nothing.
    QHash<QString, QStringList> genreTitles;
    QHash<qint64, TmdbContent> details;
    // When set, the trending pages are answered only once it completes.
    OneShot *trendingGate = nullptr;
    int trendingCalls = 0;
    int discoverCalls = 0;
    int detailCalls = 0;

    static QString genreKey(const QString &type, int genre, const QString &language)
    {
        return type + u'/' + QString::number(genre) + u'/' + language;
    }

    // Searches: (type, query) -> results; a missing entry finds nothing. When `searchFails`
    // every search fails; when `searchGate` is set, searches answer once it completes.
    QHash<QString, QList<TmdbContent>> searchResults;
    bool searchFails = false;
    OneShot *searchGate = nullptr;
    int searchCalls = 0;

    static QString searchKey(const QString &type, const QString &query) { return type + u'/' + query; }

    QCoro::Task<std::optional<QList<TmdbContent>>> search(QString query, QString type, QString) override
    {
        ++searchCalls;
        if (searchGate)
            co_await searchGate->wait();
        if (searchFails)
            co_return std::nullopt;
        co_return searchResults.value(searchKey(type, query));
    }
    QCoro::Task<std::optional<QList<TmdbContent>>> discoverByExactDate(QString, QString) override
    {
        co_return QList<TmdbContent>{};
    }
    QCoro::Task<std::optional<TmdbContent>> getDetails(qint64 id, QString) override
    {
        ++detailCalls;
        if (!details.contains(id))
            co_return std::nullopt;
        co_return details.value(id);
    }
    QCoro::Task<QList<TmdbImage>> getLogos(qint64, QString) override { co_return QList<TmdbImage>{TmdbImage{.filePath = QStringLiteral("/logo.png")}}; }
    QCoro::Task<QList<QList<TmdbContent>>> trendingPages(QString type) override
    {
        ++trendingCalls;
        if (trendingGate)
            co_await trendingGate->wait();
        co_return trending.value(type);
    }
    QCoro::Task<QList<TmdbContent>> enrichTrending(QList<TmdbContent> entries, QString) override
    {
        if (enrich)
            co_return enrich(std::move(entries));
        co_return entries;
    }
    QCoro::Task<QStringList> discoverGenreTitles(QString type, int genreId, int, QString originalLanguage) override
    {
        ++discoverCalls;
        co_return genreTitles.value(genreKey(type, genreId, originalLanguage));
    }
};

// A TMDB record in its JSON form.
inline TmdbContent tmdbEntry(QCborMap json)
{
    std::optional<TmdbContent> content = TmdbContent::fromJson(json);
    if (!content)
        throw std::runtime_error("bad TMDB test record");
    return *content;
}
