#pragma once

#include "playback/stream_failure.h"
#include "screens/player/channel_zapping.h"

#include <QObject>
#include <QPointF>
#include <QQmlParserStatus>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <optional>

class Scheduler;
class ChannelNumberEntry;
class PlayerSession;

// The player screen's own state over the playback session: whether the pointer is shown,
// the quick-select flag, the seek effects, the digits being typed and which layers are
// present. Keys and back requests go through PlayerInput's decision and come out as
// requests to the session (signals) or as changes of this state.
//
// The controls' visibility and their hide timer are the session's: this model shows, hides
// and restarts them through it, so there is one timer. The session's values (the item, the
// error, reconnect, zap HUD and next-episode flags, the player's playing flag and position)
// are copied in whenever the session reports a change; without a session the writable
// properties stand in for them and the controls stay shown.
class PlayerScreenModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    // Inputs from the session and the window.
    Q_PROPERTY(bool live MEMBER m_live NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool seriesEpisode MEMBER m_seriesEpisode NOTIFY inputsChanged FINAL)
    Q_PROPERTY(int currentIndex MEMBER m_currentIndex NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QStringList channelUrls MEMBER m_channelUrls NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool showError MEMBER m_showError NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool reconnecting MEMBER m_reconnecting NOTIFY inputsChanged FINAL)
    Q_PROPERTY(int reconnectAttempts MEMBER m_reconnectAttempts NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool connecting MEMBER m_connecting NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool zapHudFlag MEMBER m_zapHudFlag NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool nextEpisodeFlag MEMBER m_nextEpisodeFlag NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool playing MEMBER m_playing NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool fullScreen MEMBER m_fullScreen NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool tvMode MEMBER m_tvMode NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool tabletop READ tabletop WRITE setTabletop NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool statsOpen MEMBER m_statsOpen NOTIFY inputsChanged FINAL)
    Q_PROPERTY(double positionMs MEMBER m_positionMs NOTIFY inputsChanged FINAL)
    Q_PROPERTY(int seekForwardSeconds MEMBER m_seekForwardSec NOTIFY inputsChanged FINAL)
    Q_PROPERTY(int seekBackwardSeconds MEMBER m_seekBackwardSec NOTIFY inputsChanged FINAL)
    // A quick-select panel is there to open. Without one, its button and keys do nothing:
    // the open flag would disable the controls with nothing drawn over them.
    Q_PROPERTY(bool quickSelectAvailable MEMBER m_quickSelectAvailable NOTIFY inputsChanged FINAL)
    // The name of the focused control (PlayerInput::Focus spelt as in the view), "" for the page.
    // Its own signal: the focus moves when the layers change, and the layers must not be
    // asked again while they change.
    Q_PROPERTY(QString focusName MEMBER m_focusName NOTIFY focusNameChanged FINAL)

    // The screen's own state.
    Q_PROPERTY(bool controlsVisible READ controlsVisible NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool pointerHidden READ pointerHidden NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool quickSelectOpen READ quickSelectOpen NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool forwardEffect READ forwardEffect NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool backwardEffect READ backwardEffect NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString digits READ digits NOTIFY stateChanged FINAL)

    // Which layers are present.
    Q_PROPERTY(bool zapHudShown READ zapHudShown NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool nextEpisodeCardShown READ nextEpisodeCardShown NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool reconnectAlertShown READ reconnectAlertShown NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool backwardEffectPresent READ backwardEffectPresent NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool forwardEffectPresent READ forwardEffectPresent NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool numberDisplayShown READ numberDisplayShown NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool controlsPresent READ controlsPresent NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool controlsInteractive READ controlsInteractive NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool statsShown READ statsShown NOTIFY stateChanged FINAL)
    Q_PROPERTY(bool tapsEnabled READ tapsEnabled NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString reconnectText READ reconnectText NOTIFY stateChanged FINAL)
    Q_PROPERTY(int controlsFadeMs READ controlsFadeMs CONSTANT FINAL)
    // Nothing has played yet: the connecting panel instead of play/pause and "Back to live".
    Q_PROPERTY(bool connectingShown READ connectingShown NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString connectingAttemptText READ connectingAttemptText NOTIFY stateChanged FINAL)
    Q_PROPERTY(QString connectingFailureText READ connectingFailureText NOTIFY stateChanged FINAL)
    // The error overlay's line under its title.
    Q_PROPERTY(QString errorDetailText READ errorDetailText NOTIFY stateChanged FINAL)

public:
    static constexpr qint64 kPointerHideMs = 5000;
    static constexpr qint64 kSeekEffectMs = 600;
    // How long the controls take to fade out on the desktop (the view's animation): the zap
    // HUD waits for it, so its channel banner never shows beside the bottom bar's.
    static constexpr qint64 kControlsFadeMs = 220;
    static constexpr int kMaxReconnectAttempts = 5;

    explicit PlayerScreenModel(QObject *parent = nullptr); // scheduler from the engine's context
    explicit PlayerScreenModel(Scheduler &scheduler, QObject *parent = nullptr);
    ~PlayerScreenModel() override;

    void classBegin() override {}
    void componentComplete() override;

    // The scheduler of the screen's own timers (pointer, seek effect, digits), when the
    // model was built without one. Once.
    void setScheduler(Scheduler &scheduler);
    // Typed numbers name the catalogue's live channels by their numbers; without it they are
    // positions in the player's own list.
    void setCatalogueNumbering(ChannelZapping::CatalogueNumbering numbering) { m_numbering = std::move(numbering); }
    // The session the screen shows; null detaches. The session must outlive the model or
    // be detached first.
    void setSession(PlayerSession *session);
    PlayerSession *session() const { return m_session; }

    bool controlsVisible() const;
    bool pointerHidden() const { return m_pointerHidden; }
    bool quickSelectOpen() const { return m_quickSelectOpen; }
    bool forwardEffect() const { return m_forwardEffect; }
    bool backwardEffect() const { return m_backwardEffect; }
    QString digits() const;
    bool tabletop() const { return m_tabletop; }
    void setTabletop(bool tabletop);

    bool zapHudShown() const;
    bool nextEpisodeCardShown() const;
    bool reconnectAlertShown() const;
    bool backwardEffectPresent() const;
    bool forwardEffectPresent() const;
    bool numberDisplayShown() const;
    bool controlsPresent() const;
    bool controlsInteractive() const;
    bool statsShown() const;
    bool tapsEnabled() const;
    QString reconnectText() const;
    static int controlsFadeMs() { return int(kControlsFadeMs); }
    bool connectingShown() const;
    QString connectingAttemptText() const;
    QString connectingFailureText() const; // "" before the first failure
    // "Connection failed.", unless the last try was refused for the server's certificate: a
    // retry cannot mend that, and the user should know the server is not the one it claims.
    QString errorDetailText() const;

    // Key events the focused control left alone; true when the screen took the key.
    Q_INVOKABLE bool handleKey(int qtKey, const QString &text, bool repeat);
    Q_INVOKABLE void handleBack();
    Q_INVOKABLE void toggleControls();
    Q_INVOKABLE void startHideTimer();
    // The pointer over the page; a report at the same place (the scene changed under a
    // resting pointer) is not a movement.
    Q_INVOKABLE void pointerMoved(double x, double y);
    Q_INVOKABLE void tapped();
    Q_INVOKABLE void doubleTapped();
    Q_INVOKABLE void seekRelative(bool forward);
    Q_INVOKABLE void seekTo(qint64 targetMs, qint64 durationMs);
    Q_INVOKABLE void showSeekEffect(bool forward);
    Q_INVOKABLE void setQuickSelectOpen(bool open);
    Q_INVOKABLE void pressDigit(int digit);
    Q_INVOKABLE void zap(int delta);
    Q_INVOKABLE void closing(); // the screen is going: timers and typed digits are dropped

signals:
    void inputsChanged();
    void stateChanged();
    void focusNameChanged();

    // Requests to the playback session and the window.
    void playOrPauseRequested();
    void resumeRequested();
    void pauseRequested();
    void seekRequested(qint64 ms);
    void changeChannelRequested(int index);
    void playFromCatalogueRequested(int index); // index into the catalogue's ordered live list
    void exitRequested();
    void fullScreenToggleRequested();
    void focusRequested(const QString &name);
    void focusAfterFrameRequested(const QString &name);
    void channelNumberMissing(const QString &title, const QString &message);

private:
    // The step of a relative seek: the session's setting, else the given property.
    int seekStepSeconds(bool forward);
    void setControlsVisible(bool visible);
    void startPointerTimer();
    void onDigitsCommitted(const QString &digits);
    void syncFromSession();
    void syncFromPlayer();
    void attachPlayer();

    Scheduler *m_scheduler = nullptr;
    ChannelNumberEntry *m_entry = nullptr;
    PlayerSession *m_session = nullptr;
    QList<QMetaObject::Connection> m_sessionConnections;
    QList<QMetaObject::Connection> m_playerConnections;
    quint64 m_pointerTimer = 0;
    quint64 m_seekEffectTimer = 0;
    quint64 m_fadeTimer = 0;
    std::optional<QPointF> m_pointerAt;
    bool m_closed = false;

    bool m_live = false;
    bool m_seriesEpisode = false;
    int m_currentIndex = 0;
    QStringList m_channelUrls;
    ChannelZapping::CatalogueNumbering m_numbering;
    bool m_showError = false;
    bool m_reconnecting = false;
    int m_reconnectAttempts = 0;
    bool m_connecting = false;
    std::optional<StreamFailure> m_lastFailure;
    bool m_zapHudFlag = false;
    bool m_nextEpisodeFlag = false;
    bool m_playing = false;
    bool m_fullScreen = false;
    bool m_tvMode = false;
    bool m_tabletop = false;
    bool m_statsOpen = false;
    double m_positionMs = 0;
    int m_seekForwardSec = 10;
    int m_seekBackwardSec = 10;
    QString m_focusName;
    bool m_quickSelectAvailable = false;

    bool m_controlsWereVisible = true;
    bool m_controlsFading = false;
    bool m_pointerHidden = false;
    bool m_quickSelectOpen = false;
    bool m_forwardEffect = false;
    bool m_backwardEffect = false;
};
