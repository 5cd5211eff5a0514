/*
 * Asks the platform channel for a folder's path by method name and requests its creation, parents
 * included, before handing the path back.
 */
#include "platform/app_dirs.h"

#include "platform/method_channel.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace AppDirs {
namespace {
// Taken by value so the text stays in the coroutine frame across the co_await.
QCoro::Task<QString> folder(QString method)
{
    const QString path = (co_await MethodChannel(QString::fromLatin1(kChannel)).invoke(method)).toString();
    QDir().mkpath(path);
    co_return path;
}
} // namespace

QCoro::Task<QString> documents() { return folder(u"documents"_s); }
QCoro::Task<QString> support() { return folder(u"support"_s); }
QCoro::Task<QString> temporary() { return folder(u"temporary"_s); }

} // namespace AppDirs
