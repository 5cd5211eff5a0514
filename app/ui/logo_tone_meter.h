#pragma once

#include "metadata/logo_tone_service.h"

#include <QImage>

// The logo measurement of the views' library: decodes a downloaded logo on the worker pool
// with the picture provider's size caps (a raster logo scaled to 120 pixels wide, its first
// frame; an SVG rendered into 160 x 80) and classifies its pixels.
class ImageLogoToneMeter : public LogoToneMeter {
public:
    static constexpr int kRasterWidth = 120;
    static constexpr int kSvgWidth = 160;
    static constexpr int kSvgHeight = 80;
    static constexpr qint64 kMaxSvgBytes = 4LL * 1024 * 1024;

    QCoro::Task<Measurement> measureFile(QString file, bool svg) override;

    // The picture that is measured, decoded on the calling thread; a null image and the
    // reason when the file cannot be decoded.
    static QImage decodeForMeasure(const QString &file, bool svg, QString *error = nullptr);
    // The whole measurement on the calling thread (the benchmark's unit).
    static Measurement measureNow(const QString &file, bool svg);
};
