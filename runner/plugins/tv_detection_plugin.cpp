/*
 * Answers "isTv" with the flag given at construction and refuses other methods.
 */
#include "plugins/tv_detection_plugin.h"

using namespace Qt::StringLiterals;

QCoro::Task<QVariant> TvDetectionPlugin::handle(QString method, QVariantMap)
{
    if (method != u"isTv")
        throw PlatformException(u"not_implemented"_s, method);
    co_return m_isTv;
}
