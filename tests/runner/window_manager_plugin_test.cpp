/*
 * Exercises the window manager and screen info plugins on an offscreen window, mostly through
 * DesktopWindowService, which is given the plugin registry. A typical test drives the service and
 * then reads states, flags or geometry from the window itself. Raw requests, such as malformed
 * arguments, go through call() straight to the registered handler. The last test needs no
 * registry: it calls a static function on plain windows.
 */
#include "plugins/screen_info_plugin.h"
#include "plugins/window_manager_plugin.h"

#include "platform/plugins/desktop_window_service.h"
#include "platform/plugins/plugin_registry.h"
#include "platform/plugins/screen_info.h"
#include "support/in_memory_plugins.h"
#include "support/sync_wait.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QCursor>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
// The real plugins on their channels, acting on a real (offscreen) Qt Quick window.
class WindowManagerPluginTest : public testing::Test {
protected:
    WindowManagerPluginTest()
    {
        window->setGeometry(10, 10, 1280, 720);
        window->show();
        // The members are built before this body runs, so the service already exists when the
        // plugins are registered.
        plugins.registry.registerPlugin(
            u"tivalo/window_manager"_s, std::make_shared<WindowManagerPlugin>(window.get()));
        plugins.registry.registerPlugin(u"tivalo/screen_info"_s, std::make_shared<ScreenInfoPlugin>());
    }

    QVariant call(const QString &method, const QVariantMap &arguments = {})
    {
        auto handler = plugins.registry.handler(u"tivalo/window_manager"_s);
        return syncWait(handler->handle(method, arguments));
    }

    // Members are destroyed in reverse order: the service, the window, then the registry. The
    // window plugin held by the registry can therefore outlive its window.
    TestPlugins plugins;
    std::unique_ptr<QQuickWindow> window = std::make_unique<QQuickWindow>();
    DesktopWindowService service{plugins.registry};
};
} // namespace

TEST_F(WindowManagerPluginTest, InitMaximisesTheWindow)
{
    syncWait(service.init());
    EXPECT_TRUE(window->windowStates() & Qt::WindowMaximized);
}

TEST_F(WindowManagerPluginTest, FullScreenTogglesAndKeepsTheMaximisedState)
{
    syncWait(service.init());
    // The toggle returns the state it ends in: true after entering full screen, false after
    // leaving it.
    EXPECT_TRUE(syncWait(service.toggleFullScreen()));
    EXPECT_TRUE(window->windowStates() & Qt::WindowFullScreen);
    EXPECT_TRUE(syncWait(service.isFullScreen()));

    EXPECT_FALSE(syncWait(service.toggleFullScreen()));
    EXPECT_FALSE(window->windowStates() & Qt::WindowFullScreen);
    EXPECT_TRUE(window->windowStates() & Qt::WindowMaximized);

    syncWait(service.toggleFullScreen());
    syncWait(service.exitFullScreen());
    EXPECT_FALSE(window->windowStates() & Qt::WindowFullScreen);
}

TEST_F(WindowManagerPluginTest, FloatingWindowAndBack)
{
    const QRect before = window->geometry();
    syncWait(service.enterFloating(16.0 / 9.0));

    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    // The window sits 20 pixels from the right and bottom edges: 500 = 480 + 20 and 290 = 270 +
    // 20. On an available area of 1920x1080 at the origin that is (1420, 790). The height follows
    // from the ratio: 480 * 9 / 16 = 270.
    EXPECT_EQ(
        window->geometry(), QRect(visible.x() + visible.width() - 500, visible.y() + visible.height() - 290, 480, 270));
    EXPECT_EQ(window->minimumSize(), QSize(320, 180));
    EXPECT_TRUE(window->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window->flags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window->windowStates(), Qt::WindowNoState);

    syncWait(service.exitFloating());
    EXPECT_EQ(window->geometry(), before);
    EXPECT_EQ(window->minimumSize(), QSize(0, 0));
    EXPECT_FALSE(window->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(window->flags() & Qt::FramelessWindowHint);
}

TEST_F(WindowManagerPluginTest, FloatingLeavesFullScreenAndComesBackAsAnOrdinaryWindow)
{
    syncWait(service.toggleFullScreen());
    // Read while full screen, because this is the size the window is expected to have after
    // floating.
    const QSize fullScreenSize = window->size();
    syncWait(service.enterFloating(std::nullopt));
    EXPECT_FALSE(window->windowStates() & Qt::WindowFullScreen);
    // Without a ratio the floating window has the same 480x270 shape as with 16:9.
    EXPECT_EQ(window->size(), QSize(480, 270));

    syncWait(service.exitFloating());
    EXPECT_FALSE(window->windowStates() & Qt::WindowFullScreen);
    // The offscreen platform nudges a frame-sized window by its frame margin; the size is
    // what matters here.
    EXPECT_NEAR(window->width(), fullScreenSize.width(), 2);
    EXPECT_NEAR(window->height(), fullScreenSize.height(), 2);
}

TEST_F(WindowManagerPluginTest, AspectLockAndWorkspacesAreAcceptedWhereTheSystemLacksThem)
{
    // Offscreen has neither: the calls succeed and change nothing else.
    const QRect before = window->geometry();
    EXPECT_NO_THROW(call(u"setAspectRatio"_s, {{u"ratio"_s, 1.5}}));
    EXPECT_NO_THROW(call(u"setVisibleOnAllWorkspaces"_s, {{u"visible"_s, true}, {u"visibleOnFullScreen"_s, true}}));
    // A ratio of 0 lifts the lock, and that too has to be accepted here.
    EXPECT_NO_THROW(call(u"setAspectRatio"_s, {{u"ratio"_s, 0}}));
    EXPECT_EQ(window->geometry(), before);
}

TEST_F(WindowManagerPluginTest, TheFloatingWindowFollowsAPointerDraggingItsContent)
{
    // Offscreen, like a bare X server, has no window manager to move the window: the
    // window follows the pointer itself, from the press until the button comes up.
    syncWait(service.enterFloating(16.0 / 9.0));
    QCoreApplication::processEvents();
    const QPoint before = window->position();
    // Offscreen delivers a pointer move to the window under it: the moves stay inside.
    const QPoint grip(200, 100); // on the picture
    // Taken once, before the window moves, so that later pointer positions are all offsets from
    // the press.
    const QPoint pressed = window->mapToGlobal(grip);
    QCursor::setPos(pressed);
    QTest::mousePress(window.get(), Qt::LeftButton, {}, grip);
    syncWait(service.startDragging());
    QCursor::setPos(pressed + QPoint(-30, -15));
    QCoreApplication::processEvents();
    QCursor::setPos(pressed + QPoint(-40, -20));
    QCoreApplication::processEvents();
    // The window moves by the pointer's total offset from the press, (-40, -20), and not by the
    // sum of both offsets, which would be (-70, -35).
    EXPECT_EQ(window->position(), before + QPoint(-40, -20));

    const QPoint dropped = window->position();
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, grip);
    // Relative to the moved window this is (180, 80), still inside it, so a drag that had not
    // ended would receive the move.
    QCursor::setPos(pressed + QPoint(-60, -40));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->position(), dropped) << "released: the window stays";

    // A drag asked for after the button came up moves nothing.
    syncWait(service.startDragging());
    QCursor::setPos(pressed + QPoint(-60, -20));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->position(), dropped);
}

TEST_F(WindowManagerPluginTest, BadArgumentsAndAGoneWindowRaise)
{
    EXPECT_THROW(call(u"setBounds"_s, {{u"x"_s, u"left"_s}}), PlatformException);
    EXPECT_THROW(call(u"noSuchMethod"_s), PlatformException);
    // The plugin was given a raw window pointer and is still registered, so it has to notice by
    // itself that the window is gone.
    window.reset();
    try {
        call(u"ensureReady"_s);
        FAIL() << "expected PlatformException";
    } catch (const PlatformException &e) {
        EXPECT_EQ(e.code(), u"no_window"_s);
    }
}

TEST_F(WindowManagerPluginTest, ScreenInfoReportsThePrimaryDisplay)
{
    const ScreenInfo::Display display = syncWait(ScreenInfo::primaryDisplay(plugins.registry));
    const QScreen *screen = QGuiApplication::primaryScreen();
    EXPECT_EQ(display.size, QSizeF(screen->geometry().size()));
    EXPECT_EQ(display.visibleSize, QSizeF(screen->availableGeometry().size()));
    EXPECT_EQ(display.visiblePosition, QPointF(screen->availableGeometry().topLeft()));
}

TEST(WindowManagerPlugin, ALaterStartBringsTheShownWindowBack)
{
    QWindow window;
    window.show();
    window.setWindowStates(Qt::WindowMinimized | Qt::WindowMaximized);
    WindowManagerPlugin::bringToFront(window);
    // Only the minimised bit is cleared. Comparing the whole set also catches a lost maximised bit
    // or an added one.
    EXPECT_EQ(window.windowStates(), Qt::WindowStates(Qt::WindowMaximized)); // maximised as it was

    // A window the launch screen still hides is not shown early.
    QWindow held;
    WindowManagerPlugin::bringToFront(held);
    EXPECT_FALSE(held.isVisible());
}
