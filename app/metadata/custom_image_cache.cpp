/*
 * Chooses the memory bound for decoded images by TV mode, and clears away what the legacy image
 * cache left on disk.
 */
#include "metadata/custom_image_cache.h"

#include "platform/files.h"
#include "platform/plugins/app_dirs.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace {
constexpr qint64 kTvImageCacheBytes = 50'331'648; // 48 MiB
constexpr int kTvImageCacheImages = 300;
} // namespace

std::optional<ImageCacheLimit> CustomImageCache::limitFor(bool tvMode)
{
    if (!tvMode)
        return std::nullopt;
    return ImageCacheLimit{kTvImageCacheBytes, kTvImageCacheImages};
}

QCoro::Task<void> CustomImageCache::cleanupLegacy(const PluginRegistry &plugins)
{
    // One block covers both removals, so an exception while handling the folder also skips the
    // index file, and none reaches the awaiting caller.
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
