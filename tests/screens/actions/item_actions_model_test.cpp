// The item action sheet on a real catalogue notifier and real boxes: the rows of each kind
// of item, favourites, renames, custom groups and live recordings, and the sheets' QML.
#include "screens/actions/item_actions_model.h"

#include "catalogue/snapshot/catalog_cache.h"
#include "catalogue/notifier/channel_provider.h"
#include "catalogue/categories/custom_group.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/one_shot.h"
#include "platform/clock.h"
#include "platform/net/http_client.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"
#include "support/qml_scene.h"
#include "support/sync_wait.h"

#include <QCborMap>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString kXtreamLive = u"http://tv.example:8080/live/user/secret/7.ts"_s;

M3UChannel actionItem(const QString &name, const QString &url, StreamType type)
{
    M3UChannel::Fields fields;
    fields.name = name;
    fields.url = url;
    fields.type = type;
    fields.group = u"News"_s;
    return M3UChannel(fields);
}

TVSeries actionSeries(const QString &name, std::optional<QString> seriesId)
{
    TVSeries::Fields fields;
    fields.name = name;
    fields.seriesId = std::move(seriesId);
    return TVSeries(fields);
}

class ItemActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        boxes.setHome(dir.path());
        settings = syncWait(boxes.openBox(u"settings"_s));
        favorites = syncWait(boxes.openBox(QString(Storage::Boxes::favorites.name)));
        settingsNotifier = std::make_unique<SettingsNotifier>(settings);
        ChannelNotifier::Dependencies deps;
        deps.settings = settings;
        deps.settingsNotifier = settingsNotifier.get();
        deps.boxes = &boxes;
        deps.http = &http;
        deps.cache = &cache;
        deps.clock = &clock;
        deps.scheduler = &scheduler;
        deps.openBox = [this](QString name) { return boxes.openBox(std::move(name)); };
        channels = std::make_unique<ChannelNotifier>(std::move(deps));
        syncWait(channels->openCustomBoxes());
        model = std::make_unique<ItemActionsModel>(dependencies());
    }

    ItemActionsModel::Dependencies dependencies()
    {
        ItemActionsModel::Dependencies deps;
        deps.channels = channels.get();
        deps.favorites = [this] { return favorites.get(); };
        deps.isRecording = [this](const QString &url) { return recordings.contains(url); };
        deps.startRecording = [this](M3UChannel channel) -> QCoro::Task<bool> {
            return startRecording(std::move(channel), &recordings, gate.get());
        };
        deps.stopRecording = [this](const QString &url) { recordings.remove(url); };
        deps.showSuccess = [this](const QString &title, const QString &message) { toasts.append(title + u": "_s + message); };
        deps.showError = [this](const QString &title, const QString &message) { toasts.append(u"! "_s + title + u": "_s + message); };
        return deps;
    }

    // Like the download service: one recording at a time; `gate`, when set, holds the answer.
    static QCoro::Task<bool> startRecording(M3UChannel channel, QSet<QString> *recordings, OneShot *gate)
    {
        if (gate) {
            // Not inside a condition: GCC 12 mishandles a co_await in a short-circuit.
            const bool open = co_await gate->wait();
            if (!open)
                co_return false;
        }
        if (!recordings->isEmpty())
            co_return false;
        recordings->insert(channel.url());
        co_return true;
    }

    QStringList labels(const ActionTileModel &tiles) const
    {
        QStringList out;
        for (const ActionTileModel::Tile &tile : tiles.tiles())
            out.append(tile.label);
        return out;
    }

    int rowOf(const QString &action) const
    {
        const auto &tiles = model->tiles()->tiles();
        for (qsizetype i = 0; i < tiles.size(); ++i)
            if (tiles[i].action == action)
                return int(i);
        return -1;
    }

    QTemporaryDir dir;
    BoxStore boxes;
    ManualClock clock{1'765'000'000'000};
    ManualScheduler scheduler{clock};
    HttpClient http{scheduler};
    CatalogCache cache{dir.path(), QByteArray(32, '\x5c'), &boxes};
    std::shared_ptr<Box> settings;
    std::shared_ptr<Box> favorites;
    std::unique_ptr<SettingsNotifier> settingsNotifier;
    std::unique_ptr<ChannelNotifier> channels;
    QSet<QString> recordings;
    std::unique_ptr<OneShot> gate;
    QStringList toasts;
    std::unique_ptr<ItemActionsModel> model;
};

} // namespace

// Each kind of item gets its rows; the favourite row takes the first focus, and a group made
// from the sheet takes the item's kind.
TEST_F(ItemActionsTest, RowsAndGroupTypesByKindOfItem)
{
    const AppLocalizations &t = l10n();
    struct Case {
        const char *name;
        ItemActionsModel::Item item;
        QStringList rows;
        QString groupType;
        QString nameKey;
    };
    const Case cases[] = {
        {"live", actionItem(u"News 24"_s, kXtreamLive, StreamType::live),
         {t.addToFavorites(), t.rename(), t.addToCustomGroup(), t.startRecording()}, u"live"_s, u"xt|tv.example|live|7"_s},
        {"movie", actionItem(u"Film"_s, u"http://cdn.example/film.mp4"_s, StreamType::movie),
         {t.addToFavorites(), t.rename(), t.addToCustomGroup()}, u"movie"_s, u"http://cdn.example/film.mp4"_s},
        {"series", actionSeries(u"Dizi"_s, u"412"_s), {t.addToFavorites(), t.rename(), t.addToCustomGroup()}, u"series"_s,
         u"412"_s},
        {"series without id", actionSeries(u"Dizi 2"_s, std::nullopt),
         {t.addToFavorites(), t.rename(), t.addToCustomGroup()}, u"series"_s, u"Dizi 2"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy opened(model.get(), &ItemActionsModel::opened);
        model->openFor(c.item);
        EXPECT_EQ(opened.size(), 1);
        EXPECT_EQ(labels(*model->tiles()), c.rows);
        EXPECT_EQ(model->tiles()->focusRow(), 0);

        QSignalSpy groupSheet(model.get(), &ItemActionsModel::groupSheetRequested);
        QSignalSpy createAsked(model.get(), &ItemActionsModel::createGroupRequested);
        model->choose(rowOf(u"group"_s));
        ASSERT_EQ(groupSheet.size(), 1);
        EXPECT_EQ(model->groups()->tiles().front().label, t.createNewGroup());
        EXPECT_TRUE(model->groups()->tiles().front().autofocus);
        model->chooseGroup(0);
        EXPECT_EQ(createAsked.size(), 1);

        EXPECT_FALSE(model->createGroup(u"   "_s)); // a blank name: the dialog stays, nothing made
        const size_t before = channels->customGroups().size();
        syncWait(model->createGroupAndAdd(u"Watch %1"_s.arg(QString::fromLatin1(c.name))));
        const std::vector<CustomGroup> groups = channels->customGroups();
        ASSERT_EQ(groups.size(), before + 1);
        const auto made = std::find_if(groups.begin(), groups.end(), [&](const CustomGroup &group) {
            return group.name == u"Watch %1"_s.arg(QString::fromLatin1(c.name));
        });
        ASSERT_NE(made, groups.end());
        EXPECT_EQ(made->type, c.groupType);
        EXPECT_EQ(made->items, QStringList{c.nameKey});
        EXPECT_EQ(toasts.takeLast(), t.customGroup() + u": "_s + t.addedToGroup());
    }

    // The group sheet lists the groups after its first row, with their sizes.
    model->openFor(actionItem(u"Film"_s, u"http://cdn.example/film.mp4"_s, StreamType::movie));
    model->choose(rowOf(u"group"_s));
    const auto &tiles = model->groups()->tiles();
    ASSERT_EQ(tiles.size(), 5);
    EXPECT_EQ(tiles[1].subtitle, u"1 "_s + t.items());
    // Adding to a group that already holds the item keeps one entry and still confirms.
    model->chooseGroup(2); // "Watch movie"
    syncWait(model->addToGroup(tiles[2].action));
    const std::vector<CustomGroup> groups = channels->customGroups();
    EXPECT_EQ(groups[1].items, QStringList{u"http://cdn.example/film.mp4"_s});
    EXPECT_EQ(toasts.takeLast(), t.customGroup() + u": "_s + t.addedToGroup());
}

// A favourite is stored credential-free under the profile's key, and the same row removes it
// the next time the sheet opens.
TEST_F(ItemActionsTest, FavouritesAreToggledWithoutCredentials)
{
    const AppLocalizations &t = l10n();
    const M3UChannel live = actionItem(u"News 24"_s, kXtreamLive, StreamType::live);
    syncWait(channels->renameChannel(kXtreamLive, u"My News"_s));

    model->openFor(live);
    EXPECT_EQ(model->title(), u"My News"_s);
    model->choose(rowOf(u"favorite"_s));
    const QString key = u"default_xt|tv.example|live|7"_s;
    ASSERT_TRUE(favorites->contains(key));
    const QString stored = favorites->get(key).toMap().value(u"url"_s).toString();
    EXPECT_FALSE(stored.contains(u"secret"_s)) << stored.toStdString();
    EXPECT_EQ(toasts.takeLast(), t.favorites() + u": "_s + t.added(u"My News"_s));

    model->openFor(live);
    EXPECT_EQ(model->tiles()->tiles().front().label, t.removeFromFavorites());
    model->choose(rowOf(u"favorite"_s));
    EXPECT_FALSE(favorites->contains(key));
    EXPECT_EQ(toasts.takeLast(), t.favorites() + u": "_s + t.removed(u"My News"_s));

    const TVSeries series = actionSeries(u"Dizi"_s, u"412"_s);
    model->openFor(series);
    model->choose(rowOf(u"favorite"_s));
    EXPECT_EQ(favorites->get(u"default_412"_s).toMap(), series.toJson());
}

// Rename stores the name under the URL's key, so the tab shows it; blanks bring the
// playlist's name back.
TEST_F(ItemActionsTest, RenameAndBackToThePlaylistName)
{
    const M3UChannel live = actionItem(u"News 24"_s, kXtreamLive, StreamType::live);
    model->openFor(live);
    QSignalSpy asked(model.get(), &ItemActionsModel::renameRequested);
    model->choose(rowOf(u"rename"_s));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.front().front().toString(), u"News 24"_s);

    // The rename is not awaited: the notifier's next revision says it is stored.
    const auto renamed = [this](const QString &text) {
        const qint64 before = channels->state().uiRevision;
        QSignalSpy changed(channels.get(), &ChannelNotifier::stateChanged);
        model->saveName(text);
        while (channels->state().uiRevision == before)
            ASSERT_TRUE(changed.wait(10'000));
    };
    renamed(u"  Morning  "_s);
    EXPECT_EQ(channels->displayNameFor(live), u"Morning"_s);
    // The same channel with a new password keeps the name.
    EXPECT_EQ(channels->displayNameFor(actionItem(u"News 24"_s, u"http://tv.example:8080/live/user/new/7.ts"_s,
                                                  StreamType::live)),
              u"Morning"_s);
    renamed(u"   "_s);
    EXPECT_EQ(channels->displayNameFor(live), u"News 24"_s);
}

// Start and stop from the sheet; a refused start says so; the toasts name the channel as the
// playlist does; an answer arriving after the screen went shows nothing.
TEST_F(ItemActionsTest, LiveRecordingFromTheSheet)
{
    const AppLocalizations &t = l10n();
    const M3UChannel live = actionItem(u"News 24"_s, kXtreamLive, StreamType::live);
    syncWait(channels->renameChannel(kXtreamLive, u"My News"_s));

    model->openFor(live);
    syncWait(model->toggleRecording());
    EXPECT_TRUE(recordings.contains(kXtreamLive));
    EXPECT_EQ(toasts.takeLast(), t.recording() + u": "_s + t.recordingStarted(u"News 24"_s));

    model->openFor(live); // the second time the row stops it
    EXPECT_EQ(model->tiles()->tiles().at(rowOf(u"record"_s)).label, t.stopRecording());
    model->choose(rowOf(u"record"_s));
    EXPECT_TRUE(recordings.isEmpty());
    EXPECT_EQ(toasts.takeLast(), t.recording() + u": "_s + t.recordingStoppedSeeDownloads(u"News 24"_s));

    recordings.insert(u"http://other/channel"_s); // another recording runs: refused
    model->openFor(live);
    EXPECT_EQ(model->tiles()->tiles().at(rowOf(u"record"_s)).label, t.startRecording());
    syncWait(model->toggleRecording());
    EXPECT_EQ(toasts.takeLast(), u"! "_s + t.error() + u": "_s + t.recordingScheduleFailed());

    recordings.clear();
    gate = std::make_unique<OneShot>();
    model->openFor(live);
    model->choose(rowOf(u"record"_s));
    const qsizetype shown = toasts.size();
    model.reset(); // the screen closed while the start was pending
    gate->complete();
    QCoreApplication::processEvents();
    EXPECT_TRUE(recordings.contains(kXtreamLive));
    EXPECT_EQ(toasts.size(), shown);
}

// The sheets load without warnings, put the first focus on the favourite row (the action
// sheet) and on "Create New Group" (the group sheet) once they have risen, and give the
// keyboard back to the card that opened them when they close.
TEST_F(ItemActionsTest, SheetsOpenWithTheirFirstFocus)
{
    // A sheet grows in before its row takes the focus, and fades out before the opener has it.
    const auto labelOf = [](const QQuickItem *item) { return item ? item->property("label").toString() : QString(); };
    for (const bool tv : {false, true}) {
        SCOPED_TRACE(tv);
        QmlScene scene;
        scene.engine()->rootContext()->setContextProperty(u"actionsModel"_s, model.get());
        const QByteArray qml = "import QtQuick\nimport Tivalo\nItem { DirectionalFocus.enabled: true;"
                               " FocusableCard { objectName: \"opener\"; width: 100; height: 60 }"
                               " ItemActionSheets { anchors.fill: parent; actions: actionsModel; tvMode: "
                               + QByteArray(tv ? "true" : "false") + " } }\n";
        ASSERT_NE(scene.load(qml), nullptr)
            << scene.warnings().join(u'\n').toStdString();
        QQuickItem *opener = scene.item(u"opener"_s);
        ASSERT_NE(opener, nullptr);
        opener->forceActiveFocus(Qt::TabFocusReason);
        model->openFor(actionItem(u"<b>News</b> 24"_s, kXtreamLive, StreamType::live));
        EXPECT_TRUE(QTest::qWaitFor([&] { return labelOf(scene.focusItem()) == l10n().addToFavorites(); }, 2000))
            << labelOf(scene.focusItem()).toStdString();
        scene.tap(Qt::Key_Down);
        scene.tap(Qt::Key_Down);
        scene.settle();
        ASSERT_NE(scene.focusItem(), nullptr);
        EXPECT_EQ(scene.focusItem()->property("label").toString(), l10n().addToCustomGroup());
        scene.tap(Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return labelOf(scene.focusItem()) == l10n().createNewGroup(); }, 2000))
            << labelOf(scene.focusItem()).toStdString();
        // Back closes the group sheet, and the card that opened the sheets has the keyboard
        // again: a remote is never left without a focus.
        scene.tap(Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return scene.focusItem() == opener; }, 2000));
        EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
    }
}
