#pragma once

#include "metadata/tmdb_models.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Box;
class BoxStore;
class Clock;
class TmdbLookup;

// Turns decorated playlist titles into clean search titles and finds the TMDB record that
// belongs to one, remembering matches and misses in the plain box `tmdb_mappings_v5`.
class SmartNameMatcher {
public:
    static constexpr qint64 kNoMatchLifetimeMs = 604'800'000; // 7 days
    static constexpr int kNoMatchVersion = 3;

    // Strips a leading bracket group, rating prefixes, season/episode markers, release tags,
    // years and separators, and collapses blanks. '[TR] Karanlık Vadi S01E05 1080p' becomes
    // 'Karanlık Vadi'. Empty input comes back unchanged. Safe on any thread.
    static QString cleanIptvName(QStringView title);

    // The first plausible year (19xx or 20xx) of the raw title once rating prefixes are
    // blanked: 'IMDB 8.1 Some Title 2010' gives '2010'.
    static std::optional<QString> extractYear(QStringView title);

    // A run of one repeated letter that ends a word is cut to one letter: 'Sunsett' becomes
    // 'Sunset', 'Bell Hill' becomes 'Bel Hil'.
    static QString collapseTrailingDoubles(QStringView text);

    // foldTr of trLower of cleanIptvName: the form in which titles are compared.
    static QString foldedTitle(QStringView text);

    // The best of several exact-title hits: 8 points for the same release date, 4 for the
    // same year, 2 for the hinted original language; ties keep the earlier hit.
    static TmdbContent pickBestExact(const QList<TmdbContent> &exact, const std::optional<QString> &langHint,
                                     const std::optional<QString> &releaseDate, const std::optional<QString> &year);

    // The language a playlist group hints at ("tr", "ko", "ja", "hi", "es", "ar", "ru", "de",
    // "fr", "it", searched in that order in the Turkish-lower-cased, folded group name);
    // nothing for an empty group or no hint.
    static std::optional<QString> languageHintFromGroup(const QString &group);

    SmartNameMatcher(TmdbLookup &tmdb, BoxStore &boxes, const Clock &clock);
    ~SmartNameMatcher();

    struct MatchOptions {
        std::optional<QString> year;        // four digits; taken from the title when absent
        std::optional<QString> releaseDate; // used for the exact-date rules only with 10 characters
        std::optional<QString> langHint;    // "tr", "ko"... from the playlist group
    };

    // The cached TMDB match of a raw playlist title ("movie" or "tv"), searching on a miss.
    // A remembered miss holds for 7 days. A TMDB request that fails gives nothing and is
    // not remembered; so does a box that cannot be opened, read or written (logged).
    QCoro::Task<std::optional<TmdbContent>> match(QString name, QString type, MatchOptions options = {});

    // The full record of a TMDB id ("movie" or "tv"): from the matcher's box when the stored
    // record has genres, else fetched (with its logos when the details lack them), stamped
    // and stored. Nothing when the details cannot be fetched.
    QCoro::Task<std::optional<TmdbContent>> matchByTmdbId(qint64 id, QString type);

private:
    QCoro::Task<std::shared_ptr<Box>> openMappingsBox();
    QCoro::Task<std::optional<TmdbContent>> matchUnguarded(QString name, QString type, MatchOptions options);
    QCoro::Task<TmdbContent> finalizeMatch(std::shared_ptr<Box> box, QString key, TmdbContent candidate, QString type);

    TmdbLookup &m_tmdb;
    BoxStore &m_boxes;
    const Clock &m_clock;
    std::shared_ptr<Box> m_box;
};
