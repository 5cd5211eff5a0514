#pragma once

#include <qcoro/qcorotask.h>

// Playlists sent from the web site by code. Registration and the pending check need the
// device registration of the account service; until then they have nothing to do.
class RemotePlaylistService {
public:
    QCoro::Task<void> registerDevice();
    // True when a playlist was added.
    QCoro::Task<bool> checkPending();
};
