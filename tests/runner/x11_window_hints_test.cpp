/*
 * Checks the properties the window manager plugin leaves on an X11 window, read back from the
 * server with xcb. On another platform each test starts this binary again under xvfb-run, filtered
 * to itself, and judges the child's result. In the child the platform is xcb, so the same test
 * goes on to its real checks.
 */
#include "plugins/window_manager_plugin.h"

#include "support/sync_wait.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
// xcb replies are allocated with malloc and belong to the caller, so they need free() rather than
// delete.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};

// The native interface exists only on the xcb platform, so the platform check in a test has to
// come first.
xcb_connection_t *connection() { return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection(); }

// Reads up to length 32-bit values of a window property. The list is empty if there is no reply,
// the property is absent, or its type or format differs.
QList<uint32_t> property(QWindow &window, const char *name, xcb_atom_t type, uint32_t length)
{
    xcb_connection_t *c = connection();
    std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr));
    std::unique_ptr<xcb_get_property_reply_t, FreeDeleter> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window.winId(), atom->atom, type, 0, length), nullptr));
    QList<uint32_t> values;
    if (!reply || reply->format != 32)
        return values;
    const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    // The value length is in bytes: the 18 size hint fields arrive as 72 bytes, hence the division
    // by 4.
    for (int i = 0; i < xcb_get_property_value_length(reply.get()) / 4; ++i)
        values.append(data[i]);
    return values;
}

// Runs this test binary again on a virtual X server, where the X11 path is live.
void runUnderXvfb(const QString &filter)
{
    const QString xvfbRun = QStandardPaths::findExecutable(u"xvfb-run"_s);
    if (xvfbRun.isEmpty())
        GTEST_SKIP() << "xvfb-run is not installed";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // This makes the child take the xcb branch of the test instead of starting yet another child.
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(xvfbRun, {u"-a"_s, QCoreApplication::applicationFilePath(), u"--gtest_filter="_s + filter});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code alone is not enough, since it is also 0 when the filter matches no test or the
    // test is skipped.
    EXPECT_TRUE(output.contains(u"[  PASSED  ] 1 test."_s)) << output.toStdString();
}

// Not a coroutine itself, so references are enough: temporary arguments live until the syncWait
// around the call returns.
QCoro::Task<QVariant> call(WindowManagerPlugin &plugin, const QString &method, const QVariantMap &arguments)
{
    return plugin.handle(method, arguments);
}
} // namespace

TEST(X11WindowHints, AspectLockSurvivesQtRewritingTheSizeHints)
{
    if (QGuiApplication::platformName() != u"xcb")
        return runUnderXvfb(u"X11WindowHints.AspectLockSurvivesQtRewritingTheSizeHints"_s);

    QWindow window;
    window.setGeometry(10, 10, 1280, 720);
    window.show();
    WindowManagerPlugin plugin(&window);
    // The bit in the flags field which says that the aspect fields are set.
    constexpr uint32_t kAspectFlag = 1u << 7;

    syncWait(call(plugin, u"setAspectRatio"_s, {{u"ratio"_s, 2.4}}));
    // Both of these make Qt write the size hints anew.
    syncWait(call(plugin, u"setMinimumSize"_s, {{u"width"_s, 320}, {u"height"_s, 133}}));
    syncWait(call(plugin, u"setBounds"_s, {{u"x"_s, 100}, {u"y"_s, 100}, {u"width"_s, 480}, {u"height"_s, 200}}));
    QList<uint32_t> hints = property(window, "WM_NORMAL_HINTS", XCB_ATOM_WM_SIZE_HINTS, 18);
    ASSERT_EQ(hints.size(), 18);
    EXPECT_TRUE(hints[0] & kAspectFlag);
    // Fields 11 to 14 hold the smallest and largest aspect as fractions. Both are 24000/10000 =
    // 2.4, which pins the ratio.
    EXPECT_EQ(hints.mid(11, 4), (QList<uint32_t>{24000, 10000, 24000, 10000}));
    EXPECT_EQ(hints.mid(5, 2), (QList<uint32_t>{320, 133})); // Qt's minimum size is kept

    syncWait(call(plugin, u"setAspectRatio"_s, {{u"ratio"_s, 0}}));
    // Makes Qt write the hints once more, so the check below also shows that the lifted lock does
    // not come back.
    syncWait(call(plugin, u"setMinimumSize"_s, {{u"width"_s, 0}, {u"height"_s, 0}}));
    hints = property(window, "WM_NORMAL_HINTS", XCB_ATOM_WM_SIZE_HINTS, 18);
    ASSERT_EQ(hints.size(), 18);
    EXPECT_FALSE(hints[0] & kAspectFlag);
}

TEST(X11WindowHints, AllWorkspacesOnAWindowNotYetShown)
{
    if (QGuiApplication::platformName() != u"xcb")
        return runUnderXvfb(u"X11WindowHints.AllWorkspacesOnAWindowNotYetShown"_s);

    QWindow window;
    // Creates the native window without showing it, so there is a window id to set the property
    // on.
    window.create();
    WindowManagerPlugin plugin(&window);
    syncWait(call(plugin, u"setVisibleOnAllWorkspaces"_s, {{u"visible"_s, true}, {u"visibleOnFullScreen"_s, true}}));
    // 0xFFFFFFFF stands for all desktops. A property that was not set would give an empty list.
    EXPECT_EQ(property(window, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL, 1), QList<uint32_t>{0xFFFFFFFFu});
    // Back to the current desktop; a server without a window manager reports none, so 0.
    syncWait(call(plugin, u"setVisibleOnAllWorkspaces"_s, {{u"visible"_s, false}, {u"visibleOnFullScreen"_s, false}}));
    EXPECT_EQ(property(window, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL, 1), QList<uint32_t>{0u});
}
