/*
 * Sends reads, writes and deletions to the channel, each with the key in an argument map. No
 * exception is caught here, and a missing entry is kept apart from an empty one.
 */
#include "platform/plugins/secure_storage.h"

#include "platform/plugins/method_channel.h"

using namespace Qt::StringLiterals;

namespace SecureStorage {
namespace {
MethodChannel channel(const PluginRegistry &plugins) { return MethodChannel(plugins, QString::fromLatin1(kChannel)); }
} // namespace

QCoro::Task<std::optional<QString>> read(const PluginRegistry &plugins, QString key)
{
    // Arguments are built before the co_await: GCC 12 miscompiles initializer lists inside it.
    QVariantMap arguments;
    arguments.insert(u"key"_s, key);
    const QVariant value = co_await channel(plugins).invoke(u"read"_s, arguments);
    // Only an invalid or null reply means "no entry"; an empty string that is not null passes this
    // test and is returned as a value.
    if (!value.isValid() || value.isNull())
        co_return std::nullopt;
    co_return value.toString();
}

QCoro::Task<void> write(const PluginRegistry &plugins, QString key, QString value)
{
    QVariantMap arguments;
    arguments.insert(u"key"_s, key);
    arguments.insert(u"value"_s, value);
    co_await channel(plugins).invoke(u"write"_s, arguments);
}

QCoro::Task<void> remove(const PluginRegistry &plugins, QString key)
{
    QVariantMap arguments;
    arguments.insert(u"key"_s, key);
    co_await channel(plugins).invoke(u"delete"_s, arguments);
}

} // namespace SecureStorage
