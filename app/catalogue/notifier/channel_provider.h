#pragma once

#include "catalogue/categories/catalog_categorizer.h"
#include "catalogue/channel_state.h"
#include "catalogue/categories/custom_group.h"
#include "profiles/profile.h"
#include "storage/protected_file.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Box;
class BoxStore;
class CatalogCache;
class EpgLoader;
class Clock;
class HttpClient;
class LiveListsService;
class ProfileNotifier;
class RatingIndex;
class SortMemo;
class TitleIndexKeeper;
class TmdbLookup;
class Scheduler;
class SettingsNotifier;
struct SettingsState;

// The only writer of the published catalogue. It publishes the first state when built, then
// shows the last known catalogue from the snapshot files (fast boot) before any network
// request, and loads the active source behind it. Loads run one at a time; parsing,
// categorising and the snapshot files run in background workers on plain data.
class BackgroundSyncService;

class ChannelNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kPlaylistInactivityTimeoutMs = 45'000;
    static constexpr qint64 kPlaylistTotalTimeoutMs = 10LL * 60 * 1000;
    static constexpr qint64 kDefaultMaxPlaylistBytes = 1LL << 30;
    static constexpr int kHeroCount = 10;
    static constexpr qint64 kFavoritesDebounceMs = 250;
    static constexpr qint64 kTmdbFlushMs = 150;
    static constexpr int kTrendingRowSize = 10;
    static constexpr qint64 kTrendingIntervalMs = 48LL * 3'600'000;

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
        // The protected file of a playlist the user chose (a path or a "file://" URI), checked
        // and ready to read; raises when it cannot be read.
        std::function<QCoro::Task<ProtectedFile>(QString path)> openLocalPlaylist;
        // Loads an Xtream Codes account into this notifier; none: such a source cannot load.
        std::function<QCoro::Task<void>(ChannelNotifier &notifier, const SettingsState &settings)> loadXtream;
        // A larger playlist download or file is refused.
        qint64 maxPlaylistBytes = kDefaultMaxPlaylistBytes;
        // Opens a box that is not open yet (through the protected store where the box is
        // sealed); none: only boxes already open are used.
        std::function<QCoro::Task<std::shared_ptr<Box>>(QString name)> openBox;
        RatingIndex *ratings = nullptr; // the rating order's table; none: the items' own ratings
        TmdbLookup *tmdb = nullptr;     // trending pages and their artwork; none: no trending runs
        EpgLoader *guide = nullptr;     // the programme guide; none: loads hand no guide on
        // Started at the end of the fast boot; none: no background artwork sync.
        BackgroundSyncService *backgroundSync = nullptr;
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
    // Records that the source `sourceKey` answered a request just now (with any status): a
    // source that answers proves the network that reaches it, whatever the device reports.
    void noteSourceAnswered(const QString &sourceKey);
    // Whether the active source answers: it did within the last kSourceAnswerFreshMs, or it
    // answers a request to its host now, with any status, within kSourceProbeLimitMs. The
    // request carries no credentials. False for a playlist file and without a source.
    QCoro::Task<bool> activeSourceAnswers();
    static constexpr qint64 kSourceAnswerFreshMs = 60'000;
    static constexpr qint64 kSourceProbeLimitMs = 3'000;
    // Whether the catalogue shown is the active source's; before a load or fast boot has
    // published one, whether the snapshot files hold it (no mark: assumed so).
    bool catalogMatchesActiveSource() const;

    // Categorises items for the current profile in a background worker. Only the newest
    // categorisation is ever applied.
    QCoro::Task<CategorizedCatalog> calculateCategories(ChannelList channels, SeriesList series);
    // Publishes a catalogue: categorised now unless `categorized` is given, with hero rows.
    // False when a newer categorisation started meanwhile: this one is dropped unpublished,
    // and whatever describes it (stamps, snapshot files) must stay as it is. `sourceKey`
    // names the source a loader read the catalogue from; none keeps the shown one's.
    QCoro::Task<bool> applyData(ChannelList channels, SeriesList series,
                                std::optional<CategorizedCatalog> categorized = std::nullopt,
                                std::optional<QString> sourceKey = std::nullopt);
    // Writes both snapshot files in background workers, then keeps the guide address the
    // playlist's header named (`epgUrl`; none for a catalogue without one) beside them, for a
    // start that shows the snapshot without reading the playlist, and marks them as
    // `sourceKey`'s.
    QCoro::Task<void> persistCatalogCache(ChannelList channels, SeriesList series, QString sourceKey,
                                          std::optional<QString> epgUrl = std::nullopt);

    // Keeps the movie items of `channels` and `series` as the last loaded catalogue's (a
    // loader calls it before publishing what it loaded).
    void setSourceItems(const ChannelList &channels, const SeriesList &series);
    // The movie items and the series of the last loaded catalogue.
    const ChannelList &movieItems() const;
    const SeriesList &seriesItems() const;

    // Completes once the fast boot has ended, successfully or not.
    QCoro::Task<void> bootDone() const;

    void publish(const ChannelState::Changes &changes);

    // ---- Memos over the published lists (they never keep a list alive) ----
    SortMemo &sortMemo();
    LiveListsService &liveLists();
    // The title keys of the published movies and series, rebuilt in a worker at each
    // publish of new lists once someone asked for it.
    TitleIndexKeeper &titleIndex();

    // ---- The user's organisation ----
    // Name keys: a channel's or movie's item key (a raw stream URL given here is turned into
    // its item key), a series' `seriesId`, else its name. Older versions keyed names and
    // group items by the raw stream URL; such keys are still read, and moved to the item
    // key by `openCustomBoxes`.

    // The start-up task: opens `custom_names` and `custom_groups`, moves their legacy keys,
    // fills the custom-names cache and follows the box from then on; raises `uiRevision`.
    QCoro::Task<void> openCustomBoxes();

    // Every group of `custom_groups` in key order; entries that are not groups are skipped.
    std::vector<CustomGroup> customGroups() const;
    // The new group's id. A blank name is stored as "Grup".
    QCoro::Task<QString> createCustomGroup(QString name, QString type);
    // Writes to the groups box are serialised, so overlapping changes never lose one.
    QCoro::Task<void> addToCustomGroup(QString groupId, QString key);
    QCoro::Task<void> removeFromCustomGroup(QString groupId, QString key);
    QCoro::Task<void> deleteCustomGroup(QString groupId);
    // Stores the trimmed name; a blank one clears the custom name.
    QCoro::Task<void> renameChannel(QString key, QString name);
    // The custom name under `key` when one is stored and not blank, else `fallback`.
    QString resolveDisplayName(const QString &key, const QString &fallback) const;
    QString displayNameFor(const M3UChannel &channel) const;
    QString displayNameForSeries(const TVSeries &series) const;

    // ---- TMDB entries ----
    // Keeps `content` for the item under `key` (a movie's item key, a series' key; a raw
    // movie URL is turned into its item key): gaps are filled from the held entry of the
    // same TMDB id, the time is stamped, the entry is written to `tmdb_cache` at once and
    // published with every other update of the next 150 ms in one state.
    void updateTmdbData(const QString &key, const TmdbContent &content);
    // The entry to keep when `incoming` meets the held one: the held entry wins once it has
    // genres or cast, taking only missing artwork and tagline from `incoming`.
    static TmdbContent mergeTmdbEntry(const std::optional<TmdbContent> &existing, TmdbContent incoming,
                                      const QDateTime &time);
    // Publishes one kind's trending row (and hero row) from `items` in rank order, each item
    // once, at most ten, with `entries` merged into `tmdbDataMapped` and written to the box.
    // `owners` are the lists the items point into; the published rows keep them alive.
    void updateProgressiveMatches(const std::vector<CatalogItem> &items, const QHash<QString, TmdbContent> &entries,
                                  bool isMovie, ItemOwners owners);

    // ---- Episodes loaded by detail pages ----
    // The seasons a detail page loaded from the provider for the series `seriesId`, kept
    // beside the published catalogue (whose series are never changed in place) for the
    // episode fallbacks and the player. They belong to the series list published now: a
    // newly loaded list starts without any.
    struct SeriesSeasons {
        QMap<int, QList<M3UChannel>> seasons;
        QHash<QString, int> episodeNumbers; // episode id -> the provider's episode number
    };
    void setSeriesSeasons(const QString &seriesId, SeriesSeasons seasons);
    // The seasons loaded for `seriesId` in the published series list, or null.
    std::shared_ptr<const SeriesSeasons> seriesSeasons(const QString &seriesId) const;

    // Hands the guide sources of the current settings (and the playlist's own guide address)
    // to the programme guide. The loaders start it without waiting; guide failures stay there.
    QCoro::Task<void> loadEpg();

    // ---- Trending rows ----
    // One trending run unless the last one is under 48 hours old and rows exist, or one is
    // running. Callers do not wait for it.
    QCoro::Task<void> loadTrending();
    // The next run happens whatever the age of the last one; with an empty catalogue, none.
    void forceTrendingUpdate();

signals:
    void stateChanged();

private:
    struct Private;
    std::unique_ptr<Private> d;
    struct LoadedSeasons {
        const void *list = nullptr; // the series list they were loaded for
        std::shared_ptr<const SeriesSeasons> seasons;
    };
    QHash<QString, LoadedSeasons> m_loadedSeasons;
    // The memos, the organisation and the TMDB and trending state (channel_views.cpp).
    struct ViewsState;
    std::shared_ptr<ViewsState> m_views;
    ViewsState &views();
    const Dependencies &dependencies() const;

    QCoro::Task<void> fastBoot();
    QCoro::Task<void> fastBootInner();
    QCoro::Task<void> initDataInner();
    void checkAutoRefresh();
    void watchFavorites();
    QCoro::Task<void> recomputeFavorites();
    QCoro::Task<std::shared_ptr<Box>> userBox(QString name);
    QCoro::Task<void> changeCustomGroupMembers(QString groupId, QString key, bool add);
    QCoro::Task<CatalogItems> favoritesRow(QStringList boxKeys, QString profileId, QSet<QString> hidden);
    void flushTmdb();
    struct TrendMatch;
    QCoro::Task<TrendMatch> matchTrendingType(QString type);
    void publishTrendMatch(const TrendMatch &match);
    QCoro::Task<void> enrichAndPublishTrend(TrendMatch match);
    QCoro::Task<void> persistTrendingRows(ChannelRefs movies, SeriesRefs series);
    std::optional<UserProfile> activeOrLastProfile() const;
    // The playlist's text from its source, as a protected file to parse: the local playlist
    // itself, or the download staged beside the offline copy (`*staged`). None when it
    // cannot be had; `*failure` then says why, when the user must learn more than the
    // generic text.
    QCoro::Task<std::optional<ProtectedFile>> fetchPlaylist(QString url, bool *staged, std::optional<QString> *failure);
};
