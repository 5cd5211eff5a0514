#include "ui/cached_image_provider.h"

#include "metadata/image_file_cache.h"
#include "platform/async/async.h"

#include <QElapsedTimer>
#include <QImageReader>
#include <QMutex>
#include <QPointer>
#include <QQuickTextureFactory>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <deque>
#include <qcoro/qcorofuture.h>

using namespace Qt::StringLiterals;

namespace {

class CachedImageResponse;

// The way back to one response, shared by the response (on the image reader's thread) and
// the job that answers it (on the UI thread and a decoder). The reader deletes a response
// the view cancelled on its own thread at any moment, so nothing else touches the response
// itself: the response cuts the link as it goes, and an answer is posted to it only under the
// link's lock while the link holds, so the response cannot go in between. A posted answer
// that has not run yet is dropped with the response.
class ResponseLink {
public:
    explicit ResponseLink(CachedImageResponse *response) : m_response(response) {}

    void cut()
    {
        QMutexLocker lock(&m_mutex);
        m_response = nullptr;
    }
    bool isCut() const
    {
        QMutexLocker lock(&m_mutex);
        return m_response == nullptr;
    }
    void deliver(const QImage &image, const QString &error);

private:
    mutable QMutex m_mutex;
    CachedImageResponse *m_response;
};

// The answer to one request. It lives on the image reader's thread; the work runs on the UI
// thread and a worker, and hands its result over through its link.
class CachedImageResponse : public QQuickImageResponse {
    Q_OBJECT
public:
    CachedImageResponse() : m_link(std::make_shared<ResponseLink>(this)) {}
    ~CachedImageResponse() override { m_link->cut(); }

    const std::shared_ptr<ResponseLink> &link() const { return m_link; }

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
    std::shared_ptr<ResponseLink> m_link;
    QImage m_image;
    QString m_error;
};

void ResponseLink::deliver(const QImage &image, const QString &error)
{
    QMutexLocker lock(&m_mutex);
    if (CachedImageResponse *response = m_response) {
        QMetaObject::invokeMethod(
            response, [response, image, error] { response->deliver(image, error); }, Qt::QueuedConnection);
    }
}

// Carries one request through the cache (on the UI thread) and the decoder (on the
// provider's pool).
class ImageJob : public QObject {
    Q_OBJECT
public:
    ImageJob(ImageFileCache &cache, std::shared_ptr<QThreadPool> pool, std::shared_ptr<std::atomic<qint64>> decodes,
             QString url, QSize size, ImageCacheSource::Variant variant, std::shared_ptr<ResponseLink> link)
        : m_cache(cache), m_pool(std::move(pool)), m_decodes(std::move(decodes)), m_url(std::move(url)), m_size(size),
          m_variant(variant), m_link(std::move(link))
    {
    }

    QCoro::Task<void> run()
    {
        QPointer<ImageJob> guard(this);
        const std::optional<QString> path = co_await m_cache.file(m_url);
        if (!guard)
            co_return;
        if (!path) {
            CachedImageProvider::Decoded decoded;
            decoded.error = m_cache.lastError(m_url);
            if (decoded.error.isEmpty())
                decoded.error = u"no picture"_s;
            m_link->deliver(QImage(), decoded.error);
            deleteLater();
            co_return;
        }
        // The decode hands its picture to the response itself, straight from the worker:
        // finished pictures never queue up on the UI thread.
        QThreadPool *pool = m_pool.get();
        ++*m_decodes;
        pool->start([job = this, link = m_link, file = *path, size = m_size, variant = m_variant] {
            CachedImageProvider::Decoded decoded = CachedImageProvider::decodeFile(file, size);
            if (variant == ImageCacheSource::Variant::WhiteTint)
                CachedImageProvider::tintWhite(decoded.image);
            link->deliver(decoded.image, decoded.error);
            job->deleteLater();
        });
    }

private:
    ImageFileCache &m_cache;
    std::shared_ptr<QThreadPool> m_pool; // kept while a decode may still be started
    std::shared_ptr<std::atomic<qint64>> m_decodes;
    QString m_url;
    QSize m_size;
    ImageCacheSource::Variant m_variant;
    std::shared_ptr<ResponseLink> m_link;
};

} // namespace

struct CachedImageProvider::Private {
    explicit Private(ImageFileCache &c) : cache(c) {}

    struct Pending {
        QString url;
        QSize size;
        ImageCacheSource::Variant variant = ImageCacheSource::Variant::Plain;
        std::shared_ptr<ResponseLink> link;
    };

    ImageFileCache &cache;
    std::shared_ptr<QThreadPool> pool = std::make_shared<QThreadPool>();
    std::shared_ptr<std::atomic<qint64>> decodes = std::make_shared<std::atomic<qint64>>(0);
    // Posted batches go through this object of the UI thread and die with it.
    std::unique_ptr<QObject> dispatcher = std::make_unique<QObject>();
    QMutex mutex;
    std::deque<Pending> pending; // guarded by mutex
    bool batchPosted = false;    // guarded by mutex

    void enqueue(Pending request, const std::shared_ptr<Private> &self)
    {
        bool post = false;
        {
            QMutexLocker lock(&mutex);
            pending.push_back(std::move(request));
            post = !std::exchange(batchPosted, true);
        }
        if (post)
            postBatch(self);
    }

    static QCoro::Task<void> openThenBatch(std::shared_ptr<Private> self)
    {
        const std::weak_ptr<Private> weak = self;
        ImageFileCache &cache = self->cache;
        self.reset(); // the provider may go meanwhile
        co_await cache.open();
        if (const auto live = weak.lock())
            live->postBatch(live);
    }

    void postBatch(const std::shared_ptr<Private> &self)
    {
        QMetaObject::invokeMethod(
            dispatcher.get(),
            [weak = std::weak_ptr<Private>(self)] {
                if (const auto live = weak.lock())
                    live->runBatch(live);
            },
            Qt::QueuedConnection);
    }

    // UI thread: starts waiting requests for at most the batch budget, then lets the event
    // loop (and the next frame) run before the rest.
    void runBatch(const std::shared_ptr<Private> &self)
    {
        if (!cache.isOpen()) {
            // Requests wait for the index as a batch too, not as a thousand waiters resumed at once.
            startDetached(openThenBatch(self), u"ImageCache: "_s);
            return;
        }
        QElapsedTimer spent;
        spent.start();
        for (;;) {
            Pending next;
            {
                QMutexLocker lock(&mutex);
                if (pending.empty()) {
                    batchPosted = false;
                    return;
                }
                next = std::move(pending.front());
                pending.pop_front();
            }
            if (!next.link->isCut()) { // else the view cancelled the request meanwhile
                auto *job = new ImageJob(cache, pool, decodes, next.url, next.size, next.variant, std::move(next.link));
                startDetached(job->run(), u"ImageCache: "_s);
            }
            if (spent.elapsed() >= kBatchBudgetMs) {
                postBatch(self);
                return;
            }
        }
    }
};

CachedImageProvider::CachedImageProvider(ImageFileCache &cache, int decodeThreads)
    : d(std::make_shared<Private>(cache))
{
    d->pool->setMaxThreadCount(decodeThreads > 0 ? decodeThreads : QThread::idealThreadCount());
    d->pool->setObjectName(u"ImageDecode"_s);
    d->dispatcher->moveToThread(cache.thread());
}

CachedImageProvider::~CachedImageProvider() = default;

int CachedImageProvider::decodeThreads() const
{
    return d->pool->maxThreadCount();
}

qint64 CachedImageProvider::decodes() const
{
    return d->decodes->load();
}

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
    d->enqueue({url, requestedSize, ImageCacheSource::variantOf(id), response->link()}, d);
    return response;
}

CachedImageProvider::Decoded CachedImageProvider::decodeFile(const QString &path, const QSize &requestedSize)
{
    Decoded out;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // Asked before anything else: once the reader has opened the file it names the format by
    // the file's suffix, and the cache's files all end in ".img".
    const QByteArray format = reader.format();
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        out.error = u"not a picture"_s;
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
    // A vector picture is drawn at the size asked, larger or smaller: its own size is only
    // a hint, so the caps hold for what is drawn.
    const bool vector = format == "svg" || format == "svgz";
    const QSize checked = vector ? target : size;
    if (checked.width() > kMaxSide || checked.height() > kMaxSide
        || qint64(checked.width()) * checked.height() * 4 > kMaxDecodedBytes) {
        out.error = u"picture too large: %1x%2"_s.arg(checked.width()).arg(checked.height());
        return out;
    }
    if (vector)
        reader.setScaledSize(target);
    const bool shrink = !vector && target.width() < size.width() && target.height() <= size.height();
    // JPEG decodes straight at a fraction of its size; other formats (PNG above all) decode
    // whole faster than through the reader's scaled path, and are then scaled here.
    if (shrink && format == "jpeg")
        reader.setScaledSize(target);
    if (!reader.read(&out.image)) {
        out.error = reader.errorString();
        out.image = QImage();
        return out;
    }
    if (shrink && out.image.size() != target)
        out.image = out.image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The form the scene graph uploads; converted here rather than on the render thread.
    if (out.image.hasAlphaChannel() && out.image.format() != QImage::Format_ARGB32_Premultiplied
        && out.image.format() != QImage::Format_RGBA8888_Premultiplied)
        out.image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return out;
}

void CachedImageProvider::tintWhite(QImage &image)
{
    if (image.isNull())
        return;
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    // Premultiplied white at alpha a is (a, a, a, a): the shape stays, the colour goes.
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(line[x]);
            line[x] = qRgba(a, a, a, a);
        }
    }
}

#include "cached_image_provider.moc"
