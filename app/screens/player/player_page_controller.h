#pragma once

#include "playback/player_session.h"
#include "playback/quick_select.h"
#include "screens/player/channel_zapping.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

class AppContext;
class AppLifecycle;
class PlayerScreenModel;
class StatsModel;
class OptionsSheetModel;
class SubtitleStyleModel;
class QuickSelectModel;
class PlayerFilePicker;
class FilePicker;
class SettingsNotifier;
class QWindow;
enum class LifecycleState;

// The player page's binding to its playback session. The page hands over what the launcher
// gave it (the items in their JSON form, the start index, the alternate sources); the
// controller builds the session over the application's services (the real player, local
// proxy, history boxes, wake lock...), starts it, and from then on:
// - the screen model (`screen`) shows, hides and restarts the controls through the session,
//   so the session's hide timer is the only one;
// - the screen model's requests (change of item, play/pause, seek, exit) and the page's
//   (retry) reach the session and its player;
// - the session's and the player's values reach the page as the properties below;
// - the application going to the background pauses the session, coming back resumes it.
// When the page goes, the session is disposed and deleted once its teardown has finished.
// A second after the session's first picture the quick-select panel is laid out once while
// closed (`QuickSelectModel::prepareAhead`), so its first opening takes no longer than a later one.
class PlayerPageController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_MOC_INCLUDE("screens/player/player_screen_model.h")
    Q_MOC_INCLUDE("screens/player/stats_model.h")
    Q_MOC_INCLUDE("screens/player/options_sheet_model.h")
    Q_MOC_INCLUDE("screens/player/subtitle_style_model.h")
    Q_MOC_INCLUDE("screens/player/quick_select_model.h")
    Q_MOC_INCLUDE("screens/player/player_file_picker.h")

    // The page's inputs, as the launcher gives them.
    Q_PROPERTY(QVariantList channels MEMBER m_channelInput NOTIFY inputsChanged FINAL)
    Q_PROPERTY(int initialIndex MEMBER m_initialIndex NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QVariantList fallbackSources MEMBER m_fallbackInput NOTIFY inputsChanged FINAL)
    // A fuller list still being worked out (a `PendingChannelList`): the session adopts it
    // once it arrives. None: the list given is the list played.
    Q_PROPERTY(QObject *pendingChannels READ pendingChannels WRITE setPendingChannels NOTIFY inputsChanged FINAL)
    // The window the page is shown in: its leaving the screen pauses the session.
    Q_PROPERTY(QObject *window READ window WRITE setWindow NOTIFY inputsChanged FINAL)

    Q_PROPERTY(PlayerScreenModel *screen READ screen CONSTANT FINAL)
    Q_PROPERTY(bool ready READ ready NOTIFY sessionChanged FINAL)
    Q_PROPERTY(QObject *player READ player NOTIFY playerChanged FINAL)

    // The items for the view: [{name, url, logo, type: "live"|"movie"|"series", stillUrl}].
    Q_PROPERTY(QVariantList items READ items NOTIFY itemsChanged FINAL)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY stateChanged FINAL)
    // The catalogue's number of the channel playing; 0: none.
    Q_PROPERTY(int liveNumber READ liveNumber NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool showError READ showError NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool reconnecting READ reconnecting NOTIFY stateChanged FINAL)
    Q_PROPERTY(int reconnectAttempts READ reconnectAttempts NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool zapVeil READ zapVeil NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool zapHudVisible READ zapHudVisible NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool nextEpisodePromptVisible READ nextEpisodePromptVisible NOTIFY stateChanged FINAL)
    // Wall-clock ms of the automatic next episode; 0: none pending.
    Q_PROPERTY(double nextEpisodeDeadlineMs READ nextEpisodeDeadlineMs NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool buffering READ buffering NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool firstFrameReady READ firstFrameReady NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool playing READ playing NOTIFY playbackChanged FINAL)
    Q_PROPERTY(double positionMs READ positionMs NOTIFY playbackChanged FINAL)
    Q_PROPERTY(double durationMs READ durationMs NOTIFY playbackChanged FINAL)
    Q_PROPERTY(int videoWidth READ videoWidth NOTIFY playbackChanged FINAL)
    Q_PROPERTY(int videoHeight READ videoHeight NOTIFY playbackChanged FINAL)
    Q_PROPERTY(QStringList badges READ badges NOTIFY formatChanged FINAL)
    // The panels over the video, made with the session (null before).
    Q_PROPERTY(StatsModel *stats READ stats NOTIFY sessionChanged FINAL)
    Q_PROPERTY(OptionsSheetModel *options READ options NOTIFY sessionChanged FINAL)
    Q_PROPERTY(SubtitleStyleModel *subtitleStyle READ subtitleStyle NOTIFY sessionChanged FINAL)
    Q_PROPERTY(QuickSelectModel *quickSelect READ quickSelect NOTIFY sessionChanged FINAL)
    // The file dialog's questions (subtitle files) and their answers.
    Q_PROPERTY(PlayerFilePicker *filePicker READ filePicker CONSTANT FINAL)
    // The video item's fit (VideoItem.Fit), cycled by the bottom bar's aspect-ratio button.
    Q_PROPERTY(int pictureFit READ pictureFit NOTIFY stateChanged FINAL)
    // {title, start: Date, end: Date} or null.
    Q_PROPERTY(QVariant currentProgramme READ currentProgramme NOTIFY programmesChanged FINAL)
    Q_PROPERTY(QVariant nextProgramme READ nextProgramme NOTIFY programmesChanged FINAL)

public:
    // From the session's first picture to laying the quick-select panel out ahead.
    static constexpr qint64 kPrepareQuickSelectMs = 1'000;

    // What the page adds to the session's services and where it finds them: filled from the
    // engine's application context, or by tests.
    struct Setup {
        PlayerSession::Services services;
        // Takes over the session once the page is gone, until its teardown has finished;
        // none: the session deletes itself then.
        QObject *keeper = nullptr;
        // Typed channel numbers name the catalogue's live channels; empty: positions in the
        // player's list. The catalogue's live channels in order, for playing one of them.
        ChannelZapping::CatalogueNumbering numbering;
        std::function<QList<M3UChannel>()> orderedLiveChannels;
        // The catalogue's number of a live channel; 0: none (the screen shows its position).
        std::function<int(const M3UChannel &)> liveNumberOf;
        // The quick-select panel's categories from the current catalogue; empty: none.
        std::function<QuickSelect::Categories(const QList<M3UChannel> &, const QString &)> prepareQuickSelect;
        FilePicker *filePicker = nullptr;
        SettingsNotifier *settings = nullptr;
        std::function<void(bool success, QString titleKey, QString messageKey)> toast;
    };
    // Builds the session's services asynchronously (the application's context). Tests and
    // previews may replace it.
    using ServicesFactory = std::function<QCoro::Task<PlayerSession::Services>()>;

    explicit PlayerPageController(QObject *parent = nullptr); // services from the engine's context
    // Services given: the session starts once the inputs are set and `start` is called.
    PlayerPageController(Scheduler &scheduler, Setup setup, QObject *parent = nullptr);
    ~PlayerPageController() override;

    void classBegin() override {}
    void componentComplete() override;

    // Builds and starts the session over the current inputs (once).
    void start();
    QObject *pendingChannels() const { return m_pendingInput; }
    void setPendingChannels(QObject *pending)
    {
        if (m_pendingInput == pending)
            return;
        m_pendingInput = pending;
        emit inputsChanged();
    }
    // The inputs in C++ form.
    void setInputs(QList<M3UChannel> channels, int initialIndex, QList<M3UChannel> fallbackSources = {});

    PlayerSession *session() const { return m_session; }
    PlayerScreenModel *screen() const { return m_screen; }
    bool ready() const { return m_session != nullptr; }
    int liveNumber() const;
    QObject *player() const;
    QObject *window() const { return m_window; }
    void setWindow(QObject *window);

    QVariantList items() const { return m_items; }
    int currentIndex() const;
    bool showError() const;
    bool reconnecting() const;
    int reconnectAttempts() const;
    bool zapVeil() const;
    bool zapHudVisible() const;
    bool nextEpisodePromptVisible() const;
    double nextEpisodeDeadlineMs() const;
    bool buffering() const;
    bool firstFrameReady() const;
    bool playing() const;
    double positionMs() const;
    double durationMs() const;
    int videoWidth() const;
    int videoHeight() const;
    QStringList badges() const;
    QVariant currentProgramme() const;
    QVariant nextProgramme() const;
    StatsModel *stats() const { return m_stats; }
    OptionsSheetModel *options() const { return m_options; }
    SubtitleStyleModel *subtitleStyle() const { return m_subtitleStyle; }
    QuickSelectModel *quickSelect() const { return m_quickSelect; }
    PlayerFilePicker *filePicker() const { return m_filePicker; }
    int pictureFit() const;

    // The bottom bar's Settings, Subtitles and Audio buttons, and its aspect-ratio button.
    Q_INVOKABLE void openOptions(const QString &page);
    Q_INVOKABLE void cycleAspectRatio();
    // The error overlay's "Why did playback fail?": the diagnostics page, by its name.
    Q_INVOKABLE void diagnose();

    // Requests of the page.
    Q_INVOKABLE void changeChannel(int index);
    Q_INVOKABLE void playOrPause();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void resume();
    Q_INVOKABLE void seek(double ms);
    Q_INVOKABLE void retry();
    Q_INVOKABLE void exit();
    // The window left full screen / the floating mode by the page's hand.
    Q_INVOKABLE void setWindowModes(bool fullScreen, bool floating);

    // The application's life-cycle steps (Paused: to the background; Resumed: back).
    void lifecycleChanged(LifecycleState state);

signals:
    void inputsChanged();
    void sessionChanged();
    void playerChanged();
    void itemsChanged();
    void stateChanged();
    void playbackChanged();
    void formatChanged();
    void programmesChanged();
    // The session asks the page to give the play/pause control the keyboard (TV mode).
    void focusPlayPauseRequested();

private:
    QCoro::Task<void> startFromContext();
    void createSession(PlayerSession::Services services);
    void attachPlayer();
    void updateItems();

    Scheduler *m_scheduler = nullptr;
    Setup m_setup;
    bool m_fromContext = false;
    bool m_started = false;
    QPointer<AppContext> m_context;
    PlayerScreenModel *m_screen = nullptr;
    PlayerSession *m_session = nullptr;
    StatsModel *m_stats = nullptr;
    OptionsSheetModel *m_options = nullptr;
    SubtitleStyleModel *m_subtitleStyle = nullptr;
    QuickSelectModel *m_quickSelect = nullptr;
    // The quick-select panel was laid out ahead once (a second after the first picture).
    bool m_quickSelectPrepared = false;
    PlayerFilePicker *m_filePicker = nullptr;
    AppLifecycle *m_lifecycle = nullptr;
    QPointer<QObject> m_window;
    QList<QMetaObject::Connection> m_playerConnections;

    QVariantList m_channelInput;
    int m_initialIndex = 0;
    QVariantList m_fallbackInput;
    QPointer<QObject> m_pendingInput;
    std::optional<QList<M3UChannel>> m_channels;
    QList<M3UChannel> m_fallbacks;
    QVariantList m_items;
    QList<M3UChannel> m_itemsSource; // the list m_items was built from (shared, not copied)
};
