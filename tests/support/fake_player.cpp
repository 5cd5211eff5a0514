/*
 * Lets a test drive a player that has no engine. Apart from `release`, each operation passes
 * through `enter`, which refuses it once the player is released, records it, waits while it is
 * held and then throws if it was told to fail. Whatever an operation does after `co_await
 * enter(...)`, such as storing a volume or reporting a track, therefore happens only when it
 * succeeds. `open` and `setRate` also check their argument beforehand, so a refused value leaves
 * no trace in the recorded calls.
 */
#include "support/fake_player.h"

#include "platform/async/one_shot.h"

#include <QHash>
#include <QSet>
#include <memory>

struct FakePlayer::Private {
    QSet<QString> held;
    QHash<QString, QString> failing;
    // One gate is shared by all held operations, whatever their name. It completes once, so
    // `releaseHeld` puts a new one in its place for later holds.
    std::unique_ptr<OneShot> gate = std::make_unique<OneShot>();
};

FakePlayer::FakePlayer(QObject *parent)
    : Player(parent)
    , d(new Private)
{
}

FakePlayer::~FakePlayer()
{
    delete d;
}

void FakePlayer::hold(const QString &operation)
{
    d->held.insert(operation);
}

void FakePlayer::releaseHeld()
{
    d->held.clear();
    // The new gate is in place before the old one completes: a waiter that resumes inside
    // `complete()` and runs into a new hold must wait on the new gate, not on the one just opened.
    auto gate = std::move(d->gate);
    d->gate = std::make_unique<OneShot>();
    gate->complete();
}

void FakePlayer::fail(const QString &operation, const QString &error)
{
    d->failing.insert(operation, error);
}

// Both strings are taken by value because the coroutine may be suspended at the gate and needs
// `operation` again afterwards.
QCoro::Task<void> FakePlayer::enter(QString operation, QString call)
{
    if (m_released)
        throw PlayerError("player released");
    // Recorded before the wait and the failure, so a test sees held and failing operations too.
    m_calls.append(call);
    if (d->held.contains(operation))
        co_await d->gate->wait();
    // Checked after the wait, so a `fail` set while the operation is held still takes effect on
    // release.
    if (d->failing.contains(operation))
        throw PlayerError(d->failing.value(operation).toStdString());
}

QCoro::Task<void> FakePlayer::open(PlayerMedia media)
{
    const QString refusal = PlayerAddress::refusalOf(media);
    if (!refusal.isEmpty())
        throw PlayerError(refusal.toStdString());
    co_await enter(QStringLiteral("open"), QStringLiteral("open ") + media.url);
    // The last medium's values are cleared first, so the buffering report belongs to the new one.
    resetReportedValues();
    m_opened.append(media);
    reportBuffering(true);
}

QCoro::Task<void> FakePlayer::play()
{
    co_await enter(QStringLiteral("play"), QStringLiteral("play"));
}

QCoro::Task<void> FakePlayer::pause()
{
    co_await enter(QStringLiteral("pause"), QStringLiteral("pause"));
}

QCoro::Task<void> FakePlayer::playOrPause()
{
    co_await enter(QStringLiteral("playOrPause"), QStringLiteral("playOrPause"));
}

QCoro::Task<void> FakePlayer::stop()
{
    co_await enter(QStringLiteral("stop"), QStringLiteral("stop"));
    resetReportedValues();
}

QCoro::Task<void> FakePlayer::seek(qint64 positionMs)
{
    co_await enter(QStringLiteral("seek"), QStringLiteral("seek ") + QString::number(positionMs));
}

QCoro::Task<void> FakePlayer::setRate(double rate)
{
    if (rate <= 0)
        throw PlayerError("rate must be above 0");
    co_await enter(QStringLiteral("setRate"), QStringLiteral("setRate ") + QString::number(rate));
    m_rate = rate;
}

QCoro::Task<void> FakePlayer::setVolume(double volume)
{
    co_await enter(QStringLiteral("setVolume"), QStringLiteral("setVolume ") + QString::number(volume));
    m_volume = volume;
}

QCoro::Task<void> FakePlayer::setAudioTrack(PlayerTrack track)
{
    co_await enter(QStringLiteral("setAudioTrack"), QStringLiteral("setAudioTrack ") + track.id);
    // Starts from the current selection so that changing the audio leaves the subtitle choice
    // alone.
    PlayerTrackSelection selection = currentTracks();
    selection.audio = track;
    reportCurrentTracks(selection);
}

QCoro::Task<void> FakePlayer::setSubtitleTrack(PlayerTrack track)
{
    co_await enter(QStringLiteral("setSubtitleTrack"), QStringLiteral("setSubtitleTrack ") + track.id);
    PlayerTrackSelection selection = currentTracks();
    selection.subtitle = track;
    reportCurrentTracks(selection);
}

QCoro::Task<void> FakePlayer::addSubtitleFile(PlayerSubtitleFile file)
{
    co_await enter(QStringLiteral("addSubtitleFile"), QStringLiteral("addSubtitleFile ") + file.uri);
}

QCoro::Task<void> FakePlayer::setProperty(QString name, QString value)
{
    co_await enter(QStringLiteral("setProperty"), QStringLiteral("setProperty ") + name + QLatin1Char('=') + value);
    m_properties.insert(name, value);
}

QCoro::Task<QString> FakePlayer::getProperty(QString name)
{
    co_await enter(QStringLiteral("getProperty"), QStringLiteral("getProperty ") + name);
    // A property that was never set reads as an empty string.
    co_return m_properties.value(name).toString();
}

QCoro::Task<void> FakePlayer::release()
{
    // Does not go through `enter`: a second release is silent instead of throwing, and `hold` or
    // `fail` have no effect on it.
    if (m_released)
        co_return;
    m_calls.append(QStringLiteral("release"));
    m_released = true;
}
