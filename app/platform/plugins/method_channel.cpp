#include "platform/plugins/method_channel.h"

using namespace Qt::StringLiterals;

#include "platform/plugins/plugin_registry.h"

QCoro::Task<QVariant> MethodChannel::invoke(QString method, QVariantMap arguments) const
{
    auto handler = m_plugins.handler(m_name);
    if (!handler)
        throw PlatformException(u"missing_plugin"_s, u"No plugin answers channel "_s + m_name);
    // Keep the plugin alive for the whole call even if it is replaced meanwhile.
    co_return co_await handler->handle(std::move(method), std::move(arguments));
}
