#include "playback/live_player_adapter.h"

#include "platform/async/async.h"

#include <QPointer>

PlayerConfiguration LivePlayerAdapter::configuration()
{
    PlayerConfiguration configuration;
    configuration.videoOutput = QStringLiteral("null");
    configuration.logLevel = QStringLiteral("error");
    configuration.bufferBytes = 8'388'608;
    // A tile shows its picture at a quarter of the window or less: it gives up what only
    // shows at full size, so that four of them keep up on a machine where one full-size
    // player would. The player screen keeps its own settings.
    configuration.engineOptions = {
        // Bilinear chroma and no debanding, whatever the library's defaults (later libmpv
        // versions default to a kernel scaler): each of those is a pass of its own over a
        // full-size picture, which a software renderer pays pixel by pixel. The picture is
        // drawn at the tile's size already (the surface's size); the common options keep
        // the other scalers bilinear and dithering off.
        {QStringLiteral("cscale"), QStringLiteral("bilinear")},
        {QStringLiteral("deband"), QStringLiteral("no")},
        // No deblocking of the frames no other frame is predicted from: the saving does not
        // carry errors into later frames, and a halved picture hides the edges left.
        {QStringLiteral("vd-lavc-skiploopfilter"), QStringLiteral("nonref")},
        // Four decoders share the processor: two threads each are enough for a live stream
        // (the default of one per core and one more holds a decoded frame in each thread).
        {QStringLiteral("vd-lavc-threads"), QStringLiteral("2")},
    };
    return configuration;
}

LivePlayerAdapter::LivePlayerAdapter(PlayerFactory factory, std::function<void(const QString &)> onError, QObject *parent)
    : QObject(parent)
    , m_factory(std::move(factory))
    , m_onError(std::move(onError))
{
}

LivePlayerAdapter::~LivePlayerAdapter()
{
    disconnect(m_errorSubscription);
    disconnect(m_tracksSubscription);
    if (m_player && !m_player->isReleased())
        m_player->release(); // completes at once: the engine goes down off this thread
}

QCoro::Task<void> LivePlayerAdapter::open(QString url, QString userAgent)
{
    if (m_disposed)
        co_return;
    QPointer<LivePlayerAdapter> self(this);
    m_player = m_factory(configuration());
    emit playerChanged();
    Player *player = m_player.get();
    m_errorSubscription = connect(player, &Player::errorOccurred, this, [this](const QString &message) {
        if (!m_disposed && m_onError)
            m_onError(message);
    });
    // The picture comes and goes with the surface and the stream's tracks.
    m_tracksSubscription = connect(player, &Player::currentTracksChanged, this, [this] {
        if (!m_disposed)
            startDetached(followSoundTrack(), QStringLiteral("[Multiview] "));
    });
    co_await player->setVolume(0);
    if (!self || m_disposed)
        co_return;
    PlayerMedia media;
    media.url = url;
    media.headers = {{QStringLiteral("User-Agent"), userAgent}};
    media.play = false;
    co_await player->open(media);
}

QCoro::Task<void> LivePlayerAdapter::volume(bool on)
{
    if (m_disposed || !m_player)
        co_return;
    QPointer<LivePlayerAdapter> self(this);
    m_withSound = on;
    // The sound track comes back before the volume does, and goes after it is silent.
    if (on)
        co_await followSoundTrack();
    if (!self || m_disposed)
        co_return;
    const int volume = on ? 100 : 0;
    co_await m_player->setVolume(volume);
    if (!on && self && !m_disposed)
        co_await followSoundTrack();
}

QCoro::Task<void> LivePlayerAdapter::followSoundTrack()
{
    if (m_disposed || !m_player)
        co_return;
    const bool deselect = !m_withSound && m_player->currentTracks().video.isReal();
    if (deselect == m_soundDeselected)
        co_return;
    // Noted before the write: a later call compares with what was last asked, and the
    // engine takes the writes in order.
    m_soundDeselected = deselect;
    const PlayerTrack track = deselect ? PlayerTrack::none() : PlayerTrack::automatic();
    co_await m_player->setAudioTrack(track);
}

QCoro::Task<void> LivePlayerAdapter::play()
{
    if (m_disposed || !m_player)
        co_return;
    co_await m_player->play();
}

QCoro::Task<void> LivePlayerAdapter::pause()
{
    if (m_disposed || !m_player)
        co_return;
    co_await m_player->pause();
}

QCoro::Task<void> LivePlayerAdapter::dispose()
{
    if (m_disposed)
        co_return;
    // First, so that late error events and a running open stop acting.
    m_disposed = true;
    disconnect(m_errorSubscription);
    disconnect(m_tracksSubscription);
    if (m_player)
        co_await m_player->release();
}
