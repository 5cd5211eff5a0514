/*
 * Asks the channel for a folder path and has the folder made before handing the path back, so
 * callers never get the path first.
 */
#include "platform/plugins/app_dirs.h"

#include "platform/files.h"
#include "platform/plugins/method_channel.h"

using namespace Qt::StringLiterals;

namespace AppDirs {
namespace {
// `method` is taken by value because callers pass temporaries that are gone once the coroutine has
// suspended.
QCoro::Task<QString> folder(const PluginRegistry &plugins, QString method)
{
    const QString path = (co_await MethodChannel(plugins, QString::fromLatin1(kChannel)).invoke(method)).toString();
    Files::makePrivateFolder(path);
    co_return path;
}
} // namespace

QCoro::Task<QString> documents(const PluginRegistry &plugins) { return folder(plugins, u"documents"_s); }
QCoro::Task<QString> support(const PluginRegistry &plugins) { return folder(plugins, u"support"_s); }
QCoro::Task<QString> temporary(const PluginRegistry &plugins) { return folder(plugins, u"temporary"_s); }

} // namespace AppDirs
