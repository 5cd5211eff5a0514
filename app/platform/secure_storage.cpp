/*
 * Turns each credential operation into one named call on the platform channel, with its arguments
 * in a map, and waits for the reply. Nothing is kept between calls, and an exception from the
 * channel passes to whoever awaits.
 */
#include "platform/secure_storage.h"

#include "platform/method_channel.h"

using namespace Qt::StringLiterals;

namespace SecureStorage {
namespace {
MethodChannel channel() { return MethodChannel(QString::fromLatin1(kChannel)); }
} // namespace

QCoro::Task<std::optional<QString>> read(QString key)
{
    // Arguments are built before the co_await: GCC 12 miscompiles initializer lists inside it.
    QVariantMap arguments;
    arguments.insert(u"key"_s, key);
    const QVariant value = co_await channel().invoke(u"read"_s, arguments);
    // An empty string in the reply passes this test, so it stays distinct from a missing entry.
    if (!value.isValid() || value.isNull())
        co_return std::nullopt;
    co_return value.toString();
}

QCoro::Task<void> write(QString key, QString value)
{
    QVariantMap arguments;
    arguments.insert(u"key"_s, key);
    arguments.insert(u"value"_s, value);
    co_await channel().invoke(u"write"_s, arguments);
}

QCoro::Task<void> remove(QString key)
{
    QVariantMap arguments;
    arguments.insert(u"key"_s, key);
    co_await channel().invoke(u"delete"_s, arguments);
}

} // namespace SecureStorage
