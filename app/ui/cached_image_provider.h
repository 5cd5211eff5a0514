#pragma once

#include <QQuickAsyncImageProvider>
#include <memory>

class ImageFileCache;

// Serves "image://cache/<id>" to the views: the picture comes from the persistent image
// cache (downloaded there when missing) and is decoded off the UI thread at the size the
// view asks for (its sourceSize), never enlarged (an SVG is drawn at that size). The id's
// variant (ImageCacheSource) may ask for the logo's white tint. A picture over 8,192 pixels a side or
// 64 MB decoded is refused before any pixel is decoded, so a small file cannot blow up
// into gigabytes of memory.
//
// Decodes run on a thread pool of the provider's own (one thread per core unless told),
// so a screenful of logos does not wait behind other background work. Requests reach the
// UI thread (where the cache lives) in batches of at most 2 ms of work each, so a burst of a
// thousand requests never holds up a frame.
class CachedImageProvider : public QQuickAsyncImageProvider {
public:
    static constexpr int kMaxSide = 8192;
    static constexpr qint64 kMaxDecodedBytes = 64LL * 1024 * 1024;
    static constexpr int kBatchBudgetMs = 2;

    // The cache lives on the UI thread and outlives the engine this provider is added to.
    // `decodeThreads` 0: one per core.
    explicit CachedImageProvider(ImageFileCache &cache, int decodeThreads = 0);
    ~CachedImageProvider() override;

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

    struct Decoded {
        QImage image;
        QString error;
    };
    // Decodes the file at `path`, scaled to fit `requestedSize` (either side 0 or less: free),
    // with the caps above; an SVG is drawn at the size asked, also above its own. Runs on
    // any thread.
    static Decoded decodeFile(const QString &path, const QSize &requestedSize);
    // The "white/" variant: every pixel white at its own opacity.
    static void tintWhite(QImage &image);

    int decodeThreads() const;
    // How many pictures this provider has decoded so far (each request the views' image
    // cache did not already hold costs one).
    qint64 decodes() const;

    struct Private;

private:
    std::shared_ptr<Private> d;
};
