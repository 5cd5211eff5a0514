#include "support/test_app_context.h"

#include "app_context.h"
#include "platform/clock.h"
#include "platform/net/backend_client.h"
#include "profiles/profile.h"
#include "storage/box_store.h"
#include "support/fake_player.h"
#include "support/in_memory_plugins.h"
#include "support/sync_wait.h"
#include "ui/navigator.h"

#include <QCborArray>
#include <QQmlEngine>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

// Members are destroyed in reverse order: the context goes first, while the folder, plugins and
// clock its config points to still exist.
struct TestAppContext::Private {
    QTemporaryDir dir;
    TestPlugins plugins;
    ManualClock clock;
    std::unique_ptr<AppContext> context;
};

TestAppContext::TestAppContext(const QStringList &profileNames) : TestAppContext(profileNames, QString()) {}

TestAppContext::TestAppContext(const QStringList &profileNames, const QString &backendUrl, const QUrl &speedTestHost)
    : d(std::make_unique<Private>())
{
    CoreContext::Config config;
    config.speedTestHost = speedTestHost;
    // With an empty address the config keeps no backend, which is how the shorter constructor gets
    // a guest.
    if (!backendUrl.isEmpty())
        config.backend = BackendClient::Config{backendUrl, u"anon-test-key"_s};
    config.plugins = &d->plugins.registry;
    config.clock = &d->clock;
    config.home = d->dir.path();
    // View tests never start libmpv: player pages get players that only record calls.
    config.playerFactory = [](const PlayerConfiguration &) { return std::make_unique<FakePlayer>(); };
    d->context = std::make_unique<AppContext>(config);
    BoxStore &store = d->context->core().boxStore();
    const std::shared_ptr<Box> settings = syncWait(store.openBox(u"settings"_s));
    syncWait(store.openBox(u"playlists"_s));
    QCborArray profiles;
    for (qsizetype i = 0; i < profileNames.size(); ++i) {
        UserProfile profile;
        // Ids count up from a fixed number, "1700000000000" then "1700000000001", so two profiles
        // with equal names still differ.
        profile.id = QString::number(1'700'000'000'000 + i);
        profile.name = profileNames[i];
        profile.iconAsset = u"man_0"_s;
        profiles.append(profile.toJson());
    }
    // Without names no `profiles` entry is written at all.
    if (!profiles.isEmpty())
        syncWait(settings->put(u"profiles"_s, profiles));
    d->context->openUserState();
}

TestAppContext::~TestAppContext() = default;

AppContext &TestAppContext::context() const { return *d->context; }
Navigator &TestAppContext::navigator() const { return *d->context->navigator(); }
ManualClock &TestAppContext::clock() const { return d->clock; }
const std::shared_ptr<Box> &TestAppContext::settings() const { return d->context->settingsBox(); }
void TestAppContext::attachTo(QQmlEngine &engine) const { d->context->attachTo(engine); }
