#pragma once

#include "playback/player_engine.h"

#include <memory>

class QUrl;
struct mpv_handle;

// Which of libmpv's log lines are playback errors: error-level lines of the file, decoder,
// player and stream modules, and FFmpeg's TCP failures. A hardware decoder that cannot
// start ("ffmpeg/video: h264_v4l2m2m: Could not find a valid device", then "vd: Could not
// open codec.") is not one: libmpv goes on with software decoding by itself, and a
// reconnect would only fail the same way. Neither is a missing sound device ("cplayer: Could
// not open/initialize audio device -> no sound."): the picture goes on playing, and calling it
// a playback error turned every tile of the multiview wall into an error tile on a machine
// without one. Fed every line in order.
class MpvErrorLines {
public:
    bool isError(const QString &prefix, const QString &level, const QString &text);

private:
    bool m_hardwareDecoderFailed = false;
};

// Whether one of FFmpeg's lines names the address a player opened: its host and port where
// the line gives a port ("tcp: Connection to tcp://127.0.0.1:8080 failed: ..."), its host
// alone where it gives none ("tcp: Failed to resolve hostname tv.example: ..."). A port
// missing from the address is its scheme's usual one, as FFmpeg writes it.
bool ffmpegLineNamesAddress(QStringView text, const QUrl &address);

// The player over libmpv's client API (the library is loaded at run time). Events are woken
// through libmpv's wake-up callback and drained on the UI thread; commands go as node
// arrays, never as built command strings; the handle is destroyed on a thread of its own,
// since that can wait on a stuck network read.
class MpvPlayer : public Player {
    Q_OBJECT
public:
    // Loads libmpv when needed, creates and initialises the engine with `configuration`.
    // Raises PlayerError when the library or the engine cannot start.
    static std::unique_ptr<MpvPlayer> create(const PlayerConfiguration &configuration, QObject *parent = nullptr);
    ~MpvPlayer() override;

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
    bool isReleased() const override;

    // For the video surface. The handle stays alive while any copy exists: the surface keeps
    // one until its render context is freed, since libmpv must lose its render context
    // before the handle is destroyed. Null after release.
    std::shared_ptr<mpv_handle> engineHandle() const;
    // A surface is bound and will create its render context: opens wait for it (a file
    // loaded before it exists finds no video output), at most a few seconds.
    void expectVideoSurface();
    // The surface's render context exists: the video output, hardware decoding and the
    // video track are switched on and waiting opens go on. On a software rasteriser the
    // scalers stay bilinear from then on, whatever later writes ask for (see
    // PlayerStreamProperties::onSoftwareSurface).
    void videoSurfaceReady(bool softwareRenderer = false);
    // The surface is gone: back to no video output.
    void videoSurfaceGone();
    // Decodes the video track into the configured output although no surface shows it
    // (tests and benchmarks with the "null" output, where width events need decoded frames).
    void decodeWithoutSurface();
    // The surface drew a newly decoded frame at `renderedAtNs` (steadyNowNs). The first one
    // drawn after the current item started is its first picture on screen: `pictureShown`.
    void videoFrameRendered(qint64 renderedAtNs);
    // The clock of those times: monotonic nanoseconds, comparable across threads.
    static qint64 steadyNowNs();

signals:
    // The current item's first picture was drawn, at `renderedAtNs`; once per item.
    void pictureShown(qint64 renderedAtNs);

public:
    // One of libmpv's log lines, from this player's own handle or handed over from the
    // handle that receives FFmpeg's lines (see mpv_player.cpp).
    Q_INVOKABLE void takeLogLine(const QString &prefix, const QString &level, const QString &text);

    struct Private;

private:
    explicit MpvPlayer(QObject *parent);
    Q_INVOKABLE void drainEvents();
    void handleEvent(const void *event);

    void checkUsable() const;

    std::unique_ptr<Private> d;
};
