// The playlist manager: its order, activation for the current profile, and deletion,
// also of the playlist that is the active source, over the program's real boxes.
#include "screens/setup/playlist_manager_model.h"

#include "app_context.h"
#include "profiles/profile.h"
#include "profiles/profile_provider.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"
#include "support/sync_wait.h"
#include "support/test_app_context.h"
#include "system/core_context.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Builds a record in the shape the playlists box stores, with the type and link fields an m3u
// entry needs. The id sits inside the record as well, and ManagerScene reads it back from there to
// use as the box key.
QCborMap managerM3uEntry(const QString &id, const QString &name, const QString &url)
{
    return QCborMap{{u"id"_s, id}, {u"name"_s, name}, {u"type"_s, u"m3u"_s}, {u"m3u_url"_s, url}};
}

QCborMap managerXtreamEntry(const QString &id, const QString &name)
{
    return QCborMap{{u"id"_s, id},
                    {u"name"_s, name},
                    {u"type"_s, u"xtream"_s},
                    {u"xtream_server"_s, u"http://provider.example"_s},
                    {u"xtream_username"_s, u"viewer"_s},
                    {u"xtream_password"_s, u"secret"_s}};
}

// The program's context with one profile and the given playlists.
struct ManagerScene {
    // Declared before the box handle, so the handle is released first when the scene is destroyed.
    TestAppContext app{QStringList{u"Ada"_s}};
    std::shared_ptr<Box> playlists;

    // Writes the entries straight to the box under their own ids and waits for each put, so the
    // box is filled before a test builds a model or selects a profile. Two entries with the same
    // id would share one key.
    explicit ManagerScene(const QList<QCborMap> &entries)
    {
        playlists = app.context().core().boxStore().openedBox(Storage::Boxes::playlists.name);
        for (const QCborMap &entry : entries)
            syncWait(playlists->put(entry.value(u"id"_s).toString(), entry));
    }
    SettingsNotifier &settings() const { return app.context().settings(); }
    ProfileNotifier &profile() const { return app.context().profile(); }
    // Copies the scene's single profile with the new playlist id, stores it in the profile list,
    // then selects that same copy, so the list and the current profile agree. Selecting also
    // applies the playlist's login settings, which the deletion test relies on.
    void selectProfileWith(const QString &playlistId)
    {
        UserProfile ada = app.context().profilesList().state().first().copyWith({.playlistId = playlistId});
        syncWait(app.context().profilesList().updateProfile(ada));
        syncWait(profile().selectProfile(ada));
    }
    // Takes the services from the real context but empties the cloud push, so the tests work on
    // local state alone. The caller owns the model and should declare it after the scene, so that
    // it is destroyed first.
    std::unique_ptr<PlaylistManagerModel> model()
    {
        auto services = PlaylistManagerModel::servicesFor(app.context());
        services.pushToCloud = {};
        return std::make_unique<PlaylistManagerModel>(std::move(services));
    }
};

// Keeps the order of entries(), so a comparison checks sorting as well as content.
QStringList managerIds(const PlaylistManagerModel &model)
{
    QStringList ids;
    for (const QVariant &entry : model.entries())
        ids.append(entry.toMap().value(u"id"_s).toString());
    return ids;
}
} // namespace

TEST(PlaylistManagerModel, EntriesComeOldestFirstAndFollowTheBox)
{
    ManagerScene scene({managerM3uEntry(u"1700000000002"_s, u"Second"_s, u"http://b.example/list.m3u"_s),
                        managerXtreamEntry(u"1700000000001"_s, QString()),
                        managerM3uEntry(u"999"_s, u"Oldest"_s, u"http://a.example/list.m3u"_s)});
    auto model = scene.model();
    // The ids are ordered as numbers: 999 comes before 1700000000001, although as text "999" would
    // sort last. The scene stored them in yet another order, so insertion order would fail too.
    EXPECT_EQ(managerIds(*model), (QStringList{u"999"_s, u"1700000000001"_s, u"1700000000002"_s}));
    // Index 1 is the Xtream entry, which is listed even though its name is empty.
    const QVariantMap xtream = model->entries().at(1).toMap();
    EXPECT_TRUE(xtream.value(u"xtream"_s).toBool());
    EXPECT_EQ(xtream.value(u"typeLabel"_s).toString(), u"Xtream Codes"_s);
    EXPECT_EQ(model->entries().at(0).toMap().value(u"typeLabel"_s).toString(), u"M3U Link"_s);

    QSignalSpy changes(model.get(), &PlaylistManagerModel::entriesChanged);
    // This put bypasses the model, so the new entry can only show up if the model follows the box.
    // As a number, 5 sorts before 999 and lands first.
    syncWait(scene.playlists->put(u"5"_s, managerM3uEntry(u"5"_s, u"Synced"_s, u"http://c.example/x.m3u"_s)));
    // At least one signal is required, not an exact count, so several notifications for one write
    // are accepted.
    EXPECT_GE(changes.size(), 1);
    EXPECT_EQ(managerIds(*model).first(), u"5"_s);
}

TEST(PlaylistManagerModel, ActivationBindsTheCurrentProfileAndOpensTheDashboard)
{
    ManagerScene scene({managerM3uEntry(u"1"_s, u"Films"_s, u"http://a.example/list.m3u"_s),
                        managerXtreamEntry(u"2"_s, u"Provider"_s),
                        QCborMap{{u"id"_s, u"3"_s}, {u"name"_s, u"Broken"_s}, {u"type"_s, u"m3u"_s}}});
    // Starting on playlist 1 makes the later id 2 proof that the activation changed the binding.
    scene.selectProfileWith(u"1"_s);
    auto model = scene.model();
    QSignalSpy dashboard(model.get(), &PlaylistManagerModel::dashboardRequested);
    QSignalSpy toasts(model.get(), &PlaylistManagerModel::toastRequested);

    syncWait(model->runActivate(u"2"_s));
    EXPECT_EQ(dashboard.size(), 1);
    EXPECT_EQ(scene.settings().state().loginType, u"xtream"_s);
    EXPECT_EQ(scene.settings().state().xtreamServer, u"http://provider.example"_s);
    // Stops the test here if no profile is selected, because the next line dereferences the state.
    ASSERT_TRUE(scene.profile().state());
    EXPECT_EQ(scene.profile().state()->playlistId, u"2"_s);
    // The new id must reach the stored profile list as well as the current profile.
    EXPECT_EQ(scene.app.context().profilesList().state().first().playlistId, u"2"_s);

    // An entry without the values of its type writes nothing and the screen stays.
    syncWait(model->runActivate(u"3"_s));
    // The spies add up over both activations, so a count still at 1 means the failed one requested
    // no dashboard.
    EXPECT_EQ(dashboard.size(), 1);
    EXPECT_EQ(toasts.size(), 1);
    EXPECT_EQ(scene.settings().state().loginType, u"xtream"_s);
    EXPECT_EQ(scene.profile().state()->playlistId, u"2"_s);
}

TEST(PlaylistManagerModel, DeletingTheActiveSourceClearsItAndTheLastDeletionLeadsToSetup)
{
    ManagerScene scene({managerM3uEntry(u"1"_s, u"Films"_s, u"http://a.example/list.m3u"_s),
                        managerXtreamEntry(u"2"_s, u"Provider"_s)});
    scene.selectProfileWith(u"2"_s); // activates the Xtream entry
    // An assertion, since the deletions below prove nothing unless entry 2 is the active source.
    ASSERT_EQ(scene.settings().state().loginType, u"xtream"_s);
    auto model = scene.model();
    QSignalSpy setup(model.get(), &PlaylistManagerModel::setupRequested);

    // Not the active source: the settings stay.
    syncWait(model->runDelete(u"1"_s));
    EXPECT_EQ(managerIds(*model), QStringList{u"2"_s});
    EXPECT_EQ(scene.settings().state().xtreamServer, u"http://provider.example"_s);
    EXPECT_EQ(setup.size(), 0);

    // The active source: its settings go, the profile keeps the id for the picker to ask.
    syncWait(model->runDelete(u"2"_s));
    EXPECT_TRUE(model->empty());
    EXPECT_EQ(setup.size(), 1);
    // With the link checked as empty below, m3u here is the type left after clearing, not a sign
    // of a configured source.
    EXPECT_EQ(scene.settings().state().loginType, u"m3u"_s);
    EXPECT_TRUE(scene.settings().state().xtreamServer.isEmpty());
    EXPECT_TRUE(scene.settings().state().xtreamPassword.isEmpty());
    EXPECT_TRUE(scene.settings().state().m3uUrl.isEmpty());
    EXPECT_EQ(scene.profile().state()->playlistId, u"2"_s);
}
