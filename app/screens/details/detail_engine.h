#pragma once

#include "catalogue/channel.h"
#include "metadata/tmdb_models.h"
#include "playback/stream_quality.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <variant>

namespace XtreamTitleInfo {
struct Details;
}

class BoxStore;
class ChannelNotifier;
class Clock;
class EpisodeStillService;
class ImageFileCache;
class ProfileNotifier;
class SettingsNotifier;
class SimilarTitles;
class SmartNameMatcher;
class TitleIndexKeeper;
class TmdbLookup;
class XtreamClientState;

// What a movie or series detail page shows, as its loading steps fill it in. One record for
// both kinds; the fields of the other kind stay at their initial values.
struct DetailState {
    // Both kinds.
    std::optional<QString> plot;
    std::optional<QString> cast;
    std::optional<QString> director;
    std::optional<QString> rating;
    std::optional<QString> releaseDate; // release date or year; also the year hint of matching
    std::optional<TmdbContent> tmdb;    // the record shown
    QList<TmdbCast> tmdbCast;
    QList<TmdbVideo> trailers; // the record's YouTube videos
    QList<TmdbContent> availableSimilar;
    QHash<qint64, M3UChannel> matchedSimilarMovies;
    QHash<qint64, TVSeries> matchedSimilarSeries;
    std::optional<qint64> providerTmdbId;
    QHash<QString, StreamQuality::Label> sourceQualities; // by raw key; present without label
    QSet<QString> probingSources;                         // raw keys whose probe has started
    bool isLeaving = false;

    // Movie.
    bool isLoadingDetails = false;
    std::optional<QString> duration;
    QList<M3UChannel> movieSources;
    std::optional<M3UChannel> selectedSource;

    // Series.
    int selectedSeason = 1;
    QMap<int, QList<M3UChannel>> seasons;
    QHash<QString, int> episodeNumbers; // episode id -> the provider's episode number
    bool isLoadingTmdb = false;
    bool episodesFailed = false;
    QList<TVSeries> seriesSources;
};

// The loading engine behind both detail pages, headless: the initial state from the opened
// item and the catalogue, then, from `start()` (after the page's first frame), the provider's
// title information, the TMDB record (reused while fresh, else matched and handed to the
// catalogue, then completed with logos and a textless poster), the similar titles, the
// title's other sources and their quality labels. Every step after a wait checks that the
// page is still open: a closed page changes nothing and hands nothing over. It reads the
// catalogue once per step and never changes the published catalogue: seasons loaded for a
// series go to the notifier's side map.
class DetailEngine : public QObject {
    Q_OBJECT
public:
    enum class Kind { movie, series };

    static constexpr int kMaxProbesInFlight = 3;
    static constexpr qint64 kFreshDays = 90;

    struct Dependencies {
        ChannelNotifier *catalogue = nullptr; // required
        SettingsNotifier *settings = nullptr; // required: the login type and the account
        TitleIndexKeeper *titles = nullptr;   // none: the catalogue's own index keeper
        XtreamClientState *xtream = nullptr;  // none: no provider requests
        ProfileNotifier *profile = nullptr;   // none: profile "default"
        BoxStore *boxes = nullptr;            // the open `history_ts` box; none: nothing watched
        const Clock *clock = nullptr;         // required
        // TMDB; without a matcher (no key configured) the page keeps catalogue and provider data.
        SmartNameMatcher *matcher = nullptr;
        TmdbLookup *tmdb = nullptr; // the logo look-up
        // The textless poster's path of a TMDB id and type: "" or none when it has none.
        std::function<QCoro::Task<std::optional<QString>>(qint64 id, QString type)> textlessPoster;
        SimilarTitles *similar = nullptr;      // none: no similar titles
        EpisodeStillService *stills = nullptr; // none: no episode stills
        ImageFileCache *images = nullptr;      // none: no artwork prefetch
        // The image address of a TMDB path in a size ("w780") and kind ("poster").
        std::function<QString(const QString &path, const QString &size, const QString &kind)> imageUrl;
        // The name of an episode without a title, from its number ("Episode 3").
        std::function<QString(const QString &number)> untitledEpisode;
    };

    DetailEngine(Dependencies dependencies, M3UChannel movie, QObject *parent = nullptr);
    DetailEngine(Dependencies dependencies, TVSeries series, QObject *parent = nullptr);
    ~DetailEngine() override;

    Kind kind() const { return m_kind; }
    const DetailState &state() const { return m_state; }
    const M3UChannel &movie() const { return m_movie; }
    const TVSeries &series() const { return m_series; }
    // The key of the title's TMDB record: the movie's URL unchanged, the series' id, else name.
    const QString &rawKey() const { return m_rawKey; }
    QString typeWord() const { return m_kind == Kind::movie ? QStringLiteral("movie") : QStringLiteral("tv"); }

    // The loading sequence; runs once. It completes when the sources are found; the TMDB
    // step and the probes go on and report through `changed` and `marked`.
    QCoro::Task<void> start();
    // The page is gone: results arriving from now on are dropped.
    void close();
    bool isOpen() const { return !m_closed; }
    // Whether steps started without waiting (TMDB, similar titles, enrichments, probes,
    // stills) are still running; `idle` follows when the last one ends.
    bool busy() const { return m_running > 0; }
    // The most provider probes this page had in flight at once.
    int maxProbesInFlight() const { return m_maxProbesInFlight; }

    // Sources and quality labels.
    StreamQuality::Label qualityOf(const M3UChannel &movie) const;
    StreamQuality::Label qualityOf(const TVSeries &series) const;
    QList<QString> allQualities() const;
    M3UChannel activeSource() const; // the chosen source, else the movie
    // Movie: makes the source at `index` of `movieSources` the active one (true when it
    // changed). Series: the source at `index` when it is another series (its page replaces
    // this one), else none.
    bool chooseMovieSource(int index);
    std::optional<TVSeries> chooseSeriesSource(int index) const;
    // The active source's other sources, for the player.
    QList<M3UChannel> movieFallbacks() const;
    // The same episode in the other sources: by episode number (each source's own numbers),
    // by position only when the numbers are unknown on either side; no URL twice.
    QList<M3UChannel> episodeFallbacks(int season, int position) const;

    struct LastWatched {
        int season = 0;
        int position = 0;
        qint64 watchedAt = 0;
    };
    std::optional<LastWatched> findLastWatchedEpisode() const;

    // The year hint of TMDB matching: of a release date of at least 4 characters, the part
    // before the first "-", of that the part before the first blank, its first 4 characters;
    // none when that is shorter ("2019-05-20 00:00:00" gives "2019", "20-05-2019" none).
    static std::optional<QString> yearHintOf(const std::optional<QString> &releaseDate);
    // A TMDB image path an address may take: "/" followed by [A-Za-z0-9._-] alone; else none.
    static std::optional<QString> safeImagePath(const std::optional<QString> &path);

    // Series: the season whose episodes are listed; its episode stills (and the next
    // season's) are asked for. A number the seasons do not hold changes nothing.
    void selectSeason(int season);

    // The provider step alone (also the retry of the series' episodes error state).
    QCoro::Task<void> fetchDetails();

signals:
    void changed();
    // One line of the timing log was written ("ilk kare", "sağlayıcı", "tmdb", "kaynaklar").
    void marked(const QString &label);
    // The record handed to the catalogue.
    void tmdbHandedOver(const TmdbContent &record);
    // The TMDB step ended, whatever its outcome, also for a closed page.
    void tmdbStepEnded();
    void idle();

private:
    void initState();
    void runDetached(QCoro::Task<void> task, QString failurePrefix);
    void mark(const QString &label);
    QCoro::Task<void> fetchMovieDetails();
    QCoro::Task<void> fetchSeriesDetails();
    void takeProviderDetails(const XtreamTitleInfo::Details &info);
    void publishSeasons();
    QCoro::Task<void> fetchTmdbData();
    void showRecord(const TmdbContent &record);
    QCoro::Task<void> filterSimilar(TmdbContent record);
    QCoro::Task<void> enrichLogos(TmdbContent record);
    QCoro::Task<void> enrichTextlessPoster(TmdbContent record);
    QCoro::Task<void> prefetchImages(TmdbContent record);
    void prefetchStills();
    QCoro::Task<void> findSources();
    void prefetchQualities(const QList<std::variant<M3UChannel, TVSeries>> &entries);
    void pumpProbes();
    QCoro::Task<void> probe(std::variant<M3UChannel, TVSeries> entry);
    bool xtreamLogin() const;
    std::optional<TmdbContent> catalogueRecord() const;
    QString profileId() const;

    Dependencies m_deps;
    Kind m_kind;
    M3UChannel m_movie;
    TVSeries m_series;
    QString m_rawKey;
    DetailState m_state;
    qint64 m_openedAtMs = 0;
    bool m_started = false;
    bool m_closed = false;
    QList<std::variant<M3UChannel, TVSeries>> m_probeQueue;
    int m_probesInFlight = 0;
    int m_maxProbesInFlight = 0;
    int m_running = 0;
};
