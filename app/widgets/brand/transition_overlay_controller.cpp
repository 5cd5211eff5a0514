/*
 * Runs the launch intro as a one-way sequence of states. begin() either refuses a repeat or asks
 * for the load; the load's outcome and a fixed wait then race to call start(), and the first to
 * arrive wins. start() lets one scheduler turn pass, notes when the run began and sets the timer
 * that ends in finish(), which emits `finished` once. Overlays share the time of the last start
 * through a pointer, and progress() is computed from the clock on each read.
 */
#include "widgets/brand/transition_overlay_controller.h"

#include "app_context.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/log.h"
#include "system/launch_splash.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <optional>

using namespace Qt::StringLiterals;

namespace {
// The intro is a few kilobytes; anything far larger is not ours.
constexpr qint64 kMaxAnimationBytes = 4 * 1024 * 1024;

// "qrc:/x" and "file:///x" name files Qt reads as ":/x" and "/x".
QString filePath(const QString &source)
{
    const QUrl url(source);
    if (url.scheme() == u"qrc"_s)
        return u":"_s + url.path();
    if (url.isLocalFile())
        return url.toLocalFile();
    return source;
}
} // namespace

TransitionOverlayController::TransitionOverlayController(QObject *parent)
    : TransitionOverlayController(Scheduler::system(), m_ownLastStart, parent)
{
    // Null makes begin() look up the shared time in the context; with its own member kept here, an
    // overlay would never see another one's start and would refuse no repeat.
    m_lastStart = nullptr;
}

TransitionOverlayController::TransitionOverlayController(Scheduler &scheduler, std::optional<qint64> &lastStart,
                                                         QObject *parent)
    : QObject(parent), m_scheduler(scheduler), m_lastStart(&lastStart), m_source(QString::fromLatin1(kDefaultSource))
{
    // The first frame with the overlay is on screen once the event loop comes round; the
    // launch screen the start-up sequence holds may go then.
    m_scheduler.singleShot(0, this, [this] {
        if (AppContext *context = AppContext::of(this))
            context->core().launchSplash().release();
        emit releaseLaunchScreen();
    });
}

TransitionOverlayController::~TransitionOverlayController() = default;


void TransitionOverlayController::setSource(const QString &source)
{
    if (m_source == source)
        return;
    m_source = source;
    emit sourceChanged();
}

std::optional<double> TransitionOverlayController::compositionDurationMs(const QByteArray &json)
{
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    const double rate = root.value(u"fr"_s).toDouble();
    const double first = root.value(u"ip"_s).toDouble();
    const double last = root.value(u"op"_s).toDouble();
    // Bytes that are not JSON give an empty object, whose rate of 0 fails here; a missing `ip`
    // reads as 0 and is accepted.
    if (rate <= 0 || last <= first || !root.value(u"layers"_s).isArray())
        return std::nullopt;
    // Frames 0 to 150 at 30 a second give 5000 ms, which compositionLoaded() turns into 3333 ms at
    // speed 1.5.
    return (last - first) / rate * 1000.0;
}

void TransitionOverlayController::setState(State state)
{
    m_state = state;
    emit stateChanged();
}

void TransitionOverlayController::begin()
{
    if (m_state != State::Created)
        return;
    if (!m_lastStart) {
        AppContext *context = AppContext::of(this);
        m_lastStart = context ? &context->lastIntroStart() : &m_ownLastStart;
    }
    std::optional<qint64> &lastStart = *m_lastStart;
    const qint64 now = m_scheduler.clock().monotonicMs();
    // After a start at 10000 ms, a call at 15000 is refused and one at 18000 is accepted. A
    // refusal leaves lastStart alone, so repeated attempts do not lengthen the block.
    if (lastStart && now - *lastStart < kRepeatBlockMs) {
        logLine(u"TivaloIntro: tekrar-oynatma engellendi (son başlangıçtan %1ms sonra)"_s.arg(now - *lastStart));
        setState(State::Refused);
        m_scheduler.singleShot(0, this, [this] { finish(); });
        return;
    }
    lastStart = now;
    logLine(u"TivaloIntro: başlıyor (%1)"_s.arg(quintptr(this) & 0xffffffff, 0, 16));
    m_loadStartMs = now;
    m_loadRequested = true;
    setState(State::Loading);
    emit loadRequestedChanged();
    // With an empty source nothing is loaded, and the wait below is what starts the run.
    if (!m_source.isEmpty())
        m_scheduler.singleShot(0, this, [this] { load(); });
    // This timer stays set when the load answers first; start() then ignores the second call.
    m_scheduler.singleShot(kLoadWaitMs, this, [this] { start(); });
}

void TransitionOverlayController::load()
{
    const std::optional<QByteArray> bytes = Files::readCapped(filePath(m_source), kMaxAnimationBytes);
    if (!bytes) {
        compositionFailed(u"not found or unreadable"_s);
        return;
    }
    const std::optional<double> duration = compositionDurationMs(*bytes);
    if (!duration) {
        compositionFailed(u"not a Lottie animation"_s);
        return;
    }
    compositionLoaded(*duration);
}

void TransitionOverlayController::compositionLoaded(double authoredDurationMs)
{
    // A second report is ignored too, so the first one settles the duration.
    if (m_state == State::Done || m_state == State::Refused || m_hasComposition)
        return;
    const qint64 elapsed = m_scheduler.clock().monotonicMs() - m_loadStartMs;
    logLine(u"TivaloIntro: animasyon yüklendi (%1ms)"_s.arg(elapsed));
    m_hasComposition = true;
    // A composition that arrives during the empty run shows for the rest of that run.
    if (!m_started && authoredDurationMs > 0)
        m_durationMs = int(std::lround(authoredDurationMs / kSpeed));
    // This signal also announces durationMs, so it goes out before start() can begin the run.
    emit hasCompositionChanged();
    start();
}

void TransitionOverlayController::compositionFailed(const QString &error)
{
    if (m_state == State::Done || m_state == State::Refused)
        return;
    logLine(u"TivaloIntro: animasyon yüklenemedi (%1): %2"_s.arg(m_source, error));
    start();
}

void TransitionOverlayController::start()
{
    if (m_started || m_state == State::Done || m_state == State::Refused)
        return;
    m_started = true;
    setState(State::Started);
    // running() needs m_runStartMs as well as the Started state, so the run counts as begun only
    // in this callback, and progress() stays 0 until then.
    m_scheduler.singleShot(0, this, [this] {
        m_runStartMs = m_scheduler.clock().monotonicMs();
        emit runningChanged();
        // The duration is final here, since compositionLoaded() leaves it alone once m_started is
        // set.
        m_scheduler.singleShot(m_durationMs, this, [this] {
            logLine(u"TivaloIntro: bitti (süre %1ms)"_s.arg(m_durationMs));
            finish();
        });
    });
}

double TransitionOverlayController::progress() const
{
    if (m_state == State::Done)
        return 1.0;
    if (m_runStartMs < 0 || m_durationMs <= 0)
        return 0.0;
    const double elapsed = double(m_scheduler.clock().monotonicMs() - m_runStartMs);
    // The clamp holds the value at 1 when the ending timer fires late.
    return std::clamp(elapsed / m_durationMs, 0.0, 1.0);
}

void TransitionOverlayController::finish()
{
    if (m_state == State::Done)
        return;
    // Read before the state changes, because running() is false as soon as the state is Done.
    const bool wasRunning = running();
    setState(State::Done);
    if (wasRunning)
        emit runningChanged();
    // Emitted last, so nothing here uses the controller after its owner has reacted.
    emit finished();
}
