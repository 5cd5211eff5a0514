/*
 * Pins down how a playlist entry is built, stored, checked and made active, with the entry held as
 * a CBOR map whose keys depend on its kind. Cases mostly sit in tables, so a new rule usually
 * means one more row. The pure functions are called directly, while the tests for saving and
 * activation open a box in a temporary folder and wait for it with syncWait. There the map from
 * build is what gets put into the box or handed to activate, which carries its source into the
 * settings state.
 */
#include "profiles/playlist_entry.h"

#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "support/sync_wait.h"

#include <QCborValue>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using PlaylistRecord::Kind;
using PlaylistRecord::Writer;

namespace {
// Keys keep the order given here, which matters to the test that compares key lists position by
// position.
QCborMap mapOf(std::initializer_list<std::pair<QString, QString>> fields)
{
    QCborMap map;
    for (const auto &[key, value] : fields)
        map.insert(key, value);
    return map;
}
} // namespace

TEST(PlaylistRecord, BuildsExactlyTheKeysOfItsKindWithTheWritersCleaning)
{
    struct Case {
        const char *what;
        PlaylistRecord::Input input;
        Writer writer;
        std::optional<QCborMap> expected;
    };
    // Input is filled by position: id, name, kind, link, server, user name, password. Rows that
    // stop after the link leave the xtream fields at their defaults. An expected value of nullopt
    // means the input has to be refused.
    const Case cases[] = {
        {"setup m3u: link and name trimmed, xtream values dropped",
         {u"1"_s, u"  Home "_s, Kind::m3u, u" http://a/get.php \t"_s, u"srv"_s, u"u"_s, u"p"_s}, Writer::setup,
         mapOf({{u"id"_s, u"1"_s}, {u"name"_s, u"Home"_s}, {u"type"_s, u"m3u"_s}, {u"m3u_url"_s, u"http://a/get.php"_s}})},
        {"setup xtream: all three trimmed, the link dropped",
         {u"2"_s, u"Box"_s, Kind::xtream, u"http://old"_s, u" http://s:8080 "_s, u" ada "_s, u" pw "_s}, Writer::setup,
         mapOf({{u"id"_s, u"2"_s}, {u"name"_s, u"Box"_s}, {u"type"_s, u"xtream"_s},
                {u"xtream_server"_s, u"http://s:8080"_s}, {u"xtream_username"_s, u"ada"_s},
                {u"xtream_password"_s, u"pw"_s}})},
        {"setup: a blank name becomes the localized unnamed text",
         {u"3"_s, u" \t "_s, Kind::m3u, u"http://a"_s}, Writer::setup,
         mapOf({{u"id"_s, u"3"_s}, {u"name"_s, u"Unnamed List"_s}, {u"type"_s, u"m3u"_s}, {u"m3u_url"_s, u"http://a"_s}})},
        {"remote: a password keeps its blanks, a missing name is IPTV",
         {u"4"_s, QString(), Kind::xtream, {}, u" http://s "_s, u" bob "_s, u" secret "_s}, Writer::remote,
         mapOf({{u"id"_s, u"4"_s}, {u"name"_s, u"IPTV"_s}, {u"type"_s, u"xtream"_s},
                {u"xtream_server"_s, u"http://s"_s}, {u"xtream_username"_s, u"bob"_s},
                {u"xtream_password"_s, u" secret "_s}})},
        {"setup: an empty link is refused", {u"5"_s, u"x"_s, Kind::m3u, u"   "_s}, Writer::setup, std::nullopt},
        {"setup: a password of blanks is refused",
         {u"6"_s, u"x"_s, Kind::xtream, {}, u"http://s"_s, u"u"_s, u"  "_s}, Writer::setup, std::nullopt},
        {"remote: a missing user name is refused",
         {u"7"_s, u"x"_s, Kind::xtream, {}, u"http://s"_s, u""_s, u"p"_s}, Writer::remote, std::nullopt},
        {"no id is refused", {QString(), u"x"_s, Kind::m3u, u"http://a"_s}, Writer::setup, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The last argument replaces a blank name for the setup writer only: the remote row
        // without a name gets the same argument and still expects IPTV.
        const std::optional<QCborMap> built = PlaylistRecord::build(c.input, c.writer, u"Unnamed List"_s);
        // Fatal on purpose of the lines below: a map built where none was expected would otherwise
        // lead to dereferencing an empty optional.
        ASSERT_EQ(built.has_value(), c.expected.has_value());
        if (built) {
            EXPECT_EQ(*built, *c.expected);
            EXPECT_EQ(built->keys(), c.expected->keys()); // the same keys in the same order
            // Ties the builder to the validator, so a key added to one without the other fails
            // here.
            EXPECT_TRUE(PlaylistRecord::isValid(*built));
        }
    }
}

TEST(PlaylistRecord, SavingAnotherKindOverAnEntryLeavesNoKeyOfTheOldKind)
{
    QTemporaryDir dir;
    BoxStore store;
    store.setHome(dir.path());
    const std::shared_ptr<Box> playlists = syncWait(store.openBox(u"playlists"_s));
    // Dereferences the result of build unchecked, so it may only be given input that the setup
    // writer accepts.
    const auto save = [&](const PlaylistRecord::Input &input) {
        syncWait(playlists->put(input.id, *PlaylistRecord::build(input, Writer::setup, u"Unnamed"_s)));
    };
    save({u"42"_s, u"Home"_s, Kind::m3u, u"http://a/list.m3u"_s});
    // The same id makes this land on the first entry. If the new map were merged into the old one,
    // m3u_url would survive.
    save({u"42"_s, u"Home"_s, Kind::xtream, {}, u"http://s"_s, u"u"_s, u"p"_s});
    const QCborMap stored = playlists->get(u"42"_s).toMap();
    EXPECT_FALSE(stored.contains(u"m3u_url"_s));
    EXPECT_EQ(stored.value(u"type"_s).toString(), u"xtream"_s);
    // The way back has more to lose: all three xtream keys have to go.
    save({u"42"_s, u"Home"_s, Kind::m3u, u"http://b"_s});
    const QCborMap back = playlists->get(u"42"_s).toMap();
    for (const char *key : {"xtream_server", "xtream_username", "xtream_password"})
        EXPECT_FALSE(back.contains(QString::fromLatin1(key))) << key;
}

TEST(PlaylistRecord, ValidityTable)
{
    const QCborMap m3u = mapOf({{u"id"_s, u"1"_s}, {u"name"_s, u""_s}, {u"type"_s, u"m3u"_s}, {u"m3u_url"_s, u"x"_s}});
    // Each variant starts as a copy of the valid entry and changes one thing, so a refusal has a
    // single cause. Inserting into the copy leaves m3u itself as it was.
    QCborMap extraKey = m3u;
    extraKey.insert(u"xtream_server"_s, u"s"_s);
    QCborMap emptyLink = m3u;
    emptyLink.insert(u"m3u_url"_s, u""_s);
    QCborMap numberName = m3u;
    numberName.insert(u"name"_s, 5);
    QCborMap otherType = m3u;
    otherType.insert(u"type"_s, u"stalker"_s);
    EXPECT_TRUE(PlaylistRecord::isValid(m3u)); // an empty name is a name
    EXPECT_FALSE(PlaylistRecord::isValid(extraKey));
    EXPECT_FALSE(PlaylistRecord::isValid(emptyLink));
    EXPECT_FALSE(PlaylistRecord::isValid(numberName));
    EXPECT_FALSE(PlaylistRecord::isValid(otherType));
    EXPECT_FALSE(PlaylistRecord::isValid(QCborValue(u"http://a"_s)));
}

TEST(PlaylistRecord, IdsAreCreationTimesAndAStaleEditedIdGetsANewOne)
{
    EXPECT_EQ(PlaylistRecord::newId(1'700'000'000'123), u"1700000000123"_s);
    // The salt shows up in the last three digits: 1700000000000 with salt 999 gives 1700000000999.
    EXPECT_EQ(PlaylistRecord::remoteId(1'700'000'000'000, 999), u"1700000000999"_s);
    // One draw could be in range by luck, so 200 are held against both ends of 0 to 999, the span
    // that fits those three digits.
    for (int i = 0; i < 200; ++i) {
        const int salt = PlaylistRecord::secureRemoteSalt();
        ASSERT_GE(salt, 0);
        ASSERT_LE(salt, 999);
    }
    // Stands in for the lookup of stored ids and knows only 111. An edited id that is still held
    // is kept, while 222 is gone from the store and gets a new id from the time, 500, just as an
    // entry with no id does.
    const auto holds = [](const QString &id) { return id == u"111"_s; };
    EXPECT_EQ(PlaylistRecord::idForSave(u"111"_s, holds, 500), u"111"_s);
    EXPECT_EQ(PlaylistRecord::idForSave(u"222"_s, holds, 500), u"500"_s);
    EXPECT_EQ(PlaylistRecord::idForSave(std::nullopt, holds, 500), u"500"_s);
}

TEST(PlaylistRecord, ALocalPathCountsOnlyInsideThePlaylistsFolderWithoutLinks)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + u"/playlists"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    // A failed ASSERT leaves only this lambda, not the test around it.
    const auto touch = [](const QString &path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#EXTM3U\n");
    };
    touch(folder + u"/home.m3u"_s);
    // This file really exists, so the rows naming it are refused for where it lies and not because
    // it is missing.
    touch(dir.path() + u"/outside.m3u"_s);
    ASSERT_TRUE(QFile::link(dir.path() + u"/outside.m3u"_s, folder + u"/link.m3u"_s));
    const QString linkedFolder = dir.path() + u"/linked"_s;
    ASSERT_TRUE(QFile::link(folder, linkedFolder));

    using L = PlaylistRecord::Location;
    struct Case {
        QString url;
        QString folder;
        L expected;
    };
    // The web scheme is recognised in capitals and after leading blanks. A path that merely begins
    // with the folder's text is not enough: folder/../outside.m3u does so, yet resolves to the
    // file next to the folder.
    const Case cases[] = {
        {u"http://host/list.m3u"_s, folder, L::web},
        {u"  HTTPS://host/list.m3u"_s, folder, L::web},
        {folder + u"/home.m3u"_s, folder, L::localFile},
        {folder + u"/../outside.m3u"_s, folder, L::notOnDevice},
        {dir.path() + u"/outside.m3u"_s, folder, L::notOnDevice},
        {folder + u"/link.m3u"_s, folder, L::notOnDevice},          // a link out of the folder
        {linkedFolder + u"/home.m3u"_s, linkedFolder, L::notOnDevice}, // the folder itself a link
        {folder + u"/missing.m3u"_s, folder, L::notOnDevice},
        {u"/storage/emulated/0/Download/list.m3u"_s, folder, L::notOnDevice}, // another device's path
        {u"file://"_s + folder + u"/home.m3u"_s, folder, L::notOnDevice},
        {u"home.m3u"_s, folder, L::notOnDevice}, // relative
        {folder, folder, L::notOnDevice},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PlaylistRecord::locate(c.url, c.folder), c.expected) << qPrintable(c.url);
}

TEST(PlaylistRecord, AFormSavesOnlyOneWellShapedAddressOrAFileOfOurs)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + u"/playlists"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    // The file stays empty and its row still expects no problem, so this check does not depend on
    // playlist content.
    QFile home(folder + u"/home.m3u"_s);
    ASSERT_TRUE(home.open(QIODevice::WriteOnly));
    home.close();

    using P = PlaylistRecord::SourceProblem;
    struct Case {
        QString type;
        QString address;
        P expected;
    };
    // The same kind of text is judged by type: an address without a scheme is malformed for m3u
    // but accepted as an xtream server. An absolute path or a drive path is reported as not on the
    // device, which is a different problem from a malformed address.
    const Case cases[] = {
        {u"m3u"_s, u"http://host.example/get.php?username=a&password=b&type=m3u"_s, P::none},
        {u"m3u"_s, u"HTTPS://host.example:8080/list.m3u"_s, P::none},
        {u"m3u"_s, folder + u"/home.m3u"_s, P::none},
        {u"m3u"_s, u"http://a.example/1.m3u http://b.example/2.m3u"_s, P::malformedAddress}, // two links pasted
        {u"m3u"_s, u"http://"_s, P::malformedAddress},                                      // no host
        {u"m3u"_s, u"http:///list.m3u"_s, P::malformedAddress},
        {u"m3u"_s, u"https://exa mple.com/list.m3u"_s, P::malformedAddress},
        {u"m3u"_s, u"host.example/list.m3u"_s, P::malformedAddress}, // no scheme
        {u"m3u"_s, u"rtp://239.0.0.1:5000"_s, P::malformedAddress},
        {u"m3u"_s, u"/home/ada/list.m3u"_s, P::notOnDevice},
        {u"m3u"_s, u"C:\\Users\\ada\\list.m3u"_s, P::notOnDevice},
        {u"xtream"_s, u"panel.example:8080"_s, P::none}, // http is meant
        {u"xtream"_s, u"https://panel.example"_s, P::none},
        {u"xtream"_s, u"panel.example http://other.example"_s, P::malformedAddress},
        {u"xtream"_s, u"ftp://panel.example"_s, P::malformedAddress},
    };
    for (const Case &c : cases) {
        // Put together by hand, not with build, so the address reaches the check exactly as
        // written in the row.
        QCborMap entry = mapOf({{u"id"_s, u"1"_s}, {u"name"_s, u"L"_s}, {u"type"_s, c.type}});
        if (c.type == u"m3u"_s) {
            entry.insert(u"m3u_url"_s, c.address);
        } else {
            entry.insert(u"xtream_server"_s, c.address);
            entry.insert(u"xtream_username"_s, u"u"_s);
            entry.insert(u"xtream_password"_s, u"p"_s);
        }
        EXPECT_EQ(PlaylistRecord::checkSource(entry, folder), c.expected) << qPrintable(c.address);
    }
}

TEST(PlaylistRecord, ActivationWritesTheSourceOfItsTypeOnly)
{
    QTemporaryDir dir;
    BoxStore store;
    store.setHome(dir.path());
    const std::shared_ptr<Box> box = syncWait(store.openBox(u"settings"_s));
    SettingsNotifier settings(box);
    const QString folder = dir.path() + u"/playlists"_s;

    // The blank inside the password must reach the settings state, since trimming touches only the
    // ends.
    const QCborMap xtream = *PlaylistRecord::build({u"1"_s, u"A"_s, Kind::xtream, {}, u"http://s:80"_s, u"u"_s, u"p w"_s},
                                                   Writer::setup);
    EXPECT_TRUE(PlaylistRecord::activate(settings, xtream, folder));
    EXPECT_EQ(settings.state().loginType, u"xtream"_s);
    EXPECT_EQ(settings.state().xtreamPassword, u"p w"_s);

    const QCborMap web = *PlaylistRecord::build({u"2"_s, u"B"_s, Kind::m3u, u"http://a/list.m3u"_s}, Writer::setup);
    EXPECT_TRUE(PlaylistRecord::activate(settings, web, folder));
    EXPECT_EQ(settings.state().m3uUrl, u"http://a/list.m3u"_s);
    EXPECT_EQ(settings.state().loginType, u"m3u"_s);

    // A synced entry naming a file of another device leaves the active playlist alone.
    const QCborMap foreign = *PlaylistRecord::build({u"3"_s, u"C"_s, Kind::m3u, u"/home/other/list.m3u"_s}, Writer::setup);
    EXPECT_FALSE(PlaylistRecord::activate(settings, foreign, folder));
    // Still carries a usable link, so only the type can be the reason for the refusal.
    QCborMap unknown = web;
    unknown.insert(u"type"_s, u"stalker"_s);
    EXPECT_FALSE(PlaylistRecord::activate(settings, unknown, folder));
    EXPECT_EQ(settings.state().m3uUrl, u"http://a/list.m3u"_s);
}

TEST(PlaylistRecord, ADefaultNameTakesTheFirstFreeNumber)
{
    // Numbering starts at 2, and names are compared without regard to case or outer blanks: " my
    // list " takes the plain name and "My List 2" the next, which leaves "My List 3". Gaps are
    // filled, so with "My List" and "My List 3" taken the answer is "My List 2".
    const struct Case {
        QStringList taken;
        QString expected;
    } cases[] = {
        {{}, u"My List"_s},
        {{u"Home"_s}, u"My List"_s},
        {{u"My List"_s}, u"My List 2"_s},
        {{u" my list "_s, u"My List 2"_s}, u"My List 3"_s},
        {{u"My List"_s, u"My List 3"_s}, u"My List 2"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PlaylistRecord::uniqueName(u"My List"_s, c.taken), c.expected) << c.taken.join(u'|').toStdString();
}
