/*
 * Runs the custom groups list and the content of a single group against a real channel notifier,
 * whose catalogue is a small hand-made one. The fixture opens the notifier's boxes, publishes that
 * catalogue, and lets tests store groups by item key. The models then read the same notifier, so a
 * change made through one shows up in the other. Navigation and playback are replaced by
 * recorders, which tests read to see where an action led. The last test draws the page in QML to
 * follow the keyboard focus.
 */
#include "screens/live/custom_groups_model.h"

#include "catalogue/snapshot/catalog_cache.h"
#include "catalogue/notifier/channel_provider.h"
#include "catalogue/history_key.h"
#include "platform/clock.h"
#include "platform/navigation.h"
#include "platform/net/http_client.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/profile_fixture.h"
#include "support/qml_scene.h"
#include "support/sync_wait.h"

#include <QAbstractItemModelTester>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The address depends only on name and type, so tests take it from the channel instead of spelling
// it out. A live channel gets a live path ending in .ts, and any other type a movie path ending in
// .mp4.
M3UChannel groupChannel(const QString &name, StreamType type)
{
    M3UChannel::Fields f;
    f.name = name;
    // Xtream-shaped addresses: their item key differs from the URL.
    f.url = u"http://panel.test:8080/"_s + (type == StreamType::live ? u"live"_s : u"movie"_s) + u"/user/pass/"_s
        + QString::number(qHash(name)) + (type == StreamType::live ? u".ts"_s : u".mp4"_s);
    f.group = u"Group"_s;
    f.type = type;
    return M3UChannel(f);
}

// The id is the name behind "s-", which is why tests can store "s-Show" for this series, and
// "s-Gone" for one that the catalogue doesn't have.
TVSeries groupSeries(const QString &name)
{
    TVSeries::Fields f;
    f.name = name;
    f.group = u"Shows"_s;
    f.seriesId = u"s-"_s + name;
    return TVSeries(f);
}

// Records each push instead of opening a page, and reports success. The two lists grow together,
// so an index in one belongs to the same index in the other.
class GroupsNavigation : public Navigation {
public:
    QStringList pages;
    QList<QVariantMap> properties;
    bool exists() const override { return true; }
    QObject *toastContext() const override { return nullptr; }
    bool push(const QString &page, const QVariantMap &props = {}) override
    {
        pages.append(page);
        properties.append(props);
        return true;
    }
    void resetToAuthGate() override {}
};

class CustomGroupsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ChannelNotifier::Dependencies deps;
        deps.settings = user.settingsBox;
        deps.settingsNotifier = user.settings.get();
        deps.boxes = &user.store;
        deps.http = &http;
        deps.cache = &cache;
        deps.clock = &user.clock;
        deps.scheduler = &user.scheduler;
        deps.openBox = [this](QString name) { return user.store.openBox(std::move(name)); };
        channels = std::make_unique<ChannelNotifier>(std::move(deps));
        syncWait(channels->openCustomBoxes());
        ChannelState::Changes changes;
        changes.isLoading = false;
        // The order matters, since tests address these by position through channel(): 0 is Film,
        // the only movie, 1 is News, 2 is Sport and 3 is Music.
        changes.allChannels = std::make_shared<const std::vector<M3UChannel>>(std::vector<M3UChannel>{
            groupChannel(u"Film"_s, StreamType::movie), groupChannel(u"News"_s, StreamType::live),
            groupChannel(u"Sport"_s, StreamType::live), groupChannel(u"Music"_s, StreamType::live)});
        changes.allSeries = std::make_shared<const std::vector<TVSeries>>(std::vector<TVSeries>{groupSeries(u"Show"_s)});
        channels->publish(changes);
    }

    // Uses at(), so a wrong index throws instead of reading past the end. The reference points
    // into the published list and is good only as long as that list is kept.
    const M3UChannel &channel(int i) const { return channels->state().allChannels->at(size_t(i)); }

    // Adds the keys one after another, each finished before the next, so the stored order is the
    // order given. Returns the new group's id.
    QString makeGroup(const QString &name, const QString &type, const QStringList &keys)
    {
        const QString id = syncWait(channels->createCustomGroup(name, type));
        for (const QString &key : keys)
            syncWait(channels->addToCustomGroup(id, key));
        return id;
    }

    GroupContentModel::Dependencies contentDeps()
    {
        GroupContentModel::Dependencies deps;
        deps.channels = channels.get();
        deps.navigation = &navigation;
        // Names are appended and never cleared, so a second playback in one test would add to the
        // first. The index counts within the list handed over, not within the rows of the group.
        deps.play = [this](std::vector<M3UChannel> list, int index) {
            for (const M3UChannel &entry : list)
                played.append(entry.name());
            playedIndex = index;
        };
        return deps;
    }

    static QStringList names(const QAbstractItemModel &model, int role)
    {
        QStringList out;
        for (int i = 0; i < model.rowCount(); ++i)
            out.append(model.data(model.index(i, 0), role).toString());
        return out;
    }

    // Order matters here: the client and the cache are built from the user fixture, and the
    // notifier holds pointers to all three. Members are destroyed in reverse, so the notifier goes
    // before anything it points to.
    ProfileFixture user;
    HttpClient http{user.scheduler};
    CatalogCache cache{user.dir.path(), QByteArray(32, '\x5c'), &user.store};
    std::unique_ptr<ChannelNotifier> channels;
    GroupsNavigation navigation;
    QStringList played;
    int playedIndex = -1;
};

} // namespace

TEST_F(CustomGroupsTest, GroupsAreListedByNameInLowerCaseAndFollowChanges)
{
    // Created while there are no groups yet, so the rows checked below can only come from
    // following the notifier's changes.
    CustomGroupsModel groups({channels.get(), &navigation});
    QAbstractItemModelTester tester(&groups, QAbstractItemModelTester::FailureReportingMode::Warning);
    makeGroup(u"beta"_s, u"live"_s, {});
    makeGroup(u"Alpha"_s, u"mixed"_s, {});
    makeGroup(u"alpha2"_s, u"movie"_s, {});
    makeGroup(u"alpha2"_s, u"series"_s, {}); // the same name twice: both listed
    EXPECT_EQ(names(groups, CustomGroupsModel::NameRole), (QStringList{u"Alpha"_s, u"alpha2"_s, u"alpha2"_s, u"beta"_s}));

    // A blank name stores nothing; outer blanks are trimmed.
    EXPECT_FALSE(groups.createGroup(u"   "_s, u"mixed"_s));
    QSignalSpy changed(&groups, &CustomGroupsModel::groupsChanged);
    EXPECT_TRUE(groups.createGroup(u"  Watchlist "_s, u"live"_s));
    // The signal may already have come while createGroup ran. Waiting then would be for a further
    // one, which might never arrive.
    if (changed.isEmpty()) {
        ASSERT_TRUE(changed.wait(10000));
    }
    // Last place depends on ignoring case: by character code the capital W would sort before the
    // lower case names.
    EXPECT_EQ(names(groups, CustomGroupsModel::NameRole).last(), u"Watchlist"_s);
    EXPECT_EQ(groups.data(groups.index(4), CustomGroupsModel::TypeRole).toString(), u"live"_s);

    groups.openGroup(0);
    ASSERT_EQ(navigation.pages.size(), 1);
    EXPECT_TRUE(navigation.pages[0].endsWith(u"CustomGroupContentScreen.qml"_s));
    EXPECT_EQ(navigation.properties[0].value(u"groupId"_s).toString(), groups.groups()[0].id);
}

// Only News out of four stored keys is in the catalogue. The group list counts what is stored (4),
// while the content shows what resolves (1) and reports the other 3 as unavailable.
TEST_F(CustomGroupsTest, UnresolvedEntriesAreCountedAndCanBeRemoved)
{
    const QString id = makeGroup(u"Mixed bag"_s, u"mixed"_s,
                                 {u"http://gone.test/a.ts"_s, channel(1).url(), u"s-Gone"_s, u"http://gone.test/b.mp4"_s});
    CustomGroupsModel groups({channels.get(), &navigation});
    EXPECT_EQ(groups.data(groups.index(0), CustomGroupsModel::CountRole).toInt(), 4);

    GroupContentModel content(contentDeps());
    content.setGroupId(id);
    EXPECT_EQ(content.title(), u"Mixed bag"_s);
    EXPECT_EQ(names(content, GroupContentModel::NameRole), QStringList{u"News"_s});
    EXPECT_EQ(content.storedCount(), 4);
    EXPECT_EQ(content.unavailableCount(), 3);

    QSignalSpy changed(&content, &GroupContentModel::contentChanged);
    content.removeUnavailable();
    // Tests the count itself and not the number of signals, because a signal alone doesn't say the
    // removal is complete. At most 100 waits of 100 ms, about 10 seconds.
    for (int i = 0; i < 100 && content.storedCount() != 1; ++i)
        changed.wait(100);
    EXPECT_EQ(content.storedCount(), 1);
    EXPECT_EQ(content.unavailableCount(), 0);
    EXPECT_EQ(names(content, GroupContentModel::NameRole), QStringList{u"News"_s});
    // The group list was not told of the removal by the test; it has to pick up the new count from
    // the notifier.
    EXPECT_EQ(groups.data(groups.index(0), CustomGroupsModel::CountRole).toInt(), 1);
}

TEST_F(CustomGroupsTest, EntriesStoredAsFullStreamUrlsStillResolve)
{
    const QString id = makeGroup(u"Old"_s, u"live"_s, {});
    // An older version stored the stream URL itself.
    std::shared_ptr<Box> box = syncWait(user.store.openBox(QString(Storage::Boxes::customGroups.name)));
    // Reads the stored map and replaces only its items, so the group's other fields stay as
    // createCustomGroup wrote them. Going to the box directly keeps addToCustomGroup from having a
    // say in the form of the keys.
    QCborMap entry = box->get(id).toMap();
    entry.insert(u"items"_s, QCborArray{channel(2).url(), channel(0).url()});
    syncWait(box->put(id, entry));
    GroupContentModel content(contentDeps());
    content.setGroupId(id);
    // Sport before Film is the stored order, the reverse of the catalogue's.
    EXPECT_EQ(names(content, GroupContentModel::NameRole), (QStringList{u"Sport"_s, u"Film"_s}));
    EXPECT_EQ(content.unavailableCount(), 0);
}

TEST_F(CustomGroupsTest, LiveChannelPlaysChannelsAndMoviesFromTheChosenOne)
{
    const QString id = makeGroup(u"Evening"_s, u"live"_s,
                                 {channel(0).url(), u"s-Show"_s, channel(1).url(), channel(3).url()});
    GroupContentModel content(contentDeps());
    QAbstractItemModelTester tester(&content, QAbstractItemModelTester::FailureReportingMode::Warning);
    content.setGroupId(id);
    EXPECT_EQ(names(content, GroupContentModel::NameRole), (QStringList{u"Film"_s, u"Show"_s, u"News"_s, u"Music"_s}));
    // Row 3 is Music. The series in row 1 can't be played in a list and is left out, so Film, News
    // and Music remain and Music moves from index 3 to 2.
    content.activate(3);
    EXPECT_EQ(played, (QStringList{u"Film"_s, u"News"_s, u"Music"_s}));
    EXPECT_EQ(playedIndex, 2);
    content.activate(1);
    EXPECT_EQ(content.lastRequest().page, u"SeriesDetailScreen"_s);
    // Film is part of the list when a live channel starts it, but chosen itself it asks for its
    // detail page.
    content.activate(0);
    EXPECT_EQ(content.lastRequest().page, u"MovieDetailScreen"_s);

    // Removing a title takes its tile away.
    QSignalSpy changed(&content, &GroupContentModel::contentChanged);
    content.remove(2);
    for (int i = 0; i < 100 && content.count() != 3; ++i)
        changed.wait(100);
    EXPECT_EQ(names(content, GroupContentModel::NameRole), (QStringList{u"Film"_s, u"Show"_s, u"Music"_s}));

    struct Case {
        double width;
        int columns;
    };
    // The cases sit on both sides of each step: they fit one column for every 200 of width begun,
    // so 600 gives 3 and 601 already 4.
    for (const Case &c : {Case{600, 3}, Case{601, 4}, Case{800, 4}, Case{801, 5}})
        EXPECT_EQ(content.columnsFor(c.width), c.columns) << c.width;
}

// The page as QML draws it: a new-group dialog closed with Escape hands the keyboard back to
// the New Group pill (the page then still takes Back), in both modes; with the focus left
// nowhere a remote could no longer leave the page.
TEST_F(CustomGroupsTest, ClosedDialogGivesTheKeyboardBackToThePage)
{
    for (const bool tv : {false, true}) {
        SCOPED_TRACE(tv ? "tv" : "desktop");
        // Declared before the scene, so it is destroyed after the QML that refers to it.
        CustomGroupsModel groups({channels.get(), &navigation});
        QmlScene scene;
        scene.engine()->rootContext()->setContextProperty(u"groupsModel"_s, &groups);
        const QByteArray mode = tv ? "true" : "false";
        ASSERT_NE(scene.load("import QtQuick\nimport Tivalo\nAppFrame { tvMode: " + mode
                             + "\nCustomGroupsScreen { anchors.fill: parent; tvMode: " + mode + "; groups: groupsModel } }"),
                  nullptr)
            << scene.warnings().join(u'\n').toStdString();
        scene.settle();
        QQuickItem *pill = scene.item(u"groups_new"_s);
        QObject *dialog = scene.object(u"groups_create_dialog"_s);
        ASSERT_TRUE(pill);
        ASSERT_TRUE(dialog);
        // Return goes to whatever holds the focus, so the pill must have it for the key to open
        // the dialog.
        pill->forceActiveFocus();
        scene.tap(Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 10000));
        // Shows that the dialog really took the focus; otherwise the last check would pass without
        // anything being handed back.
        EXPECT_FALSE(pill->hasActiveFocus());
        scene.tap(Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->property("visible").toBool(); }, 10000));
        // The focus may come back a little after the dialog has gone, hence another wait. Being an
        // EXPECT, a failure on the desktop still lets the TV pass run.
        EXPECT_TRUE(QTest::qWaitFor([&] { return pill->hasActiveFocus(); }, 10000))
            << "the focus is on " << (scene.focusItem() ? scene.focusItem()->objectName().toStdString() : "nothing");
    }
}
