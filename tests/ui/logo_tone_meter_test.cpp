// The logo measurement on real pictures: PNG and SVG logos made here, decoded by Qt's
// readers and renderer as the program does.
#include "ui/logo_tone_meter.h"

#include "support/sync_wait.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// The file is closed and flushed when `file` goes out of scope, so the bytes are on disk before
// the caller uses the path.
QString writeLogo(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

QByteArray meterPng(const QColor &ink, const QSize &size, const QRect &mark)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The painter is a temporary that ends with this statement, so painting is finished before the
    // image is saved.
    QPainter(&image).fillRect(mark, ink);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The view box equals the stated size, so one unit is one pixel and the rectangle matches the mark
// used in the large PNG rows.
QByteArray meterSvg(const QString &fill)
{
    return u"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"100\" viewBox=\"0 0 300 100\">"
           "<rect x=\"20\" y=\"30\" width=\"260\" height=\"40\" fill=\"%1\"/></svg>"_s.arg(fill).toUtf8();
}
} // namespace

TEST(ImageLogoToneMeter, MeasuresPngAndSvgLogos)
{
    QTemporaryDir dir;
    struct Case {
        const char *what;
        QString name;
        QByteArray bytes;
        std::optional<LogoTone> expected;
    };
    // The dot covers 4 x 4 = 16 pixels, just below the 20 that a verdict needs, so black ink still
    // gives Ok. #5a0000 is the same red as QColor(90, 0, 0), which lets the PNG and SVG rows be
    // compared.
    const Case cases[] = {
        {"black lettering on transparent", u"black.png"_s, meterPng(Qt::black, {300, 100}, {20, 30, 260, 40}), LogoTone::Dark},
        {"saturated red of the same darkness", u"red.png"_s, meterPng(QColor(90, 0, 0), {300, 100}, {20, 30, 260, 40}), LogoTone::Ok},
        {"white lettering", u"white.png"_s, meterPng(Qt::white, {300, 100}, {20, 30, 260, 40}), LogoTone::Ok},
        {"under 20 opaque pixels", u"dot.png"_s, meterPng(Qt::black, {120, 40}, {10, 10, 4, 4}), LogoTone::Ok},
        {"black SVG", u"black.svg"_s, meterSvg(u"black"_s), LogoTone::Dark},
        {"red SVG", u"red.svg"_s, meterSvg(u"#5a0000"_s), LogoTone::Ok},
        {"a broken PNG", u"broken.png"_s, QByteArray("\x89PNG\r\n\x1a\nbroken"), std::nullopt},
        {"text that is no SVG", u"broken.svg"_s, QByteArray("<html>"), std::nullopt},
    };
    ImageLogoToneMeter meter;
    for (const Case &c : cases) {
        const QString path = writeLogo(dir, c.name, c.bytes);
        const LogoToneMeter::Measurement m = syncWait(meter.measureFile(path, c.name.endsWith(u".svg"_s)));
        EXPECT_EQ(m.tone, c.expected) << c.what;
        // A measurement carries either a tone or an error: the error must be empty exactly when a
        // tone is expected.
        EXPECT_EQ(m.error.isEmpty(), c.expected.has_value()) << c.what << ": " << m.error.toStdString();
    }
}

TEST(ImageLogoToneMeter, DecodesAtTheMeasuringSize)
{
    QTemporaryDir dir;
    const QString png = writeLogo(dir, u"wide.png"_s, meterPng(Qt::black, {300, 100}, {0, 0, 300, 100}));
    const QImage raster = ImageLogoToneMeter::decodeForMeasure(png, false);
    // The 300 x 100 picture shrinks to 120 wide with its ratio kept: 100 * 120 / 300 = 40.
    EXPECT_EQ(raster.size(), QSize(120, 40));
    const QString svg = writeLogo(dir, u"wide.svg"_s, meterSvg(u"black"_s));
    // The SVG comes out at 160 x 80, a 2:1 canvas that does not follow the logo's own 3:1.
    EXPECT_EQ(ImageLogoToneMeter::decodeForMeasure(svg, true).size(), QSize(160, 80));
    // A file that is gone gives its reason, not a picture.
    QString error;
    const QString missing = dir.filePath(u"missing.png"_s);
    EXPECT_TRUE(ImageLogoToneMeter::decodeForMeasure(missing, false, &error).isNull());
    EXPECT_FALSE(error.isEmpty());
}
