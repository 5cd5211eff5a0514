/*
 * Checks the address, then looks for a registered launcher, and only then calls the channel.
 */
#include "platform/plugins/url_launcher.h"

#include "platform/log.h"
#include "platform/plugins/method_channel.h"
#include "platform/plugins/plugin_registry.h"

using namespace Qt::StringLiterals;

namespace UrlLauncher {

bool isLaunchable(const QUrl &url)
{
    return url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http") && !url.host().isEmpty();
}

QCoro::Task<bool> launch(const PluginRegistry &plugins, QUrl url)
{
    if (!isLaunchable(url)) {
        logLine(u"UrlLauncher: refused a non-web address"_s);
        co_return false;
    }
    // Checked first so that a missing launcher gives a quiet false instead of a logged
    // "missing_plugin" error.
    if (!plugins.handler(QString::fromLatin1(kChannel)))
        co_return false;
    try {
        const MethodChannel channel(plugins, QString::fromLatin1(kChannel));
        QVariantMap arguments;
        arguments.insert(u"url"_s, url.toString(QUrl::FullyEncoded));
        const QVariant reply = co_await channel.invoke(u"launch"_s, arguments);
        co_return reply.toBool();
    } catch (const std::exception &e) {
        logLine(u"UrlLauncher: "_s + QString::fromUtf8(e.what()));
        co_return false;
    }
}
} // namespace UrlLauncher
