#include "plugins/url_launcher_plugin.h"

#include <QDesktopServices>
#include <QUrl>

using namespace Qt::StringLiterals;

QCoro::Task<QVariant> UrlLauncherPlugin::handle(QString method, QVariantMap arguments)
{
    if (method != u"launch")
        throw PlatformException(u"not_implemented"_s, method);
    // Checked again on this side of the channel: the program links no library code, and
    // the desktop would hand any other scheme to whatever program claims it.
    const QUrl url(arguments.value(u"url"_s).toString(), QUrl::StrictMode);
    const bool web = url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http") && !url.host().isEmpty();
    if (!web)
        throw PlatformException(u"invalid_url"_s, u"only http and https addresses are opened"_s);
    co_return QDesktopServices::openUrl(url);
}
