// The tool pages as a user sees them, with something on them: the stream analyzer after a
// scan, the device list with devices, the speed test with a measurement, and the advanced
// settings; in English, German and Arabic, on the desktop at 1280×720 and on TV at
// 1920×1080. No text of a page is cut short or runs out of the window, and nothing warns.
// With TIVALO_TOOL_PAGES_SHOTS set to a folder, each page is also saved there as a picture.
#include "account/device_identity.h"
#include "app_context.h"
#include "catalogue/channel_provider.h"
#include "l10n/app_locale.h"
#include "platform/net/backend_client.h"
#include "screens/tools/playlist_analyzer_model.h"
#include "storage/storage_schema.h"
#include "support/fake_backend.h"
#include "support/http_test_server.h"
#include "support/qml_scene.h"
#include "support/sync_wait.h"
#include "support/test_app_context.h"
#include "system/core_context.h"

#include <QCborMap>
#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct ToolPageMode {
    const char *name;
    bool tv;
    int width, height;
};

constexpr ToolPageMode kToolPageModes[] = {{"desktop", false, 1280, 720}, {"tv", true, 1920, 1080}};
const char *const kToolPageLanguages[] = {"en", "de", "ar"};

// Switches the interface language for one scene and back to the system's afterwards.
struct ToolPageLanguage {
    explicit ToolPageLanguage(const char *code) { AppLocale::init(QString::fromLatin1(code)); }
    ~ToolPageLanguage() { AppLocale::init(QString()); }
};

// Visible texts that are elided or cut to fewer lines, or that reach past the window's
// sides, with where they are.
QStringList cutTexts(QQuickItem *item, const QQuickWindow &window)
{
    QStringList found;
    if (!item || !item->isVisible() || item->opacity() == 0)
        return found;
    if (item->metaObject()->indexOfProperty("truncated") >= 0 && item->metaObject()->indexOfProperty("text") >= 0) {
        const QString text = item->property("text").toString();
        const QRectF box = item->mapRectToScene(item->boundingRect());
        if (!text.isEmpty() && item->width() > 0) {
            if (item->property("truncated").toBool())
                found.append(u"cut short: "_s + text);
            else if (box.left() < -0.5 || box.right() > window.width() + 0.5)
                found.append(u"outside the window: "_s + text);
        }
    }
    for (QQuickItem *child : item->childItems())
        found += cutTexts(child, window);
    return found;
}

void saveToolPageShot(QmlScene &scene, const QString &name)
{
    const QString folder = qEnvironmentVariable("TIVALO_TOOL_PAGES_SHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    scene.window()->grabWindow().save(folder + u'/' + name + u".png"_s);
}

QByteArray toolPageScene(const ToolPageMode &mode, const QByteArray &page)
{
    return "import Tivalo\nAppFrame { tvMode: " + QByteArray(mode.tv ? "true" : "false") + "\n" + page
           + " { anchors.fill: parent } }";
}

// Loads `page`, lets `prepare` fill it, and checks what it shows.
void checkToolPage(TestAppContext &app, const ToolPageMode &mode, const char *language, const QByteArray &page,
                   const QString &shot, const std::function<void(QmlScene &)> &prepare = {})
{
    SCOPED_TRACE(shot.toStdString());
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load(toolPageScene(mode, page), mode.width, mode.height), nullptr)
        << scene.warnings().join(u'\n').toStdString();
    scene.settle();
    if (prepare)
        prepare(scene);
    scene.settle();
    EXPECT_EQ(cutTexts(scene.root(), *scene.window()), QStringList()) << language << " " << mode.name;
    saveToolPageShot(scene, u"%1_%2_%3"_s.arg(shot, QString::fromLatin1(mode.name), QString::fromLatin1(language)));
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}

} // namespace

TEST(ToolPagesViews, TheAnalyzerAfterAScanShowsItsCountsWhole)
{
    HttpTestServer host;
    host.route("", u"/ok/*"_s, HttpTestResponse{200});
    host.route("", u"/gone/*"_s, HttpTestResponse{404});
    auto items = std::make_shared<std::vector<M3UChannel>>();
    for (int i = 0; i < 12; ++i) {
        M3UChannel::Fields fields;
        fields.name = u"Channel %1"_s.arg(i);
        fields.url = i == 11 ? u"rtmp://127.0.0.1/live/%1"_s.arg(i)
                             : host.url(u"/%1/%2.ts"_s.arg(i % 4 == 0 ? u"gone"_s : u"ok"_s).arg(i)).toString();
        fields.group = u"News"_s;
        fields.type = StreamType::live;
        items->push_back(M3UChannel(fields));
    }
    for (const ToolPageMode &mode : kToolPageModes) {
        for (const char *language : kToolPageLanguages) {
            ToolPageLanguage chosen(language);
            TestAppContext app;
            ChannelState::Changes changes;
            changes.isLoading = false;
            changes.allChannels = items;
            app.context().channels().publish(changes);
            checkToolPage(app, mode, language, "PlaylistAnalyzerScreen", u"analyzer"_s, [](QmlScene &scene) {
                auto *model = scene.root()->findChild<PlaylistAnalyzerModel *>();
                ASSERT_NE(model, nullptr);
                model->start();
                ASSERT_TRUE(QTest::qWaitFor([&] { return !model->running(); }, 30'000));
                EXPECT_EQ(model->working(), 8);
                EXPECT_EQ(model->broken(), 3);
                EXPECT_EQ(model->notChecked(), 1);
            });
        }
    }
}

TEST(ToolPagesViews, TheDeviceListWithDevicesShowsEveryCardWhole)
{
    class ToolPagesIdStorage : public DeviceIdentity::Storage {
    public:
        std::optional<QString> read() override { return u"5d7e1c2a-0b3f-4e6d-8a9c-2f1e3d4c5b6a"_s; }
        QCoro::Task<void> write(QString) override { co_return; }
    };
    auto row = [](const QString &id, const QString &name, const QString &platform, const QString &lastLogin) {
        return QCborMap{{u"user_id"_s, u"user-5"_s}, {u"device_id"_s, id},         {u"name"_s, name},
                        {u"platform"_s, platform},  {u"last_login"_s, lastLogin}, {u"revoked"_s, false}};
    };
    for (const ToolPageMode &mode : kToolPageModes) {
        for (const char *language : kToolPageLanguages) {
            ToolPageLanguage chosen(language);
            FakeBackend backend;
            backend.addUser(u"ada@example.com"_s, u"secret-pw"_s, u"user-5"_s);
            backend.setOwnRowsOnly(u"registered_devices"_s);
            TestAppContext app({}, backend.url());
            CoreContext &core = app.context().core();
            core.deviceIdentity().install(std::make_shared<ToolPagesIdStorage>());
            const std::optional<QString> self = syncWait(core.deviceIdentity().currentId());
            ASSERT_TRUE(self);
            backend.setTable(u"registered_devices"_s,
                             {row(*self, u"Living-room PC"_s, u"linux"_s, u"2025-03-08T09:00:00Z"_s),
                              row(u"phone-1"_s, u"Ada's phone"_s, u"Android"_s, u"2025-03-07T18:30:00Z"_s),
                              row(u"tv-1"_s, u"Bedroom TV"_s, u"androidtv"_s, u"2025-02-01T07:05:00Z"_s)});
            ASSERT_TRUE(syncWait(core.backend()->signInWithPassword(u"ada@example.com"_s, u"secret-pw"_s)).ok);
            checkToolPage(app, mode, language, "DeviceManagementScreen", u"devices"_s, [](QmlScene &scene) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return scene.item(u"device_2"_s) != nullptr; }, 30'000));
            });
        }
    }
}

TEST(ToolPagesViews, TheSpeedTestWithAMeasurementAndTheAdvancedSettingsShowWhole)
{
    for (const ToolPageMode &mode : kToolPageModes) {
        for (const char *language : kToolPageLanguages) {
            ToolPageLanguage chosen(language);
            TestAppContext app;
            const QCborMap last{{u"ts"_s, app.clock().epochMs() - 5 * 60'000}, {u"down"_s, 87.4}, {u"up"_s, 21.9},
                                {u"latency"_s, 18}, {u"jitter"_s, 3}};
            syncWait(app.settings()->put(QString(Storage::Settings::lastSpeedTest.name), last));
            checkToolPage(app, mode, language, "NetworkToolsScreen", u"speed_done"_s);
            // The advanced tab or pane as the arrows reach it, with the focus on its entry.
            const bool tv = mode.tv;
            checkToolPage(app, mode, language, tv ? "TvSettingsScreen" : "SettingsScreen", u"advanced"_s,
                          [tv](QmlScene &scene) {
                              const QString screenName = tv ? u"tvSettingsScreen"_s : u"settingsScreen"_s;
                              const char *index = tv ? "currentCategory" : "currentTab";
                              QQuickItem *first = scene.item(tv ? u"tvCategory0"_s : u"settingsTab0"_s);
                              ASSERT_NE(first, nullptr);
                              first->forceActiveFocus();
                              for (int i = 0; i < 4; ++i)
                                  scene.tap(Qt::Key_Down);
                              if (!tv)
                                  scene.tap(Qt::Key_Return);
                              EXPECT_EQ(scene.item(screenName)->property(index).toInt(), 4);
                          });
        }
    }
}
