#pragma once

#include "playback/player_engine.h"

#include <QStringList>
#include <functional>

// A player without an engine, for view-model and session tests. Every operation is
// recorded as one line of `calls()` ("open http://a/b", "pause", "setVolume 0"...) and
// completes at once unless the test holds it; the test plays the engine's part through the
// `emit*` helpers, which report values exactly as the real player does.
class FakePlayer : public Player {
    Q_OBJECT
public:
    explicit FakePlayer(QObject *parent = nullptr);
    ~FakePlayer() override;

    QCoro::Task<void> open(PlayerMedia media) override;
    QCoro::Task<void> play() override;
    QCoro::Task<void> pause() override;
    QCoro::Task<void> playOrPause() override;
    QCoro::Task<void> stop() override;
    QCoro::Task<void> seek(qint64 positionMs) override;
    QCoro::Task<void> setRate(double rate) override;
    QCoro::Task<void> setVolume(double volume) override;
    QCoro::Task<void> setAudioTrack(PlayerTrack track) override;
    QCoro::Task<void> setSubtitleTrack(PlayerTrack track) override;
    QCoro::Task<void> addSubtitleFile(PlayerSubtitleFile file) override;
    QCoro::Task<void> setProperty(QString name, QString value) override;
    QCoro::Task<QString> getProperty(QString name) override;
    QCoro::Task<void> release() override;
    bool isReleased() const override { return m_released; }

    // What was asked, in order.
    QStringList calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    const QList<PlayerMedia> &opened() const { return m_opened; }
    double volume() const { return m_volume; }
    double rate() const { return m_rate; }
    QVariantMap properties() const { return m_properties; } // every setProperty, last value wins

    // Operations whose name is listed here ("open", "setVolume"...) wait until `releaseHeld`
    // (a test's way to make an operation slow); those listed in `failing` raise PlayerError.
    void hold(const QString &operation);
    void releaseHeld();
    void fail(const QString &operation, const QString &error = QStringLiteral("fake failure"));

    // The engine's side.
    void emitPlaying(bool playing) { reportPlaying(playing); }
    void emitCompleted(bool completed) { reportCompleted(completed); }
    void emitPosition(qint64 ms) { reportPosition(ms); }
    void emitDuration(qint64 ms) { reportDuration(ms); }
    void emitBuffering(bool buffering) { reportBuffering(buffering); }
    void emitTracks(const PlayerTracks &tracks) { reportTracks(tracks); }
    void emitCurrentTracks(const PlayerTrackSelection &selection) { reportCurrentTracks(selection); }
    void emitWidth(std::optional<int> width, std::optional<int> height = std::nullopt) { reportSize(width, height); }
    void emitVideoParams(const QVariantMap &params) { reportVideoParams(params); }
    void emitAudioParams(const QVariantMap &params) { reportAudioParams(params); }
    void emitSubtitle(const QString &text) { reportSubtitle(text); }
    void emitLog(const PlayerLogLine &line) { emit logMessage(line); }
    void emitError(const QString &text) { emit errorOccurred(text); }

    struct Private;

private:
    QCoro::Task<void> enter(QString operation, QString call);

    Private *d;
    QStringList m_calls;
    QList<PlayerMedia> m_opened;
    QVariantMap m_properties;
    double m_volume = 100;
    double m_rate = 1;
    bool m_released = false;
};
