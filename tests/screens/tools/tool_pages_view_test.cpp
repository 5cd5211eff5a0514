// The tool pages as a user sees them, with something on them: the stream analyzer while it
// scans and after a scan, the device list with devices, the speed test while it measures and
// with a measurement, the advanced settings, the device code, the linked sign-in methods,
// the feedback form and the provider account (the desktop's dialog, the TV's card); in
// English, German and Arabic, on the desktop and in TV mode (on the TV canvas, as the
// program draws it), at 1280×720 and 1920×1080. No text of a page is cut short or runs out
// of the window, and nothing warns. With TIVALO_TOOL_PAGES_SHOTS set to a folder, each page
// is also saved there as a picture.
#include "account/device_identity.h"
#include "app_context.h"
#include "catalogue/notifier/channel_provider.h"
#include "l10n/app_locale.h"
#include "platform/net/backend_client.h"
#include "platform/plugins/tv_detector.h"
#include "screens/tools/network_tools_model.h"
#include "screens/tools/playlist_analyzer_model.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"
#include "support/fake_backend.h"
#include "support/fake_xtream_server.h"
#include "support/http_test_server.h"
#include "support/qml_scene.h"
#include "support/sync_wait.h"
#include "support/test_app_context.h"
#include "system/core_context.h"

#include <QCborArray>
#include <QCborMap>
#include <QDir>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct ToolPageMode {
    const char *name;
    bool tv;
    int width, height;
};

constexpr ToolPageMode kToolPageModes[] = {
    {"desktop", false, 1280, 720}, {"desktop", false, 1920, 1080}, {"tv", true, 1280, 720}, {"tv", true, 1920, 1080}};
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
                found.append(u"cut short: "_s + text + u" ("_s + QString::number(item->width()) + u"x"_s + QString::number(item->height()) + u")"_s);
            else if (box.left() < -0.5 || box.right() > window.width() + 0.5)
                found.append(u"outside the window: "_s + text + u" ("_s + QString::number(box.left()) + u".."_s + QString::number(box.right()) + u")"_s);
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

// The device's id, as the platform's settings storage keeps it.
class ToolPagesIdStorage : public DeviceIdentity::Storage {
public:
    std::optional<QString> read() override { return u"5d7e1c2a-0b3f-4e6d-8a9c-2f1e3d4c5b6a"_s; }
    QCoro::Task<void> write(QString) override { co_return; }
};

// The page in the program's frame, which in TV mode lays it out on the TV canvas.
QByteArray toolPageScene(const QByteArray &page)
{
    return "import Tivalo\nAppFrame { tvMode: AppContext.tvMode\n" + page + " { anchors.fill: parent } }";
}

// Loads `page` (a type), lets `prepare` fill it, and checks what it shows. In TV mode the
// context is a TV's, as the program's is on one.
void checkToolPage(TestAppContext &app, const ToolPageMode &mode, const char *language, const QByteArray &page,
                   const QString &shot, const std::function<void(QmlScene &)> &prepare = {})
{
    SCOPED_TRACE(QString(shot + u' ' + QString::fromLatin1(mode.name) + u' ' + QString::fromLatin1(language)).toStdString());
    if (mode.tv)
        app.context().core().tvDetector().applyOverride(u"tv"_s, std::nullopt);
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load(toolPageScene(page), mode.width, mode.height), nullptr)
        << scene.warnings().join(u'\n').toStdString();
    scene.settle();
    if (prepare)
        prepare(scene);
    // What the preparation showed is laid out over a few frames: a layout sizes a field,
    // then a text wraps to its width.
    for (int i = 0; i < 3; ++i)
        scene.settle();
    EXPECT_EQ(cutTexts(scene.root(), *scene.window()), QStringList()) << language << " " << mode.name;
    saveToolPageShot(scene, u"%1_%2_%3x%4_%5"_s.arg(shot, QString::fromLatin1(mode.name)).arg(mode.width).arg(mode.height)
                                .arg(QString::fromLatin1(language)));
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

TEST(ToolPagesViews, ThePlaylistManagerShowsEveryCardWhole)
{
    for (const ToolPageMode &mode : kToolPageModes) {
        for (const char *language : kToolPageLanguages) {
            ToolPageLanguage chosen(language);
            TestAppContext app;
            auto playlists = app.context().core().boxStore().openedBox(Storage::Boxes::playlists.name);
            syncWait(playlists->put(u"1"_s, QCborMap{{u"id"_s, u"1"_s}, {u"name"_s, u"Home"_s}, {u"type"_s, u"m3u"_s},
                                                     {u"m3u_url"_s, u"http://a.example/l.m3u"_s}}));
            syncWait(playlists->put(u"2"_s, QCborMap{{u"id"_s, u"2"_s},
                                                     {u"name"_s, u"Provider of the summer house"_s},
                                                     {u"type"_s, u"xtream"_s},
                                                     {u"xtream_server"_s, u"http://panel.example"_s},
                                                     {u"xtream_username"_s, u"ada"_s},
                                                     {u"xtream_password"_s, u"secret"_s}}));
            checkToolPage(app, mode, language, "PlaylistManagerScreen", u"playlist_manager"_s, [](QmlScene &scene) {
                ASSERT_NE(scene.item(u"playlist_1"_s), nullptr);
                ASSERT_NE(scene.item(u"playlistManager_add"_s), nullptr);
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

namespace {

// A measuring host on this machine that answers the latency requests at once and sends the
// download bodies slowly, a few kilobytes at a time, so a measurement stays in its download
// phase long enough to be seen.
struct SlowSpeedHost {
    HttpTestServer server;

    SlowSpeedHost()
    {
        server.route("GET", u"/__down"_s, [](const HttpTestRequest &request, HttpTestReply &reply) {
            const qint64 bytes = request.query.queryItemValue(u"bytes"_s).toLongLong();
            if (bytes <= 0) {
                reply.send(200, QByteArray());
                return;
            }
            reply.writeHead(200, {{"Content-Type", "application/octet-stream"}}, bytes);
            auto *trickle = new QTimer(&reply);
            QObject::connect(trickle, &QTimer::timeout, &reply, [open = QPointer<HttpTestReply>(&reply)] {
                if (open && open->isOpen())
                    open->write(QByteArray(8 * 1024, 'x'));
            });
            trickle->start(20);
        });
        server.route("POST", u"/__up"_s, HttpTestResponse{200});
    }
    QUrl url() const { return server.url(u"/"_s).adjusted(QUrl::RemovePath); }
};

} // namespace

TEST(ToolPagesViews, TheSpeedTestWhileItMeasuresShowsItsGaugeWhole)
{
    SlowSpeedHost host;
    for (const ToolPageMode &mode : kToolPageModes) {
        for (const char *language : kToolPageLanguages) {
            ToolPageLanguage chosen(language);
            TestAppContext app({}, QString(), host.url());
            // With a host set the start button is live; the last measurement is shown first.
            const QCborMap last{{u"ts"_s, app.clock().epochMs() - 90 * 60'000}, {u"down"_s, 7.9}, {u"up"_s, 1.2},
                                {u"latency"_s, 64}, {u"jitter"_s, 11}};
            syncWait(app.settings()->put(QString(Storage::Settings::lastSpeedTest.name), last));
            checkToolPage(app, mode, language, "NetworkToolsScreen", u"speed_host"_s, [](QmlScene &scene) {
                QQuickItem *start = scene.item(u"network_tools_start"_s);
                ASSERT_NE(start, nullptr);
                EXPECT_TRUE(start->isEnabled());
                QQuickItem *noHost = scene.item(u"network_tools_no_host"_s);
                EXPECT_TRUE(!noHost || !noHost->isVisible());
            });
            checkToolPage(app, mode, language, "NetworkToolsScreen", u"speed_running"_s, [](QmlScene &scene) {
                auto *model = scene.root()->findChild<NetworkToolsModel *>();
                ASSERT_NE(model, nullptr);
                model->start();
                // Past the latency phase, with the gauge's ring moving in the download phase.
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] { return model->phase() == int(NetworkToolsModel::Phase::download) && model->ring() > 0; },
                    30'000))
                    << "phase " << model->phase();
                EXPECT_TRUE(model->testing());
            });
        }
    }
}

TEST(ToolPagesViews, TheAnalyzerWhileItScansShowsItsProgressWhole)
{
    // One host, which the analyzer asks one link at a time, answering each after a while.
    HttpTestServer host;
    HttpTestResponse slow{200};
    slow.delayMs = 250;
    host.route("", u"/live/*"_s, slow);
    auto items = std::make_shared<std::vector<M3UChannel>>();
    for (int i = 0; i < 60; ++i) {
        M3UChannel::Fields fields;
        fields.name = u"Channel %1"_s.arg(i);
        fields.url = host.url(u"/live/%1.ts"_s.arg(i)).toString();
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
            checkToolPage(app, mode, language, "PlaylistAnalyzerScreen", u"analyzer_running"_s, [](QmlScene &scene) {
                auto *model = scene.root()->findChild<PlaylistAnalyzerModel *>();
                ASSERT_NE(model, nullptr);
                model->start();
                ASSERT_TRUE(QTest::qWaitFor([&] { return model->working() >= 3 && !model->timeLeftText().isEmpty(); },
                                            30'000));
                EXPECT_TRUE(model->running());
                EXPECT_EQ(model->total(), 60);
            });
        }
    }
}

TEST(ToolPagesViews, TheDeviceCodeShowsItsCodeWhole)
{
    for (const ToolPageMode &mode : kToolPageModes) {
        for (const char *language : kToolPageLanguages) {
            ToolPageLanguage chosen(language);
            TestAppContext app;
            checkToolPage(app, mode, language, "DeviceCodeDialog", u"device_code"_s, [&mode](QmlScene &scene) {
                QQuickItem *code = scene.item(u"deviceCode_code"_s);
                ASSERT_NE(code, nullptr);
                ASSERT_TRUE(QTest::qWaitFor([&] { return code->property("text").toString().size() == 9; }, 30'000));
                // The remote has no clipboard to copy to.
                QQuickItem *copy = scene.item(u"deviceCode_copy"_s);
                ASSERT_NE(copy, nullptr);
                EXPECT_EQ(copy->isVisible(), !mode.tv);
                // The buttons lie inside the dialog's card, which cuts off what reaches past it.
                scene.settle();
                QQuickItem *card = scene.item(u"dialogCard"_s);
                ASSERT_NE(card, nullptr);
                const QRectF inside = card->mapRectToScene(card->boundingRect());
                for (const QString &name : {u"deviceCode_close"_s, u"deviceCode_new"_s}) {
                    QQuickItem *button = scene.item(name);
                    ASSERT_NE(button, nullptr);
                    const QRectF box = button->mapRectToScene(button->boundingRect());
                    EXPECT_TRUE(inside.contains(box)) << name.toStdString() << " at " << box.bottom() << ", the card ends at "
                                                      << inside.bottom();
                }
            });
        }
    }
}

// Registered with the backend, the code waits for playlists beside a spinner drawn at its
// full size, not squeezed to a dot by the control's own padding.
TEST(ToolPagesViews, TheRegisteredDeviceCodeWaitsBesideAWholeSpinner)
{
    for (const ToolPageMode &mode : kToolPageModes) {
        for (const char *language : kToolPageLanguages) {
            ToolPageLanguage chosen(language);
            FakeBackend backend;
            backend.setRpc(u"uzak_cihaz_kaydet"_s, [](const QCborMap &, const QString &) {
                return std::pair<int, QCborValue>(200, QCborMap{{u"ok"_s, true}});
            });
            backend.setRpc(u"uzak_bekleyen_listeleri_al"_s, [](const QCborMap &, const QString &) {
                return std::pair<int, QCborValue>(200, QCborMap{{u"ok"_s, true}, {u"listeler"_s, QCborArray()}});
            });
            TestAppContext app({}, backend.url());
            app.context().core().deviceIdentity().install(std::make_shared<ToolPagesIdStorage>());
            checkToolPage(app, mode, language, "DeviceCodeDialog", u"device_code_waiting"_s, [](QmlScene &scene) {
                QQuickItem *busy = scene.item(u"deviceCode_busy"_s);
                ASSERT_NE(busy, nullptr);
                ASSERT_TRUE(QTest::qWaitFor([&] { return busy->isVisible(); }, 30'000)) << "never registered";
                scene.settle();
                auto *drawn = busy->property("contentItem").value<QQuickItem *>();
                ASSERT_NE(drawn, nullptr);
                EXPECT_GE(drawn->width(), 16);
                EXPECT_GE(drawn->height(), 16);
                // Its fade-in ends before the picture is taken.
                EXPECT_TRUE(QTest::qWaitFor([&] { return drawn->opacity() == 1.0; }, 5000));
            });
        }
    }
}

TEST(ToolPagesViews, TheLinkedSignInMethodsAndTheFeedbackFormShowWhole)
{
    for (const ToolPageMode &mode : kToolPageModes) {
        for (const char *language : kToolPageLanguages) {
            ToolPageLanguage chosen(language);
            // Signed in with Google alone: the e-mail row, the Google row and the section that
            // adds a password.
            FakeBackend backend;
            backend.addUser(u"gia@example.com"_s, u"pw-first"_s, u"user-gia"_s);
            backend.setIdentities(u"gia@example.com"_s, {u"google"_s});
            backend.setTable(u"user_security_status"_s,
                             {QCborMap{{u"user_id"_s, u"user-gia"_s}, {u"has_password"_s, false}}});
            TestAppContext app({}, backend.url());
            ASSERT_TRUE(
                syncWait(app.context().core().backend()->signInWithPassword(u"gia@example.com"_s, u"pw-first"_s)).ok);
            checkToolPage(app, mode, language, "LinkedAccountsScreen", u"linked_accounts"_s, [](QmlScene &scene) {
                QQuickItem *password = scene.item(u"linkedAccounts_password"_s);
                ASSERT_NE(password, nullptr);
                ASSERT_TRUE(QTest::qWaitFor([&] { return password->isVisible(); }, 30'000));
                auto *field = password->property("field").value<QQuickItem *>();
                ASSERT_NE(field, nullptr);
                // The field takes the section's width once the section is laid out.
                EXPECT_TRUE(QTest::qWaitFor([&] { return field->width() > 100; }, 10'000)) << field->width();
            });
            checkToolPage(app, mode, language, "FeedbackScreen", u"feedback"_s, [](QmlScene &scene) {
                EXPECT_NE(scene.item(u"feedback_send"_s), nullptr);
            });
        }
    }
}

// The account of an Xtream provider: the desktop's dialog over the settings' account tab,
// and the TV's card in the account pane, with the rows of a real panel's answer.
TEST(ToolPagesViews, TheProviderAccountShowsItsRowsWhole)
{
    FakeXtreamServer panel(u"ada lovelace"_s, u"s3cret-pass"_s);
    for (const ToolPageMode &mode : kToolPageModes) {
        for (const char *language : kToolPageLanguages) {
            ToolPageLanguage chosen(language);
            TestAppContext app({u"Ada"_s});
            app.context().settings().saveXtreamCodes(panel.address(), u"ada lovelace"_s, u"s3cret-pass"_s);
            const bool tv = mode.tv;
            checkToolPage(app, mode, language, tv ? "TvSettingsScreen" : "SettingsScreen", u"provider_account"_s,
                          [tv](QmlScene &scene) {
                              if (!tv) {
                                  QQuickItem *dialog = scene.item(u"accountInfoDialog"_s);
                                  ASSERT_NE(dialog, nullptr);
                                  QMetaObject::invokeMethod(dialog, "open");
                              }
                              const QString lastRow = tv ? u"tvAccountInfoRow_4"_s : u"accountInfoRow_4"_s;
                              ASSERT_TRUE(QTest::qWaitFor([&] { return scene.item(lastRow) != nullptr; }, 30'000));
                              if (tv) {
                                  // The remote brings the card into view.
                                  scene.item(u"tvAccountInfoRow_0"_s)->forceActiveFocus();
                              }
                              scene.settle();
                              for (int i = 0; i < 5; ++i) {
                                  QQuickItem *row = scene.item((tv ? u"tvAccountInfoRow_%1"_s : u"accountInfoRow_%1"_s).arg(i));
                                  ASSERT_NE(row, nullptr);
                                  EXPECT_TRUE(row->isVisible()) << i;
                              }
                          });
        }
    }
}

// The feedback message is a text area, which keeps the arrows for its caret. A remote has no
// Tab key: on a TV, Down leaves the message for the switch below it and Up for the chosen
// part of the app above it, so Send can be reached; the desktop's arrows stay in the text.
TEST(ToolPagesViews, TheRemoteLeavesTheFeedbackMessageByItsArrows)
{
    for (const bool tv : {true, false}) {
        SCOPED_TRACE(tv ? "tv" : "desktop");
        TestAppContext app;
        if (tv)
            app.context().core().tvDetector().applyOverride(u"tv"_s, std::nullopt);
        QmlScene scene;
        app.attachTo(*scene.engine());
        const QByteArray qml = tv ? "import Tivalo\nAppFrame { tvMode: true; FeedbackScreen { anchors.fill: parent } }"
                                  : "import Tivalo\nAppFrame { FeedbackScreen { anchors.fill: parent } }";
        ASSERT_NE(scene.load(qml, 1280, 720), nullptr) << scene.warnings().join(u'\n').toStdString();
        scene.settle();
        QQuickItem *message = scene.item(u"feedback_message"_s);
        QQuickItem *diagnostics = scene.item(u"feedback_diagnostics"_s);
        ASSERT_TRUE(message && diagnostics);
        for (const int key : {Qt::Key_Down, Qt::Key_Up}) {
            message->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(scene.window(), 'a');
            scene.tap(key);
            QQuickItem *focused = scene.focusItem();
            ASSERT_NE(focused, nullptr);
            const QString name = focused->objectName();
            if (!tv)
                EXPECT_EQ(focused, message) << name.toStdString();
            else if (key == Qt::Key_Down)
                EXPECT_EQ(focused, diagnostics) << name.toStdString();
            else
                EXPECT_TRUE(name.startsWith(u"feedback_category_"_s)) << name.toStdString();
        }
        EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
    }
}
