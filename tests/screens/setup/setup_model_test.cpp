/*
 * Checks SetupModel, the logic behind the playlist setup form, without any UI. The fixture opens a
 * model on the stores it inherits, replaces its service callbacks with counters and replaceable
 * functions, and starts it; a test then fills fields through setters, runs the save or pick task
 * to completion with syncWait, and compares signals, settings, playlists and profiles. Remote
 * polling is played by calling the callback that the model handed over. New ids come from the
 * fixture's clock, so the expected ones are fixed numbers. The fixture must outlive the models it
 * opens, because their callbacks point back into it.
 */
#include "screens/setup/setup_model.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "profiles/avatar_catalog.h"
#include "support/profile_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {
struct SetupFixture : ProfileFixture {
    int pushes = 0;
    int stops = 0;
    int reloads = 0;
    // The callback from the latest startPolling call, kept so that a test can deliver a poll
    // result when it wants one. It stays empty until a model starts polling, and calling an empty
    // std::function throws, hence the check before its use.
    std::function<void(const QList<QCborMap> &)> poll;
    // What the file pick yields: a path, no value for a cancelled dialog, or a throw for a failed
    // import. The default is a cancelled dialog.
    std::function<std::optional<QString>()> picked = [] { return std::optional<QString>(); };

    // Builds and starts a model the way the screen would. `adding` separates adding a playlist
    // from the first run, which ends in a dashboard request instead of a close; an empty `editId`
    // means a new entry. The caller owns the model and has to drop it before the fixture, as its
    // destruction calls stopPolling and so writes to `stops`.
    std::unique_ptr<SetupModel> open(bool adding, const QString &editId = {})
    {
        SetupModel::Services s;
        s.playlists = playlists;
        s.settings = settings.get();
        s.profiles = profiles.get();
        s.profile = profile.get();
        s.clock = &clock;
        s.playlistsFolder = playlistsFolder;
        s.pushToCloud = [this]() -> QCoro::Task<void> {
            ++pushes;
            co_return;
        };
        // `picked` is looked up when the pick runs, not when the model is built, so a test can
        // swap it on a model that is already open.
        s.pickAndImport = [this]() -> QCoro::Task<std::optional<QString>> { co_return picked(); };
        s.reloadCatalogue = [this]() -> QCoro::Task<void> {
            ++reloads;
            co_return;
        };
        s.remote.startPolling = [this](std::function<void(const QList<QCborMap> &)> callback) { poll = callback; };
        s.remote.stopPolling = [this] { ++stops; };
        auto model = std::make_unique<SetupModel>(std::move(s));
        model->setAdding(adding);
        model->setEditId(editId);
        // Comes after both setters, so the mode and the entry to edit are known when the form is
        // prefilled and polling is decided.
        model->start();
        return model;
    }

    QCborMap entry(const QString &id) const { return playlists->get(id).toMap(); }
};

// Spins the event loop until the detached completion has run (box writes, not timers).
void waitUntil(const std::function<bool()> &done)
{
    // Gives up after 5000 ms without failing, so the caller's own expectations must report what
    // never happened. Each pass handles events for at most 20 ms before the condition is checked
    // again.
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Records the toasts requested after its construction; create it before the action under test. By
// their use here, argument 0 is the kind (such as "error"), 1 the title and 2 the message.
struct Toasts {
    explicit Toasts(SetupModel &model) : spy(&model, &SetupModel::toastRequested) {}
    QSignalSpy spy;
    // Answers an empty string when there was no toast, because last() on an empty list is not
    // allowed. A comparison with an expected text then fails cleanly instead of crashing.
    QString last(int field) const { return spy.isEmpty() ? QString() : spy.last().at(field).toString(); }
};
} // namespace

// The edited entry fills the form; a new one starts empty (the active source's address in the
// link field would only be typed onto) with a default name no other entry has.
TEST(SetupModel, PrefillsFromTheEditedEntryAndANewFormStartsEmpty)
{
    SetupFixture s;
    s.settings->saveXtreamCodes(u"http://panel:8080"_s, u"ada"_s, u"pw"_s);
    s.settings->set(Storage::Settings::updateInterval, 720);
    s.putEntry(u"9"_s, ProfileFixture::m3uEntry(u"9"_s, u"http://a/list.m3u"_s, u"Summer"_s));

    const auto editing = s.open(true, u"9"_s);
    EXPECT_EQ(editing->name(), u"Summer"_s);
    EXPECT_EQ(editing->tab(), 0);
    EXPECT_EQ(editing->m3uUrl(), u"http://a/list.m3u"_s);
    EXPECT_TRUE(editing->xtreamServer().isEmpty());
    EXPECT_FALSE(editing->isPolling());
    EXPECT_FALSE(editing->showRemoteCard());
    // The drop-down starts at the device's interval.
    EXPECT_EQ(editing->refreshHours(), 720);

    // Opened while the settings still hold an Xtream account, so the empty account fields below
    // show that a new form does not copy the active source.
    const auto fresh = s.open(true);
    EXPECT_EQ(fresh->name(), l10n().myList2()); // a localized default name
    EXPECT_EQ(fresh->tab(), 0);
    EXPECT_TRUE(fresh->m3uUrl().isEmpty());
    EXPECT_TRUE(fresh->xtreamServer().isEmpty());
    EXPECT_TRUE(fresh->xtreamUsername().isEmpty());
    EXPECT_TRUE(fresh->xtreamPassword().isEmpty());
    EXPECT_TRUE(fresh->isPolling());
    EXPECT_TRUE(fresh->showRemoteCard());

    // A stale id: an empty form, polling, no remote card, saved under a new id.
    s.clock.advance(1);
    const auto stale = s.open(true, u"404"_s);
    EXPECT_EQ(stale->tab(), 0);
    EXPECT_TRUE(stale->m3uUrl().isEmpty());
    EXPECT_TRUE(stale->isPolling());
    EXPECT_FALSE(stale->showRemoteCard());
    // The setter takes the place of typing; the save has to create an entry, since there is none
    // under the stale id.
    stale->setM3uUrl(u"http://b/list.m3u"_s);
    QSignalSpy closed(stale.get(), &SetupModel::closeRequested);
    syncWait(stale->saveAndStartTask());
    ASSERT_EQ(closed.size(), 1);
    // The close signal carries the saved entry's id. The clock was moved on by one from
    // 1700000000000, and the id follows it to 1700000000001.
    EXPECT_EQ(closed.first().first().toString(), u"1700000000001"_s);
    EXPECT_FALSE(s.playlists->contains(u"404"_s));
}

// An M3U source active in the settings, after a restart too: a new form's link field is empty
// and its default name takes the first number no entry uses.
TEST(SetupModel, ANewFormsDefaultNameIsUnique)
{
    // One fixture serves all the cases, so the entries add up. The third case adds only "base 2",
    // but "base" is still there from the second, which is why 3 is the first free number.
    SetupFixture s;
    s.settings->saveM3uUrl(u"http://a/active.m3u"_s);
    const QString base = l10n().myList2();
    const struct Case {
        QStringList names;
        QString expected;
    } cases[] = {
        {{}, base},
        {{base}, base + u" 2"_s},
        {{base + u" 2"_s}, base + u" 3"_s},
    };
    // Counts on across the cases, so that a later entry never overwrites an earlier one and frees
    // its name.
    int id = 0;
    for (const Case &c : cases) {
        for (const QString &name : c.names) {
            const QString key = QString::number(++id);
            s.putEntry(key, ProfileFixture::m3uEntry(key, u"http://a/"_s + key, name));
        }
        const auto model = s.open(false);
        EXPECT_EQ(model->name(), c.expected);
        EXPECT_TRUE(model->m3uUrl().isEmpty());
        EXPECT_FALSE(model->canLeave()); // a first start has nowhere to go back to
    }
}

TEST(SetupModel, TheIntervalDropDownShowsTheStoredValueAndWritesOnlyAChange)
{
    SetupFixture s;
    s.settings->set(Storage::Settings::updateInterval, 48);
    const auto model = s.open(true);
    const QVariantList options = model->refreshOptions();
    QList<int> values;
    for (const QVariant &row : options)
        values << row.toMap().value(u"value"_s).toInt();
    // The values are hours in ascending order, and the order matters: the index the model takes
    // and returns is a position in this list, so 720 is index 7.
    EXPECT_EQ(values, (QList<int>{0, 6, 24, 48, 72, 144, 168, 720}));
    EXPECT_EQ(options.at(model->refreshIndex()).toMap().value(u"label"_s).toString(), l10n().refreshEveryNHours(48));

    model->setM3uUrl(u"http://a"_s);
    syncWait(model->saveAndStartTask());
    EXPECT_EQ(s.settings->state().updateIntervalHours, 48);
    // The settings state is checked first, then the box under it; flushing in between lets pending
    // writes finish before the stored value is read.
    syncWait(s.settingsBox->flush());
    EXPECT_EQ(s.settingsBox->get(u"m3u_update_interval"_s).toInteger(), 48);

    const auto second = s.open(true);
    // The field is set by position, not by hours. The first save left 48 alone, while this one
    // must write 720.
    second->setRefreshIndex(values.indexOf(720));
    second->setM3uUrl(u"http://b"_s);
    syncWait(second->saveAndStartTask());
    EXPECT_EQ(s.settings->state().updateIntervalHours, 720);
}

TEST(SetupModel, SavesOnlyTheActiveTabAndReportsMissingValues)
{
    // One row per attempt to save. Both tabs' fields can be filled at once, so a row can show that
    // the hidden tab's values are neither stored nor able to make up for a missing one.
    struct Case {
        const char *what;
        int tab;
        QString name, link, server, user, password;
        std::optional<QCborMap> stored; // none: refused with `message`
        QString message;
    };
    // The rows also pin the trimming: " Box " is stored as "Box" and " u " as "u", while a
    // password of one space counts as missing. Refusals come with different messages for a missing
    // value, a file outside the playlists folder and a malformed address.
    const Case cases[] = {
        {"the xtream tab ignores the link", 1, u" Box "_s, u"http://ignored"_s, u"http://s"_s, u" u "_s, u"p"_s,
         QCborMap{{u"id"_s, u"1700000000000"_s}, {u"name"_s, u"Box"_s}, {u"type"_s, u"xtream"_s},
                  {u"xtream_server"_s, u"http://s"_s}, {u"xtream_username"_s, u"u"_s}, {u"xtream_password"_s, u"p"_s}},
         {}},
        {"the m3u tab ignores the account; a blank name is unnamed", 0, u"   "_s, u" http://a/get.php "_s, u"http://s"_s,
         u"u"_s, u"p"_s,
         QCborMap{{u"id"_s, u"1700000000000"_s}, {u"name"_s, l10n().unnamedList()}, {u"type"_s, u"m3u"_s},
                  {u"m3u_url"_s, u"http://a/get.php"_s}},
         {}},
        {"xtream without a password", 1, u"x"_s, {}, u"http://s"_s, u"u"_s, u" "_s, std::nullopt,
         l10n().enterXtreamInfoFirst()},
        {"m3u without a link", 0, u"x"_s, u"  "_s, u"http://s"_s, u"u"_s, u"p"_s, std::nullopt, l10n().enterM3uLinkFirst()},
        {"a path outside the playlists folder", 0, u"x"_s, u"/etc/passwd"_s, {}, {}, {}, std::nullopt,
         l10n().playlistNotOnThisDevice()},
        {"two links pasted into one", 0, u"x"_s, u"http://a/1.m3u http://b/2.m3u"_s, {}, {}, {}, std::nullopt,
         l10n().enterValidPlaylistAddress()},
        {"a link without its scheme", 0, u"x"_s, u"provider.example/get.php"_s, {}, {}, {}, std::nullopt,
         l10n().enterValidPlaylistAddress()},
        {"a link without a host", 0, u"x"_s, u"http:///list.m3u"_s, {}, {}, {}, std::nullopt,
         l10n().enterValidPlaylistAddress()},
        {"a server of another scheme", 1, u"x"_s, {}, u"ftp://s"_s, u"u"_s, u"p"_s, std::nullopt,
         l10n().enterValidPlaylistAddress()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh fixture for each row restarts the clock, so an accepted row is always stored
        // under 1700000000000, and a refused one can be recognised by an empty box.
        SetupFixture s;
        const auto model = s.open(true);
        Toasts toasts(*model);
        model->setTab(c.tab);
        model->setName(c.name);
        model->setM3uUrl(c.link);
        model->setXtreamServer(c.server);
        model->setXtreamUsername(c.user);
        model->setXtreamPassword(c.password);
        syncWait(model->saveAndStartTask());
        if (c.stored) {
            // Compares the whole map, so a leftover key from the other tab, such as m3u_url in an
            // Xtream entry, fails the row too.
            EXPECT_EQ(s.entry(u"1700000000000"_s), *c.stored);
            EXPECT_TRUE(toasts.spy.isEmpty());
        } else {
            EXPECT_TRUE(s.playlists->isEmpty());
            EXPECT_EQ(toasts.last(0), u"error"_s);
            EXPECT_EQ(toasts.last(2), c.message);
        }
    }
}

TEST(SetupModel, AnImportedFileInsideThePlaylistsFolderIsSaved)
{
    SetupFixture s;
    // The path lies directly in the playlists folder. That is what lets a local path through the
    // save, where "/etc/passwd" in the table above is refused.
    const QString path = s.playlistsFolder + u"/imported.m3u"_s;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#EXTM3U\n");
    file.close();
    s.picked = [&] { return std::optional<QString>(path); };
    const auto model = s.open(true);
    Toasts toasts(*model);
    syncWait(model->pickLocalFileTask());
    EXPECT_EQ(model->m3uUrl(), path);
    EXPECT_EQ(toasts.last(1), l10n().fileImported());
    syncWait(model->saveAndStartTask());
    EXPECT_EQ(s.entry(u"1700000000000"_s).value(u"m3u_url"_s).toString(), path);
}

TEST(SetupModel, AFailedImportKeepsTheLinkAndSaysWhy)
{
    SetupFixture s;
    // The exception's text must reach the user inside the error message, and the link typed before
    // the pick must survive.
    s.picked = []() -> std::optional<QString> { throw std::runtime_error("the playlists folder is a link"); };
    const auto model = s.open(true);
    model->setM3uUrl(u"http://kept"_s);
    Toasts toasts(*model);
    syncWait(model->pickLocalFileTask());
    EXPECT_EQ(model->m3uUrl(), u"http://kept"_s);
    EXPECT_EQ(toasts.last(0), u"error"_s);
    EXPECT_EQ(toasts.last(2), l10n().couldNotImportTheFile(u"the playlists folder is a link"_s));

    s.picked = [] { return std::optional<QString>(); }; // cancelled: nothing at all
    syncWait(model->pickLocalFileTask());
    // Still the one toast from the failed import; cancelling adds neither an error nor a success
    // message.
    EXPECT_EQ(toasts.spy.size(), 1);
}

TEST(SetupModel, FirstRunCreatesTheFirstProfileFromTheSavedPlaylist)
{
    SetupFixture s;
    const auto model = s.open(false);
    QSignalSpy dashboard(model.get(), &SetupModel::dashboardRequested);
    model->setTab(0);
    // A blank name falls back to the unnamed label, and the new profile takes its name from the
    // playlist, so the same label is expected on the profile below.
    model->setName(u"  "_s);
    model->setM3uUrl(u"http://a/list.m3u"_s);
    syncWait(model->saveAndStartTask());
    ASSERT_EQ(dashboard.size(), 1);
    EXPECT_EQ(s.pushes, 1);
    EXPECT_EQ(s.settings->state().m3uUrl, u"http://a/list.m3u"_s);
    ASSERT_EQ(s.profiles->state().size(), 1);
    const UserProfile first = s.profiles->state().first();
    EXPECT_EQ(first.name, l10n().unnamedList());
    EXPECT_EQ(first.playlistId, u"1700000000000"_s);
    // The avatar is chosen by the clock: 1700000000000 % 24 is 8, so the profile gets the
    // catalogue's entry at index 8.
    EXPECT_EQ(first.iconAsset, AvatarCatalog::all().at(1'700'000'000'000 % 24).id);
    EXPECT_EQ(first.type, ProfileType::adult);
    ASSERT_TRUE(s.profile->state());
    // Creating the profile is not enough, it must also be the selected one.
    EXPECT_EQ(s.profile->state()->id, first.id);
}

TEST(SetupModel, FirstRunBindsTheCurrentProfileOrNoneWhenNoneIsCurrent)
{
    {
        SetupFixture s;
        s.addProfile(ProfileFixture::makeProfile(u"1"_s, u"old"_s));
        // With a profile selected, the save rebinds it from "old" to the new entry. Both the
        // stored list and the selected copy are checked, as they are separate states that could
        // drift apart.
        syncWait(s.profile->selectProfile(s.profiles->state().first()));
        const auto model = s.open(false);
        model->setTab(0);
        model->setM3uUrl(u"http://new"_s);
        syncWait(model->saveAndStartTask());
        EXPECT_EQ(s.profiles->state().first().playlistId, u"1700000000000"_s);
        EXPECT_EQ(s.profile->state()->playlistId, u"1700000000000"_s);
    }
    {
        SetupFixture s;
        s.addProfile(ProfileFixture::makeProfile(u"1"_s, u"old"_s));
        // A profile exists here but none is selected. The source still becomes active and the
        // dashboard opens, yet the save neither rebinds that profile nor selects it.
        const auto model = s.open(false);
        QSignalSpy dashboard(model.get(), &SetupModel::dashboardRequested);
        model->setTab(0);
        model->setM3uUrl(u"http://new"_s);
        syncWait(model->saveAndStartTask());
        EXPECT_EQ(dashboard.size(), 1);
        EXPECT_EQ(s.settings->state().m3uUrl, u"http://new"_s);
        EXPECT_EQ(s.profiles->state().first().playlistId, u"old"_s);
        EXPECT_FALSE(s.profile->state());
    }
}

TEST(SetupModel, EditingAnotherProfilesPlaylistChangesNoActiveSource)
{
    SetupFixture s;
    s.putEntry(u"a"_s, ProfileFixture::m3uEntry(u"a"_s, u"http://a"_s));
    s.putEntry(u"b"_s, ProfileFixture::m3uEntry(u"b"_s, u"http://b"_s));
    s.addProfile(ProfileFixture::makeProfile(u"1"_s, u"a"_s));
    syncWait(s.profile->selectProfile(s.profiles->state().first()));
    // Selecting the profile makes its playlist "a" the active source. The rest of the test means
    // nothing without this, so it stops here if that fails.
    ASSERT_EQ(s.settings->state().m3uUrl, u"http://a"_s);

    const auto other = s.open(true, u"b"_s);
    other->setM3uUrl(u"http://b2"_s);
    syncWait(other->saveAndStartTask());
    EXPECT_EQ(s.settings->state().m3uUrl, u"http://a"_s);

    // The counterpart: the same kind of edit on the selected profile's own entry does move the
    // active address, and the entry keeps its id "a".
    const auto own = s.open(true, u"a"_s);
    own->setM3uUrl(u"http://a2"_s);
    QSignalSpy closed(own.get(), &SetupModel::closeRequested);
    syncWait(own->saveAndStartTask());
    EXPECT_EQ(s.settings->state().m3uUrl, u"http://a2"_s);
    EXPECT_EQ(closed.first().first().toString(), u"a"_s);
}

TEST(SetupModel, TheLastPlaylistOfARemotePollCompletesTheScreenOnce)
{
    for (const bool adding : {true, false}) {
        SCOPED_TRACE(adding ? "adding" : "first run");
        SetupFixture s;
        const auto model = s.open(adding);
        Toasts toasts(*model);
        QSignalSpy closed(model.get(), &SetupModel::closeRequested);
        QSignalSpy dashboard(model.get(), &SetupModel::dashboardRequested);
        ASSERT_TRUE(s.poll);
        s.poll({}); // an empty poll does nothing
        EXPECT_TRUE(toasts.spy.isEmpty());
        const QCborMap first = ProfileFixture::m3uEntry(u"11"_s, u"http://one"_s, u"One"_s);
        const QCborMap last = ProfileFixture::m3uEntry(u"12"_s, u"http://two"_s, u"Two"_s);
        // Both entries are put in the box before the callback runs, so the model finds them stored
        // when it completes the screen with the last one.
        s.putEntry(u"11"_s, first);
        s.putEntry(u"12"_s, last);
        s.poll({first, last});
        s.poll({ProfileFixture::m3uEntry(u"13"_s, u"http://three"_s)}); // after the first result: ignored
        // Completion runs detached from the callback, so it has to be waited for. Which signal
        // arrives depends on the mode, and summing the two counts covers both.
        waitUntil([&] { return closed.size() + dashboard.size() > 0; });
        // Read while the model is still alive, so the one stop comes from the received result and
        // not from the model's destruction.
        EXPECT_EQ(s.stops, 1);
        ASSERT_EQ(toasts.spy.size(), 1);
        EXPECT_EQ(toasts.last(1), l10n().remotePlaylistReceived());
        EXPECT_EQ(toasts.last(2), l10n().remotePlaylistAdded(u"Two"_s));
        if (adding) {
            ASSERT_EQ(closed.size(), 1);
            EXPECT_EQ(closed.first().first().toString(), u"12"_s);
        } else {
            EXPECT_EQ(dashboard.size(), 1);
            EXPECT_EQ(s.settings->state().m3uUrl, u"http://two"_s);
            // No profile existed before, so the first run created this one, bound to the last
            // entry "12" and named after it.
            EXPECT_EQ(s.profiles->state().first().playlistId, u"12"_s);
            EXPECT_EQ(s.profiles->state().first().name, u"Two"_s);
        }
    }
}

TEST(SetupModel, PollingStopsWhenTheScreenGoesAway)
{
    SetupFixture s;
    auto model = s.open(true);
    // Destroying the model is the only thing that happens between opening and the check, so the
    // stop has to come from its destructor.
    model.reset();
    EXPECT_EQ(s.stops, 1);
}

// The dashboard's "Edit Playlist" on a broken list opens the form on the active entry:
// saving changes that entry (no second one) and loads the corrected source at once; an
// entry that is not active is saved without a load.
TEST(SetupModel, SavingAnEditedActiveEntryChangesItAndLoadsItAtOnce)
{
    for (const bool adding : {false, true}) {
        SCOPED_TRACE(adding);
        SetupFixture s;
        s.putEntry(u"a"_s, ProfileFixture::m3uEntry(u"a"_s, u"http://127.0.0.1:9/broken.m3u"_s, l10n().myList2()));
        s.putEntry(u"b"_s, ProfileFixture::m3uEntry(u"b"_s, u"http://127.0.0.1:9/other.m3u"_s, u"Other"_s));
        s.addProfile(ProfileFixture::makeProfile(u"1"_s, u"a"_s));
        // Makes "a" the active entry through the selected profile, which is what separates it from
        // "b" in the reload checks.
        syncWait(s.profile->selectProfile(s.profiles->state().first()));

        const auto model = s.open(adding, u"a"_s);
        // Holds with `adding` false as well: an entry to edit gives the form a way back that a
        // plain first start lacks.
        EXPECT_TRUE(model->canLeave());
        model->setM3uUrl(u"http://127.0.0.1:9/fixed.m3u"_s);
        syncWait(model->saveAndStartTask());
        EXPECT_EQ(s.playlists->keys(), (QStringList{u"a"_s, u"b"_s}));
        EXPECT_EQ(s.entry(u"a"_s).value(u"m3u_url"_s).toString(), u"http://127.0.0.1:9/fixed.m3u"_s);
        EXPECT_EQ(s.entry(u"a"_s).value(u"name"_s).toString(), l10n().myList2());
        EXPECT_EQ(s.settings->state().m3uUrl, u"http://127.0.0.1:9/fixed.m3u"_s);
        EXPECT_EQ(s.reloads, 1);

        if (adding) {
            const auto other = s.open(true, u"b"_s);
            other->setM3uUrl(u"http://127.0.0.1:9/other2.m3u"_s);
            syncWait(other->saveAndStartTask());
            // The count carries over from the save of "a", so 1 means that saving the inactive "b"
            // added no reload.
            EXPECT_EQ(s.reloads, 1);
            EXPECT_EQ(s.settings->state().m3uUrl, u"http://127.0.0.1:9/fixed.m3u"_s);
        }
    }
}
