#include "plugins/app_dirs_plugin.h"

#include "plugins/private_folder.h"

#include <QDir>
#include <QStandardPaths>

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
    makeOwnerOnlyFolder(path);
    return path;
}
} // namespace

QCoro::Task<QVariant> AppDirsPlugin::handle(QString method, QVariantMap)
{
    if (method == u"documents" || method == u"support") {
        const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // The data folder holds the boxes: only this user may enter it, or the folders made
        // on the way to it (the organisation's, above it), whatever the umask.
        makeOwnerOnlyFolder(path);
        co_return path;
    }
    if (method == u"temporary")
        co_return privateTemporaryFolder();
    throw PlatformException(u"not_implemented"_s, method);
}
