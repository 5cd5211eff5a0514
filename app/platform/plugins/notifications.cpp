/*
 * Packs each request into a map of named arguments and awaits the channel, dropping the reply; the
 * `id` is what links a cancel to an earlier show.
 */
#include "platform/plugins/notifications.h"

#include "platform/plugins/method_channel.h"

using namespace Qt::StringLiterals;

namespace Notifications {
namespace {
MethodChannel notificationChannel(const PluginRegistry &plugins)
{
    return MethodChannel(plugins, QString::fromLatin1(kChannel));
}
} // namespace

QCoro::Task<void> show(const PluginRegistry &plugins, int id, QString title, QString body)
{
    // Arguments are built before the co_await: GCC 12 miscompiles initializer lists inside it.
    QVariantMap arguments;
    arguments.insert(u"id"_s, id);
    arguments.insert(u"title"_s, title);
    arguments.insert(u"body"_s, body);
    // The temporary channel object lives until the whole co_await expression ends, so it is still
    // there when the call resumes.
    co_await notificationChannel(plugins).invoke(u"show"_s, arguments);
}

QCoro::Task<void> cancel(const PluginRegistry &plugins, int id)
{
    QVariantMap arguments;
    arguments.insert(u"id"_s, id);
    co_await notificationChannel(plugins).invoke(u"cancel"_s, arguments);
}
} // namespace Notifications
