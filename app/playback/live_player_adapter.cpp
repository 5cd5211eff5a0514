#include "playback/live_player_adapter.h"

#include <QPointer>

PlayerConfiguration LivePlayerAdapter::configuration()
{
    PlayerConfiguration configuration;
    configuration.videoOutput = QStringLiteral("null");
    configuration.logLevel = QStringLiteral("error");
    configuration.bufferBytes = 8'388'608;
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
    const int volume = on ? 100 : 0;
    co_await m_player->setVolume(volume);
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
    if (m_player)
        co_await m_player->release();
}
