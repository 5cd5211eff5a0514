/*
 * Stands in for the platform services with state that a test can set and inspect directly. Calls
 * arrive by method name with a map of arguments and finish without waiting for anything; a thrown
 * PlatformException reaches the caller when it awaits the task. TestPlugins registers the handlers
 * under their channel names and keeps a pointer to each, so a test works on the same objects as
 * the code it runs.
 */
#include "support/in_memory_plugins.h"

#include <QDir>

using namespace Qt::StringLiterals;

QCoro::Task<QVariant> InMemorySecureStorage::handle(QString method, QVariantMap arguments)
{
    if (failing)
        throw PlatformException(u"unavailable"_s, u"secure store unavailable"_s);
    const QString key = arguments.value(u"key"_s).toString();
    if (method == u"read") {
        // A missing key gives an invalid QVariant, which differs from a stored empty string.
        auto it = entries.constFind(key);
        co_return it == entries.cend() ? QVariant() : QVariant(*it);
    }
    if (method == u"write") {
        // A dropped write still reports success, and an older value under the key stays.
        if (!dropWrites)
            entries.insert(key, arguments.value(u"value"_s).toString());
        co_return QVariant();
    }
    if (method == u"delete") {
        if (refuseDeletes)
            throw PlatformException(u"unavailable"_s, u"deletion refused"_s);
        entries.remove(key);
        co_return QVariant();
    }
    throw PlatformException(u"not_implemented"_s, method);
}

TempAppDirs::TempAppDirs()
{
    // The folders exist before the first call; QTemporaryDir removes them with this object.
    QDir root(m_root.path());
    root.mkpath(u"documents"_s);
    root.mkpath(u"support"_s);
    root.mkpath(u"tmp"_s);
}

QString TempAppDirs::documents() const { return QDir(m_root.path()).filePath(u"documents"_s); }
QString TempAppDirs::support() const { return QDir(m_root.path()).filePath(u"support"_s); }
QString TempAppDirs::temporary() const { return QDir(m_root.path()).filePath(u"tmp"_s); }

QCoro::Task<QVariant> TempAppDirs::handle(QString method, QVariantMap)
{
    if (method == u"documents")
        co_return documents();
    if (method == u"support")
        co_return support();
    if (method == u"temporary")
        co_return temporary();
    throw PlatformException(u"not_implemented"_s, method);
}

TestPlugins::TestPlugins()
{
    registry.registerPlugin(u"tivalo/secure_storage"_s, secureStorage);
    registry.registerPlugin(u"tivalo/app_dirs"_s, appDirs);
    registry.registerPlugin(u"tivalo/screen_info"_s, screenInfo);
    registry.registerPlugin(u"tivalo/window_manager"_s, windowManager);
    registry.registerPlugin(u"tivalo/notifications"_s, notifications);
    registry.registerPlugin(u"tivalo/url_launcher"_s, urlLauncher);
}

QCoro::Task<QVariant> RecordingUrlLauncher::handle(QString method, QVariantMap arguments)
{
    if (method != u"launch")
        throw PlatformException(u"not_implemented"_s, method);
    // A refused launch answers false and leaves no entry in `opened`.
    if (!opens)
        co_return false;
    opened.append(arguments.value(u"url"_s).toString());
    co_return true;
}

QCoro::Task<QVariant> InMemoryNotifications::handle(QString method, QVariantMap arguments)
{
    const int id = arguments.value(u"id"_s).toInt();
    // Recorded before the failure check, so failed calls are listed too. A missing id counts as 0.
    calls.append(method + u' ' + QString::number(id));
    if (failing)
        throw PlatformException(u"unavailable"_s, u"no notification service"_s);
    // Showing an id again replaces its entry. Other method names change nothing and don't raise
    // here.
    if (method == u"show")
        shown.insert(id, Shown{arguments.value(u"title"_s).toString(), arguments.value(u"body"_s).toString()});
    else if (method == u"cancel")
        shown.remove(id);
    co_return QVariant();
}
