#include "metadata/image_file_cache.h"

#include <QByteArrayView>
#include <cstdint>
#include <cstdlib>

// The image cache's index file: any text decodes without a crash, and every entry it keeps
// names a plain file inside the cache folder and survives a write and a read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto entries = ImageCacheIndex::decode(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    for (const ImageCacheEntry &entry : entries) {
        if (entry.url.isEmpty() || entry.file.isEmpty() || entry.file.contains(u'/') || entry.file == u".."
            || entry.file == u".")
            std::abort();
    }
    if (ImageCacheIndex::decode(ImageCacheIndex::encode(entries)) != entries)
        std::abort();
    return 0;
}
