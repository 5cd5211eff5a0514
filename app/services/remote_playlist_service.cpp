/*
 * Both tasks finish at once, and the check reports no playlist.
 */
#include "services/remote_playlist_service.h"

QCoro::Task<void> RemotePlaylistService::registerDevice() { co_return; }

QCoro::Task<bool> RemotePlaylistService::checkPending() { co_return false; }
