#include "plugins/app_dirs_plugin.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// A folder only this user can enter. Under XDG_RUNTIME_DIR when there is one, else
// inside the data folder: never a predictable name in the shared /tmp.
QString privateTemporaryFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString path = QDir(base).filePath(u"tivalo-tmp"_s);
    QDir().mkpath(path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}
} // namespace

QCoro::Task<QVariant> AppDirsPlugin::handle(QString method, QVariantMap)
{
    if (method == u"documents" || method == u"support") {
        const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // The data folder holds the boxes: only this user may enter it.
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        co_return path;
    }
    if (method == u"temporary")
        co_return privateTemporaryFolder();
    throw PlatformException(u"not_implemented"_s, method);
}
