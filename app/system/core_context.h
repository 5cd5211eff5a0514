#pragma once

#include "platform/net/backend_client.h"
#include "playback/player_engine.h"
#include "playback/player_history.h"

#include <QSet>

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ActivityService;
class AdService;
class AnalyticsService;
class AuthService;
class TvPairingService;
class BackupService;
class BootGate;
class Box;
class BoxStore;
class Clock;
class CloudSyncService;
class ContinueWatchingArt;
class DesktopWindowService;
class DeviceIdentity;
class DownloadService;
class EpgService;
class ReminderService;
class FeedbackService;
class GenreResolver;
class BackgroundSyncService;
class EpisodeStillService;
class PersonService;
class HingeAngleService;
class LaunchSplash;
class MediaCapabilitiesService;
class HttpClient;
class PluginRegistry;
class ProtectedStore;
class RatingIndex;
class RemotePlaylistService;
class RestoreCredentialService;
class ScreenWakeLock;
class SmartNameMatcher;
class SupabaseService;
class TmdbService;
class TsProxyService;
class PlayerDiagnosticsStore;
class ImageFileCache;
class TvDetector;
class XtreamClientState;
class TemporaryWorkspace;
class UpdateService;
class WatchNextService;
class LocalWipeService;
class LogoToneService;
class Scheduler;
class AlternativeTitles;

// The GUI-free services of one running application, or of one test: built here in
// dependency order, owned for the context's life and destroyed in reverse order. Services
// get what they use from it through their constructors; nothing reaches them through a
// process-wide slot. The application's `AppContext` holds one and adds the views' parts.
class CoreContext {
public:
    struct Config {
        const PluginRegistry *plugins = nullptr; // required: the program's (or a test's) registry
        const Clock *clock = nullptr;            // the system clock when null
        Scheduler *scheduler = nullptr;          // the system scheduler when null
        // The hosted backend's settings; none: no backend client, nobody ever signs in.
        std::optional<BackendClient::Config> backend;
        QString home; // the boxes' folder; start-up sets it from the documents folder when empty
        // TMDB's key and addresses. Without a key every TMDB call fails at once and nothing
        // is sent; the program passes the build's settings, tests and previews a loopback fake.
        struct Tmdb {
            QString apiKey;
            QString apiBase;   // the API, path "/3"
            QString imageBase; // the image service, path "/t/p/"
        };
        Tmdb tmdb;
        // Makes the players of player screens; none: libmpv players (MpvPlayer).
        std::function<std::unique_ptr<Player>(const PlayerConfiguration &)> playerFactory;
        // The platform's watch-next service; none: the desktop's, which does nothing.
        std::shared_ptr<WatchNextService> watchNext;
        // The speed test's measuring host: the program passes the build's, tests a loopback
        // host; none: the speed test cannot start.
        QUrl speedTestHost;
    };

    explicit CoreContext(Config config);
    ~CoreContext();
    CoreContext(const CoreContext &) = delete;
    CoreContext &operator=(const CoreContext &) = delete;

    const PluginRegistry &plugins() const;
    const Clock &clock() const;
    Scheduler &scheduler() const;
    HttpClient &http() const;
    BoxStore &boxStore() const;
    BackendClient *backend() const; // null without a hosted backend
    AuthService &auth() const;
    // The TV's sign-in by a code a signed-in phone claims; its verifiers live as long as this.
    TvPairingService &tvPairing() const;
    CloudSyncService &cloudSync() const;
    FeedbackService &feedback() const;
    DesktopWindowService &desktopWindow() const;
    LaunchSplash &launchSplash() const;
    BootGate &bootGate() const;
    RatingIndex &ratingIndex() const;
    // The TMDB client every TMDB request goes through, the hosted TMDB cache it reads first,
    // the playlist-title matcher and the genre look-ups built on it.
    TmdbService &tmdb() const;
    SupabaseService &hostedTmdbCache() const;
    SmartNameMatcher &nameMatcher() const;
    GenreResolver &genres() const;
    // The alternative titles of search queries, remembered for every search page of the run.
    AlternativeTitles &alternativeTitles() const;
    // Which logo of a title to show and whether to tint it white; remembers its measurements.
    LogoToneService &logoTones() const;
    // TMDB's episode stills, persons and the background artwork sync of downloads and
    // favourites, built on the client and the matcher above.
    EpisodeStillService &episodeStills() const;
    PersonService &people() const;
    BackgroundSyncService &backgroundSync() const;
    // The continue-watching pictures and the run's one match per started movie.
    ContinueWatchingArt &continueWatchingArt() const;
    // The platform's watch-next row and home channel (Config::watchNext, else one that does
    // nothing, as on this desktop).
    WatchNextService &watchNext() const;
    // Config::speedTestHost.
    const QUrl &speedTestHost() const;
    // The one callback the player runs when it closes; the dashboard sets it in TV mode to
    // publish the home channel again and clears it when it goes.
    void setPlayerClosedHook(std::function<void()> hook);
    void runPlayerClosedHook() const;
    bool hasPlayerClosedHook() const;
    HingeAngleService &hingeAngle() const;
    AdService &ads() const;
    ActivityService &activity() const;
    TemporaryWorkspace &workspace() const;
    BackupService &backup() const;
    UpdateService &updates() const;
    LocalWipeService &localWipe() const;
    // The programme guide: loads, caches, look-ups and per-channel corrections.
    EpgService &guide() const;
    // Programme reminders, armed on this device's scheduler (re-armed when the user state opens).
    ReminderService &reminders() const;
    // Stand-ins for services this platform or build does not have yet; the real ones take
    // their place here.
    AnalyticsService &analytics() const;
    MediaCapabilitiesService &mediaCapabilities() const;
    RestoreCredentialService &restoreCredential() const;
    DeviceIdentity &deviceIdentity() const;
    TvDetector &tvDetector() const;
    // Playlists sent to this device from the web site (pairing code, checks, polling).
    RemotePlaylistService &remotePlaylists() const;
    // What the Xtream Codes clients share: the per-title cache and the catch-up archive.
    XtreamClientState &xtream() const;
    // The local stream proxy (its worker starts on the first wrap).
    TsProxyService &tsProxy() const;
    // The player's rebuffer and freeze notes (device-local).
    PlayerDiagnosticsStore &playerDiagnostics() const;
    // Makes a player for a player screen (libmpv's unless the configuration says otherwise);
    // raises PlayerError when the engine cannot start.
    std::unique_ptr<Player> createPlayer(const PlayerConfiguration &configuration) const;
    // When watching history was last pruned, for every player screen of the process.
    PlayerHistory::PruneClock &historyPruneClock() const;
    // The screen wake lock of player screens (made on first use: it reaches the session bus).
    ScreenWakeLock &wakeLock() const;
    // The persistent picture cache every view and service shares.
    ImageFileCache &imageCache() const;
    // The PIN checks running against the settings box.
    QSet<QString> &pinChecks() const; // PinSecurity::ChecksInProgress

    // The download and recording service, made on first use (the dashboard's start task,
    // which also runs its `init`) over box `downloads` and the documents folder. None when
    // the context went away while its boxes opened.
    QCoro::Task<DownloadService *> downloads();
    DownloadService *downloadsIfMade() const; // null before the first `downloads()`

    // The store of the protected boxes: null until `openProtectedStore` succeeded.
    ProtectedStore *protectedStore() const;
    // Reads (or creates) the device key and builds the protected store over the box store.
    // Once; raises StateError on a second call and whatever the store raises.
    QCoro::Task<void> openProtectedStore(QString documentsDirectory, QString suffix);
    // Box `name`, through the protected store once there is one (which seals the protected
    // boxes), else a plain box of the box store.
    QCoro::Task<std::shared_ptr<Box>> openBox(QString name);

    // The application is quitting: waits for running workers (they return into nothing
    // after this), then finishes every queued box write and closes every box. Idempotent.
    void shutdown();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
