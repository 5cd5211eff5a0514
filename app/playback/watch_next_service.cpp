/*
 * Completes each operation without suspending or using its argument; consumeLaunchUri yields an
 * empty optional, so callers see no link.
 */
#include "playback/watch_next_service.h"

WatchNextService::~WatchNextService() = default;

QCoro::Task<void> WatchNextService::upsert(Entry)
{
    co_return;
}

QCoro::Task<void> WatchNextService::remove(QString)
{
    co_return;
}

QCoro::Task<void> WatchNextService::publishHomeChannel(QCborArray)
{
    co_return;
}

QCoro::Task<std::optional<QString>> WatchNextService::consumeLaunchUri()
{
    co_return std::nullopt;
}
