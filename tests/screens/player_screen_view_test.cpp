// The player page and its parts load on the offscreen platform without a warning in each
// of its states, and keys reach the screen's handling through the page.
#include "support/qml_scene.h"
#include "support/test_app_context.h"

#include <QDir>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The settings text takes the place of %1, after the common properties, so it can carry further
// bindings separated by semicolons. Channel 0 is live while 1 and 2 are series, so currentIndex in
// the settings also picks the kind of stream.
QByteArray page(const QString &settings)
{
    // QML refuses an object that sets the same property twice, so the default is left out when the
    // settings name playing themselves. "currentIndex: 1" becomes "playing: true; currentIndex:
    // 1", while "currentIndex: 0; playing: false" goes in unchanged.
    const QString playing = settings.contains(u"playing:"_s) ? QString() : u"playing: true; "_s;
    return QStringLiteral(
               "import QtQuick\nimport Tivalo\nAppFrame {\n"
               "    PlayerScreen {\n"
               "        objectName: \"player\"; anchors.fill: parent\n"
               "        channels: [{ name: \"News HD\", url: \"http://a\", logo: \"\", type: \"live\" },"
               "                   { name: \"Show S01E02 - Pilot\", url: \"http://b\", logo: \"\", type: \"series\" },"
               "                   { name: \"Show S01E03\", url: \"http://c\", logo: \"\", type: \"series\" }]\n"
               "        firstFrameReady: true; durationMs: 3600000; positionMs: 60000\n"
               "        %1\n"
               "    }\n}\n")
        .arg(playing + settings)
        .toUtf8();
}

// Five rounds with a 16 ms wait in each keep the event loop going for at least 80 ms, so that work
// begun in one frame and finished in a later one is done before a test looks.
void run(QmlScene &scene)
{
    for (int i = 0; i < 5; ++i) {
        scene.settle();
        QTest::qWait(16);
    }
}

} // namespace

TEST(PlayerScreenView, EveryStateLoadsWithoutWarnings)
{
    struct Case {
        const char *what;
        QString settings;
        int width, height;
    };
    // The times are worked out when the page loads: the current programme began ten minutes ago
    // and has ten left, so it is half over, and the next episode is due in 5 s, far beyond the
    // short wait in run().
    const Case cases[] = {
        {"live with controls", u"currentIndex: 0; liveNumber: 7; badges: [\"HD\"]; currentProgramme: ({ title: \"News\", start: new Date(Date.now() - 600000), end: new Date(Date.now() + 600000) }); nextProgramme: ({ title: \"Film\", start: new Date(Date.now() + 600000) })"_s, 1280, 720},
        {"paused live, reconnecting", u"currentIndex: 0; playing: false; reconnecting: true; reconnectAttempts: 3"_s, 1920, 1080},
        {"episode with the card", u"currentIndex: 1; nextEpisodeFlag: true; nextEpisodeDeadlineMs: Date.now() + 5000; metaLine: \"2024\""_s, 1280, 720},
        {"error overlay", u"currentIndex: 0; showError: true"_s, 1280, 720},
        {"small window", u"currentIndex: 1"_s, 500, 300},
        {"tv mode", u"currentIndex: 1; tvMode: true"_s, 1920, 1080},
        {"floating", u"currentIndex: 1; floating: true"_s, 480, 270},
        {"zap hud", u"currentIndex: 0; zapHudFlag: true; Component.onCompleted: model.toggleControls()"_s, 1280, 720},
    };
    for (const Case &c : cases) {
        // A context and an engine per case keep the warnings of one state out of the next one's
        // list. The scene is declared after the context, so it is destroyed first.
        TestAppContext app({u"Deniz"_s});
        QmlScene scene;
        app.attachTo(*scene.engine());
        QQuickItem *root = scene.load(page(c.settings), c.width, c.height);
        // A failed load ends the whole test, not just this case, because the page is needed for
        // what follows; the warnings in the message say why it failed.
        ASSERT_NE(root, nullptr) << c.what << scene.warnings().join(u'\n').toStdString();
        run(scene);
        EXPECT_TRUE(scene.warnings().isEmpty()) << c.what << ":\n" << scene.warnings().join(u'\n').toStdString();
    }
}

TEST(PlayerScreenView, KeysReachTheScreen)
{
    TestAppContext app({u"Deniz"_s});
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load(page(u"currentIndex: 0; focus: true"_s)), nullptr);
    run(scene);
    QObject *player = scene.object(u"player"_s);
    ASSERT_NE(player, nullptr);
    // The player is held as a plain QObject, so its signals are named by their signatures instead
    // of by member pointers.
    QSignalSpy changes(player, SIGNAL(changeChannelRequested(int)));
    QSignalSpy exits(player, SIGNAL(exitRequested()));

    // Escape with the controls shown hides them; the next one leaves.
    scene.tap(Qt::Key_Escape);
    run(scene);
    EXPECT_FALSE(player->property("controlsVisible").toBool());
    EXPECT_TRUE(exits.isEmpty());
    // Channel up on a live channel zaps once, even when held.
    scene.press(Qt::Key_ChannelUp);
    scene.press(Qt::Key_ChannelUp, true);
    scene.release(Qt::Key_ChannelUp);
    // The count is asserted because the next line reads the first entry, which an empty list does
    // not have.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).at(0).toInt(), 1);
    // The controls have stayed hidden through the zap, so this single Escape leaves the player.
    scene.tap(Qt::Key_Escape);
    EXPECT_EQ(exits.size(), 1);
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}

TEST(PlayerScreenView, FullScreenFollowsTheWindowAndEscapeLeavesIt)
{
    TestAppContext app({u"Deniz"_s});
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load(page(u"currentIndex: 1"_s)), nullptr);
    run(scene);
    QObject *player = scene.object(u"player"_s);
    ASSERT_NE(player, nullptr);
    QSignalSpy exits(player, SIGNAL(exitRequested()));
    scene.tap(Qt::Key_F);
    // isFullScreen follows the state of the window, which can change through events, so the loop
    // runs before the property is read.
    run(scene);
    EXPECT_TRUE(player->property("isFullScreen").toBool());
    // Escape leaves full screen first, then hides the controls, then leaves the player.
    scene.tap(Qt::Key_Escape);
    run(scene);
    EXPECT_FALSE(player->property("isFullScreen").toBool());
    // One Escape takes one step: leaving full screen must not hide the controls as well.
    EXPECT_TRUE(player->property("controlsVisible").toBool());
    scene.tap(Qt::Key_Escape);
    EXPECT_FALSE(player->property("controlsVisible").toBool());
    scene.tap(Qt::Key_Escape);
    EXPECT_EQ(exits.size(), 1);
}

TEST(PlayerScreenView, TheErrorOverlayTakesTheRemoteInTvMode)
{
    TestAppContext app({u"Deniz"_s});
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load(page(u"currentIndex: 0; tvMode: true"_s)), nullptr);
    run(scene);
    QObject *player = scene.object(u"player"_s);
    // The error comes up after the page has loaded and settled, so the overlay has to take the
    // focus from whatever held it until then.
    player->setProperty("showError", true);
    run(scene);
    // A focus request for the controls (the session's after the first frame) leaves it there.
    QMetaObject::invokeMethod(player, "focusPlayPause");
    run(scene);
    ASSERT_NE(scene.focusItem(), nullptr);
    EXPECT_EQ(scene.focusItem()->objectName(), u"retryButton"_s);
}
