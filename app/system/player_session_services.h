#pragma once

#include "playback/player_session.h"

class CoreContext;

namespace PlayerSessionServices {
// The session's services taken from the application's context: its scheduler, player
// factory, boxes (opened here), local proxy, wake lock, cloud push, activity ping, desktop
// window and the reconnect routine. The view's side (active profile, toast, route pop,
// subtitle style, guide, TV mode) is left for the screen to fill in.
QCoro::Task<PlayerSession::Services> fromContext(CoreContext &core);
} // namespace PlayerSessionServices
