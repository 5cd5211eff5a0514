#include "support/test_app_context.h"

#include "app_context.h"
#include "models/profile.h"
#include "platform/box_store.h"
#include "platform/clock.h"
#include "ui/navigator.h"
#include "support/sync_wait.h"

#include <QCborArray>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

struct TestAppContext::Private {
    QTemporaryDir dir;
    BoxStore store;
    ManualClock clock;
    std::shared_ptr<Box> settings;
    std::shared_ptr<Box> playlists;
    std::unique_ptr<Navigator> navigator;
    std::unique_ptr<AppContext> context;
};

TestAppContext::TestAppContext(const QStringList &profileNames) : d(std::make_unique<Private>())
{
    d->store.setHome(d->dir.path());
    d->settings = syncWait(d->store.openBox(u"settings"_s));
    d->playlists = syncWait(d->store.openBox(u"playlists"_s));
    QCborArray profiles;
    for (qsizetype i = 0; i < profileNames.size(); ++i) {
        UserProfile profile;
        profile.id = QString::number(1'700'000'000'000 + i);
        profile.name = profileNames[i];
        profile.iconAsset = u"man_0"_s;
        profiles.append(profile.toJson());
    }
    if (!profiles.isEmpty())
        syncWait(d->settings->put(u"profiles"_s, profiles));
    d->navigator = std::make_unique<Navigator>(d->clock);
    d->context = std::make_unique<AppContext>(AppContext::Parts{d->settings, d->playlists, d->navigator.get(), nullptr, nullptr});
}

TestAppContext::~TestAppContext() = default;

AppContext &TestAppContext::context() const { return *d->context; }
Navigator &TestAppContext::navigator() const { return *d->navigator; }
ManualClock &TestAppContext::clock() const { return d->clock; }
const std::shared_ptr<Box> &TestAppContext::settings() const { return d->settings; }
