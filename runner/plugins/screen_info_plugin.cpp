/*
 * Answers "primaryDisplay" with a map of the primary screen's full size and usable area, read
 * afresh from Qt at each call.
 */
#include "plugins/screen_info_plugin.h"

#include <QGuiApplication>
#include <QScreen>

using namespace Qt::StringLiterals;

QCoro::Task<QVariant> ScreenInfoPlugin::handle(QString method, QVariantMap)
{
    if (method != u"primaryDisplay")
        throw PlatformException(u"not_implemented"_s, method);
    // Qt gives null when no screen is connected, which callers see as "no_display".
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        throw PlatformException(u"no_display"_s, u"no primary display"_s);
    const QRect full = screen->geometry();
    // For example, a 1920x1080 screen at the origin with a 40 pixel bar on top gives visibleY 40
    // and visibleHeight 1040.
    const QRect visible = screen->availableGeometry();
    QVariantMap display;
    display.insert(u"width"_s, double(full.width()));
    display.insert(u"height"_s, double(full.height()));
    display.insert(u"visibleWidth"_s, double(visible.width()));
    display.insert(u"visibleHeight"_s, double(visible.height()));
    display.insert(u"visibleX"_s, double(visible.x()));
    display.insert(u"visibleY"_s, double(visible.y()));
    co_return display;
}
