/*
 * Turns the string replies of the channel into URLs, where only the start-up link may be absent.
 */
#include "platform/plugins/deep_links.h"

#include "platform/plugins/method_channel.h"

using namespace Qt::StringLiterals;

namespace DeepLinks {
QCoro::Task<std::optional<QUrl>> initialLink(const PluginRegistry &plugins)
{
    const MethodChannel channel(plugins, QString::fromLatin1(kChannel));
    const QString link = (co_await channel.invoke(u"initialLink"_s)).toString();
    // An empty reply, or one with no string form, means the program was started without a link.
    if (link.isEmpty())
        co_return std::nullopt;
    co_return QUrl(link);
}

QCoro::Task<QUrl> nextLink(const PluginRegistry &plugins)
{
    const MethodChannel channel(plugins, QString::fromLatin1(kChannel));
    co_return QUrl((co_await channel.invoke(u"nextLink"_s)).toString());
}
} // namespace DeepLinks
