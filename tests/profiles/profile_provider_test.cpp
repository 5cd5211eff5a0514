/*
 * Checks the two profile notifiers against boxes in a temporary folder: one holds the selected
 * profile and switches the playlist settings along with it, the other holds the list of profiles.
 * Both keep a state in memory and a copy in the settings box, so the tests compare the two sides
 * and the order in which they change. A selection is written before it is published, while a list
 * edit is published before it is written. The list also follows outside changes to its key and
 * carries along stored items it cannot decode.
 */
#include "profiles/profile_provider.h"

#include "profiles/pin_security.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "support/sync_wait.h"

#include <QCborArray>
#include <QCborMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Members are destroyed in reverse order, so the boxes and the store go before the temporary
// folder that holds their files. Notifiers are declared after this struct in each test for the
// same reason.
struct Boxes {
    QTemporaryDir dir;
    BoxStore store;
    std::shared_ptr<Box> settings;
    std::shared_ptr<Box> playlists;
    Boxes()
    {
        store.setHome(dir.path());
        settings = syncWait(store.openBox(u"settings"_s));
        playlists = syncWait(store.openBox(u"playlists"_s));
    }
};

// Equal arguments give equal profiles, so a test can call this again to get the expected value.
UserProfile profile(const QString &id, std::optional<QString> playlistId = std::nullopt)
{
    UserProfile p;
    p.id = id;
    p.name = QString(u"Profile "_s + id);
    p.iconAsset = u"man_1"_s;
    p.playlistId = std::move(playlistId);
    return p;
}

// Takes CBOR values instead of strings so that a row can put a number where text belongs.
QCborMap entry(std::initializer_list<std::pair<QString, QCborValue>> fields)
{
    QCborMap map;
    for (const auto &[key, value] : fields)
        map.insert(key, value);
    return map;
}

QStringList idsOf(const QList<UserProfile> &profiles)
{
    QStringList ids;
    for (const UserProfile &p : profiles)
        ids << p.id;
    return ids;
}
} // namespace

TEST(ProfileNotifier, SelectionActivatesThePlaylistEntry)
{
    struct Case {
        const char *what;
        QCborValue entry; // stored under "pl" in `playlists`; undefined: none
        // What the settings have to hold after the selection. Values with "old" in them mean that
        // the key was left alone.
        QString m3uUrl;
        QString loginType;
        QString server;
        QString username;
        QString password;
    };
    // For xtream the link is derived: the server keeps its trailing slash in its own key but loses
    // it before /get.php, the inner blank of the user name becomes +, and ş becomes its UTF-8
    // bytes %C5%9F. A missing m3u address still switches to m3u with an empty link, whereas an
    // address of the wrong type changes nothing.
    const Case cases[] = {
        {"m3u entry", entry({{u"id"_s, u"pl"_s}, {u"name"_s, u"List"_s}, {u"type"_s, u"m3u"_s},
                             {u"m3u_url"_s, u"http://lists.example/tv.m3u8"_s}}),
         u"http://lists.example/tv.m3u8"_s, u"m3u"_s, u"http://old.tv"_s, u"olduser"_s, u"oldpass"_s},
        {"xtream entry with a trailing slash",
         entry({{u"id"_s, u"pl"_s}, {u"type"_s, u"xtream"_s}, {u"xtream_server"_s, u" http://panel.tv:8080/ "_s},
                {u"xtream_username"_s, u" user name "_s}, {u"xtream_password"_s, u"p@ss/ş"_s}}),
         u"http://panel.tv:8080/get.php?username=user+name&password=p%40ss%2F%C5%9F&type=m3u_plus&output=ts"_s,
         u"xtream"_s, u"http://panel.tv:8080/"_s, u"user name"_s, u"p@ss/ş"_s},
        {"m3u entry without an address", entry({{u"type"_s, u"m3u"_s}}), u""_s, u"m3u"_s, u"http://old.tv"_s,
         u"olduser"_s, u"oldpass"_s},
        {"unknown type", entry({{u"type"_s, u"stalker"_s}, {u"m3u_url"_s, u"http://x"_s}}), u"http://old.tv/get.php"_s,
         u"xtream"_s, u"http://old.tv"_s, u"olduser"_s, u"oldpass"_s},
        {"no such entry", QCborValue(), u"http://old.tv/get.php"_s, u"xtream"_s, u"http://old.tv"_s, u"olduser"_s,
         u"oldpass"_s},
        {"entry that is not a map", u"broken"_s, u"http://old.tv/get.php"_s, u"xtream"_s, u"http://old.tv"_s,
         u"olduser"_s, u"oldpass"_s},
        {"address that is not text", entry({{u"type"_s, u"m3u"_s}, {u"m3u_url"_s, 5}}), u"http://old.tv/get.php"_s,
         u"xtream"_s, u"http://old.tv"_s, u"olduser"_s, u"oldpass"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Boxes boxes;
        // An old login in every key makes an untouched value distinguishable from a written one.
        boxes.settings->putAll({{u"m3u_url"_s, u"http://old.tv/get.php"_s}, {u"login_type"_s, u"xtream"_s},
                                {u"xtream_server"_s, u"http://old.tv"_s}, {u"xtream_username"_s, u"olduser"_s},
                                {u"xtream_password"_s, u"oldpass"_s}});
        if (!c.entry.isUndefined())
            boxes.playlists->put(u"pl"_s, c.entry);
        SettingsNotifier settings(boxes.settings);
        ProfileNotifier notifier(boxes.settings, boxes.playlists, settings);

        syncWait(notifier.selectProfile(profile(u"1"_s, u"pl"_s)));
        ASSERT_TRUE(notifier.state());
        EXPECT_EQ(notifier.state()->id, u"1"_s);
        // The profile is selected and stored in every row, also when its playlist entry could not
        // be used.
        EXPECT_EQ(boxes.settings->get(u"current_profile"_s).toMap(), profile(u"1"_s, u"pl"_s).toJson());
        EXPECT_EQ(boxes.settings->get(u"m3u_url"_s).toString(), c.m3uUrl);
        EXPECT_EQ(boxes.settings->get(u"login_type"_s).toString(), c.loginType);
        EXPECT_EQ(boxes.settings->get(u"xtream_server"_s).toString(), c.server);
        EXPECT_EQ(boxes.settings->get(u"xtream_username"_s).toString(), c.username);
        EXPECT_EQ(boxes.settings->get(u"xtream_password"_s).toString(), c.password);
        // The notifier's state has to agree with the box, or the running program would go on with
        // the old playlist.
        EXPECT_EQ(settings.state().m3uUrl, c.m3uUrl);
        EXPECT_EQ(settings.state().loginType, c.loginType);
    }
}

TEST(ProfileNotifier, SelectionStoresAHashedPinBeforePublishing)
{
    Boxes boxes;
    SettingsNotifier settings(boxes.settings);
    ProfileNotifier notifier(boxes.settings, boxes.playlists, settings);
    UserProfile locked = profile(u"7"_s);
    locked.isProfileLocked = true;
    locked.pin = u"2580"_s;

    QCborValue storedWhenPublished;
    // Reads the box from inside the signal. If publishing came before the write, this would catch
    // an undefined value.
    QObject::connect(&notifier, &ProfileNotifier::stateChanged,
                     [&] { storedWhenPublished = boxes.settings->get(u"current_profile"_s); });
    syncWait(notifier.selectProfile(locked));

    ASSERT_TRUE(notifier.state());
    const QString pin = notifier.state()->pin.value_or(QString());
    EXPECT_TRUE(pin.startsWith(u"pbkdf2-sha256:"_s));
    // The PIN is verified against the stored text, because the plain 2580 must not be what is
    // kept.
    EXPECT_TRUE(PinSecurity::matchesBlocking(u"2580"_s, pin, false));
    EXPECT_EQ(storedWhenPublished.toMap(), notifier.state()->toJson()); // written, then published

    syncWait(notifier.clearProfile());
    EXPECT_FALSE(notifier.state());
    EXPECT_FALSE(boxes.settings->contains(u"current_profile"_s));
}

TEST(ProfilesListNotifier, EditsPublishThenStore)
{
    Boxes boxes;
    ProfilesListNotifier list(boxes.settings);
    EXPECT_TRUE(list.state().isEmpty());

    QCborValue storedWhenPublished;
    // The same probe as for the selection, with the opposite result expected.
    QObject::connect(&list, &ProfilesListNotifier::stateChanged,
                     [&] { storedWhenPublished = boxes.settings->get(u"profiles"_s); });
    UserProfile first = profile(u"1"_s);
    first.pin = u"1111"_s;
    syncWait(list.addProfile(first));
    // Has to be checked before the next edit, whose signal overwrites the captured value with the
    // list stored by then.
    EXPECT_TRUE(storedWhenPublished.isUndefined()); // published before the write
    ASSERT_EQ(list.state().size(), 1);
    EXPECT_TRUE(PinSecurity::matchesBlocking(u"1111"_s, list.state()[0].pin.value_or(QString()), false));

    syncWait(list.addProfile(profile(u"2"_s)));
    syncWait(list.addProfile(profile(u"3"_s)));
    // Index 1 is profile 2 at this point. Deleting profile 1 afterwards leaves 2 and 3, with the
    // renamed one in front.
    UserProfile renamed = list.state()[1].copyWith({.name = u"Renamed"_s});
    syncWait(list.updateProfile(renamed));
    syncWait(list.deleteProfile(u"1"_s));
    EXPECT_EQ(idsOf(list.state()), (QStringList{u"2"_s, u"3"_s}));
    EXPECT_EQ(list.state()[0].name, u"Renamed"_s);
    QCborArray expected{list.state()[0].toJson(), list.state()[1].toJson()};
    EXPECT_EQ(boxes.settings->get(u"profiles"_s).toArray(), expected);

    // An unknown id changes nothing but is still written.
    int writes = 0;
    QObject context;
    boxes.settings->watchKey(u"profiles"_s, &context, [&](const QCborValue &, bool) { ++writes; });
    syncWait(list.updateProfile(profile(u"404"_s)));
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(boxes.settings->get(u"profiles"_s).toArray(), expected);
}

TEST(ProfilesListNotifier, KeepsEntriesItCannotRead)
{
    Boxes boxes;
    QCborMap newer = profile(u"9"_s).toJson();
    newer.insert(u"type"_s, u"teen"_s); // a profile type of a newer version
    // Two of the four items cannot be decoded: a profile with an unknown type and a plain string.
    // They are missing from the state but have to survive each rewrite of the key.
    const QCborArray stored{profile(u"1"_s).toJson(), newer, u"junk"_s, profile(u"2"_s).toJson()};
    boxes.settings->put(u"profiles"_s, stored);

    ProfilesListNotifier list(boxes.settings);
    EXPECT_EQ(idsOf(list.state()), (QStringList{u"1"_s, u"2"_s}));

    syncWait(list.addProfile(profile(u"3"_s)));
    syncWait(list.deleteProfile(u"1"_s));
    syncWait(list.updateProfile(profile(u"2"_s).copyWith({.name = u"Two"_s})));
    EXPECT_EQ(idsOf(list.state()), (QStringList{u"2"_s, u"3"_s}));
    // From 1, 9, junk, 2 the edits append 3, drop 1 and change 2 in place, which gives 9, junk, 2,
    // 3. Writing back only the readable state would lose 9 and junk.
    const QCborArray expected{newer, u"junk"_s, profile(u"2"_s).copyWith({.name = u"Two"_s}).toJson(),
                              profile(u"3"_s).toJson()};
    EXPECT_EQ(boxes.settings->get(u"profiles"_s).toArray(), expected);
}

TEST(ProfilesListNotifier, FollowsTheStoredKey)
{
    Boxes boxes;
    ProfilesListNotifier list(boxes.settings);
    int published = 0;
    QObject::connect(&list, &ProfilesListNotifier::stateChanged, [&] { ++published; });

    // A cloud pull writes a new list.
    boxes.settings->put(u"profiles"_s, QCborArray{profile(u"5"_s).toJson(), profile(u"6"_s).toJson()});
    // Checked without any wait, so the list has to follow the change before put returns.
    EXPECT_EQ(idsOf(list.state()), (QStringList{u"5"_s, u"6"_s}));
    EXPECT_EQ(published, 1);

    // Something that is not a list keeps the current one.
    boxes.settings->put(u"profiles"_s, u"garbage"_s);
    EXPECT_EQ(idsOf(list.state()), (QStringList{u"5"_s, u"6"_s}));

    // Sign-out deletes the key.
    boxes.settings->deleteKey(u"profiles"_s);
    EXPECT_TRUE(list.state().isEmpty());
    // The count went from 1 to 2 through the deletion alone: the garbage value published nothing.
    EXPECT_EQ(published, 2);
}

TEST(ProfilesListNotifier, APinOfBlanksIsStoredAsNoPin)
{
    Boxes boxes;
    ProfilesListNotifier profiles(boxes.settings);
    UserProfile p = profile(u"1"_s);
    p.isProfileLocked = true;
    p.pin = u"   "_s;
    syncWait(profiles.addProfile(p));
    EXPECT_FALSE(profiles.state().first().hasPin());
    // Dropping the blank PIN does not clear the lock flag, so a profile can be locked and have no
    // PIN.
    EXPECT_TRUE(profiles.state().first().isProfileLocked);
}
