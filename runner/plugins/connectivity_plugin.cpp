/*
 * Answers "check" with a one-element list naming the current connection: reachability is tested
 * first, and the transport medium is read only when some connection is reported.
 */
#include "plugins/connectivity_plugin.h"

#include <QNetworkInformation>

using namespace Qt::StringLiterals;

namespace {
QString mediumName(QNetworkInformation::TransportMedium medium)
{
    switch (medium) {
    case QNetworkInformation::TransportMedium::Ethernet:
        return u"ethernet"_s;
    case QNetworkInformation::TransportMedium::WiFi:
        return u"wifi"_s;
    case QNetworkInformation::TransportMedium::Cellular:
        return u"mobile"_s;
    case QNetworkInformation::TransportMedium::Bluetooth:
        return u"bluetooth"_s;
    default:
        return u"other"_s;
    }
}
} // namespace

QCoro::Task<QVariant> ConnectivityPlugin::handle(QString method, QVariantMap)
{
    if (method != u"check")
        throw PlatformException(u"not_implemented"_s, method);
    // Loaded on the first check; if that fails, instance() stays null and the next check tries
    // again.
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    const QNetworkInformation *info = QNetworkInformation::instance();
    if (!info || info->reachability() == QNetworkInformation::Reachability::Unknown)
        co_return QStringList{u"other"_s};
    if (info->reachability() == QNetworkInformation::Reachability::Disconnected)
        co_return QStringList{u"none"_s};
    // Local or site-only reachability also gets here, so "wifi" does not promise that the internet
    // can be reached.
    co_return QStringList{mediumName(info->transportMedium())};
}
