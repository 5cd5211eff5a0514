#include "catalogue/history_key.h"

#include "catalogue/channel.h"
#include "platform/log.h"
#include "storage/box_store.h"
#include "support/sync_wait.h"

#include <QCborMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// The boxes the key migration works on, open in a temporary folder.
struct KeyedBoxes {
    QTemporaryDir dir;
    BoxStore store;
    explicit KeyedBoxes(QStringList names = {u"history"_s, u"history_meta"_s, u"history_ts"_s, u"durations"_s,
                                             u"favorites"_s, u"sync_meta"_s})
    {
        store.setHome(dir.path());
        for (const QString &name : names)
            syncWait(store.openBox(name));
    }
    Box &operator[](const QString &name) { return *store.openedBox(name); }
    QStringList keys(const QString &name) { return store.openedBox(name)->keys(); }
};
} // namespace

TEST(HistoryKey, ForUrlTable)
{
    struct Case {
        QString url;
        QString key; // empty: the URL is its own key
    };
    const Case cases[] = {
        // Port, credentials and extension do not enter the key; the host is lowered.
        {u"http://Panel.Example.com:8080/live/user/pass/12345.ts"_s, u"xt|panel.example.com|live|12345"_s},
        {u"http://panel.example.com/live/user/pass/12345"_s, u"xt|panel.example.com|live|12345"_s},
        {u"https://panel.example.com:443/movie/u/p/777.mkv?token=abc#frag"_s, u"xt|panel.example.com|movie|777"_s},
        {u"http://panel.example.com/series/u/p/42.mp4"_s, u"xt|panel.example.com|series|42"_s},
        {u"http://panel.example.com/live/u/p/1#x"_s, u"xt|panel.example.com|live|1"_s},
        {u"http://PANEL.example.com/live/u%20x/p@q/99?"_s, u"xt|panel.example.com|live|99"_s},
        // Full Unicode lower case of the host: the dotted capital I keeps its dot.
        {u"http://İSTANBUL.tv/live/u/p/5"_s, u"xt|i\u0307stanbul.tv|live|5"_s},
        // Capital scheme or kind, a non-numeric id, user information, extra or missing segments.
        {u"HTTP://panel.example.com/live/u/p/1.ts"_s, {}},
        {u"http://panel.example.com/LIVE/u/p/1.ts"_s, {}},
        {u"http://panel.example.com/live/u/p/abc.ts"_s, {}},
        {u"http://me:secret@panel.example.com/live/u/p/1.ts"_s, {}},
        {u"http://panel.example.com/live/u/p/extra/1.ts"_s, {}},
        {u"http://panel.example.com/live/u/1.ts"_s, {}},
        {u"http://panel.example.com/live//p/1.ts"_s, {}},
        // Ports must be digits; an extension needs letters or digits and ends the URL.
        {u"http://panel.example.com:/live/u/p/1.ts"_s, {}},
        {u"http://panel.example.com:80a/live/u/p/1.ts"_s, {}},
        {u"http://panel.example.com/live/u/p/1."_s, {}},
        {u"http://panel.example.com/live/u/p/1.ts.m3u8"_s, {}},
        {u"http://panel.example.com/live/u/p/1_"_s, {}},
        // A query may not span lines.
        {u"http://panel.example.com/live/u/p/1?x=/a\nb"_s, {}},
        // Other schemes and plain M3U URLs (the query stays in the key).
        {u"ftp://panel.example.com/live/u/p/1.ts"_s, {}},
        {u"http:/panel.example.com/live/u/p/1.ts"_s, {}},
        {u"http://example.com/stream.m3u8?id=5"_s, {}},
        {u""_s, {}},
    };
    for (const Case &c : cases) {
        const QString expected = c.key.isEmpty() ? c.url : c.key;
        EXPECT_EQ(HistoryKey::forUrl(c.url), expected) << c.url.toStdString();
        EXPECT_EQ(HistoryKey::xtreamKey(c.url).has_value(), !c.key.isEmpty()) << c.url.toStdString();
    }
}

TEST(HistoryKey, ParseXtreamUrlGivesItsParts)
{
    const QString url = u"https://Host.tv:8000/movie/user/pass/321.mkv?x=1"_s;
    const auto parts = HistoryKey::parseXtreamUrl(url);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->host.toString(), u"Host.tv"_s);
    EXPECT_EQ(parts->kind.toString(), u"movie"_s);
    EXPECT_EQ(parts->id.toString(), u"321"_s);
    EXPECT_EQ(parts->extension.toString(), u"mkv"_s);
}

TEST(HistoryKey, OfScopesTheKeyPerProfile)
{
    EXPECT_EQ(HistoryKey::of(u"default"_s, u"http://example.com/a.m3u8"_s), u"default_http://example.com/a.m3u8"_s);
    EXPECT_EQ(HistoryKey::of(u"1700000000000"_s, u"http://h.tv:80/live/u/p/7.ts"_s), u"1700000000000_xt|h.tv|live|7"_s);
}

TEST(HistoryKey, MigrateLegacyKeyTable)
{
    struct Case {
        QString stored;
        QString migrated; // empty: no change needed
    };
    const Case cases[] = {
        {u"1700000000000_http://Panel.tv:8080/live/u/p/5.ts"_s, u"1700000000000_xt|panel.tv|live|5"_s},
        {u"default_https://panel.tv/series/u/p/9.mp4?t=1"_s, u"default_xt|panel.tv|series|9"_s},
        // The first "_http" splits, so a profile id may not hold one but the URL may.
        {u"p_1_http://panel.tv/movie/u_http/p/3.mkv"_s, u"p_1_xt|panel.tv|movie|3"_s},
        {u"p1_xt|panel.tv|live|5"_s, {}},                  // already current
        {u"p1_http://example.com/list/a.m3u8?x=1"_s, {}},   // not an Xtream URL
        {u"_http://panel.tv/live/u/p/5.ts"_s, {}},          // no profile part
        {u"p1_HTTP://panel.tv/live/u/p/5.ts"_s, {}},        // "_http" is matched as written
        {u"series-name"_s, {}},
    };
    for (const Case &c : cases) {
        const auto migrated = HistoryKey::migrateLegacyKey(c.stored);
        EXPECT_EQ(migrated.value_or(QString()), c.migrated) << c.stored.toStdString();
        if (migrated) { // applying it again changes nothing
            EXPECT_FALSE(HistoryKey::migrateLegacyKey(*migrated)) << c.stored.toStdString();
        }
    }
}

TEST(HistoryKey, MigrateBoxesPicksOneWinnerPerTitleInEveryBox)
{
    KeyedBoxes boxes;
    const QString oldA = u"p1_http://panel.tv:8080/movie/olduser/oldpass/77.mkv"_s;
    const QString oldB = u"p1_http://panel.tv/movie/u2/p2/77.mp4"_s;
    const QString current = u"p1_xt|panel.tv|movie|77"_s;
    const QString oldTied = u"p1_http://panel.tv/live/u/p/5.ts"_s;
    const QString currentTied = u"p1_xt|panel.tv|live|5"_s;
    const QString oldLosing = u"p2_http://panel.tv/series/u/p/9.mp4"_s;
    const QString currentLosing = u"p2_xt|panel.tv|series|9"_s;
    const QString oldNull = u"p2_http://panel.tv/live/u/p/6.ts"_s;
    const QString plainM3u = u"p1_http://example.com/a.m3u8"_s;

    // history_ts holds each record's time: the legacy record A is the most recent.
    boxes[u"history_ts"_s].putAll({{oldA, 300}, {current, 200}, {oldB, 100}, {oldTied, 50}, {currentTied, 50},
                                   {oldLosing, 10}, {currentLosing, 20}, {plainM3u, 5}});
    boxes[u"history"_s].putAll({{oldA, u"posA"_s}, {current, u"posCurrent"_s}, {oldB, u"posB"_s},
                                {oldTied, u"tiedOld"_s}, {currentTied, u"tiedCurrent"_s}, {oldLosing, u"lost"_s},
                                {currentLosing, u"kept"_s}, {oldNull, QCborValue(QCborValue::Null)},
                                {plainM3u, u"m3u"_s}});
    boxes[u"history_meta"_s].putAll({{oldA, QCborMap{{u"name"_s, u"A"_s}}}, {current, QCborMap{{u"name"_s, u"C"_s}}}});
    // Durations and favourites are judged by the same times, not by what history_ts holds
    // after its own keys moved.
    boxes[u"durations"_s].putAll({{oldA, 5400}, {current, 5300}});
    boxes[u"favorites"_s].putAll({{oldB, QCborMap{{u"name"_s, u"B"_s}}}, {oldLosing, u"lostFav"_s}});
    boxes[u"sync_meta"_s].putAll({{QString(u"h::history::"_s + oldA), u"hashA"_s},
                                  {QString(u"ts::favorites::"_s + oldB), 111},
                                  {QString(u"et::history::"_s + oldTied), 1},
                                  {QString(u"et::history::"_s + currentTied), 2},
                                  {QString(u"x::history::"_s + oldA), u"other prefix"_s},
                                  {QString(u"h::settings::"_s + oldA), u"other box"_s},
                                  {u"last_pull_ts"_s, 99}});

    LogCapture log;
    HistoryKey::migrateBoxes(boxes.store);

    EXPECT_EQ(boxes[u"history"_s].get(current), QCborValue(u"posA"_s));
    EXPECT_EQ(boxes[u"history_meta"_s].get(current).toMap().value(u"name"_s), QCborValue(u"A"_s));
    EXPECT_EQ(boxes[u"history_ts"_s].get(current), QCborValue(300));
    EXPECT_EQ(boxes[u"durations"_s].get(current), QCborValue(5400));
    EXPECT_EQ(boxes[u"favorites"_s].get(current).toMap().value(u"name"_s), QCborValue(u"B"_s)); // the only one
    EXPECT_EQ(boxes[u"history"_s].get(currentTied), QCborValue(u"tiedCurrent"_s));
    EXPECT_EQ(boxes[u"history"_s].get(currentLosing), QCborValue(u"kept"_s));
    EXPECT_EQ(boxes[u"favorites"_s].get(currentLosing), QCborValue(u"lostFav"_s));
    EXPECT_EQ(boxes[u"history"_s].get(plainM3u), QCborValue(u"m3u"_s));
    for (const QString &box : {u"history"_s, u"history_meta"_s, u"history_ts"_s, u"durations"_s, u"favorites"_s})
        for (const QString &old : {oldA, oldB, oldTied, oldLosing, oldNull})
            EXPECT_FALSE(boxes[box].contains(old)) << box.toStdString() << " " << old.toStdString();

    const QStringList syncKeys = boxes.keys(u"sync_meta"_s);
    EXPECT_EQ(boxes[u"sync_meta"_s].get(QString(u"h::history::"_s + current)), QCborValue(u"hashA"_s));
    EXPECT_EQ(boxes[u"sync_meta"_s].get(QString(u"ts::favorites::"_s + current)), QCborValue(111));
    EXPECT_EQ(boxes[u"sync_meta"_s].get(QString(u"et::history::"_s + currentTied)), QCborValue(2));
    EXPECT_FALSE(syncKeys.contains(QString(u"et::history::"_s + oldTied)));
    EXPECT_TRUE(syncKeys.contains(QString(u"x::history::"_s + oldA)));
    EXPECT_TRUE(syncKeys.contains(QString(u"h::settings::"_s + oldA)));

    // 4 history + 1 history_meta + 4 history_ts + 1 durations + 2 favorites records moved.
    EXPECT_TRUE(log.contains(u"HistoryKey: 12 eski geçmiş/favori anahtarı kimlik-bilgisiz biçime taşındı"_s))
        << log.lines().join(u"\n"_s).toStdString();
    EXPECT_TRUE(log.contains(u"HistoryKey: 3 sync_meta kaydı yeni anahtara taşındı"_s));

    // A second run finds nothing to move and says nothing.
    QMap<QString, BoxEntries> before;
    for (const QString &box : {u"history"_s, u"history_meta"_s, u"history_ts"_s, u"durations"_s, u"favorites"_s,
                               u"sync_meta"_s})
        before.insert(box, boxes[box].entries());
    log.clear();
    HistoryKey::migrateBoxes(boxes.store);
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_EQ(boxes[it.key()].entries(), it.value()) << it.key().toStdString();
    EXPECT_FALSE(log.contains(u"HistoryKey"_s));
}

TEST(HistoryKey, MigrateBoxesNeedsTheKeyedBoxesOpen)
{
    KeyedBoxes boxes({u"history"_s, u"history_meta"_s});
    const QString old = u"p1_http://panel.tv/live/u/p/5.ts"_s;
    boxes[u"history"_s].put(old, 1);
    LogCapture log;
    HistoryKey::migrateBoxes(boxes.store);
    EXPECT_TRUE(log.contains(u"HistoryKey: anahtar taşıma hatası: "_s));
    EXPECT_TRUE(boxes[u"history"_s].contains(old));
}

TEST(HistoryKey, FreshenUrlTable)
{
    const HistoryKey::XtreamCredentials account{u"http://panel.tv:9090"_s, u"newuser"_s, u"newpass"_s};
    struct Case {
        const char *what;
        HistoryKey::XtreamCredentials credentials;
        QString url;
        QString expected; // empty: played as stored
    };
    const Case cases[] = {
        {"new port and credentials", account, u"http://panel.tv:8080/live/old/pw/5.ts"_s,
         u"http://panel.tv:9090/live/newuser/newpass/5.ts"_s},
        {"host compared in lower case; query dropped", account, u"http://PANEL.tv/movie/old/pw/7.mkv?token=1#t"_s,
         u"http://panel.tv:9090/movie/newuser/newpass/7.mkv"_s},
        {"no extension", account, u"https://panel.tv/series/old/pw/9"_s, u"http://panel.tv:9090/series/newuser/newpass/9"_s},
        {"one trailing slash dropped", {u" http://panel.tv:9090/ "_s, u"u"_s, u"p"_s},
         u"http://panel.tv/live/a/b/1.m3u8"_s, u"http://panel.tv:9090/live/u/p/1.m3u8"_s},
        {"https server", {u"https://panel.tv"_s, u"u"_s, u"p"_s}, u"http://panel.tv:8080/live/a/b/1.ts"_s,
         u"https://panel.tv/live/u/p/1.ts"_s},
        {"server without a scheme, as the Xtream client reads it", {u"panel.tv:9090"_s, u"u"_s, u"p"_s},
         u"http://panel.tv:8080/live/a/b/1.ts"_s, u"http://panel.tv:9090/live/u/p/1.ts"_s},
        {"server without a scheme and with a slash", {u"Panel.TV:9090/"_s, u"u"_s, u"p"_s},
         u"http://panel.tv/movie/a/b/2.mp4"_s, u"http://Panel.TV:9090/movie/u/p/2.mp4"_s},
        {"user and password as path segments, as the catalogue writes them", {u"http://panel.tv"_s, u"a b"_s, u"p/w#1?%"_s},
         u"http://panel.tv/live/old/pw/5.ts"_s, u"http://panel.tv/live/a%20b/p%2Fw%231%3F%25/5.ts"_s},
        {"another host", account, u"http://other.tv:8080/live/old/pw/5.ts"_s, {}},
        {"not an Xtream URL", account, u"http://panel.tv/list.m3u8"_s, {}},
        {"no user name", {u"http://panel.tv"_s, u""_s, u"p"_s}, u"http://panel.tv/live/a/b/1.ts"_s, {}},
        {"no password", {u"http://panel.tv"_s, u"u"_s, u""_s}, u"http://panel.tv/live/a/b/1.ts"_s, {}},
        {"no server", {u"  "_s, u"u"_s, u"p"_s}, u"http://panel.tv/live/a/b/1.ts"_s, {}},
        {"server with a path", {u"panel.tv/tv"_s, u"u"_s, u"p"_s}, u"http://panel.tv/live/a/b/5.ts"_s, {}},
        {"server with user information", {u"http://x@panel.tv"_s, u"u"_s, u"p"_s}, u"http://panel.tv/live/a/b/5.ts"_s, {}},
        {"server with a query", {u"http://panel.tv?a=1"_s, u"u"_s, u"p"_s}, u"http://panel.tv/movie/a/b/5.mp4"_s, {}},
    };
    for (const Case &c : cases) {
        const QString expected = c.expected.isEmpty() ? c.url : c.expected;
        EXPECT_EQ(HistoryKey::freshenUrl(c.url, c.credentials), expected) << c.what;
        EXPECT_EQ(HistoryKey::forUrl(HistoryKey::freshenUrl(c.url, c.credentials)), HistoryKey::forUrl(c.url)) << c.what;
    }
}

TEST(HistoryKey, FreshenChannelKeepsTheItem)
{
    const HistoryKey::XtreamCredentials account{u"http://panel.tv:9090"_s, u"nu"_s, u"np"_s};
    M3UChannel::Fields fields;
    fields.name = u"Film"_s;
    fields.url = u"http://panel.tv/movie/ou/op/7.mkv"_s;
    fields.group = u"Movies"_s;
    fields.type = StreamType::movie;
    fields.streamId = u"7"_s;
    fields.dateAdded = 1700000000;
    fields.stillUrl = u"http://img/still.jpg"_s;
    const M3UChannel item(fields);

    const M3UChannel fresh = HistoryKey::freshenChannel(item, account);
    EXPECT_EQ(fresh.url(), u"http://panel.tv:9090/movie/nu/np/7.mkv"_s);
    EXPECT_EQ(fresh.key(), item.key());
    QCborMap expected = item.toJson();
    expected.insert(u"url"_s, fresh.url());
    EXPECT_EQ(fresh.toJson(), expected);
    EXPECT_FALSE(fresh.stillUrl());

    const M3UChannel same = HistoryKey::freshenChannel(item, {u"http://other.tv"_s, u"nu"_s, u"np"_s});
    EXPECT_EQ(same.url(), item.url());
    EXPECT_EQ(same.stillUrl(), item.stillUrl()); // the very item, still with its run-time still
}

TEST(HistoryKey, FreshenUrlReadsTheSettingsBox)
{
    QTemporaryDir dir;
    BoxStore store;
    store.setHome(dir.path());
    auto settings = syncWait(store.openBox(u"settings"_s));
    syncWait(settings->putAll({{u"xtream_server"_s, u" http://panel.tv:9090 "_s}, {u"xtream_username"_s, u"nu"_s},
                               {u"xtream_password"_s, u"np"_s}}));
    EXPECT_EQ(HistoryKey::freshenUrl(u"http://panel.tv/live/a/b/3.ts"_s, HistoryKey::credentialsIn(*settings)),
              u"http://panel.tv:9090/live/nu/np/3.ts"_s);
    syncWait(settings->close());
}
