#pragma once

#include <QObject>
#include <QPointer>
#include <optional>
#include <QtQml/qqmlregistration.h>

class Scheduler;

// The run of `TivaloTransitionOverlay`, the intro animation laid over the application
// at launch: it loads the animation, plays it once at 1.5 times its authored speed, and
// then reports `finished` so its owner removes it. The view's player only draws: it is
// handed the animation when the run has it, and follows the run's progress. A missing or slow animation still
// gives the gate underneath the same short run over the bare backdrop. An intro asked
// for again within 8 s of the last start in this process is refused and finishes at
// once.
class TransitionOverlayController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The animation file, a Lottie document; an empty source loads nothing.
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool loadRequested READ loadRequested NOTIFY loadRequestedChanged)
    Q_PROPERTY(bool hasComposition READ hasComposition NOTIFY hasCompositionChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(bool done READ done NOTIFY stateChanged)
    Q_PROPERTY(int durationMs READ durationMs NOTIFY hasCompositionChanged)
    Q_PROPERTY(double playbackSpeed READ playbackSpeed CONSTANT)

public:
    enum class State { Created, Loading, Refused, Started, Done };
    Q_ENUM(State)

    // The context of the engine that creates it keeps when the last intro started.
    explicit TransitionOverlayController(QObject *parent = nullptr);
    // `lastStart`: when the last intro of the application started (monotonic ms), shared
    // by every overlay of one application.
    TransitionOverlayController(Scheduler &scheduler, std::optional<qint64> &lastStart, QObject *parent = nullptr);
    ~TransitionOverlayController() override;

    QString source() const { return m_source; }
    void setSource(const QString &source);
    State state() const { return m_state; }
    bool loadRequested() const { return m_loadRequested; }
    bool hasComposition() const { return m_hasComposition; }
    bool running() const { return m_state == State::Started && m_runStartMs >= 0; }
    bool done() const { return m_state == State::Done; }
    int durationMs() const { return m_durationMs; }
    double playbackSpeed() const { return kSpeed; }

    // The view is in place: refuse a repeat, or start loading the animation.
    Q_INVOKABLE void begin();
    // The outcome of the load (also driven by tests).
    void compositionLoaded(double authoredDurationMs);
    void compositionFailed(const QString &error);
    // How far the run has come, 0 to 1.
    Q_INVOKABLE double progress() const;

    // The playing time of a Lottie document as authored, in milliseconds; nullopt when
    // it is not one.
    static std::optional<double> compositionDurationMs(const QByteArray &json);
    static constexpr const char *kDefaultSource = "qrc:/assets/animations/tivalo_intro.json";

    static constexpr int kDefaultDurationMs = 3167;
    static constexpr int kLoadWaitMs = 3500;
    static constexpr int kRepeatBlockMs = 8000;
    static constexpr double kSpeed = 1.5;

signals:
    void sourceChanged();
    void stateChanged();
    void loadRequestedChanged();
    void hasCompositionChanged();
    void runningChanged();
    // The platform's launch screen may go: the overlay has been on screen for a frame.
    void releaseLaunchScreen();
    void finished();

private:
    void load();
    void start();
    void finish();
    void setState(State state);

    Scheduler &m_scheduler;
    std::optional<qint64> *m_lastStart = nullptr; // from the context at begin() when null
    std::optional<qint64> m_ownLastStart;          // without a context
    QString m_source;
    State m_state = State::Created;
    qint64 m_loadStartMs = 0;
    qint64 m_runStartMs = -1;
    int m_durationMs = kDefaultDurationMs;
    bool m_loadRequested = false;
    bool m_hasComposition = false;
    bool m_started = false;
};
