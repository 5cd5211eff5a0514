#pragma once

#include <QtGlobal>
#include <optional>
#include <qcoro/qcorotask.h>

class PluginRegistry;

// The bound of the decoded-image cache in memory.
struct ImageCacheLimit {
    qint64 maxBytes = 0;
    int maxImages = 0;

    bool operator==(const ImageCacheLimit &) const = default;
};

// The application's image file cache. For now the removal of the legacy cache folder and
// the memory bound chosen at start, which the cache applies where it keeps decoded images.
class CustomImageCache {
public:
    // TV devices keep at most 48 MiB and 300 decoded images; elsewhere the cache is unbounded.
    static std::optional<ImageCacheLimit> limitFor(bool tvMode);

    // Removes the legacy folder "tivalo_persistent_image_cache" in the temporary folder and its
    // index file "tivalo_persistent_image_cache.json" in the application-support folder, each
    // only when present. Never fails.
    static QCoro::Task<void> cleanupLegacy(const PluginRegistry &plugins);
};
