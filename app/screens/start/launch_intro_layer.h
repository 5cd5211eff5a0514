#pragma once

class AppContext;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;

// The launch intro, laid over the whole window above every page from the start of the
// start-up: the window's first frame draws the intro alone, before the stores open, and the
// root view is made under it while it plays. `AppContext::launchIntroShowing` holds while it
// is there; once played it goes for good.
namespace LaunchIntroLayer {
// The layer; null when it cannot be made, and then the launch screen is released at once so
// that the window still shows what comes after it.
QQuickItem *show(AppContext &context, QQmlEngine &engine, QQuickWindow &window);
} // namespace LaunchIntroLayer
