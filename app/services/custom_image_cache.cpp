/*
 * Deletes an old image cache's folder, then its index. One try block covers both steps, so a
 * failure at the folder skips the index, and the caller sees a normal finish either way.
 */
#include "services/custom_image_cache.h"

#include "platform/app_dirs.h"
#include "platform/files.h"

#include <QDir>

using namespace Qt::StringLiterals;

QCoro::Task<void> CustomImageCache::cleanupLegacy(const PluginRegistry &plugins)
{
    try {
        const QString folder = QDir(co_await AppDirs::temporary(plugins)).filePath(u"tivalo_persistent_image_cache"_s);
        if (Files::existsNoFollow(folder))
            Files::removeNoFollow(folder);
        const QString index = QDir(co_await AppDirs::support(plugins)).filePath(u"tivalo_persistent_image_cache.json"_s);
        if (Files::existsNoFollow(index))
            Files::removeNoFollow(index);
    } catch (...) {
    }
}
