/*
 * Makes one channel call and converts the reply; a reply with no string-list form becomes an empty
 * list, not "none".
 */
#include "platform/plugins/connectivity.h"

#include "platform/plugins/method_channel.h"

using namespace Qt::StringLiterals;

namespace Connectivity {
QCoro::Task<QStringList> check(const PluginRegistry &plugins)
{
    const MethodChannel channel(plugins, QString::fromLatin1(kChannel));
    co_return (co_await channel.invoke(u"check"_s)).toStringList();
}
} // namespace Connectivity
