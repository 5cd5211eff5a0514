/*
 * Wires the profile notifiers to boxes opened in a temporary folder, so that a test works through
 * real storage. The constructor sets the store's home, opens the boxes and then builds the
 * notifiers over the shared handles. The static makers only build values; addProfile and putEntry
 * store them and wait for the task to end.
 */
#pragma once

#include "platform/clock.h"
#include "profiles/pin_security.h"
#include "profiles/profile.h"
#include "profiles/profile_provider.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "support/sync_wait.h"

#include <QCborMap>
#include <QDir>
#include <QTemporaryDir>
#include <memory>

// The user's state of one test over real box files in a private folder: the settings and
// playlists boxes, the settings and profile notifiers, a manual clock and scheduler, and
// the folder imported playlist files live in.
struct ProfileFixture {
    // Declared first and so destroyed last: the folder is removed only after the store and the
    // notifiers are gone.
    QTemporaryDir dir;
    BoxStore store;
    std::shared_ptr<Box> settingsBox;
    std::shared_ptr<Box> playlists;
    ManualClock clock{1'700'000'000'000};
    ManualScheduler scheduler{clock};
    PinSecurity::ChecksInProgress running;
    std::unique_ptr<SettingsNotifier> settings;
    std::unique_ptr<ProfilesListNotifier> profiles;
    std::unique_ptr<ProfileNotifier> profile;
    QString playlistsFolder;

    ProfileFixture()
    {
        // The home must be set before the first openBox, which puts its files there.
        store.setHome(dir.path());
        settingsBox = syncWait(store.openBox(QStringLiteral("settings")));
        playlists = syncWait(store.openBox(QStringLiteral("playlists")));
        settings = std::make_unique<SettingsNotifier>(settingsBox);
        profiles = std::make_unique<ProfilesListNotifier>(settingsBox);
        // Takes *settings, so settings is made earlier, and being declared above profile it is
        // also destroyed later.
        profile = std::make_unique<ProfileNotifier>(settingsBox, playlists, *settings);
        playlistsFolder = dir.path() + QStringLiteral("/playlists");
        QDir().mkpath(playlistsFolder);
    }

    // An id of "7" gives the name "Profile 7"; without a playlistId the profile has no playlist.
    static UserProfile makeProfile(const QString &id, std::optional<QString> playlistId = std::nullopt)
    {
        UserProfile p;
        p.id = id;
        p.name = QStringLiteral("Profile ") + id;
        p.iconAsset = QStringLiteral("man_1");
        p.playlistId = std::move(playlistId);
        return p;
    }

    // The id inside the entry and the key given to putEntry are separate arguments, and nothing
    // here checks that they agree.
    static QCborMap m3uEntry(const QString &id, const QString &url, const QString &name = QStringLiteral("Home"))
    {
        QCborMap entry;
        entry.insert(QStringLiteral("id"), id);
        entry.insert(QStringLiteral("name"), name);
        entry.insert(QStringLiteral("type"), QStringLiteral("m3u"));
        entry.insert(QStringLiteral("m3u_url"), url);
        return entry;
    }

    void addProfile(const UserProfile &p) { syncWait(profiles->addProfile(p)); }
    void putEntry(const QString &id, const QCborMap &entry) { syncWait(playlists->put(id, entry)); }
};
