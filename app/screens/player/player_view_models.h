#pragma once

#include "metadata/tmdb_models.h"

#include <QDateTime>
#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class Clock;
class Scheduler;

// The title block of the player's top bar: the title row, the subtitle row (season and
// episode, TMDB facts), the format badges and the button that opens the quick-select panel.
class TitleBlockViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name MEMBER m_name NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool live MEMBER m_live NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool series MEMBER m_series NOTIFY inputsChanged FINAL)
    Q_PROPERTY(int liveNumber MEMBER m_liveNumber NOTIFY inputsChanged FINAL) // < 1: none
    Q_PROPERTY(bool miniPlayer MEMBER m_miniPlayer NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QStringList badges MEMBER m_badges NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString metaLine MEMBER m_metaLine NOTIFY inputsChanged FINAL)

    Q_PROPERTY(QString title READ title NOTIFY inputsChanged FINAL)
    // The item's readable name alone (the floating window's title).
    Q_PROPERTY(QString plainTitle READ plainTitle NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool badgesShown READ badgesShown NOTIFY inputsChanged FINAL)
    // "episodes", "channels" or "" (no button).
    Q_PROPERTY(QString panelButton READ panelButton NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString panelTooltip READ panelTooltip NOTIFY inputsChanged FINAL)
    Q_PROPERTY(int sideInset READ sideInset CONSTANT FINAL)

public:
    explicit TitleBlockViewModel(QObject *parent = nullptr);

    QString title() const;
    QString plainTitle() const;
    QString subtitle() const; // "" when there is none or in the small-window layout
    bool badgesShown() const;
    QString panelButton() const;
    QString panelTooltip() const;
    // Room kept clear on both sides of the title so it never runs under a button.
    int sideInset() const { return 1 * 46 + 8; }

    // Year, running time (movies), two genres and rating of a TMDB record, joined by " · ".
    static std::optional<QString> tmdbMetaLine(const TmdbContent &record, bool movie);

    // The metadata line is made again only when the catalogue's TMDB map changed size since
    // the last time (or a new item started); `record` is asked only then.
    void refreshMetaLine(int mappedCount, const std::function<std::optional<TmdbContent>()> &record);
    void startItem(); // forgets the remembered line

signals:
    void inputsChanged();

private:
    QString m_name;
    bool m_live = false;
    bool m_series = false;
    int m_liveNumber = 0;
    bool m_miniPlayer = false;
    QStringList m_badges;
    QString m_metaLine;
    int m_metaCount = -1;
};

// The look of one format badge, by the class of its text: "accent" (an HDR kind: the red
// accent), "resolution" (4K, FHD, HD: white and prominent) or "other" (depth, audio and
// HLG→SDR: white and subdued).
class FormatBadgeViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text MEMBER m_text NOTIFY textChanged FINAL)
    Q_PROPERTY(QString kind READ kind NOTIFY textChanged FINAL)

public:
    explicit FormatBadgeViewModel(QObject *parent = nullptr) : QObject(parent) {}
    QString kind() const;

signals:
    void textChanged();

private:
    QString m_text;
};

// The centre controls and the bottom bar: the play/pause look and spinner, the seek
// buttons, the labelled button row and the full-screen button.
class ControlsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool live MEMBER m_live NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool series MEMBER m_series NOTIFY inputsChanged FINAL)
    Q_PROPERTY(int currentIndex MEMBER m_currentIndex NOTIFY inputsChanged FINAL)
    Q_PROPERTY(int listLength MEMBER m_listLength NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool playing MEMBER m_playing NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool buffering MEMBER m_buffering NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool reconnecting MEMBER m_reconnecting NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool firstFrameReady MEMBER m_firstFrameReady NOTIFY inputsChanged FINAL)
    // Nothing has played yet: there is nothing to pause or seek in.
    Q_PROPERTY(bool connecting MEMBER m_connecting NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool fullScreen MEMBER m_fullScreen NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool miniPlayer MEMBER m_miniPlayer NOTIFY inputsChanged FINAL)

    Q_PROPERTY(bool playingLook READ playingLook NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool centreShown READ centreShown NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool spinnerShown READ spinnerShown NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool seekButtonsShown READ seekButtonsShown NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool nextEpisodeShown READ nextEpisodeShown NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool buttonRowShown READ buttonRowShown NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString fullScreenTooltip READ fullScreenTooltip NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool previousEnabled READ previousEnabled NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool nextEnabled READ nextEnabled NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString previousTooltip READ previousTooltip NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString nextTooltip READ nextTooltip NOTIFY inputsChanged FINAL)

public:
    explicit ControlsViewModel(QObject *parent = nullptr);

    // While a stream is still opening the button already shows pause.
    bool playingLook() const { return m_playing || !m_firstFrameReady; }
    bool spinnerShown() const { return m_buffering || m_reconnecting || !m_firstFrameReady; }
    // The connecting panel stands in the middle instead of play/pause and the seek buttons.
    bool centreShown() const { return !m_connecting; }
    bool seekButtonsShown() const { return !m_live; }
    bool nextEpisodeShown() const { return m_series && m_currentIndex < m_listLength - 1; }
    bool buttonRowShown() const { return !m_miniPlayer; }
    QString fullScreenTooltip() const;
    // The floating window's previous and next buttons.
    bool previousEnabled() const { return m_currentIndex >= 1; }
    bool nextEnabled() const { return m_currentIndex < m_listLength - 1; }
    QString previousTooltip() const;
    QString nextTooltip() const;

signals:
    void inputsChanged();

private:
    bool m_live = false;
    bool m_series = false;
    int m_currentIndex = 0;
    int m_listLength = 0;
    bool m_playing = false;
    bool m_buffering = false;
    bool m_reconnecting = false;
    bool m_firstFrameReady = false;
    bool m_connecting = false;
    bool m_fullScreen = false;
    bool m_miniPlayer = false;
};

// The progress bar of movies and episodes, its keys, and the back-to-live pill of live
// channels.
class ProgressViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double positionMs MEMBER m_positionMs NOTIFY inputsChanged FINAL)
    Q_PROPERTY(double durationMs MEMBER m_durationMs NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool playing MEMBER m_playing NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool connecting MEMBER m_connecting NOTIFY inputsChanged FINAL)
    Q_PROPERTY(int seekForwardSeconds MEMBER m_seekForwardSec NOTIFY inputsChanged FINAL)
    Q_PROPERTY(int seekBackwardSeconds MEMBER m_seekBackwardSec NOTIFY inputsChanged FINAL)

    Q_PROPERTY(double sliderMaximum READ sliderMaximum NOTIFY inputsChanged FINAL)
    Q_PROPERTY(double sliderValue READ sliderValue NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString positionText READ positionText NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool backToLiveShown READ backToLiveShown NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString forwardEffectLabel READ forwardEffectLabel NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString backwardEffectLabel READ backwardEffectLabel NOTIFY inputsChanged FINAL)

public:
    explicit ProgressViewModel(QObject *parent = nullptr);

    double sliderMaximum() const;
    double sliderValue() const;
    QString positionText() const;
    QString remainingText() const;
    // A channel that has not started yet has no live edge to go back to.
    bool backToLiveShown() const { return !m_playing && !m_connecting; }
    QString forwardEffectLabel() const;
    QString backwardEffectLabel() const;

    // A drag or click on the slider.
    Q_INVOKABLE void seekToSlider(double value);
    // Arrow keys on the focused bar; true when the key was taken. Steps grow while the key
    // is held.
    Q_INVOKABLE bool handleKey(int qtKey, bool repeat);
    Q_INVOKABLE void seekToLive();

signals:
    void inputsChanged();
    void seekRequested(qint64 ms);
    void seekEffectRequested(bool forward);
    void resumeRequested();
    void interacted(); // restart the controls' hide timer

private:
    double m_positionMs = 0;
    double m_durationMs = 0;
    bool m_playing = true;
    bool m_connecting = false;
    int m_seekForwardSec = 10;
    int m_seekBackwardSec = 10;
    int m_repeatCount = 0;
};

// The live information row and the zap HUD: channel tile, number and name, now and next
// from the guide with a bar that advances on its own, and the HUD's clock pill.
class LiveInfoViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString name MEMBER m_name NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString logo MEMBER m_logo NOTIFY inputsChanged FINAL)
    Q_PROPERTY(int liveNumber MEMBER m_liveNumber NOTIFY inputsChanged FINAL) // < 1: none
    Q_PROPERTY(int currentIndex MEMBER m_currentIndex NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString currentTitle MEMBER m_currentTitle NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QDateTime currentStart MEMBER m_currentStart NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QDateTime currentEnd MEMBER m_currentEnd NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString nextTitle MEMBER m_nextTitle NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QDateTime nextStart MEMBER m_nextStart NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString languageCode MEMBER m_languageCode NOTIFY inputsChanged FINAL)
    // While shown the programme bar advances every 20 s.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY inputsChanged FINAL)

    Q_PROPERTY(QString channelNumber READ channelNumber NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString channelName READ channelName NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool hasProgramme READ hasProgramme NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString titleText READ titleText NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString startText READ startText NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString endText READ endText NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString minutesLeftText READ minutesLeftText NOTIFY timeChanged FINAL)
    Q_PROPERTY(double fraction READ fraction NOTIFY timeChanged FINAL) // < 0: no bar
    Q_PROPERTY(bool hasNext READ hasNext NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString nextLabel READ nextLabel NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString nextStartText READ nextStartText NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString clockText READ clockText NOTIFY timeChanged FINAL)

public:
    static constexpr qint64 kRedrawMs = 20'000;

    explicit LiveInfoViewModel(QObject *parent = nullptr);
    explicit LiveInfoViewModel(Scheduler &scheduler, QObject *parent = nullptr);
    ~LiveInfoViewModel() override;
    void classBegin() override {}
    void componentComplete() override;

    bool active() const { return m_active; }
    void setActive(bool active);

    QString channelNumber() const;
    QString channelName() const;
    bool hasProgramme() const { return m_currentStart.isValid() && m_currentEnd.isValid(); }
    QString titleText() const;
    QString startText() const;
    QString endText() const;
    int minutesLeft() const;
    QString minutesLeftText() const;
    double fraction() const;
    bool hasNext() const { return m_nextStart.isValid(); }
    QString nextLabel() const;
    QString nextStartText() const;
    QString clockText() const;

signals:
    void inputsChanged();
    void timeChanged();

private:
    qint64 nowMs() const;
    void restartTick();

    Scheduler *m_scheduler = nullptr;
    quint64 m_tick = 0;
    bool m_active = false;
    QString m_name;
    QString m_logo;
    int m_liveNumber = 0;
    int m_currentIndex = 0;
    QString m_currentTitle;
    QDateTime m_currentStart;
    QDateTime m_currentEnd;
    QString m_nextTitle;
    QDateTime m_nextStart;
    QString m_languageCode;
};

// The card that offers the next episode near the end of one.
class NextEpisodeCardViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString nextName MEMBER m_nextName NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString stillUrl MEMBER m_stillUrl NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString logoUrl MEMBER m_logoUrl NOTIFY inputsChanged FINAL)
    Q_PROPERTY(double deadlineMs READ deadlineMs WRITE setDeadlineMs NOTIFY inputsChanged FINAL) // 0: none
    Q_PROPERTY(bool tvMode MEMBER m_tvMode NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool controlsVisible MEMBER m_controlsVisible NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool hovered MEMBER m_hovered NOTIFY inputsChanged FINAL)
    Q_PROPERTY(double screenWidth MEMBER m_screenWidth NOTIFY inputsChanged FINAL)

    Q_PROPERTY(QString eyebrow READ eyebrow NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString mainLine READ mainLine NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString secondLine READ secondLine NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QString pictureUrl READ pictureUrl NOTIFY inputsChanged FINAL)
    Q_PROPERTY(bool highlighted READ highlighted NOTIFY inputsChanged FINAL)
    Q_PROPERTY(double minWidth READ minWidth CONSTANT FINAL)
    Q_PROPERTY(double maxWidth READ maxWidth NOTIFY inputsChanged FINAL)
    // The countdown ring: shown for a deadline still ahead when it was set, running over
    // ringDurationMs from then on.
    Q_PROPERTY(bool ringShown READ ringShown NOTIFY ringChanged FINAL)
    Q_PROPERTY(double ringDurationMs READ ringDurationMs NOTIFY ringChanged FINAL)

public:
    explicit NextEpisodeCardViewModel(QObject *parent = nullptr);
    explicit NextEpisodeCardViewModel(const Clock &clock, QObject *parent = nullptr);
    void classBegin() override {}
    void componentComplete() override;

    double deadlineMs() const { return double(m_deadlineMs); }
    void setDeadlineMs(double deadline);

    QString eyebrow() const;
    QString mainLine() const;
    QString secondLine() const;
    QString pictureUrl() const;
    bool highlighted() const { return m_hovered || (m_tvMode && !m_controlsVisible); }
    double minWidth() const;
    double maxWidth() const;
    bool ringShown() const { return m_ringDurationMs > 0; }
    double ringDurationMs() const { return double(m_ringDurationMs); }

    // "Season {s} · Episode {e}" of a name with both numbers; none otherwise.
    static std::optional<QString> seasonEpisodeLine(const QString &name);

signals:
    void inputsChanged();
    void ringChanged(); // a new deadline: a new run of the ring

private:
    const Clock *m_clock = nullptr;
    QString m_nextName;
    QString m_stillUrl;
    QString m_logoUrl;
    qint64 m_deadlineMs = 0;
    qint64 m_ringDurationMs = 0;
    bool m_tvMode = false;
    bool m_controlsVisible = true;
    bool m_hovered = false;
    double m_screenWidth = 1280;
};
