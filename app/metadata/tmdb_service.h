#pragma once

#include "metadata/tmdb_lookup.h"
#include "metadata/tmdb_models.h"
#include "metadata/tmdb_text.h"
#include "platform/net/http_client.h"

#include <QCborMap>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <qcoro/qcorotask.h>

class Scheduler;
class SupabaseService;

// The program's TMDB client (API version 3): one object of the core, with its own HTTP
// client, through which every TMDB request of the program goes. It adds the key and the
// interface language to each request, paces them all through one limiter, builds image
// addresses from TMDB's image configuration, and fetches details, logos, posters and
// episodes, looking in the hosted cache first and remembering what it fetched.
//
// Without a key every operation fails at once, as a failed request does, and nothing is
// sent. The key is never written to the log: failing requests are logged by path only.
// Every operation catches its own failures and answers none or an empty list.
class TmdbService : public TmdbLookup, public TmdbText {
public:
    static constexpr qint64 kRequestDeadlineMs = 30'000;

    struct Config {
        QString apiKey{};
        QString apiBase{};   // the API's base address, whose path is "/3"
        QString imageBase{}; // the image service's base address, whose path is "/t/p/"
        // Requests started a second, spread evenly, and never more within any kRateWindowMs;
        // 0: not paced.
        int maxPerSecond = 40;
        int maxInFlight = 20;
        // The TMDB language tag of the interface ("tr-TR"); the interface locale's when unset.
        std::function<QString()> apiLanguage{};
        // Starts keeping a picture of `url` in the image cache when it holds none yet; not
        // awaited, failures ignored. Unset: nothing is kept ahead.
        std::function<void(const QString &url)> precacheImage{};
        // The system locale's name ("de_AT"); QLocale::system's when unset.
        std::function<QString()> systemLocaleName{};
        // The whole of one request, however its bytes come: a server sending a byte now and
        // then, each within kTimeoutMs, would otherwise hold one of the `maxInFlight` slots
        // for as long as it likes.
        qint64 requestDeadlineMs = kRequestDeadlineMs;
    };
    static constexpr qint64 kTimeoutMs = 8'000; // the longest wait for the answer or its next bytes
    static constexpr qint64 kTrendingTimeoutMs = 20'000;
    static constexpr int kMemoLimit = 250;
    static constexpr int kMaxRetriesAfter429 = 3;
    static constexpr qint64 kMaxRetryAfterMs = 60'000;
    // The span in which at most `maxPerSecond` requests start: a second, and 20 ms to spare
    // for transit times that vary, so that a server counting its own second never sees one
    // request more than the rate.
    static constexpr qint64 kRateWindowMs = 1'020;

    // `hosted` may be null (no hosted cache).
    TmdbService(Config config, Scheduler &scheduler, SupabaseService *hosted);
    ~TmdbService() override;
    TmdbService(const TmdbService &) = delete;
    TmdbService &operator=(const TmdbService &) = delete;

    bool hasKey() const;

    // Which of the waiting requests goes first: a screen's before background work.
    enum class Priority { Screen, Background };

    // "/configuration": keeps its "images" for the image addresses. Start-up calls it once
    // without waiting; a failure leaves the built-in defaults in force.
    QCoro::Task<void> fetchConfiguration();
    const std::optional<QCborMap> &imageConfiguration() const;

    // The full address of a TMDB image: "" for no path, or for a path that is not "/" and
    // [A-Za-z0-9._-] (another form of path never reaches the image service); an application
    // picture under "assets/demo/" as it is. A size the type's list lacks becomes the
    // nearest listed size at or above it, else "original" (or the list's last).
    QString buildImageUrl(const std::optional<QString> &path, const QString &size, const QString &imageType) const;

    struct ImageChoice {
        QString backdropSize = QStringLiteral("w1280");
        QString posterSize = QStringLiteral("w780");
        QString preferredType = QStringLiteral("poster"); // "poster", "backdrop" or "logo"
    };
    // The picture to show for a title; `fallbackUrl` is the catalogue's own picture of it.
    QString getBestImageUrl(const std::optional<TmdbContent> &content, const QString &fallbackUrl,
                            const ImageChoice &choice) const;
    QString getBestImageUrl(const std::optional<TmdbContent> &content, const QString &fallbackUrl) const
    {
        return getBestImageUrl(content, fallbackUrl, ImageChoice{});
    }

    // Logos in order of preference: the interface language, then `original`, then English,
    // then those without text, then the rest; within each group vector (SVG) files first.
    // Equal ranks keep their order.
    static QList<TmdbImage> preferLogos(QList<TmdbImage> logos, const std::optional<QString> &original,
                                        const QString &apiLanguage);
    QList<TmdbImage> preferLogos(QList<TmdbImage> logos, const std::optional<QString> &original = {}) const;
    // The first preferred logo of a title, with its original language; none without logos.
    std::optional<TmdbImage> bestLogo(const TmdbContent &content) const;

    // TmdbLookup. Details and logos are remembered per title (details per language too):
    // callers asking while a fetch runs share it; a failed fetch is forgotten, so the next
    // call tries again; above 250 entries the memory is emptied whole.
    QCoro::Task<std::optional<QList<TmdbContent>>> search(QString query, QString type, QString year) override;
    QCoro::Task<std::optional<QList<TmdbContent>>> discoverByExactDate(QString type, QString date) override;
    QCoro::Task<std::optional<TmdbContent>> getDetails(qint64 id, QString type) override;
    QCoro::Task<QList<TmdbImage>> getLogos(qint64 id, QString type) override;
    // Pages 1 to 6 of the popular titles of `type` that can be watched in `regionCode`, one
    // after the other as background work, each parsed in a worker.
    QCoro::Task<QList<QList<TmdbContent>>> trendingPages(QString type) override;
    static constexpr int kTrendingPages = 6;
    static constexpr int kTrendingFailuresInARow = 3;
    // At most 5 detail fetches a call, 200 ms apart.
    QCoro::Task<QList<TmdbContent>> enrichTrending(QList<TmdbContent> entries, QString type) override;
    static constexpr int kEnrichFetches = 5;
    static constexpr qint64 kEnrichGapMs = 200;
    // Up to ten pages in flight at once.
    QCoro::Task<QStringList> discoverGenreTitles(QString type, int genreId, int pages,
                                                 QString originalLanguage) override;
    static constexpr int kGenrePageGroup = 10;

    // The region of the trending query: the second part of a locale name ("de_AT" gives
    // "AT") when it has exactly two characters, else "TR".
    static QString regionCodeOf(const QString &localeName);
    QString regionCode() const;

    // The best-voted poster without text language; none when every poster has one.
    QCoro::Task<std::optional<QString>> getTextlessPoster(qint64 id, QString type);
    // The episodes of one season in TMDB's order, in `language` when given; empty on failure.
    QCoro::Task<QList<TmdbEpisode>> getEpisodes(qint64 tvId, int season, std::optional<QString> language = {});

    // One GET of the API through the limiter: `path` is relative to the API base, the
    // parameters are encoded here.
    // `skipLanguage` leaves out the interface language. A 429 pauses every request for its
    // Retry-After and retries this one (at most 3 times). Fails at once without a key.
    QCoro::Task<HttpResponse> get(QString path, QList<std::pair<QString, QString>> parameters = {},
                                  Priority priority = Priority::Screen, bool skipLanguage = false,
                                  qint64 timeoutMs = kTimeoutMs);

    // True while a 429 holds every request back.
    bool isPaused() const;

    // "include_image_language" for the interface language: "tr,en,null", or "en,null".
    QString imageLanguages() const;

    struct Private;

private:
    std::shared_ptr<Private> d;
};
