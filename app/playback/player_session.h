#pragma once

#include "catalogue/channel.h"
#include "guide/epg_program.h"
#include "playback/media_format_info.h"
#include "playback/picture_fit.h"
#include "playback/player_engine.h"
#include "playback/player_history.h"
#include "playback/stream_failure.h"
#include "playback/subtitle_style.h"

#include <QList>
#include <QPair>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Box;
class PlayerSession;
class Scheduler;
class ScreenWakeLock;
class TsProxyService;
class WatchNextService;

using PlayerFactory = std::function<std::unique_ptr<Player>(const PlayerConfiguration &)>;

// How the session keeps a failing stream playing: the reconnect, failover and watchdog
// routine plugs in here. The session calls these at fixed points of its life; the routine
// acts through the session's public state and its `openMedia`. Every call happens on the
// UI thread; none is made once the session is closing, except `stop`.
class PlayerRecovery {
public:
    virtual ~PlayerRecovery() = default;
    // The player's listeners were attached (once, at the first open): start the freeze
    // watchdog and read what it needs.
    virtual void attached() = 0;
    // An open handed its URL to the player: arm the first-frame watchdog.
    virtual void armFirstFrameWatchdog() = 0;
    // The current open showed its first frame (after the session set `firstFrameReady`,
    // `playedOnce` and cleared buffering): cancel the first-frame watchdog, reset the
    // attempts, clear the reconnecting flag after a while.
    virtual void firstFrame() = 0;
    // The player reported buffering or its end. The routine decides and writes the
    // session's buffering flag through `setBuffering`.
    virtual void bufferingReported(bool buffering) = 0;
    // The session's buffering flag is about to change (rebuffer statistics).
    virtual void bufferingChanging(bool buffering) = 0;
    // The player reported an error line.
    virtual void errorReported(const QString &text) = 0;
    // Reopen the current item soon (the application came back after a pause of a live item;
    // the attempts are already 0).
    virtual void triggerReconnect() = 0;
    // A change of item: cancel what is pending and zero the per-item counters (attempts,
    // reconnecting, statistics); the freeze watchdog keeps running.
    virtual void resetForNewItem() = 0;
    // The session is closing: cancel every timer.
    virtual void stop() = 0;
};

// The spine of the player screen: the list of items it plays, the open sequence that turns
// the current item into a playing stream, the change to another item, the late fuller list,
// the application's pause and resume, exit and teardown, the controls' auto-hide, the zap
// HUD and veil, the now/next guide, the next-episode prompt and automatic advance, the
// player's listeners and its release. Views bind to its properties; every timer runs on the
// injected scheduler.
class PlayerSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY changed)
    Q_PROPERTY(bool live READ isLive NOTIFY changed)
    Q_PROPERTY(bool closing READ isClosing NOTIFY changed)
    Q_PROPERTY(bool controlsVisible READ controlsVisible NOTIFY changed)
    Q_PROPERTY(bool showError READ showError NOTIFY changed)
    Q_PROPERTY(QString lastErrorText READ lastErrorText NOTIFY changed)
    Q_PROPERTY(bool buffering READ isBuffering NOTIFY bufferingChanged)
    Q_PROPERTY(bool reconnecting READ isReconnecting NOTIFY reconnectingChanged)
    Q_PROPERTY(int reconnectAttempts READ reconnectAttempts NOTIFY changed)
    Q_PROPERTY(bool connecting READ isConnecting NOTIFY changed)
    Q_PROPERTY(bool firstFrameReady READ isFirstFrameReady NOTIFY firstFrameReadyChanged)
    Q_PROPERTY(bool zapVeil READ zapVeil NOTIFY zapVeilChanged)
    Q_PROPERTY(bool zapHudVisible READ zapHudVisible NOTIFY changed)
    Q_PROPERTY(bool nextEpisodePromptVisible READ nextEpisodePromptVisible NOTIFY changed)
    Q_PROPERTY(QObject *player READ playerObject NOTIFY playerChanged)

public:
    // Timers and limits.
    static constexpr qint64 kHideControlsMs = 4'000;
    static constexpr qint64 kZapOpenDebounceMs = 180;
    static constexpr qint64 kZapVeilMs = 220;
    static constexpr qint64 kZapHudMs = 2'500;
    static constexpr qint64 kGuideRefreshMs = 900'000;
    static constexpr qint64 kLifecyclePauseMs = 600;
    static constexpr qint64 kTickMs = 1'000;
    static constexpr qint64 kPropertyWriteLimitMs = 3'000;
    static constexpr qint64 kResumeAfterMs = 5'000; // stored positions above this resume
    static constexpr qint64 kFinishedPercent = 95;  // stored positions from this share start over
    static constexpr int kProxyAttempts = 3;        // opens through the local proxy per source
    static constexpr qint64 kReleaseVolumeLimitMs = 500;
    static constexpr qint64 kReleaseStopLimitMs = 2'000;
    static constexpr qint64 kAutoNextDelayMs = 5'000;

    // What the page is given.
    struct Inputs {
        QList<M3UChannel> channels; // may be empty: the page closes at once
        int initialIndex = 0;       // clamped into the list
        QList<M3UChannel> fallbackSources;
    };

    // What the session uses. Anything left empty is skipped (tests fill what they need);
    // `fromContext` (player_session_services.h) fills it from the application's services.
    struct Services {
        Scheduler *scheduler = nullptr; // required
        PlayerFactory createPlayer;     // required
        std::shared_ptr<Box> settings;
        std::shared_ptr<Box> downloads;
        std::shared_ptr<Box> history;
        std::shared_ptr<Box> historyMeta;
        std::shared_ptr<Box> historyTs;
        std::shared_ptr<Box> durations;
        PlayerHistory::PruneClock *pruneClock = nullptr; // the process-wide prune throttle
        TsProxyService *proxy = nullptr;
        const ProgramGuide *guide = nullptr;
        ScreenWakeLock *wakeLock = nullptr;
        std::function<QString()> activeProfileId;             // empty or null: "default"
        std::function<QCoro::Task<void>()> pushToCloud;        // after saves, pause and exit
        std::function<void()> activityPing;                    // every open
        // A success toast by the string-table keys of its title and message.
        std::function<void(QString titleKey, QString messageKey)> successToast;
        // A success toast whose message takes arguments ("Will pause in {1} minutes").
        std::function<void(QString titleKey, QString messageKey, QStringList args)> successToastWith;
        std::function<void()> playerClosedHook;                // at teardown; errors ignored
        WatchNextService *watchNext = nullptr;                 // the platform's watch-next row
        std::function<QCoro::Task<bool>()> isFullScreen;       // desktop window state at start
        std::function<QCoro::Task<void>()> exitFullScreen;     // at teardown when full screen
        std::function<QCoro::Task<void>()> exitFloating;       // at teardown when floating
        std::function<void()> popRoute;                        // leave the page
        std::function<QString(QString)> sanitize;              // URLs in notes
        std::function<void()> refreshSubtitleStyle;            // every open
        // Builds the reconnect routine; none: BasicPlayerRecovery.
        std::function<std::unique_ptr<PlayerRecovery>(PlayerSession &)> makeRecovery;
        bool tvMode = false;
    };

    PlayerSession(Inputs inputs, Services services, QObject *parent = nullptr);
    ~PlayerSession() override; // tears down when that has not happened

    // Starts the page: profile, timers, wake lock, the first open. Once.
    void start();
    // The page is gone: teardown (not awaited) and the wake lock released.
    void dispose();

    // Inputs of the page while it runs.
    // The fuller list arrived (the whole season): replaces the list when it holds the
    // current item (by URL, else by stream id); none: it could not be resolved.
    void lazyChannelsArrived(std::optional<QList<M3UChannel>> channels);
    void lazyChannelsFailed(const QString &error);
    // Runs `lazy` and hands its outcome to the two calls above.
    void attachLazyChannels(QCoro::Task<std::optional<QList<M3UChannel>>> lazy);

    // Moves to item `index` (zapping, number entry, quick select, next episode). A live
    // change waits 180 ms so a burst of changes opens only the last item.
    Q_INVOKABLE void changeChannel(int index);
    // Plays item `index` of another list (a quick-select category, the catalogue's live
    // channels for a typed number): the list becomes the session's, and the item opens at
    // once, also when it is the one playing. Nothing for an index outside the list.
    void playFromList(QList<M3UChannel> list, int index);
    // Opens the current item, or `failover` (an alternate source) instead of its URL.
    // Completes when the open was handed to the player (or stopped as stale).
    QCoro::Task<void> openMedia(std::optional<M3UChannel> failover = std::nullopt);
    // The error overlay's retry.
    Q_INVOKABLE void retry();
    // Leaves the page: teardown (not awaited), cloud push, pop.
    Q_INVOKABLE void handleExit();
    // Saves progress, cancels every timer, leaves full screen / floating, releases the
    // player. At most once; later calls complete at once.
    QCoro::Task<void> teardown();
    // The teardown has finished (the player is released): `tornDown` was emitted.
    bool isTornDown() const { return m_teardownFinished; }

    // The application was paused (hidden, suspended) or resumed. A click into another
    // window is not a pause.
    void applicationPaused();
    void applicationResumed();

    // Controls.
    Q_INVOKABLE void startHideTimer();
    // The controls stay while a sheet over them is open.
    void cancelHideTimer() { cancelTimer(m_hideTimer); }
    Q_INVOKABLE void showControls();
    // Hides the controls at once (a tap, a back press) and stops the hide timer.
    Q_INVOKABLE void hideControls();
    // The controls went away by the user's hand (TV back): the zap HUD of a live item shows.
    void controlsHiddenByUser() { onControlsHidden(); }
    // A back press after the automatic hide was used up: the next one acts.
    void clearControlsHiddenAt() { m_controlsHiddenAt.reset(); }
    void setQuickSelectOpen(bool open);
    void setTabletop(bool tabletop);
    void setFullScreen(bool on) { m_isFullScreen = on; }
    void setFloating(bool on) { m_isFloating = on; }
    // The user chose a track of this kind for this item: preferences no longer apply.
    void userPickedAudio();
    void userPickedSubtitle();
    void setPlaybackRate(double rate) { m_playbackRate = rate; }

    // The speeds offered, in list order.
    static const QList<double> &playbackSpeeds();
    // The screen's speed: kept for the life of the screen and set again at every open, 1.0
    // for a live item whatever it holds.
    double playbackRate() const { return m_playbackRate; }
    // The user chose a speed: kept, and the player plays at it now unless closing.
    void chooseSpeed(double rate);
    // Contain → cover → fill → fit width → fit height → contain, with a toast of the new
    // fit's name.
    PictureFit pictureFit() const { return m_pictureFit; }
    Q_INVOKABLE void cycleAspectRatio();
    // The string-table key of a fit's name ("original", "fillScreenZoom"...).
    static QString aspectRatioLabelKey(PictureFit fit);
    // The sleep timer's minutes (none, 15, 30, 60, 90): each call moves to the next and
    // restarts the count from now; when it runs out, playback pauses and the progress is
    // saved.
    std::optional<int> sleepTimerMinutes() const { return m_sleepMinutes; }
    Q_INVOKABLE void cycleSleepTimer();
    // The tracks the audio or subtitle page lists: the ones remembered for this item when
    // there are any, else the player's current list.
    QList<PlayerTrack> audioChoices() const;
    QList<PlayerTrack> subtitleChoices() const;
    // The user chose a track on the audio or subtitle page: the player switches to it
    // (unless closing), the automatic choice leaves this item alone, and a track with a
    // language makes that language the preferred one for later items.
    void chooseAudioTrack(const PlayerTrack &track);
    void chooseSubtitleTrack(const PlayerTrack &track);
    // Hands a subtitle file to libmpv as an external track (a command with the path as one
    // argument, never a built string). True only when libmpv accepted the command and its
    // track list then holds the file as an external subtitle track.
    QCoro::Task<bool> addSubtitleFile(QString path);

    // How subtitles look, read from the settings at every open and after every change.
    const SubtitleStyle &subtitleStyle() const { return m_subtitleStyle; }
    void refreshSubtitleStyle();

    // Saves the current item's progress (pause, change, reconnect, periodic save, sleep
    // timer, play/pause...).
    void saveProgress();
    // Every seek the screen makes: the target clamped to the stream, [0, duration], and 0
    // while the duration is not known; nothing once the session is closing. Not awaited.
    void safeSeek(qint64 targetMs);
    // The steps of a relative seek in seconds, read from the settings at each call (a
    // change in the settings screens counts at the next press); 10 when not set, none
    // without a settings box.
    std::optional<int> seekStepSeconds(bool forward) const;
    // Cancels a pending automatic next episode.
    void cancelAutoNext();
    // Pause or play the player unless closing.
    QCoro::Task<void> pausePlayback();
    QCoro::Task<void> resumePlayback();

    // State.
    const QList<M3UChannel> &channels() const { return m_channels; }
    int currentIndex() const { return m_currentIndex; }
    std::optional<M3UChannel> currentItem() const;
    const QString &startUrl() const { return m_startUrl; }
    const QList<M3UChannel> &failoverChannels() const { return m_failoverChannels; }
    int failoverIndex() const { return m_failoverIndex; }
    void setFailoverIndex(int index);
    QString currentProfileId();
    bool isLive() const { return m_isLive; }
    bool isClosing() const { return m_closing; }
    bool isMounted() const { return m_mounted; }
    bool isPlayerReady() const { return m_playerReady; }
    bool controlsVisible() const { return m_controlsVisible; }
    bool showError() const { return m_showError; }
    void setShowError(bool show);
    const QString &lastErrorText() const { return m_lastErrorText; }
    void setLastErrorText(const QString &text);
    int reconnectAttempts() const { return m_reconnectAttempts; }
    void setReconnectAttempts(int attempts);
    bool playedOnce() const { return m_playedOnce; }
    // Nothing of the current item has played yet and the session has not given up: the
    // screen shows that it is connecting, with the try and what the last one ran into.
    bool isConnecting() const { return !m_playedOnce && !m_showError && !m_closing && !m_channels.isEmpty(); }
    // What the last failed try of the current item ran into; none before the first failure.
    const std::optional<StreamFailure> &lastFailure() const { return m_lastFailure; }
    bool isBuffering() const { return m_isBuffering; }
    void setBuffering(bool buffering);
    bool isReconnecting() const { return m_isReconnecting; }
    void setReconnecting(bool reconnecting);
    bool isFirstFrameReady() const { return m_isFirstFrameReady; }
    bool zapVeil() const { return m_zapVeil; }
    bool zapHudVisible() const { return m_zapHudVisible; }
    bool nextEpisodePromptVisible() const { return m_nextEpisodePromptVisible; }
    std::optional<qint64> autoNextAt() const { return m_autoNextAt; }
    bool isPausedByLifecycle() const { return m_pausedByLifecycle; }
    const std::optional<EpgProgram> &nowProgram() const { return m_nowProgram; }
    const std::optional<EpgProgram> &nextProgram() const { return m_nextProgram; }
    const std::optional<MediaFormatInfo> &formatInfo() const { return m_formatInfo; }
    std::optional<qint64> controlsHiddenAt() const { return m_controlsHiddenAt; }
    const QList<PlayerTrack> &audioTracks() const { return m_audioTracks; }
    const QList<PlayerTrack> &subtitleTracks() const { return m_subtitleTracks; }
    // `exo` until the first open, then `mpv`.
    PlayerEngine engine() const { return m_engine; }
    // The player's playing flag, position and duration while the engine is `mpv`; not
    // playing and zero otherwise.
    bool isPlaying() const;
    qint64 currentPositionMs() const;
    qint64 currentDurationMs() const;
    // The player, created at the first open; null before.
    Player *player() const { return m_player.get(); }
    Scheduler &scheduler() const { return *m_services.scheduler; }
    const Services &services() const { return m_services; }
    PlayerRecovery &recovery() const { return *m_recovery; }
    // Opens started so far (each stale one stops at its next wait).
    quint64 openGeneration() const { return m_openGeneration; }

signals:
    void changed();
    void bufferingChanged();
    void reconnectingChanged();
    void firstFrameReadyChanged();
    void zapVeilChanged();
    void playerChanged();
    void formatInfoChanged();
    // The speed, picture fit or sleep timer changed.
    void playbackOptionsChanged();
    void subtitleStyleChanged();
    void tracksChanged();
    void programInfoChanged();
    // The root node should take the focus (the controls hid themselves).
    void focusRootRequested();
    // TV mode: the play/pause control should take the focus (after the first frame).
    void focusPlayPauseRequested();
    // An open reached its first frame: the label ("canlı açılış", "zap"...) and the
    // milliseconds since it began.
    void openTimed(const QString &label, qint64 elapsedMs);
    // The teardown finished: the session may be deleted.
    void tornDown();

private:
    QObject *playerObject() const { return m_player.get(); }
    int safeInitialIndex() const;
    QCoro::Task<void> startAsync();
    void ensurePlayerReady();
    void attachCompletedListener();
    void onWidth(std::optional<int> width);
    void onLog(const PlayerLogLine &line);
    void noteFailureLine(const QString &text);
    void noteFailedTry();
    void onTracks(const PlayerTracks &tracks);
    void onCompleted(bool completed);
    void publishFormat();
    void setFirstFrameReady(bool ready);
    void resetSessionForNewItem();
    void startOpenWatch(const QString &label);
    void writeHistoryForCurrentItem();
    void triggerZapHud();
    void onControlsHidden();
    void fetchEpg();
    void clearProgramInfo();
    void nextEpisodeTick();
    void noteLazy(const QString &text);
    std::optional<QString> settingText(QLatin1StringView key) const;
    qint64 bufferSizeMb() const;
    // The stored volume boost in dB; read at every open, so a change counts from the next one.
    double audioBoostDb() const;
    QList<QPair<QString, QString>> propertiesOfOpen(MediaOrigin origin) const;
    // The settings' user agent, or the default when it holds a control character (which
    // would add header lines to the stream's request).
    QString userAgent();
    QCoro::Task<void> releasePlayer();
    void cancelTimer(quint64 &id);
    bool isCurrent(quint64 generation) const;

    Inputs m_inputs;
    Services m_services;
    std::unique_ptr<Player> m_player;
    std::unique_ptr<PlayerRecovery> m_recovery;
    std::unique_ptr<PlayerHistory> m_history;
    QList<QMetaObject::Connection> m_connections;

    QList<M3UChannel> m_channels;
    int m_currentIndex = 0;
    QString m_startUrl;
    QList<M3UChannel> m_failoverChannels;
    int m_failoverIndex = -1;
    QString m_profileId = QStringLiteral("default");
    PlayerEngine m_engine = PlayerEngine::exo;

    quint64 m_openGeneration = 0;
    bool m_started = false;
    bool m_mounted = true;
    bool m_closing = false;
    bool m_tornDown = false;
    bool m_teardownFinished = false;
    bool m_isLive = false;
    bool m_controlsVisible = true;
    bool m_showError = false;
    QString m_lastErrorText;
    int m_reconnectAttempts = 0;
    bool m_playedOnce = false;
    std::optional<StreamFailure> m_openFailure; // what the running try ran into so far
    std::optional<StreamFailure> m_lastFailure;
    QString m_proxiedUpstream; // the address the running open fetches through the proxy
    bool m_playerReady = false;
    bool m_pausedByLifecycle = false;
    double m_playbackRate = 1.0;
    PictureFit m_pictureFit = PictureFit::contain;
    std::optional<int> m_sleepMinutes;
    SubtitleStyle m_subtitleStyle;
    std::optional<EpgProgram> m_nowProgram;
    std::optional<EpgProgram> m_nextProgram;
    bool m_isFullScreen = false;
    bool m_isFloating = false;
    bool m_quickSelectOpen = false;
    bool m_tabletop = false;
    std::optional<qint64> m_controlsHiddenAt;
    bool m_zapHudVisible = false;
    QString m_openLabel;
    QString m_refusedUserAgent; // the last refused value, logged once
    std::optional<qint64> m_openStartedMs;
    bool m_isBuffering = false;
    bool m_isReconnecting = false;
    bool m_isFirstFrameReady = false;
    bool m_zapVeil = false;
    std::optional<MediaFormatInfo> m_formatInfo;
    QVariantMap m_videoParams;
    QVariantMap m_audioParams;
    QList<PlayerTrack> m_audioTracks;
    QList<PlayerTrack> m_subtitleTracks;
    bool m_audioPrefApplied = false;
    bool m_subtitlePrefApplied = false;
    bool m_userPickedAudio = false;
    bool m_userPickedSubtitle = false;
    bool m_nextEpisodePromptVisible = false;
    std::optional<qint64> m_autoNextAt;
    bool m_pendingTvFocus = false;
    bool m_popAfterFirstFrame = false;

    // Timer ids of the scheduler; 0: not running.
    quint64 m_hideTimer = 0;
    quint64 m_liveHistoryTimer = 0;
    quint64 m_epgRefreshTimer = 0;
    quint64 m_zapHudTimer = 0;
    quint64 m_zapOpenTimer = 0;
    quint64 m_zapVeilTimer = 0;
    quint64 m_tickTimer = 0;
    quint64 m_lifecyclePauseTimer = 0;
    quint64 m_autoNextTimer = 0;
    quint64 m_sleepTimer = 0;
};
