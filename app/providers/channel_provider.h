#pragma once

#include "providers/channel_state.h"
#include "models/profile.h"
#include "services/catalog_categorizer.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Box;
class BoxStore;
class CatalogCache;
class Clock;
class HttpClient;
class ProfileNotifier;
class Scheduler;
class SettingsNotifier;
struct SettingsState;

// The only writer of the published catalogue. It publishes the first state when built, then
// shows the last known catalogue from the snapshot files (fast boot) before any network
// request, and loads the active source behind it. Loads run one at a time; parsing,
// categorising and the snapshot files run in background workers on plain data.
class ChannelNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kPlaylistInactivityTimeoutMs = 45'000;
    static constexpr qint64 kPlaylistTotalTimeoutMs = 10LL * 60 * 1000;
    static constexpr qint64 kDefaultMaxPlaylistBytes = 1LL << 30;
    static constexpr int kHeroCount = 10;
    static constexpr qint64 kFavoritesDebounceMs = 250;

    struct Dependencies {
        std::shared_ptr<Box> settings;                // the open `settings` box
        SettingsNotifier *settingsNotifier = nullptr; // the settings snapshot
        ProfileNotifier *profile = nullptr;           // the active profile; none: read `current_profile`
        BoxStore *boxes = nullptr;                    // the open favourites, history and order boxes
        HttpClient *http = nullptr;
        CatalogCache *cache = nullptr;
        const Clock *clock = nullptr;
        Scheduler *scheduler = nullptr; // the favourites debounce
        // Completes when start-up has finished its metadata cache work (the boot gate).
        std::function<QCoro::Task<void>()> tmdbCacheReady;
        // Reads a playlist file the user chose (a path or a "file://" URI) as its bytes;
        // raises when it cannot be read.
        std::function<QCoro::Task<QByteArray>(QString path)> readLocalPlaylist;
        // Loads an Xtream Codes account into this notifier; none: such a source cannot load.
        std::function<QCoro::Task<void>(ChannelNotifier &notifier, const SettingsState &settings)> loadXtream;
        // A larger playlist download or file is refused.
        qint64 maxPlaylistBytes = kDefaultMaxPlaylistBytes;
    };

    explicit ChannelNotifier(Dependencies dependencies, QObject *parent = nullptr);
    ~ChannelNotifier() override;

    const ChannelState &state() const;

    // Starts the start-up work after the first state: the fast boot from the snapshot files,
    // then the first load. Called once, right after construction.
    void build();

    // Re-reads the catalogue after a change of source, profile, hidden categories, orders or
    // favourites. Waits for the fast boot first. A catalogue of another source is discarded
    // and loaded afresh, as is an empty one; otherwise it is categorised again (skipped when
    // `onlyIfProfileChanged` and the profile is the one it was categorised for).
    QCoro::Task<void> refresh(bool onlyIfProfileChanged = false);

    // The user's playlist update: resets the stamps and loads the active source after any
    // load in flight.
    QCoro::Task<void> forceRefresh();

    // One load from the active source at a time: a caller joins the running load, a forced
    // caller gets a fresh load that starts after it.
    QCoro::Task<void> initData(bool force = false);

    // The M3U loader: fetches when the cached playlist is stale, of another address or
    // missing, else builds from the cache unless a catalogue is shown.
    QCoro::Task<void> loadChannels(QString url, qint64 updateIntervalHours);

    // The source the cached catalogue must belong to: for Xtream Codes the server (trimmed,
    // lower case) "|" the user name (trimmed); for an M3U source "m3u|" and a digest of
    // the normalised address (the address may carry a password).
    QString activeSourceKey() const;
    // Whether the snapshot files hold the active source's catalogue (no mark: assumed so).
    bool catalogMatchesActiveSource() const;

    // Categorises items for the current profile in a background worker. Only the newest
    // categorisation is ever applied.
    QCoro::Task<CategorizedCatalog> calculateCategories(ChannelList channels, SeriesList series);
    // Publishes a catalogue: categorised now unless `categorized` is given, with hero rows.
    QCoro::Task<void> applyData(ChannelList channels, SeriesList series,
                                std::optional<CategorizedCatalog> categorized = std::nullopt);
    // Writes both snapshot files in background workers, then marks them as `sourceKey`'s.
    QCoro::Task<void> persistCatalogCache(ChannelList channels, SeriesList series, QString sourceKey);

    // The movie items and the series of the last loaded catalogue.
    const ChannelList &movieItems() const;
    const SeriesList &seriesItems() const;

    // Completes once the fast boot has ended, successfully or not.
    QCoro::Task<void> bootDone() const;

    void publish(const ChannelState::Changes &changes);

signals:
    void stateChanged();

private:
    struct Private;
    std::unique_ptr<Private> d;

    QCoro::Task<void> fastBoot();
    QCoro::Task<void> fastBootInner();
    QCoro::Task<void> initDataInner();
    void checkAutoRefresh();
    void watchFavorites();
    QCoro::Task<void> recomputeFavorites();
    std::optional<UserProfile> activeOrLastProfile() const;
    QCoro::Task<QByteArray> fetchPlaylist(QString url, std::optional<QByteArray> cached, bool *stored,
                                          std::optional<QString> *failure);
};

// Series grouped by their normalised title (cleaned, Turkish lower case, folded), in
// catalogue order. Recomputed only when the notifier publishes a new series list.
class SeriesByNormalizedName : public QObject {
    Q_OBJECT
public:
    explicit SeriesByNormalizedName(ChannelNotifier &notifier, QObject *parent = nullptr);

    using Map = std::vector<std::pair<QString, std::vector<const TVSeries *>>>;
    const std::shared_ptr<const Map> &value() const { return m_value; }
    int recomputeCount() const { return m_recomputeCount; }

    static std::shared_ptr<const Map> compute(const SeriesList &series);

signals:
    void valueChanged();

private:
    void update();

    ChannelNotifier &m_notifier;
    SeriesList m_series;
    std::shared_ptr<const Map> m_value;
    int m_recomputeCount = 0;
};
