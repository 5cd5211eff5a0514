#pragma once

#include <qcoro/qcorotask.h>

class PluginRegistry;

// The application's image file cache. For now only the removal of the legacy cache folder.
class CustomImageCache {
public:
    // Removes the legacy folder "tivalo_persistent_image_cache" in the temporary folder and its
    // index file "tivalo_persistent_image_cache.json" in the application-support folder, each
    // only when present. Never fails.
    static QCoro::Task<void> cleanupLegacy(const PluginRegistry &plugins);
};
