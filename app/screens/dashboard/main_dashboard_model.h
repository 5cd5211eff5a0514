#pragma once

#include "catalogue/channel_state.h"
#include "catalogue/launch/launch_link.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class Box;
class ChannelNotifier;
class Navigation;
class PosterRowModel;
class RatingIndex;
class TmdbService;
class ProfileNotifier;
class Scheduler;
class SeriesNameIndex;
class SettingsNotifier;
class WatchNextService;
namespace Connectivity {
class Monitor;
}

// The main dashboard's state: the selected tab, online or offline, the warm-up curtain
// (up while the catalogue has nothing to show yet), the tabs' warm-up, the start task, the catalogue listeners, and what the frame shows for the
// window (body, top and bottom chrome). The view lays this out; every decision is here.
class MainDashboardModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_MOC_INCLUDE("screens/dashboard/poster_row_model.h")
    Q_PROPERTY(QString currentTab READ currentTab NOTIFY currentTabChanged)
    Q_PROPERTY(QStringList mainTabs READ mainTabs CONSTANT)
    Q_PROPERTY(QString bottomSelected READ bottomSelected NOTIFY currentTabChanged)
    Q_PROPERTY(bool isOnline READ isOnline NOTIFY onlineChanged)
    Q_PROPERTY(QStringList warmTabs READ warmTabs NOTIFY warmTabsChanged)
    Q_PROPERTY(bool curtainVisible READ curtainVisible NOTIFY curtainChanged)
    Q_PROPERTY(bool curtainRemoved READ curtainRemoved NOTIFY curtainChanged)
    // The window the frame lays out for (set by the view) and TV mode.
    Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY layoutChanged)
    Q_PROPERTY(double windowHeight READ windowHeight WRITE setWindowHeight NOTIFY layoutChanged)
    Q_PROPERTY(bool tvMode READ tvMode WRITE setTvMode NOTIFY layoutChanged)
    // "loading", "empty" or "content"; top: "none", "tv", "desktop", "cover", "mobile",
    // "offline"; bottom: "none", "glass", "banner".
    Q_PROPERTY(QString body READ body NOTIFY layoutChanged)
    Q_PROPERTY(QString topBar READ topBar NOTIFY layoutChanged)
    Q_PROPERTY(QString bottomBar READ bottomBar NOTIFY layoutChanged)
    Q_PROPERTY(int contentTopInset READ contentTopInset NOTIFY layoutChanged)
    Q_PROPERTY(QString greeting READ greeting NOTIFY layoutChanged)
    Q_PROPERTY(QString profileName READ profileName NOTIFY layoutChanged)
    Q_PROPERTY(QString loadingMessage READ loadingMessage NOTIFY layoutChanged)
    Q_PROPERTY(bool hasPlaylists READ hasPlaylists NOTIFY layoutChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY layoutChanged)
    Q_PROPERTY(QString emptyLine READ emptyLine NOTIFY layoutChanged)
    Q_PROPERTY(bool downloadsRunning READ downloadsRunning CONSTANT)
    Q_PROPERTY(PosterRowModel *favoriteMovies READ favoriteMovies CONSTANT)
    Q_PROPERTY(PosterRowModel *favoriteSeries READ favoriteSeries CONSTANT)
    Q_PROPERTY(PosterRowModel *favoriteLive READ favoriteLive CONSTANT)
    Q_PROPERTY(bool hasFavorites READ hasFavorites NOTIFY favoritesChanged)

public:
    static constexpr qint64 kRemoteRefreshDelayMs = 1500;
    static constexpr qint64 kCloudPullLimitMs = 12'000;
    static constexpr qint64 kUpdateCheckDelayMs = 4000;

    struct Dependencies {
        Scheduler *scheduler = nullptr; // required
        // Guarded: signing in, out or clearing the data rebuilds the catalogue while a
        // dashboard may still be on the page stack and read it from a binding.
        QPointer<ChannelNotifier> channels;
        Connectivity::Monitor *connectivity = nullptr;
        SettingsNotifier *settings = nullptr;
        ProfileNotifier *profile = nullptr;
        std::shared_ptr<Box> settingsBox;
        std::shared_ptr<Box> playlists;
        std::shared_ptr<Box> historyTimes; // the profile's last-watched stamps
        std::shared_ptr<Box> favorites;
        Navigation *navigation = nullptr;
        bool tvMode = false;
        // Opens the player over `channels`, starting at `index`.
        std::function<void(std::vector<M3UChannel> channels, int index)> play;
        std::function<QCoro::Task<void>()> pullFromCloud;
        // Starts the download service once (its records, the manager, what the last run left).
        std::function<QCoro::Task<void>()> startDownloads;
        std::function<void()> syncAutomatically;
        std::function<void()> startRealtime;
        // The catalogue refresh after remote changes; none: ChannelNotifier::refresh.
        std::function<void()> refreshCatalogue;
        // The platform's launch link and home channel; none: neither.
        WatchNextService *watchNext = nullptr;
        // Opens a box by name (the history boxes when the fields below are not given).
        std::function<QCoro::Task<std::shared_ptr<Box>>(QString name)> openBox;
        std::shared_ptr<Box> history;     // positions
        std::shared_ptr<Box> historyMeta; // stored items
        std::shared_ptr<Box> durations;
        // Sets (or, given none, clears) the callback the player runs when it closes.
        std::function<void(std::function<void()>)> setPlayerClosedHook;
        // The home channel's pictures: a TMDB backdrop path at "w780"; an episode's
        // "original" still once its season is loaded.
        std::function<QString(const QString &path)> backdropUrl;
        std::function<QCoro::Task<std::optional<QString>>(std::optional<TmdbContent>, M3UChannel)> episodeStill;
        // The hero's TMDB look-ups: a playlist title's match ("movie" or "tv"), a record's
        // full details and its logos. None: the hero's records are left as they are.
        std::function<QCoro::Task<std::optional<TmdbContent>>(QString name, QString type, std::optional<QString> year)>
            matchTitle;
        std::function<QCoro::Task<std::optional<TmdbContent>>(qint64 id, QString type)> tmdbDetails;
        std::function<QCoro::Task<QList<TmdbImage>>(qint64 id, QString type)> tmdbLogos;
        std::shared_ptr<Box> tmdbCache; // opened by name when not given
        // The favourite rows' TMDB posters and rating badges; none: the items' own pictures.
        const TmdbService *tmdb = nullptr;
        const RatingIndex *ratings = nullptr;
    };

    // What the hero's detail fetch needs of a hero item: a movie's item key, else a series'
    // id, else its name, keys both `tmdb_cache` and the catalogue's records.
    struct HeroItem {
        bool isSeries = false;
        QString key;
        QString name;
        std::optional<QString> year;
    };
    static HeroItem heroItemOf(const CatalogItem &item);
    static constexpr qint64 kLinkCatalogueWaitMs = 8'000;
    static constexpr qint64 kLinkCatalogueStepMs = 250;
    static constexpr qint64 kHomeChannelWaitMs = 30'000;
    static constexpr qint64 kHomeChannelStepMs = 500;

    explicit MainDashboardModel(QObject *parent = nullptr); // from the engine's context
    MainDashboardModel(Dependencies dependencies, QObject *parent = nullptr);
    ~MainDashboardModel() override;

    void classBegin() override {}
    void componentComplete() override;

    QString currentTab() const { return m_currentTab; }
    QStringList mainTabs() const;
    QString bottomSelected() const;
    bool isOnline() const { return m_online; }
    bool offlineForcedDownloads() const { return m_offlineForcedDownloads; }
    QStringList warmTabs() const { return m_warmTabs; }
    bool curtainVisible() const { return m_curtainVisible; }
    bool curtainRemoved() const { return m_curtainRemoved; }

    double windowWidth() const { return m_width; }
    void setWindowWidth(double width);
    double windowHeight() const { return m_height; }
    void setWindowHeight(double height);
    bool tvMode() const { return m_deps.tvMode; }
    void setTvMode(bool tv);

    QString body() const;
    QString topBar() const;
    QString bottomBar() const;
    int contentTopInset() const;
    QString greeting() const;
    QString profileName() const;
    QString loadingMessage() const;
    bool hasPlaylists() const;
    QString emptyTitle() const;
    QString emptyLine() const;
    bool downloadsRunning() const { return false; }
    PosterRowModel *favoriteMovies() const { return m_favoriteMovies; }
    PosterRowModel *favoriteSeries() const { return m_favoriteSeries; }
    PosterRowModel *favoriteLive() const { return m_favoriteLive; }
    bool hasFavorites() const;

    // The start order: warm-up timers, the trending check, connectivity, the listeners; the
    // start task runs after the first frame (`firstFrame`).
    void start();
    Q_INVOKABLE void firstFrame();
    // The start task; awaitable for tests.
    QCoro::Task<void> runStartTask();

    Q_INVOKABLE void selectTab(const QString &id);
    Q_INVOKABLE static QString tabLabel(const QString &id);
    // A back request: another tab goes home; home asks for the exit dialog.
    Q_INVOKABLE void back();
    // The curtain's fade-out ended.
    Q_INVOKABLE void curtainFaded();
    // Adds a main tab to the warm set when its content is built.
    Q_INVOKABLE void warmTab(const QString &id);

    Q_INVOKABLE void openSettings();
    // Has the settings page of this mode loaded and compiled while the dashboard is idle, so
    // that opening it only makes its objects.
    Q_INVOKABLE void prepareSettings();
    // Has the movie and series detail pages loaded and compiled while the dashboard is idle:
    // a card of its tabs, rows or search then only makes the page's objects.
    Q_INVOKABLE void prepareDetailPages();
    Q_INVOKABLE void openSearch();
    Q_INVOKABLE void openProfiles();
    Q_INVOKABLE void openPlaylistEditor();
    Q_INVOKABLE void tryAgain();
    QCoro::Task<void> runTryAgain();
    std::optional<QString> activePlaylistId() const;

    // The start task's launch link: true when it opened something or otherwise ends the
    // start (detail and search links), false when the start goes on.
    QCoro::Task<bool> handleLaunchLink(QString text);
    // Completes one hero item's TMDB record: a record with logos and an overview longer than
    // ten characters is left alone; no record, or the placeholder a download stored (its id
    // the key's 30-bit hash), is matched by title first; a matched record without logos or
    // overview gets its full details (and logos when they have none), stored in
    // `tmdb_cache` and the catalogue. Failures are logged and swallowed.
    QCoro::Task<void> fetchHeroFullDetails(HeroItem item);
    // Publishes the TV home channel from the profile's history and the catalogue's rows.
    QCoro::Task<void> publishTvHomeChannel();

    // One box changed remotely (a cloud pull or a realtime event).
    void remoteChange(const QString &boxName);
    // The first connectivity check; the change handler.
    QCoro::Task<void> checkConnectivity();
    QCoro::Task<void> connectivityChanged(QStringList kinds);

    // A page opened by name: the application's page when it exists, else the page that says
    // the screen has no content yet.
    static QString pageUrl(const QString &name);

signals:
    void currentTabChanged();
    void onlineChanged();
    void warmTabsChanged();
    void curtainChanged();
    void layoutChanged();
    void favoritesChanged();
    void exitRequested();
    void rebuilt(); // a remote change asks the view to rebuild
    void toastSuccess(const QString &title, const QString &message);

private:
    void attach();
    void catalogueChanged();
    void startHeroDetails();
    void setTab(const QString &id);
    void applyOnline(bool online, bool fromChange);
    void maybeDropCurtain();
    void rebuildFavorites();
    void open(const QString &page, const QVariantMap &properties = {});
    void openRow(PosterRowModel *row, int index);
    bool isShown() const { return m_shown; }
    QCoro::Task<bool> waitForCatalogue(qint64 limitMs, qint64 stepMs);
    QCoro::Task<std::shared_ptr<Box>> box(std::shared_ptr<Box> given, QString name);
    bool openLaunchTarget(const LaunchLink::Link &link, const std::shared_ptr<Box> &meta);
    QString profileId() const;

    Dependencies m_deps;
    std::unique_ptr<Connectivity::Monitor> m_ownedConnectivity;
    bool m_fromContext = false;
    bool m_shown = true;
    bool m_started = false;
    bool m_startTaskRan = false;

    QString m_currentTab;
    bool m_online = true;
    bool m_offlineForcedDownloads = false;
    QStringList m_warmTabs;
    bool m_curtainVisible = true;
    bool m_curtainRemoved = false;
    // Since the model was made (the dashboard opening): the log says how long the curtain
    // stayed, which the road walk reads beside its own outside figure.
    QElapsedTimer m_sinceMade;
    quint64 m_remoteRefreshTimer = 0;
    double m_width = 1280;
    double m_height = 720;
    bool m_wasBackgroundLoading = false;

    bool m_hookSet = false;
    PosterRowModel *m_favoriteMovies; // children
    PosterRowModel *m_favoriteSeries;
    PosterRowModel *m_favoriteLive;
    CatalogItems m_favoriteSource;
};
