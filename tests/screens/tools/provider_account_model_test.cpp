// The provider account of the settings against a loopback Xtream panel: the rows of a real
// answer, the TV memo by server and user name, a failed request, and the removal of the
// active playlist.
#include "screens/tools/provider_account_model.h"

#include "app_context.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "profiles/profile.h"
#include "profiles/profile_provider.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"
#include "support/fake_xtream_server.h"
#include "support/sync_wait.h"
#include "support/test_app_context.h"
#include "system/core_context.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// The tests join ProviderAccountModel to a fake panel on this machine and a test context that
// holds the settings, profiles and boxes. An account is saved in the settings, open() or refresh()
// starts a request, and the state and rows are read once loading has ended. The panel counts its
// requests, which tells a kept answer from a new one. The last test reaches the settings through a
// chosen profile instead and removes the playlist behind it.
const QString kPanelUser = u"ada lovelace"_s;
const QString kPanelPassword = u"s3cret-pass"_s;

// Waits up to 100 times 200 ms, about 20 s, and looks at the state again after each signal or
// pause. It returns at once if nothing is loading, so the request has to be started first. The
// ASSERT leaves only this function, so a caller that depends on the outcome checks the state
// itself.
void waitWhileLoading(ProviderAccountModel &model)
{
    QSignalSpy changes(&model, &ProviderAccountModel::stateChanged);
    for (int i = 0; i < 100 && model.state() == u"loading"_s; ++i)
        changes.wait(200);
    ASSERT_NE(model.state(), u"loading"_s);
}

struct AccountPanelScene {
    // Declared before the context, so the panel is still there while the context is torn down.
    FakeXtreamServer panel{kPanelUser, kPanelPassword};
    TestAppContext app{QStringList{u"Ada"_s}};
    SettingsNotifier &settings() const { return app.context().settings(); }
    // Each call makes a separate model over the same context, so one test can hold two of them.
    std::unique_ptr<ProviderAccountModel> model()
    {
        return std::make_unique<ProviderAccountModel>(ProviderAccountModel::servicesFor(app.context()));
    }
};
} // namespace

TEST(ProviderAccountModel, ShowsTheAccountRowsWithoutTheCredentials)
{
    AccountPanelScene scene;
    auto model = scene.model();
    model->open();
    EXPECT_EQ(model->state(), u"none"_s); // no Xtream account at all
    EXPECT_FALSE(model->hasAccount());

    scene.settings().saveXtreamCodes(scene.panel.address(), kPanelUser, kPanelPassword);
    // The model was made before the account was saved, so open() has to read the settings anew.
    model->open();
    EXPECT_EQ(model->state(), u"loading"_s);
    waitWhileLoading(*model);
    ASSERT_EQ(model->state(), u"loaded"_s);
    ASSERT_EQ(model->rows().size(), 5);
    EXPECT_EQ(model->rows().at(0).toMap().value(u"label"_s).toString(), l10n().status());
    EXPECT_EQ(model->rows().at(0).toMap().value(u"value"_s).toString(), l10n().active());
    for (const QVariant &row : model->rows()) {
        const QString value = row.toMap().value(u"value"_s).toString();
        // Looks for "ada", the first part of the user name, so a shortened name would be found as
        // well.
        EXPECT_FALSE(value.contains(u"ada"_s) || value.contains(kPanelPassword)) << value.toStdString();
    }

    // No answer at all: the could-not-fetch text.
    scene.panel.refuse(QString());
    model->open();
    waitWhileLoading(*model);
    EXPECT_EQ(model->state(), u"failed"_s);
    // The five rows of the earlier answer must not stay behind after a failure.
    EXPECT_TRUE(model->rows().isEmpty());
}

TEST(ProviderAccountModel, TvKeepsOneRequestPerServerAndUser)
{
    AccountPanelScene scene;
    scene.settings().saveXtreamCodes(scene.panel.address(), kPanelUser, kPanelPassword);
    auto tv = scene.model();
    tv->refresh();
    waitWhileLoading(*tv);
    ASSERT_EQ(tv->state(), u"loaded"_s);
    EXPECT_EQ(scene.panel.requests(QString()), 1);

    tv->refresh(); // the pane is rebuilt
    // The memo goes by server and user name, so a new password leaves the kept answer valid. The
    // state is still loaded right after refresh(), with no loading in between.
    scene.settings().saveXtreamCodes(scene.panel.address(), kPanelUser, u"changed-pass"_s);
    tv->refresh(); // a new password alone
    EXPECT_EQ(tv->state(), u"loaded"_s);
    EXPECT_EQ(scene.panel.requests(QString()), 1);

    // A new user name is a new memo key, so a second request goes out. Only the count is checked,
    // not how the panel answers this unknown user.
    scene.settings().saveXtreamCodes(scene.panel.address(), u"someone else"_s, kPanelPassword);
    tv->refresh();
    EXPECT_EQ(tv->state(), u"loading"_s);
    waitWhileLoading(*tv);
    EXPECT_EQ(scene.panel.requests(QString()), 2);

    // The desktop dialog asks every time it opens.
    auto desktop = scene.model();
    // Two requests were made before, and each open() adds one although the account stays the same,
    // which gives 4.
    desktop->open();
    waitWhileLoading(*desktop);
    desktop->open();
    waitWhileLoading(*desktop);
    EXPECT_EQ(scene.panel.requests(QString()), 4);
}

TEST(ProviderAccountModel, RemovingTheActivePlaylistDeletesItsEntryAndClearsTheSettings)
{
    AccountPanelScene scene;
    auto playlists = scene.app.context().core().boxStore().openedBox(Storage::Boxes::playlists.name);
    // The entry is stored under its own id, which the profile below names as its playlist.
    const QCborMap entry{{u"id"_s, u"7"_s},
                         {u"name"_s, u"Provider"_s},
                         {u"type"_s, u"xtream"_s},
                         {u"xtream_server"_s, scene.panel.address()},
                         {u"xtream_username"_s, kPanelUser},
                         {u"xtream_password"_s, kPanelPassword}};
    syncWait(playlists->put(u"7"_s, entry));
    // A second entry that is not active, to show that the removal touches only the first.
    syncWait(playlists->put(u"8"_s, QCborMap{{u"id"_s, u"8"_s}, {u"type"_s, u"m3u"_s}, {u"m3u_url"_s, u"http://x/y"_s}}));
    auto model = scene.model();
    EXPECT_EQ(model->activePlaylistName(), l10n().activePlaylist()); // no profile chosen yet

    UserProfile ada = scene.app.context().profilesList().state().first().copyWith({.playlistId = u"7"_s});
    // The changed profile is saved before it is selected. Selecting it carries playlist 7 into the
    // settings, which is why the login type reads xtream afterwards.
    syncWait(scene.app.context().profilesList().updateProfile(ada));
    syncWait(scene.app.context().profile().selectProfile(ada));
    ASSERT_EQ(scene.settings().state().loginType, u"xtream"_s);
    EXPECT_EQ(model->activePlaylistName(), u"Provider"_s);

    QSignalSpy picker(model.get(), &ProviderAccountModel::profilePickerRequested);
    syncWait(model->runRemoveActive());
    EXPECT_EQ(picker.size(), 1);
    // The deleted key no longer yields a map, while entry 8 still does.
    EXPECT_FALSE(playlists->get(u"7"_s).isMap());
    EXPECT_TRUE(playlists->get(u"8"_s).isMap());
    // The settings fall back to the m3u login type with an empty server, so no account of the
    // removed playlist stays active.
    EXPECT_EQ(scene.settings().state().loginType, u"m3u"_s);
    EXPECT_TRUE(scene.settings().state().xtreamServer.isEmpty());
    EXPECT_EQ(scene.app.context().profile().state()->playlistId, u"7"_s); // asked for a playlist on entry
}
