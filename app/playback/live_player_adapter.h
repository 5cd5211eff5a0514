#pragma once

#include "playback/player_engine.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

// The muted tile player of the multiview wall: one player of its own that opens a live
// stream muted and paused, switches its sound on or off, plays, pauses and reports playback
// errors to its tile. No reconnect, proxy, history or per-open tuning. The tile's video
// surface binds to `player` (nothing to show before `open`).
class LivePlayerAdapter : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *player READ playerObject NOTIFY playerChanged)

public:
    using PlayerFactory = std::function<std::unique_ptr<Player>(const PlayerConfiguration &)>;

    // The configuration of a tile's player: no video output until its surface attaches,
    // error-level log lines, a fixed 8 MiB demuxer buffer, and cheaper decoding and drawing
    // for a picture shown at tile size (see the engine options).
    static PlayerConfiguration configuration();

    LivePlayerAdapter(PlayerFactory factory, std::function<void(const QString &)> onError, QObject *parent = nullptr);
    ~LivePlayerAdapter() override;

    // Creates the player and hands it the stream, muted and not playing. A failure of the
    // player reaches the caller. Does nothing once disposed.
    QCoro::Task<void> open(QString url, QString userAgent);
    QCoro::Task<void> volume(bool on);
    QCoro::Task<void> play();
    QCoro::Task<void> pause();
    // Releases the player; safe to call more than once.
    QCoro::Task<void> dispose();

    Player *player() const { return m_player.get(); }
    bool isDisposed() const { return m_disposed; }

signals:
    void playerChanged();

private:
    QObject *playerObject() const { return m_player.get(); }
    // A muted tile that shows a picture decodes no sound: its sound track is deselected and
    // chosen again when the tile gets the sound. A tile without a picture (a radio channel,
    // or before its surface shows the video) keeps its sound track, muted: with neither
    // track the engine would have nothing left to play and end the stream.
    QCoro::Task<void> followSoundTrack();

    PlayerFactory m_factory;
    std::function<void(const QString &)> m_onError;
    std::unique_ptr<Player> m_player;
    QMetaObject::Connection m_errorSubscription;
    QMetaObject::Connection m_tracksSubscription;
    bool m_withSound = false;
    bool m_soundDeselected = false;
    bool m_disposed = false;
};
