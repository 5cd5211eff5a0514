/*
 * Turns every request into an exception carried by the returned task, since co_return makes handle
 * a coroutine.
 */
#include "plugins/brightness_plugin.h"

using namespace Qt::StringLiterals;

QCoro::Task<QVariant> BrightnessPlugin::handle(QString method, QVariantMap)
{
    throw PlatformException(u"unsupported"_s, u"screen brightness is the desktop's: "_s + method);
    co_return QVariant();
}
