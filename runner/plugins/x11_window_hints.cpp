/*
 * Writes window-manager properties straight to the X server over the xcb connection Qt already
 * holds. Each public function gets that connection from connectionFor first and gives up without
 * it, then looks up the ids it needs, sends its change and flushes. The lookups wait for the
 * server's answer, while the changes themselves are sent without waiting, so true means the
 * request went out, not that the window manager obeyed it.
 */
#include "plugins/x11_window_hints.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QWindow>

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace X11WindowHints {
namespace {
// WM_NORMAL_HINTS is 18 32-bit fields: flags, then position, sizes, increments, the
// minimum and maximum aspect as numerator/denominator pairs, base size and gravity.
constexpr int kSizeHintsFields = 18;
// Bit 7 of field 0 says the aspect fields count; without it their numbers are ignored.
constexpr uint32_t kAspectFlag = 1u << 7;
// Counting from 0: flags 0, position and size 1 to 4, minimum 5 and 6, maximum 7 and 8, increments
// 9 and 10, so the aspect pairs fill 11 to 14.
constexpr int kMinAspectNum = 11;
constexpr int kAspectFields = 4;
// The ratio becomes a fraction over this denominator, which keeps four decimals: 16/9 is sent as
// 17778/10000.
constexpr double kAspectScale = 10000;
// The desktop number that the window-manager conventions reserve for "on all desktops".
constexpr uint32_t kAllDesktops = 0xFFFFFFFFu;
constexpr uint32_t kSourceApplication = 1;

// xcb allocates replies with malloc and leaves them to the caller, so they need free, not delete.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// The connection belongs to Qt: callers use it but must not disconnect it. Null covers both a
// missing window and a platform other than xcb.
xcb_connection_t *connectionFor(QWindow *window)
{
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The 0 (only_if_exists) makes the server create an unknown name, so XCB_ATOM_NONE here means that
// the request failed, not that the name is new.
xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t rootOf(xcb_connection_t *connection, xcb_window_t window)
{
    Reply<xcb_query_tree_reply_t> reply(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    return reply ? reply->root : xcb_window_t(XCB_WINDOW_NONE);
}

// Falls back to desktop 0, the first one, when the property is absent, not in 32-bit format or
// shorter than one value.
uint32_t currentDesktop(xcb_connection_t *connection, xcb_window_t root)
{
    const xcb_atom_t current = atom(connection, "_NET_CURRENT_DESKTOP");
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, current, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return 0;
    return *static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
}
} // namespace

bool setAspectRatio(QWindow *window, double ratio)
{
    xcb_connection_t *connection = connectionFor(window);
    if (!connection)
        return false;
    // winId() creates the native window if there is none yet, so the hints can be set before the
    // window is shown.
    const xcb_window_t id = window->winId();
    std::array<uint32_t, kSizeHintsFields> hints{};
    // Keep the sizes Qt wrote; only the aspect fields change.
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, kSizeHintsFields),
        nullptr));
    if (reply && reply->format == 32) {
        // Copies at most the 72 bytes of the array; a shorter property leaves the remaining fields
        // at zero.
        const int bytes = std::min<int>(xcb_get_property_value_length(reply.get()), sizeof(hints));
        std::memcpy(hints.data(), xcb_get_property_value(reply.get()), bytes);
    }
    // NaN fails the first test and infinity the second, so both remove the lock like a ratio of 0.
    if (ratio > 0 && std::isfinite(ratio)) {
        const auto numerator = static_cast<uint32_t>(std::lround(ratio * kAspectScale));
        const auto denominator = static_cast<uint32_t>(kAspectScale);
        hints[0] |= kAspectFlag;
        // Equal minimum and maximum leave the window manager a single permitted shape.
        hints[kMinAspectNum] = hints[kMinAspectNum + 2] = numerator;
        hints[kMinAspectNum + 1] = hints[kMinAspectNum + 3] = denominator;
    } else {
        hints[0] &= ~kAspectFlag;
        for (int i = 0; i < kAspectFields; ++i)
            hints[kMinAspectNum + i] = 0;
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
        kSizeHintsFields, hints.data());
    xcb_flush(connection);
    return true;
}

bool setOnAllWorkspaces(QWindow *window, bool allWorkspaces)
{
    xcb_connection_t *connection = connectionFor(window);
    if (!connection)
        return false;
    const xcb_window_t id = window->winId();
    const xcb_window_t root = rootOf(connection, id);
    const xcb_atom_t desktopAtom = atom(connection, "_NET_WM_DESKTOP");
    if (root == XCB_WINDOW_NONE || desktopAtom == XCB_ATOM_NONE)
        return false;
    // Unpinning needs a real desktop to land on: the one in view now.
    const uint32_t desktop = allWorkspaces ? kAllDesktops : currentDesktop(connection, root);
    if (window->isVisible()) {
        // A mapped window asks the window manager, which owns the property from then on.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = desktopAtom;
        event.data.data32[0] = desktop;
        event.data.data32[1] = kSourceApplication;
        // Sent to the root window with these two masks because that is where a window manager
        // listens for such requests.
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char *>(&event));
    } else {
        // Before mapping no window manager handles the request, so the property is written
        // directly, to be read when the window appears.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, desktopAtom, XCB_ATOM_CARDINAL, 32, 1, &desktop);
    }
    xcb_flush(connection);
    return true;
}

bool setThemeVariant(QWindow *window, const QByteArray &variant)
{
    xcb_connection_t *connection = connectionFor(window);
    if (!connection)
        return false;
    const xcb_atom_t property = atom(connection, "_GTK_THEME_VARIANT");
    const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
    if (property == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE)
        return false;
    // Format 8 counts the length in bytes, and the terminating NUL is not part of the value.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window->winId(), property, utf8, 8, variant.size(),
        variant.constData());
    xcb_flush(connection);
    return true;
}
} // namespace X11WindowHints
