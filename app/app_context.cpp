#include "app_context.h"

#include "platform/backend_client.h"
#include "platform/box_store.h"
#include "platform/clock.h"
#include "ui/navigator.h"
#include "providers/profile_provider.h"
#include "providers/settings_provider.h"
#include "services/device_guard_service.h"
#include "services/tv_detector.h"

#include <QJSEngine>
#include <QPointer>

namespace {
QPointer<AppContext> g_current;
}

struct AppContext::Private {
    Parts parts;
    std::unique_ptr<SettingsNotifier> settings;
    std::unique_ptr<ProfileNotifier> profile;
    std::unique_ptr<ProfilesListNotifier> profilesList;
    std::unique_ptr<DeviceGuardService> deviceGuard;
};

AppContext::AppContext(Parts parts, QObject *parent) : QObject(parent), d(std::make_unique<Private>())
{
    d->parts = std::move(parts);
    if (!d->parts.scheduler)
        d->parts.scheduler = &Scheduler::system();
    d->settings = std::make_unique<SettingsNotifier>(d->parts.settings);
    d->profile = std::make_unique<ProfileNotifier>(d->parts.settings, d->parts.playlists, *d->settings);
    d->profilesList = std::make_unique<ProfilesListNotifier>(d->parts.settings);
    BackendClient *backend = d->parts.backend;
    d->deviceGuard = std::make_unique<DeviceGuardService>([backend]() -> QString {
        if (!backend || !backend->currentSession())
            return {};
        return backend->currentSession()->userId;
    });
    DeviceGuardService::setInstance(d->deviceGuard.get());
    g_current = this;
}

AppContext::~AppContext()
{
    if (DeviceGuardService::instance() == d->deviceGuard.get())
        DeviceGuardService::setInstance(nullptr);
}

AppContext *AppContext::instance() { return g_current.data(); }

AppContext *AppContext::create(QQmlEngine *, QJSEngine *)
{
    AppContext *context = instance();
    // Owned by start-up (or the test); the engines only borrow it.
    if (context)
        QJSEngine::setObjectOwnership(context, QJSEngine::CppOwnership);
    return context;
}

Navigator *AppContext::navigator() const { return d->parts.navigator; }
BackendClient *AppContext::backend() const { return d->parts.backend; }
Scheduler &AppContext::scheduler() const { return *d->parts.scheduler; }
const std::shared_ptr<Box> &AppContext::settingsBox() const { return d->parts.settings; }
bool AppContext::tvMode() const { return TvDetector::isTv(); }
SettingsNotifier &AppContext::settings() const { return *d->settings; }
ProfileNotifier &AppContext::profile() const { return *d->profile; }
ProfilesListNotifier &AppContext::profilesList() const { return *d->profilesList; }
DeviceGuardService &AppContext::deviceGuard() const { return *d->deviceGuard; }
