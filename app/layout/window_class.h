#pragma once

#include <QSizeF>

class QWindow;

// The shape of the view, for choosing a screen's arrangement. Compared only for identity.
enum class WindowClass { phone, wide, cover, narrow, square };

// The layout model every screen reads: the view's logical size, its shape class and the
// named layout switches. A plain value recomputed on every build; nothing is cached.
// Several switches also look at the TV-mode flag, so TV mode gets the large-screen answer.
struct WindowInfo {
    QSizeF size;
    WindowClass windowClass = WindowClass::phone;
    bool tv = false; // the interface runs in TV mode (AppContext::tvMode)

    static WindowInfo fromSize(QSizeF size, bool tv = false);
    // The window's logical size; no window counts as an empty size.
    static WindowInfo of(const QWindow *window, bool tv = false);
    static WindowClass classify(QSizeF size);

    bool bottomNav() const;
    bool railsRegular() const;
    bool topTabRow() const;
    bool wideOrTv() const;
    bool miniPlayer() const;
    bool compactActions() const;
    bool eightSlotRows() const;
    bool heroWide() const;
    bool leanBackDesktop() const;
    bool prefersLandscapeArt() const;

    // Height of the hero banner in logical pixels.
    double heroHeight() const;

    bool operator==(const WindowInfo &) const = default;
};
