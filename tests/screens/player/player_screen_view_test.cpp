// The player page and its parts load on the offscreen platform without a warning in each
// of its states, bound to a playback session of the application's context (with fake
// players), and keys reach the session through the page.
#include "app_context.h"
#include "platform/plugins/tv_detector.h"
#include "playback/player_session.h"
#include "playback/stream_recovery.h"
#include "screens/player/options_sheet_model.h"
#include "screens/player/player_page_controller.h"
#include "screens/player/player_screen_model.h"
#include "screens/player/quick_select_model.h"
#include "screens/player/subtitle_style_model.h"
#include "storage/settings_provider.h"
#include "support/fake_player.h"
#include "support/http_test_server.h"
#include "support/qml_scene.h"
#include "support/rich_text_probe.h"
#include "support/test_app_context.h"
#include "system/core_context.h"

#include <QColor>
#include <QFont>
#include <QDeadlineTimer>
#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray page(const QString &settings)
{
    return QStringLiteral(
               "import QtQuick\nimport Tivalo\nAppFrame {\n"
               "    PlayerScreen {\n"
               "        objectName: \"player\"; anchors.fill: parent\n"
               "        channels: [{ name: \"News HD\", url: \"http://a\", logo: \"\", group: \"\", type: 0 },"
               "                   { name: \"Show S01E02 - Pilot\", url: \"http://b\", logo: \"\", group: \"\", type: 2 },"
               "                   { name: \"Show S01E03\", url: \"http://c\", logo: \"\", group: \"\", type: 2 }]\n"
               "        %1\n"
               "    }\n}\n")
        .arg(settings)
        .toUtf8();
}

void run(QmlScene &scene)
{
    for (int i = 0; i < 5; ++i) {
        scene.settle();
        QTest::qWait(16);
    }
}

PlayerPageController *controllerOf(QmlScene &scene)
{
    QObject *player = scene.object(u"player"_s);
    if (!player)
        return nullptr;
    auto *controller = qobject_cast<PlayerPageController *>(player->property("controller").value<QObject *>());
    // The session's services open boxes first.
    const QDeadlineTimer deadline(5'000);
    while (controller && !controller->ready() && !deadline.hasExpired())
        QTest::qWait(10);
    run(scene);
    return controller && controller->ready() ? controller : nullptr;
}

FakePlayer *fakePlayerOf(PlayerPageController *controller)
{
    return qobject_cast<FakePlayer *>(controller->player());
}

} // namespace

using Drive = std::function<void(PlayerSession &, FakePlayer &)>;
struct StateCase {
    const char *what;
    QString settings;
    Drive drive;
    int width, height;
};

// Each state of the page loads without a warning.
void expectNoWarnings(const std::vector<StateCase> &cases)
{
    for (const StateCase &c : cases) {
        TestAppContext app({u"Deniz"_s});
        QmlScene scene;
        app.attachTo(*scene.engine());
        QQuickItem *root = scene.load(page(c.settings), c.width, c.height);
        ASSERT_NE(root, nullptr) << c.what << scene.warnings().join(u'\n').toStdString();
        PlayerPageController *controller = controllerOf(scene);
        ASSERT_NE(controller, nullptr) << c.what;
        FakePlayer *player = fakePlayerOf(controller);
        ASSERT_NE(player, nullptr) << c.what;
        if (c.drive)
            c.drive(*controller->session(), *player);
        if (player->durationMs() > 0)
            QTest::qWait(1'100); // the session's once-a-second tick shows the next-episode card
        run(scene);
        EXPECT_TRUE(scene.warnings().isEmpty()) << c.what << ":\n" << scene.warnings().join(u'\n').toStdString();
    }
}

TEST(PlayerScreenView, PlaybackStatesLoadWithoutWarnings)
{
    expectNoWarnings({
        {"live with controls", u"initialIndex: 0; liveNumber: 7"_s,
         [](PlayerSession &, FakePlayer &p) {
             p.emitWidth(1280, 720);
             p.emitPlaying(true);
             p.emitVideoParams({{u"w"_s, 1280}, {u"h"_s, 720}});
         },
         1280, 720},
        {"paused live, reconnecting", u"initialIndex: 0"_s,
         [](PlayerSession &s, FakePlayer &) {
             s.setReconnecting(true);
             s.setReconnectAttempts(3);
         },
         1920, 1080},
        {"episode near its end", u"initialIndex: 1; metaLine: \"2024\""_s,
         [](PlayerSession &, FakePlayer &p) {
             p.emitWidth(1280, 720);
             p.emitDuration(3'600'000);
             p.emitPosition(3'560'000);
         },
         1280, 720},
        {"error overlay", u"initialIndex: 0"_s, [](PlayerSession &s, FakePlayer &) { s.setShowError(true); }, 1280, 720},
    });
}

TEST(PlayerScreenView, LayoutsLoadWithoutWarnings)
{
    expectNoWarnings({
        {"small window", u"initialIndex: 1"_s, {}, 500, 300},
        {"tv mode", u"initialIndex: 1; tvMode: true"_s, {}, 1920, 1080},
        {"floating", u"initialIndex: 1; floating: true"_s, {}, 480, 270},
        {"zap hud", u"initialIndex: 0"_s,
         [](PlayerSession &s, FakePlayer &) {
             s.hideControls();
             s.controlsHiddenByUser(); // the zap HUD of the live channel
         },
         1280, 720},
    });
}

TEST(PlayerScreenView, KeysReachTheSession)
{
    TestAppContext app({u"Deniz"_s});
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load(page(u"initialIndex: 0; focus: true"_s)), nullptr);
    PlayerPageController *controller = controllerOf(scene);
    ASSERT_NE(controller, nullptr);
    QObject *player = scene.object(u"player"_s);
    PlayerSession *session = controller->session();

    // Escape with the controls shown hides them; the next one leaves.
    scene.tap(Qt::Key_Escape);
    run(scene);
    EXPECT_FALSE(session->controlsVisible());
    EXPECT_FALSE(player->property("controlsVisible").toBool());
    EXPECT_FALSE(session->isClosing());
    // Channel up on a live channel zaps once, even when held.
    scene.press(Qt::Key_ChannelUp);
    scene.press(Qt::Key_ChannelUp, true);
    scene.release(Qt::Key_ChannelUp);
    EXPECT_EQ(session->currentIndex(), 1);
    EXPECT_EQ(player->property("currentIndex").toInt(), 1);
    scene.tap(Qt::Key_Escape);
    EXPECT_TRUE(session->isClosing());
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}

TEST(PlayerScreenView, FullScreenFollowsTheWindowAndEscapeLeavesIt)
{
    TestAppContext app({u"Deniz"_s});
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load(page(u"initialIndex: 1"_s)), nullptr);
    PlayerPageController *controller = controllerOf(scene);
    ASSERT_NE(controller, nullptr);
    QObject *player = scene.object(u"player"_s);
    scene.tap(Qt::Key_F);
    run(scene);
    EXPECT_TRUE(player->property("isFullScreen").toBool());
    // Escape leaves full screen first, then hides the controls, then leaves the player.
    scene.tap(Qt::Key_Escape);
    run(scene);
    EXPECT_FALSE(player->property("isFullScreen").toBool());
    EXPECT_TRUE(player->property("controlsVisible").toBool());
    scene.tap(Qt::Key_Escape);
    EXPECT_FALSE(player->property("controlsVisible").toBool());
    scene.tap(Qt::Key_Escape);
    EXPECT_TRUE(controller->session()->isClosing());
}

TEST(PlayerScreenView, TheErrorOverlayTakesTheRemoteInTvMode)
{
    TestAppContext app({u"Deniz"_s});
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load(page(u"initialIndex: 0; tvMode: true"_s)), nullptr);
    PlayerPageController *controller = controllerOf(scene);
    ASSERT_NE(controller, nullptr);
    QObject *player = scene.object(u"player"_s);
    controller->session()->setShowError(true);
    run(scene);
    // A focus request for the controls (the session's after the first frame) leaves it there.
    QMetaObject::invokeMethod(player, "focusPlayPause");
    run(scene);
    ASSERT_NE(scene.focusItem(), nullptr);
    EXPECT_EQ(scene.focusItem()->objectName(), u"retryButton"_s);
    // Retry reaches the session: the overlay goes and the item opens again.
    const qsizetype opens = fakePlayerOf(controller)->opened().size();
    scene.tap(Qt::Key_Return);
    run(scene);
    EXPECT_FALSE(controller->session()->showError());
    EXPECT_EQ(fakePlayerOf(controller)->opened().size(), opens + 1);
}

// The error overlay's line: what a retry cannot mend, a server certificate that was refused,
// is named; any other failure is a failed connection.
TEST(PlayerScreenView, TheErrorOverlayNamesARefusedCertificate)
{
    struct Case {
        QStringList lines; // the error lines of a try, as libmpv writes them
        QString panel, overlay;
    };
    const Case cases[] = {
        {{u"tls: Peer certificate failed verification"_s, u"Failed to open https://127.0.0.1:9/b."_s},
         u"The server’s certificate could not be verified."_s, u"The server’s certificate could not be verified."_s},
        {{u"Connection to tcp://127.0.0.1:9 failed: Connection refused"_s}, u"The server refused the connection."_s,
         u"Connection failed."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines.first().toStdString());
        TestAppContext app({u"Deniz"_s});
        QmlScene scene;
        app.attachTo(*scene.engine());
        ASSERT_NE(scene.load(page(u"initialIndex: 1"_s)), nullptr);
        PlayerPageController *controller = controllerOf(scene);
        ASSERT_NE(controller, nullptr);
        // The source's last try fails: the recovery gives up.
        controller->session()->setReconnectAttempts(StreamRecovery::kAttemptsPerSource);
        for (const QString &line : c.lines)
            fakePlayerOf(controller)->emitError(line);
        run(scene);
        EXPECT_TRUE(controller->showError());
        QObject *model = scene.object(u"player"_s)->property("model").value<QObject *>();
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->property("connectingFailureText").toString(), c.panel);
        QQuickItem *detail = scene.item(u"errorDetail"_s);
        ASSERT_NE(detail, nullptr);
        EXPECT_TRUE(detail->isVisible());
        EXPECT_EQ(detail->property("text").toString(), c.overlay);
        EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
    }
}

TEST(PlayerScreenView, FormatBadgesAreDrawnInTheLookOfTheirClass)
{
    QmlScene scene;
    ASSERT_NE(scene.load("import QtQuick\nimport Tivalo\nItem {\n"
                         "    Row { PlayerBadge { objectName: \"hdr\"; text: \"HDR10→SDR\" }\n"
                         "          PlayerBadge { objectName: \"res\"; text: \"FHD\" }\n"
                         "          PlayerBadge { objectName: \"audio\"; text: \"5.1\" }\n"
                         "          PlayerBadge { objectName: \"hlg\"; text: \"HLG→SDR\" } }\n"
                         "    Row { y: 40\n"
                         "          PlayerBadge { objectName: \"hdrLive\"; text: \"HDR10→SDR\"; highlighted: true }\n"
                         "          PlayerBadge { objectName: \"resLive\"; text: \"4K\"; highlighted: true }\n"
                         "          PlayerBadge { objectName: \"audioLive\"; text: \"STEREO\"; highlighted: true } }\n"
                         "}\n"),
              nullptr)
        << scene.warnings().join(u'\n').toStdString();
    auto look = [&](const QString &name) -> QString {
        QQuickItem *badge = scene.item(name);
        if (!badge)
            return QString();
        QObject *border = badge->property("border").value<QObject *>();
        QQuickItem *label = badge->childItems().isEmpty() ? nullptr : badge->childItems().constLast();
        return badge->property("color").value<QColor>().name(QColor::HexArgb) + u' '
            + border->property("color").value<QColor>().name(QColor::HexArgb) + u' '
            + (label ? label->property("color").value<QColor>().name(QColor::HexArgb) : QString());
    };
    for (const char *form : {"", "Live"}) {
        SCOPED_TRACE(form);
        const QString hdr = look(u"hdr"_s + QLatin1StringView(form));
        const QString resolution = look(u"res"_s + QLatin1StringView(form));
        const QString other = look(u"audio"_s + QLatin1StringView(form));
        EXPECT_NE(hdr, resolution);
        EXPECT_NE(hdr, other);
        EXPECT_NE(resolution, other);
    }
    EXPECT_EQ(look(u"hlg"_s), look(u"audio"_s)) << "HLG→SDR is drawn in the other class";
    EXPECT_NE(look(u"hdr"_s), look(u"hdrLive"_s)) << "the live row outlines, the title block fills";
    EXPECT_EQ(scene.item(u"hdr"_s)->property("kind").toString(), u"accent"_s);
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}

// The quick-select panel opens from the top bar's button and from Enter on a live channel
// with the controls hidden; arrows move between its rows, Enter (OK) plays a row and closes
// it, Escape and Back close it and hand the keyboard back to the page.
TEST(PlayerScreenView, TheQuickSelectPanelOpensMovesChoosesAndCloses)
{
    struct Case {
        const char *what;
        QString settings;
        int closeKey;
    };
    const Case cases[] = {
        {"desktop", u"initialIndex: 0; focus: true"_s, Qt::Key_Escape},
        {"tv", u"initialIndex: 0; focus: true; tvMode: true"_s, Qt::Key_Back},
    };
    for (const Case &c : cases) {
        TestAppContext app({u"Deniz"_s});
        QmlScene scene;
        app.attachTo(*scene.engine());
        ASSERT_NE(scene.load(page(c.settings)), nullptr) << c.what;
        PlayerPageController *controller = controllerOf(scene);
        ASSERT_NE(controller, nullptr) << c.what;
        QObject *player = scene.object(u"player"_s);
        QObject *model = player->property("model").value<QObject *>();
        QQuickItem *panel = scene.item(u"quickSelectPanel"_s);
        ASSERT_NE(panel, nullptr) << c.what;
        EXPECT_FALSE(panel->isVisible()) << c.what << ": hidden until opened";

        // The top bar's channels button of a live channel.
        QQuickItem *button = scene.item(u"episodesTopBtn"_s);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        run(scene);
        EXPECT_TRUE(model->property("quickSelectOpen").toBool()) << c.what;
        EXPECT_TRUE(controller->quickSelect()->isOpen()) << c.what;
        EXPECT_TRUE(panel->isVisible()) << c.what;
        QQuickItem *rows = scene.item(u"quickSelectItems"_s);
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(rows->property("count").toInt(), 3) << c.what;
        // The playing row holds the keyboard, and the arrows move from it.
        QQuickItem *focused = scene.window()->activeFocusItem();
        ASSERT_NE(focused, nullptr) << c.what;
        EXPECT_EQ(focused->objectName(), u"qs_0"_s) << c.what;
        scene.tap(Qt::Key_Down);
        run(scene);
        EXPECT_EQ(scene.window()->activeFocusItem()->objectName(), u"qs_1"_s) << c.what;
        scene.tap(Qt::Key_Up);
        run(scene);
        EXPECT_EQ(scene.window()->activeFocusItem()->objectName(), u"qs_0"_s) << c.what;

        // Escape or Back closes the panel; the page has the keyboard again, the player stays.
        scene.tap(c.closeKey);
        run(scene);
        EXPECT_FALSE(model->property("quickSelectOpen").toBool()) << c.what;
        EXPECT_FALSE(controller->quickSelect()->isOpen()) << c.what;
        EXPECT_FALSE(controller->session()->isClosing()) << c.what;
        QQuickItem *holder = scene.window()->activeFocusItem();
        EXPECT_TRUE(holder && !panel->isAncestorOf(holder)) << c.what;

        // Enter on the live channel with the controls hidden opens it too; Enter on a row
        // plays it and closes the panel.
        controller->session()->hideControls();
        run(scene);
        scene.tap(Qt::Key_Return);
        run(scene);
        ASSERT_TRUE(model->property("quickSelectOpen").toBool()) << c.what;
        scene.tap(Qt::Key_Down);
        run(scene);
        scene.tap(Qt::Key_Return);
        run(scene);
        EXPECT_FALSE(model->property("quickSelectOpen").toBool()) << c.what;
        EXPECT_EQ(controller->session()->currentIndex(), 1) << c.what;
        EXPECT_TRUE(scene.warnings().isEmpty()) << c.what << scene.warnings().join(u'\n').toStdString();
    }
}

// An episode list: a season header above the episode rows, the playing episode holding the
// keyboard, the arrows passing over the header, all without a warning.
TEST(PlayerScreenView, TheQuickSelectPanelListsEpisodesUnderTheirSeason)
{
    for (const bool tv : {false, true}) {
        TestAppContext app({u"Deniz"_s});
        QmlScene scene;
        app.attachTo(*scene.engine());
        ASSERT_NE(scene.load(page(tv ? u"initialIndex: 2; focus: true; tvMode: true"_s : u"initialIndex: 2; focus: true"_s),
                             1920, 1080),
                  nullptr);
        PlayerPageController *controller = controllerOf(scene);
        ASSERT_NE(controller, nullptr);
        controller->screen()->setQuickSelectOpen(true);
        run(scene);
        ASSERT_TRUE(controller->quickSelect()->isOpen());
        QQuickItem *rows = scene.item(u"quickSelectItems"_s);
        ASSERT_NE(rows, nullptr);
        // The live item has no season: a row before the header of season 1 and its two.
        EXPECT_EQ(rows->property("count").toInt(), 4);
        EXPECT_EQ(scene.window()->activeFocusItem()->objectName(), u"qs_2"_s) << tv;
        scene.tap(Qt::Key_Up);
        run(scene);
        EXPECT_EQ(scene.window()->activeFocusItem()->objectName(), u"qs_1"_s) << tv;
        scene.tap(Qt::Key_Up);
        run(scene);
        EXPECT_EQ(scene.window()->activeFocusItem()->objectName(), u"qs_0"_s) << tv << ": past the header";
        scene.tap(Qt::Key_Up);
        run(scene);
        EXPECT_EQ(scene.window()->activeFocusItem()->objectName(), u"quickSelectClose"_s) << tv;
        EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
    }
}

// The running video's subtitles are drawn in the style the subtitle page sets: size, text
// and background colour and height above the bottom edge follow each change at once.
TEST(PlayerScreenView, SubtitlesAreDrawnInTheChosenStyle)
{
    TestAppContext app({u"Deniz"_s});
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load(page(u"initialIndex: 1"_s), 1280, 720), nullptr);
    PlayerPageController *controller = controllerOf(scene);
    ASSERT_NE(controller, nullptr);
    QQuickItem *text = scene.item(u"subtitleText"_s);
    QQuickItem *box = scene.item(u"subtitleBox"_s);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(box, nullptr);
    const auto bottomInset = [&] { return text->parentItem()->height() - (text->y() + text->height()); };
    const auto pixelSize = [&] { return text->property("font").value<QFont>().pixelSize(); };

    // The defaults: white, no box, 32 px, 6 % of the height.
    EXPECT_EQ(text->property("color").value<QColor>(), QColor(Qt::white));
    EXPECT_EQ(box->property("color").value<QColor>().alpha(), 0);
    EXPECT_EQ(pixelSize(), 32);
    EXPECT_NEAR(bottomInset(), 720 * 0.06, 0.5);

    SubtitleStyleModel *style = controller->subtitleStyle();
    ASSERT_NE(style, nullptr);
    for (int i = 0; i < 5; ++i)
        style->grow();
    style->pickTextColour(double(0xFFFFEB3Bu));
    style->pickBackgroundColour(double(0x99000000u));
    style->raise();
    style->raise();
    run(scene);
    const QDeadlineTimer deadline(5'000);
    while (pixelSize() != 48 && !deadline.hasExpired())
        QTest::qWait(10); // the settings are written through the notifier's box
    EXPECT_EQ(pixelSize(), 48);
    EXPECT_EQ(text->property("color").value<QColor>().rgba(), 0xFFFFEB3Bu);
    EXPECT_EQ(box->property("color").value<QColor>().rgba(), 0x99000000u);
    EXPECT_NEAR(bottomInset(), 720 * 0.10, 0.5);
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}

// What the settings screens write reaches the page: the seek steps, the subtitle view and
// the volume boost in the player's audio filter chain.
TEST(PlayerScreenView, TheSettingsReachThePlayer)
{
    TestAppContext app({u"Deniz"_s});
    SettingsNotifier &settings = app.context().settings();
    settings.set(Storage::Settings::seekForwardSeconds, 30);
    settings.set(Storage::Settings::seekBackwardSeconds, 5);
    settings.set(Storage::Settings::subtitleSizePercent, 150);
    settings.set(Storage::Settings::subtitleTextColor, 0xFFFFEB3Bu);
    settings.set(Storage::Settings::subtitleBackgroundColor, 0x99000000u);
    settings.set(Storage::Settings::audioBoostDb, 6.0);
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load(page(u"initialIndex: 1; focus: true"_s), 1280, 720), nullptr);
    PlayerPageController *controller = controllerOf(scene);
    ASSERT_NE(controller, nullptr);
    FakePlayer *player = fakePlayerOf(controller);
    ASSERT_NE(player, nullptr);
    QObject *screen = scene.object(u"player"_s);

    const QDeadlineTimer deadline(5'000);
    while (!player->properties().contains(u"af"_s) && !deadline.hasExpired())
        QTest::qWait(10);
    EXPECT_EQ(player->properties().value(u"af"_s).toString(), u"volume=volume=6.00dB"_s);

    QQuickItem *text = scene.item(u"subtitleText"_s);
    QQuickItem *box = scene.item(u"subtitleBox"_s);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(text->property("font").value<QFont>().pixelSize(), 48);
    EXPECT_EQ(text->property("color").value<QColor>().rgba(), 0xFFFFEB3Bu);
    EXPECT_EQ(box->property("color").value<QColor>().rgba(), 0x99000000u);

    QObject *model = screen->property("model").value<QObject *>();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->property("seekForwardSeconds").toInt(), 30) << "before any press";
    EXPECT_EQ(model->property("seekBackwardSeconds").toInt(), 5);
    player->emitDuration(600'000);
    player->emitPosition(100'000);
    run(scene);
    scene.tap(Qt::Key_Escape); // hides the controls: the arrows seek
    run(scene);
    player->clearCalls();
    scene.tap(Qt::Key_Right);
    run(scene);
    scene.tap(Qt::Key_Left);
    run(scene);
    const QStringList seeks = player->calls().filter(u"seek "_s);
    EXPECT_EQ(seeks, (QStringList{u"seek 130000"_s, u"seek 95000"_s}));
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}

// A channel's name is the playlist's: the page, its controls and its channel list draw markup
// in it as text and fetch nothing it names.
TEST(PlayerScreenView, ChannelNamesAreDrawnAsPlainText)
{
    HttpTestServer pictures;
    const QString host = pictures.url().toString(QUrl::StripTrailingSlash);
    TestAppContext app({u"Deniz"_s});
    QmlScene scene;
    app.attachTo(*scene.engine());
    scene.engine()->rootContext()->setContextProperty(u"hostileName"_s, markupName(host, u"News"_s));
    scene.engine()->rootContext()->setContextProperty(u"hostileGroup"_s, markupName(host, u"Group"_s));
    const QByteArray qml = "import QtQuick\nimport Tivalo\nAppFrame {\n"
                           "    PlayerScreen {\n"
                           "        objectName: \"player\"; anchors.fill: parent; initialIndex: 0\n"
                           "        channels: [{ name: hostileName, url: \"http://a\", logo: \"\", group: hostileGroup, type: 0 },"
                           "                   { name: hostileGroup, url: \"http://b\", logo: \"\", group: hostileGroup, type: 0 }]\n"
                           "    }\n}\n";
    ASSERT_NE(scene.load(qml), nullptr) << scene.warnings().join(u'\n').toStdString();
    ASSERT_NE(controllerOf(scene), nullptr);
    QTest::qWait(200); // pictures a rich text asked for would be on their way by now
    run(scene);
    EXPECT_EQ(richTextItems(scene.window()->contentItem()), QStringList());
    EXPECT_TRUE(pictures.requests().isEmpty());
}

// A channel that has shown nothing yet: the page says it is connecting, which try this is
// and what the last one ran into, and offers neither a pause control nor "Back to live";
// once the picture comes they are back.
TEST(PlayerScreenView, ADeadChannelShowsThatItIsConnecting)
{
    TestAppContext app({u"Deniz"_s});
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load(page(u"initialIndex: 0"_s), 1280, 720), nullptr) << scene.warnings().join(u'\n').toStdString();
    PlayerPageController *controller = controllerOf(scene);
    ASSERT_NE(controller, nullptr);
    FakePlayer *player = fakePlayerOf(controller);
    ASSERT_NE(player, nullptr);
    auto shown = [&](const QString &name) {
        QQuickItem *item = scene.item(name);
        return item && item->isVisible();
    };
    auto panelTexts = [&] {
        QStringList texts;
        const QList<QQuickItem *> items = scene.item(u"connectingPanel"_s)->findChildren<QQuickItem *>();
        for (QQuickItem *item : items) {
            if (item->isVisible() && !item->property("text").toString().isEmpty())
                texts.append(item->property("text").toString());
        }
        return texts;
    };

    EXPECT_TRUE(shown(u"connectingPanel"_s));
    EXPECT_FALSE(shown(u"playPause"_s)) << "nothing to pause yet";
    EXPECT_FALSE(shown(u"backToLive"_s)) << "no live edge to go back to yet";
    EXPECT_EQ(panelTexts(), (QStringList{u"Connecting to the server…"_s, u"Attempt 1 of 6"_s}));

    // The source refuses: the next try is counted and the refusal named.
    player->emitError(u"Connection to tcp://127.0.0.1:9 failed: Connection refused"_s);
    run(scene);
    EXPECT_TRUE(shown(u"connectingPanel"_s));
    EXPECT_FALSE(controller->showError());
    EXPECT_EQ(panelTexts(), (QStringList{u"Connecting to the server…"_s, u"Attempt 2 of 6"_s,
                                         u"The server refused the connection."_s}));
    // Space does not pause the opening.
    player->clearCalls();
    QTest::keyClick(scene.window(), Qt::Key_Space);
    run(scene);
    for (const QString &call : {u"pause"_s, u"play"_s, u"playOrPause"_s})
        EXPECT_FALSE(player->calls().contains(call)) << player->calls().join(u", ").toStdString();

    // The picture comes: the controls are the playing ones again.
    player->emitWidth(1280, 720);
    player->emitPlaying(true);
    run(scene);
    EXPECT_FALSE(shown(u"connectingPanel"_s));
    EXPECT_TRUE(shown(u"playPause"_s));
    player->emitPlaying(false);
    run(scene);
    EXPECT_TRUE(shown(u"backToLive"_s)) << "a paused channel goes back to live";
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}

// Left or Right on a live channel with the controls hidden brings them back with the
// settings button holding the keyboard, on the desktop (where the controls fade in over
// 220 ms, so the first frame after the key draws them still transparent) and in TV mode,
// with a picture and while the channel still connects (no play/pause then); the next arrow
// moves on from there.
TEST(PlayerScreenView, ArrowsBringTheHiddenControlsBackWithTheKeyboardOnThem)
{
    struct Case {
        const char *what;
        QString settings;
        bool picture;
        int key;
    };
    const Case cases[] = {
        {"desktop, left", u"initialIndex: 0; focus: true"_s, true, Qt::Key_Left},
        {"desktop, right", u"initialIndex: 0; focus: true"_s, true, Qt::Key_Right},
        {"desktop, connecting", u"initialIndex: 0; focus: true"_s, false, Qt::Key_Left},
        {"tv, left", u"initialIndex: 0; focus: true; tvMode: true"_s, true, Qt::Key_Left},
        {"tv, connecting", u"initialIndex: 0; focus: true; tvMode: true"_s, false, Qt::Key_Right},
    };
    for (const Case &c : cases) {
        TestAppContext app({u"Deniz"_s});
        QmlScene scene;
        app.attachTo(*scene.engine());
        ASSERT_NE(scene.load(page(c.settings)), nullptr) << c.what;
        PlayerPageController *controller = controllerOf(scene);
        ASSERT_NE(controller, nullptr) << c.what;
        if (c.picture) {
            FakePlayer *fake = fakePlayerOf(controller);
            fake->emitWidth(1280, 720);
            fake->emitPlaying(true);
        }
        run(scene);
        QObject *player = scene.object(u"player"_s);
        QQuickItem *settings = scene.item(u"settingsBtn"_s);
        ASSERT_NE(settings, nullptr) << c.what;

        for (int round = 0; round < 2; ++round) {
            controller->session()->hideControls();
            // Until the fade-out has ended.
            for (int i = 0; i < 100 && settings->isVisible(); ++i)
                run(scene);
            ASSERT_FALSE(settings->isVisible()) << c.what;
            scene.tap(c.key);
            run(scene);
            ASSERT_TRUE(player->property("controlsVisible").toBool()) << c.what;
            QQuickItem *focused = scene.window()->activeFocusItem();
            ASSERT_NE(focused, nullptr) << c.what;
            EXPECT_EQ(focused, settings) << c.what << ", round " << round << ": the keyboard is on \""
                                         << focused->objectName().toStdString() << "\"";
            EXPECT_TRUE(focused->isVisible()) << c.what;
            scene.tap(Qt::Key_Right);
            run(scene);
            EXPECT_EQ(scene.window()->activeFocusItem(), scene.item(u"subtitlesBtn"_s)) << c.what << ", round " << round;
        }
        EXPECT_TRUE(scene.warnings().isEmpty()) << c.what << scene.warnings().join(u'\n').toStdString();
    }
}

// The arrows walk the options sheet's rows while it is open (the page below would take them
// for its own control rows), and the row they moved to keeps the keyboard when the rows are
// rebuilt for a changed value: the rows below the one that first takes it (the stats row)
// can be reached and used.
TEST(PlayerScreenView, TheOptionsSheetKeepsTheFocusedRowWhenItsRowsAreRebuilt)
{
    TestAppContext app({u"Deniz"_s});
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load(page(u"initialIndex: 0; focus: true"_s)), nullptr);
    PlayerPageController *controller = controllerOf(scene);
    ASSERT_NE(controller, nullptr);
    auto focusedKey = [&] {
        QQuickItem *focused = scene.window()->activeFocusItem();
        return focused ? focused->property("modelData").toMap().value(u"key"_s).toString() : QString();
    };

    controller->openOptions(QString());
    run(scene);
    EXPECT_EQ(focusedKey(), u"sleep"_s) << "the live channel's main page starts on the sleep timer";
    scene.tap(Qt::Key_Down);
    run(scene);
    ASSERT_EQ(focusedKey(), u"stats"_s);
    controller->session()->setReconnecting(true);
    run(scene);
    controller->session()->setReconnecting(false);
    run(scene);
    EXPECT_EQ(focusedKey(), u"stats"_s) << "the rows were rebuilt under the focus";
    // OK turns the statistics on: the row's value changes, the keyboard stays on it, and
    // Down at the last row goes nowhere (the page under the sheet does not take it).
    scene.tap(Qt::Key_Return);
    run(scene);
    EXPECT_EQ(focusedKey(), u"stats"_s);
    // The panel stands below the top bar: the close button stays uncovered.
    QQuickItem *panel = scene.item(u"statsPanel"_s);
    QQuickItem *close = scene.item(u"closeBtn"_s);
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(panel->isVisible());
    const QRectF panelRect = panel->mapRectToScene(panel->boundingRect());
    const QRectF closeRect = close->mapRectToScene(close->boundingRect());
    EXPECT_FALSE(panelRect.intersects(closeRect)) << "panel top " << panelRect.top() << ", button bottom " << closeRect.bottom();
    scene.tap(Qt::Key_Down);
    run(scene);
    EXPECT_EQ(focusedKey(), u"stats"_s);
    EXPECT_TRUE(controller->options()->isOpen());

    // Closed and opened again, the page starts on its own row once more.
    scene.tap(Qt::Key_Escape);
    run(scene);
    controller->openOptions(QString());
    run(scene);
    EXPECT_EQ(focusedKey(), u"sleep"_s);
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}

// Closing the options sheet gives the keyboard back to the control that opened it: a key
// left on the hidden sheet's rows would go to them (Up and Down would move among them
// instead of zapping, the arrows would never reach the error overlay's buttons).
TEST(PlayerScreenView, ClosingTheOptionsSheetGivesTheKeyboardBackToItsButton)
{
    struct Case {
        const char *what;
        QString settings;
        int closeKey;
    };
    const Case cases[] = {
        {"desktop, escape", u"initialIndex: 0; focus: true"_s, Qt::Key_Escape},
        {"tv, back", u"initialIndex: 0; focus: true; tvMode: true"_s, Qt::Key_Back},
    };
    for (const Case &c : cases) {
        TestAppContext app({u"Deniz"_s});
        QmlScene scene;
        app.attachTo(*scene.engine());
        ASSERT_NE(scene.load(page(c.settings)), nullptr) << c.what;
        PlayerPageController *controller = controllerOf(scene);
        ASSERT_NE(controller, nullptr) << c.what;
        FakePlayer *fake = fakePlayerOf(controller);
        fake->emitWidth(1280, 720);
        fake->emitPlaying(true);
        run(scene);
        QQuickItem *settings = scene.item(u"settingsBtn"_s);
        QQuickItem *sheet = scene.item(u"optionsSheet"_s);
        ASSERT_NE(settings, nullptr) << c.what;
        ASSERT_NE(sheet, nullptr) << c.what;

        controller->session()->hideControls();
        for (int i = 0; i < 100 && settings->isVisible(); ++i)
            run(scene);
        scene.tap(Qt::Key_Left);
        run(scene);
        ASSERT_EQ(scene.window()->activeFocusItem(), settings) << c.what;
        scene.tap(Qt::Key_Return);
        run(scene);
        ASSERT_TRUE(controller->options()->isOpen()) << c.what;
        QQuickItem *row = scene.window()->activeFocusItem();
        ASSERT_TRUE(row && sheet->isAncestorOf(row)) << c.what << ": the sheet takes the keyboard";

        scene.tap(c.closeKey);
        run(scene);
        EXPECT_FALSE(controller->options()->isOpen()) << c.what;
        EXPECT_FALSE(sheet->isVisible()) << c.what;
        QQuickItem *focused = scene.window()->activeFocusItem();
        ASSERT_NE(focused, nullptr) << c.what;
        EXPECT_EQ(focused, settings) << c.what << ": the keyboard is on \"" << focused->objectName().toStdString()
                                     << "\"";

        controller->session()->hideControls();
        for (int i = 0; i < 100 && settings->isVisible(); ++i)
            run(scene);
        focused = scene.window()->activeFocusItem();
        EXPECT_TRUE(focused && !sheet->isAncestorOf(focused)) << c.what << ": the controls hid";
        EXPECT_TRUE(scene.warnings().isEmpty()) << c.what << scene.warnings().join(u'\n').toStdString();
    }
}

// A second after the first picture the closed panel is laid out off the page with its rows
// (their objects made before the first opening), then hidden again; the keyboard stays where
// it was.
TEST(PlayerScreenView, TheQuickSelectPanelIsLaidOutAheadAfterTheFirstPicture)
{
    TestAppContext app({u"Deniz"_s});
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load(page(u"initialIndex: 0; focus: true"_s)), nullptr);
    PlayerPageController *controller = controllerOf(scene);
    ASSERT_NE(controller, nullptr);
    QQuickItem *panel = scene.item(u"quickSelectPanel"_s);
    QQuickItem *rows = scene.item(u"quickSelectItems"_s);
    ASSERT_TRUE(panel && rows);
    QQuickItem *focused = scene.window()->activeFocusItem();
    FakePlayer *fake = fakePlayerOf(controller);
    fake->emitWidth(1280, 720);
    fake->emitPlaying(true);
    bool laidOut = false;
    const QDeadlineTimer deadline(PlayerPageController::kPrepareQuickSelectMs + 3'000);
    while (!laidOut && !deadline.hasExpired()) {
        QTest::qWait(10);
        laidOut = panel->isVisible() && rows->property("count").toInt() == 3;
    }
    EXPECT_TRUE(laidOut);
    EXPECT_FALSE(controller->quickSelect()->isOpen());
    EXPECT_LE(panel->x() + panel->width(), 0) << "off the page";
    EXPECT_EQ(scene.window()->activeFocusItem(), focused);
    QTest::qWait(int(QuickSelectModel::kHideAfterCloseMs) + 100);
    run(scene);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}

// The player's icon buttons name themselves in a tooltip under a desktop's pointer; on a
// television no tooltip covers the picture, wherever a pointer happens to rest.
TEST(PlayerIconButtonView, ShowsItsTooltipUnderThePointerOnTheDesktopOnly)
{
    for (const bool tv : {false, true}) {
        SCOPED_TRACE(tv);
        TestAppContext app;
        if (tv)
            app.context().core().tvDetector().applyOverride(u"tv"_s, std::nullopt);
        QmlScene scene;
        app.attachTo(*scene.engine());
        QQuickItem *root = scene.load("import QtQuick\nimport QtQuick.Controls\nimport Tivalo\nItem {"
                                      " PlayerIconButton { id: button; objectName: \"button\"; x: 100; y: 100; tip: \"Pause\" }"
                                      " property bool tipShown: button.ToolTip.visible }",
                                      400, 300);
        ASSERT_NE(root, nullptr) << scene.warnings().join(u'\n').toStdString();
        // From outside the button to over it: a move to where the pointer already is says nothing.
        QTest::mouseMove(scene.window(), QPoint(5, 5));
        scene.settle();
        QTest::mouseMove(scene.window(), QPoint(123, 123));
        scene.settle();
        if (tv) {
            QTest::qWait(800); // past the tooltip's delay
            EXPECT_FALSE(root->property("tipShown").toBool());
        } else {
            EXPECT_TRUE(QTest::qWaitFor([root] { return root->property("tipShown").toBool(); }, 2000));
        }
    }
}
