/*
 * Passes the main window's life-cycle changes to the account services and keeps Qt's default
 * locale equal to the interface language. The constructor connects both sources;
 * `componentComplete()` then swaps in a handler that holds the real services, and `setWindow()`
 * starts the watching. A state change that comes before the swap reaches a handler with empty
 * services.
 */
#include "screens/start/tivalo_app_model.h"

#include "account/activity_service.h"
#include "account/cloud_sync_service.h"
#include "account/device_guard_service.h"
#include "account/remote_playlist_service.h"
#include "app_context.h"
#include "l10n/app_locale.h"
#include "platform/async/async.h"
#include "system/start_up_hooks.h"
#include "ui/app_lifecycle.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace {
// Turns the check into a task without a result, as the handler's service expects. `remote` is held
// by reference across the await, so it must outlive the task.
QCoro::Task<void> checkPendingRemotePlaylists(RemotePlaylistService &remote)
{
    // Whether a playlist was added does not matter here; a failed check counts as none.
    co_await remote.checkPending();
}
} // namespace

TivaloAppModel::TivaloAppModel(QObject *parent) : TivaloAppModel(LifecycleServices{}, parent)
{
    m_fromContext = true;
}

TivaloAppModel::TivaloAppModel(LifecycleServices services, QObject *parent)
    : QObject(parent), m_handler(std::move(services)), m_lifecycle(new AppLifecycle(this))
{
    // `m_handler` is looked up at each call, so replacing it in `componentComplete()` needs no new
    // connection.
    connect(m_lifecycle, &AppLifecycle::stateChanged, this, [this](LifecycleState state) { m_handler.handle(state); });
    connect(AppLocale::notifier(), &AppLocale::effectiveChanged, this, &TivaloAppModel::applyLocale);
    // The signal reports later changes only, so the language already in force is applied here.
    applyLocale();
}

void TivaloAppModel::componentComplete()
{
    if (!m_fromContext)
        return;
    if (AppContext *context = AppContext::of(this)) {
        m_handler = LifecycleHandler(applicationServices(*context));
        startDetached(context->core().ads().init(), u"Ads: "_s);
    }
}

TivaloAppModel::~TivaloAppModel() = default;

LifecycleServices TivaloAppModel::applicationServices(AppContext &context)
{
    LifecycleServices services;
    // The callbacks may run after the context is gone, hence the weak pointer; the device guard is
    // asked for only once there is user state.
    const QPointer<AppContext> guarded(&context);
    services.onAppPaused = [guarded] {
        if (guarded && guarded->hasUserState())
            guarded->deviceGuard().onAppPaused();
    };
    services.onAppResumed = [guarded] {
        if (guarded && guarded->hasUserState())
            guarded->deviceGuard().onAppResumed();
    };
    CoreContext &core = context.core();
    services.pingOpen = [&core] { startDetached(core.activity().ping(ActivityEvent::open, false), u"Activity: "_s); };
    services.startRealtime = [&core] { core.cloudSync().startRealtime(); };
    services.pushToCloud = [&core] { return ignoreOutcome(core.cloudSync().pushToCloud()); };
    services.pullFromCloud = [&core] { return ignoreOutcome(core.cloudSync().pullFromCloud()); };
    services.checkSelfRevokedNow = [&core] { return core.cloudSync().checkSelfRevokedNow(); };
    services.checkPendingRemotePlaylists = [&core] { return checkPendingRemotePlaylists(core.remotePlaylists()); };
    return services;
}

void TivaloAppModel::setWindow(QWindow *window)
{
    // The first window stays. `m_window` clears itself if that window is destroyed, and only then
    // is another accepted.
    if (m_window || !window)
        return;
    m_window = window;
    m_lifecycle->watch(window);
    emit windowChanged();
}

QString TivaloAppModel::localeName() const { return QLocale().name(); }

void TivaloAppModel::applyLocale()
{
    // The frame follows the language the texts are shown in, so the toolkit's own number
    // and date forms never speak another language than the interface.
    const QLocale locale(AppLocale::effective());
    // `localeName()` reads the default locale, so it is set before the signal, and an equal one
    // emits nothing.
    if (QLocale() == locale)
        return;
    QLocale::setDefault(locale);
    emit localeNameChanged();
}
