/*
 * Fills a player session's services from the context: boxes are opened and awaited one after
 * another, the rest is handed over as pointers or callbacks that reach the context later. Those
 * pointers and callbacks own nothing, so the context must outlive the session.
 */
#include "system/player_session_services.h"

#include "account/activity_service.h"
#include "account/cloud_sync_service.h"
#include "account/feedback_service.h"
#include "platform/async/async.h"
#include "platform/log.h"
#include "platform/plugins/desktop_window_service.h"
#include "playback/session_stream_recovery.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "system/core_context.h"

using namespace Qt::StringLiterals;

namespace PlayerSessionServices {
QCoro::Task<PlayerSession::Services> fromContext(CoreContext &core)
{
    using namespace Storage::Boxes;
    PlayerSession::Services services;
    services.scheduler = &core.scheduler();
    // Only the factory is passed on here; a player engine that cannot start raises its error when
    // the session calls it.
    services.createPlayer = [&core](const PlayerConfiguration &configuration) { return core.createPlayer(configuration); };
    services.settings = co_await core.openBox(Storage::Boxes::settings.name);
    // The unqualified box names from here on come from `Storage::Boxes` through the using
    // directive above.
    services.downloads = co_await core.openBox(downloads.name);
    services.history = co_await core.openBox(history.name);
    services.historyMeta = co_await core.openBox(historyMeta.name);
    services.historyTs = co_await core.openBox(historyTs.name);
    services.durations = co_await core.openBox(durations.name);
    services.pruneClock = &core.historyPruneClock();
    services.proxy = &core.tsProxy();
    // The lock is made on first use, so taking its address here already creates it.
    services.wakeLock = &core.wakeLock();
    services.pushToCloud = [&core] { return ignoreOutcome(core.cloudSync().pushToCloud()); };
    services.watchNext = &core.watchNext();
    services.playerClosedHook = [&core] { core.runPlayerClosedHook(); };
    // Started detached, so the session does not wait for the ping; the text labels its log line.
    services.activityPing = [&core] { startDetached(core.activity().ping(ActivityEvent::watch), u"Activity ping: "_s); };
    services.isFullScreen = [&core] { return core.desktopWindow().isFullScreen(); };
    services.exitFullScreen = [&core] { return core.desktopWindow().exitFullScreen(); };
    services.exitFloating = [&core] { return core.desktopWindow().exitFloating(); };
    services.sanitize = [](QString text) { return redactSecrets(text); };
    services.makeRecovery = SessionStreamRecovery::factory(&core.playerDiagnostics(), &core.feedback());
    co_return services;
}
} // namespace PlayerSessionServices
