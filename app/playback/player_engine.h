#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

// What every player screen, tile and session needs from the media engine: one list of
// operations, current values and event streams. `MpvPlayer` implements it over libmpv;
// tests drive view-models with `FakePlayer`.

// The engine a player screen plays through. This platform plays only through `mpv` (libmpv);
// a screen starts on `exo` until its first open, and for the other two every engine
// operation does nothing.
enum class PlayerEngine { mpv, exo, tizen };
// "PlayerEngine.mpv", "PlayerEngine.exo", "PlayerEngine.tizen".
QString playerEngineText(PlayerEngine engine);

// A failed player operation: an address that is refused, a call after `release`, or an
// engine that cannot start. Operations raise it through their task.
class PlayerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One audio, video or subtitle track. The ids "auto" and "no" stand for the automatic
// choice and for none; every other id is the engine's track number as text.
struct PlayerTrack {
    QString id;
    QString title;
    QString language;

    bool isReal() const;
    static PlayerTrack automatic();
    static PlayerTrack none();
    bool operator==(const PlayerTrack &) const = default;
};

// The row text of a track on the audio and subtitle pages: the language's own name and the
// title joined by " — " when it has both, else whichever it has, else its id (so the
// pseudo-tracks read "auto" and "no"). A language present but empty reads "Bilinmiyor".
QString trackLabelOf(const PlayerTrack &track, bool languagePresent);
QString trackLabelOf(const PlayerTrack &track);

struct PlayerTracks {
    QList<PlayerTrack> audio;
    QList<PlayerTrack> video;
    QList<PlayerTrack> subtitle;

    // Each list holding only the "auto" and "no" entries: what a stopped player reports.
    static PlayerTracks initial();
    bool operator==(const PlayerTracks &) const = default;
};

// The tracks selected now, one per kind ("auto" or "no" when none is chosen).
struct PlayerTrackSelection {
    PlayerTrack audio = PlayerTrack::automatic();
    PlayerTrack video = PlayerTrack::automatic();
    PlayerTrack subtitle = PlayerTrack::automatic();
    bool operator==(const PlayerTrackSelection &) const = default;
};

// An external subtitle file added to the playing item (by URI, title and language).
struct PlayerSubtitleFile {
    QString uri;
    QString title;    // empty: "external"
    QString language; // empty: "auto"
};

struct PlayerHeader {
    QString name;
    QString value;
    bool operator==(const PlayerHeader &) const = default;
};
using PlayerHeaders = QList<PlayerHeader>;

// Where an address to play came from. Catalogue addresses come from playlists and are
// untrusted: only network schemes are played. A local file plays only as a download record
// of ours.
enum class MediaOrigin { catalogue, download };

struct PlayerMedia {
    QString url;
    MediaOrigin origin = MediaOrigin::catalogue;
    std::optional<qint64> startMs; // start position
    PlayerHeaders headers;         // "User-Agent", "Referer"...
    bool play = true;              // false: loaded paused

    static PlayerMedia stream(const QString &url);       // from the catalogue
    static PlayerMedia download(const QString &fileUrl); // a download record's file
};

namespace PlayerAddress {
// Schemes a catalogue stream may use: http, https, rtmp, rtsp, rtp, udp.
bool isAcceptedStreamUrl(const QString &url);
// A header that may go to the engine: a token name, and a value without CR, LF or any other
// control character (which would let a playlist inject further headers).
bool isSafeHeader(const PlayerHeader &header);
// Why the media cannot be played, or empty when it can: a catalogue address with another
// scheme, a download that is not a local file, an unsafe header.
QString refusalOf(const PlayerMedia &media);
} // namespace PlayerAddress

// How a player is created.
struct PlayerConfiguration {
    QString videoOutput = QStringLiteral("null"); // the video surface switches it on when it attaches
    QString logLevel = QStringLiteral("error");   // libmpv log level reported on the log stream
    qint64 bufferBytes = 32LL * 1024 * 1024;      // demuxer buffer, forward and back
    // Engine options set at creation after the common ones (a setting named twice takes the
    // later value): what one kind of player gives up or adds, such as a wall tile's cheaper
    // drawing. Empty for the player screen.
    QList<QPair<QString, QString>> engineOptions;
    // The CA certificates an https stream's certificate must chain to (PEM, one file): the
    // system's bundle, that of Debian's ca-certificates package.
    QString tlsCaFile = QString::fromLatin1(kSystemCaBundle);

    static constexpr auto kSystemCaBundle = "/etc/ssl/certs/ca-certificates.crt";
};

struct PlayerLogLine {
    QString prefix; // the engine's module ("ffmpeg", "cplayer", "vd"...)
    QString level;  // "fatal", "error", "warn"...
    QString text;
    bool operator==(const PlayerLogLine &) const = default;
};

// The player object. Operations are asynchronous; after `release` they raise PlayerError.
// Events arrive on the UI thread as the signals below; the current values are the last ones
// reported.
class Player : public QObject {
    Q_OBJECT
public:
    explicit Player(QObject *parent = nullptr);
    ~Player() override;

    // Stops what plays, resets the reported values, loads the media and plays it unless
    // `media.play` is false. Raises PlayerError for a refused address or header.
    virtual QCoro::Task<void> open(PlayerMedia media) = 0;
    virtual QCoro::Task<void> play() = 0;
    virtual QCoro::Task<void> pause() = 0;
    virtual QCoro::Task<void> playOrPause() = 0;
    // Stops, unloads and resets the reported values.
    virtual QCoro::Task<void> stop() = 0;
    virtual QCoro::Task<void> seek(qint64 positionMs) = 0;
    // Refuses (PlayerError) a rate of 0 or less.
    virtual QCoro::Task<void> setRate(double rate) = 0;
    virtual QCoro::Task<void> setVolume(double volume) = 0;
    virtual QCoro::Task<void> setAudioTrack(PlayerTrack track) = 0;
    virtual QCoro::Task<void> setSubtitleTrack(PlayerTrack track) = 0;
    virtual QCoro::Task<void> addSubtitleFile(PlayerSubtitleFile file) = 0;
    // Writes an engine property as text; the engine's answer is not reported.
    virtual QCoro::Task<void> setProperty(QString name, QString value) = 0;
    // Reads an engine property as text (empty when unavailable).
    virtual QCoro::Task<QString> getProperty(QString name) = 0;
    // Frees the engine; later calls raise PlayerError, a second release does nothing. Never
    // blocks the UI thread.
    virtual QCoro::Task<void> release() = 0;
    virtual bool isReleased() const = 0;

    // Current values.
    bool isPlaying() const { return m_playing; }
    bool isCompleted() const { return m_completed; }
    bool isBuffering() const { return m_buffering; }
    qint64 positionMs() const { return m_positionMs; }
    qint64 durationMs() const { return m_durationMs; }
    const PlayerTracks &tracks() const { return m_tracks; }
    const PlayerTrackSelection &currentTracks() const { return m_currentTracks; }
    std::optional<int> width() const { return m_width; }
    std::optional<int> height() const { return m_height; }
    const QVariantMap &videoParams() const { return m_videoParams; }
    const QVariantMap &audioParams() const { return m_audioParams; }
    const QString &subtitleText() const { return m_subtitleText; }

signals:
    void playingChanged(bool playing);
    void completedChanged(bool completed);
    void positionChanged(qint64 positionMs);
    void durationChanged(qint64 durationMs);
    void bufferingChanged(bool buffering);
    void tracksChanged(const PlayerTracks &tracks);
    void currentTracksChanged(const PlayerTrackSelection &selection);
    // The display width of the picture (the height when it is rotated by 90 or 270 degrees);
    // none when no picture is known.
    void widthChanged(std::optional<int> width);
    void videoParamsChanged(const QVariantMap &params); // empty: none
    void audioParamsChanged(const QVariantMap &params); // empty: none
    void logMessage(const PlayerLogLine &line);
    void errorOccurred(const QString &text);
    void subtitleChanged(const QString &text);

protected:
    // Implementations report through these; each emits only on a change.
    void reportPlaying(bool playing);
    void reportCompleted(bool completed);
    void reportPosition(qint64 positionMs);
    void reportDuration(qint64 durationMs);
    void reportBuffering(bool buffering);
    void reportTracks(const PlayerTracks &tracks);
    void reportCurrentTracks(const PlayerTrackSelection &selection);
    void reportSize(std::optional<int> width, std::optional<int> height);
    void reportVideoParams(const QVariantMap &params);
    void reportAudioParams(const QVariantMap &params);
    void reportSubtitle(const QString &text);
    // Back to a stopped player's values (stop, and every open before it loads).
    void resetReportedValues();

private:
    bool m_playing = false;
    bool m_completed = false;
    bool m_buffering = false;
    qint64 m_positionMs = 0;
    qint64 m_durationMs = 0;
    PlayerTracks m_tracks = PlayerTracks::initial();
    PlayerTrackSelection m_currentTracks;
    std::optional<int> m_width;
    std::optional<int> m_height;
    QVariantMap m_videoParams;
    QVariantMap m_audioParams;
    QString m_subtitleText;
};

Q_DECLARE_METATYPE(PlayerTracks)
Q_DECLARE_METATYPE(PlayerTrackSelection)
Q_DECLARE_METATYPE(PlayerLogLine)
