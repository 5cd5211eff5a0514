#include "ui/cached_image_provider.h"

#include "platform/async.h"
#include "platform/worker.h"
#include "services/image_file_cache.h"

#include <QImageReader>
#include <QPointer>
#include <QQuickTextureFactory>

using namespace Qt::StringLiterals;

namespace {

// The answer to one request. It lives on the image reader's thread; the work runs on the UI
// thread and a worker, and hands its result over through a queued call, which Qt drops when
// the view cancelled the request and the response is gone.
class CachedImageResponse : public QQuickImageResponse {
    Q_OBJECT
public:
    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }
    QString errorString() const override { return m_error; }

public slots:
    void deliver(const QImage &image, const QString &error)
    {
        m_image = image;
        m_error = error;
        emit finished();
    }

private:
    QImage m_image;
    QString m_error;
};

// Carries one request through the cache and the decoder on the UI thread.
class ImageJob : public QObject {
    Q_OBJECT
public:
    ImageJob(ImageFileCache &cache, QString url, QSize size) : m_cache(cache), m_url(std::move(url)), m_size(size) {}

    QCoro::Task<void> run()
    {
        QPointer<ImageJob> guard(this);
        CachedImageProvider::Decoded decoded;
        const std::optional<QString> path = co_await m_cache.file(m_url);
        if (!guard)
            co_return;
        if (!path) {
            decoded.error = m_cache.lastError(m_url);
            if (decoded.error.isEmpty())
                decoded.error = u"no picture"_s;
        } else {
            // Named before the await: g++ destroys temporaries of an awaited full-expression twice.
            std::pair<QString, QSize> input{*path, m_size};
            auto decode = [](std::pair<QString, QSize> in) { return CachedImageProvider::decodeFile(in.first, in.second); };
            decoded = co_await runInWorker(decode, std::move(input));
        }
        if (!guard)
            co_return;
        emit done(decoded.image, decoded.error);
        deleteLater();
    }

signals:
    void done(const QImage &image, const QString &error);

private:
    ImageFileCache &m_cache;
    QString m_url;
    QSize m_size;
};

} // namespace

CachedImageProvider::CachedImageProvider(ImageFileCache &cache) : m_cache(cache) {}

QQuickImageResponse *CachedImageProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    auto *response = new CachedImageResponse;
    const QString url = ImageCacheSource::urlOf(id);
    if (url.isEmpty()) {
        QMetaObject::invokeMethod(response, "deliver", Qt::QueuedConnection, Q_ARG(QImage, QImage()),
            Q_ARG(QString, u"bad picture address"_s));
        return response;
    }
    // The cache belongs to the UI thread: the job is made and started there.
    ImageFileCache *cache = &m_cache;
    QPointer<CachedImageResponse> target(response);
    QMetaObject::invokeMethod(
        cache,
        [cache, url, requestedSize, response, target] {
            if (!target) // cancelled before the UI thread got to it
                return;
            auto *job = new ImageJob(*cache, url, requestedSize);
            // A queued call into the response's thread; dropped when the response is gone.
            QObject::connect(job, &ImageJob::done, response, &CachedImageResponse::deliver, Qt::QueuedConnection);
            startDetached(job->run(), u"ImageCache: "_s);
        },
        Qt::QueuedConnection);
    return response;
}

CachedImageProvider::Decoded CachedImageProvider::decodeFile(const QString &path, const QSize &requestedSize)
{
    Decoded out;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        out.error = u"not a picture"_s;
        return out;
    }
    if (size.width() > kMaxSide || size.height() > kMaxSide
        || qint64(size.width()) * size.height() * 4 > kMaxDecodedBytes) {
        out.error = u"picture too large: %1x%2"_s.arg(size.width()).arg(size.height());
        return out;
    }
    QSize target = size;
    const int w = requestedSize.width();
    const int h = requestedSize.height();
    if (w > 0 && h > 0)
        target = size.scaled(requestedSize, Qt::KeepAspectRatio);
    else if (w > 0)
        target = QSize(w, qMax(1, int(qint64(size.height()) * w / size.width())));
    else if (h > 0)
        target = QSize(qMax(1, int(qint64(size.width()) * h / size.height())), h);
    if (target.width() < size.width() && target.height() <= size.height())
        reader.setScaledSize(target);
    if (!reader.read(&out.image)) {
        out.error = reader.errorString();
        out.image = QImage();
    }
    return out;
}

#include "cached_image_provider.moc"
