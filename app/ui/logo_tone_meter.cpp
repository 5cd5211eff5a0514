/*
 * Turns a logo file into unpremultiplied RGBA bytes and classifies them into a tone. Raster files
 * go through the picture provider's decoder, while SVGs are drawn here on a fixed canvas. A null
 * image carries a decoding failure to the measurement, which then holds the reason and no tone.
 * The asynchronous entry point runs the same synchronous code in a worker.
 */
#include "ui/logo_tone_meter.h"

#include "platform/async/worker.h"
#include "ui/cached_image_provider.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

using namespace Qt::StringLiterals;

namespace {
struct MeasureJob {
    QString file;
    bool svg = false;
};
} // namespace

QImage ImageLogoToneMeter::decodeForMeasure(const QString &file, bool svg, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return QImage();
    };
    if (!svg) {
        // A height of 0 leaves that side free, so the proportions are kept: 600 x 200 becomes 120
        // x 40.
        const CachedImageProvider::Decoded decoded =
            CachedImageProvider::decodeFile(file, QSize(kRasterWidth, 0));
        if (decoded.image.isNull())
            return fail(decoded.error.isEmpty() ? u"not a picture"_s : decoded.error);
        return decoded.image.convertToFormat(QImage::Format_RGBA8888);
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return fail(in.errorString());
    // Checked before readAll, so an oversized file is not loaded into memory; exactly 4,194,304
    // bytes still passes.
    if (in.size() > kMaxSvgBytes)
        return fail(u"SVG too large: %1 bytes"_s.arg(in.size()));
    QSvgRenderer renderer(in.readAll());
    if (!renderer.isValid())
        return fail(u"not an SVG document"_s);
    QImage image(kSvgWidth, kSvgHeight, QImage::Format_RGBA8888_Premultiplied);
    // A new QImage holds uninitialised memory, and whatever the drawing leaves untouched must
    // count as transparent.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        renderer.render(&painter, QRectF(0, 0, kSvgWidth, kSvgHeight));
    }
    return image.convertToFormat(QImage::Format_RGBA8888);
}

LogoToneMeter::Measurement ImageLogoToneMeter::measureNow(const QString &file, bool svg)
{
    QString error;
    QImage image = decodeForMeasure(file, svg, &error);
    if (image.isNull())
        return {std::nullopt, error};
    // 32-bit rows carry no padding: the bits are the pixels, row after row.
    const LogoTone tone = classifyLogoPixels(
        QByteArrayView(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes()));
    return {tone, {}};
}

QCoro::Task<LogoToneMeter::Measurement> ImageLogoToneMeter::measureFile(QString file, bool svg)
{
    MeasureJob job{std::move(file), svg};
    // The lambda captures nothing: the job travels as an argument, so the worker does not depend
    // on captured references.
    Measurement measured = co_await runInWorker([](MeasureJob job) { return measureNow(job.file, job.svg); },
                                                std::move(job));
    co_return measured;
}
