// The logo tone figures: measuring one w300 PNG logo (decode scaled to 120 px wide, then the
// pixel verdict) and an SVG logo (rendered into 160 x 80), and `pickKnown` over three
// remembered logos (the walk every logo view makes on its first frame).
//
// Cold is the first measurement of a fresh process (five child processes, each reporting its
// one figure); it includes Qt's one-time discovery of its image plugins, which in the program
// has happened long before (the first poster decoded pays it), so a second cold figure
// decodes one poster through the picture provider first. Warm is the median of 200 measurements in one
// process.
//
//   logo_tone_bench               everything
//   logo_tone_bench --once FILE   one child: the first measurement of FILE
//   logo_tone_bench --after FILE  one child: the same after decoding a poster
#include "metadata/image_file_cache.h"
#include "metadata/logo_tone_service.h"
#include "metadata/tmdb_service.h"
#include "platform/clock.h"
#include "platform/net/http_client.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "ui/cached_image_provider.h"
#include "ui/logo_tone_meter.h"

#include "bench_figures.h"

#include <QCborMap>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <qcoro/qcorotask.h>

using namespace Qt::StringLiterals;

namespace {

// A TMDB w300 logo: 300 x 110, dark lettering strokes and a bar on transparency.
void writeLogo(const QString &path)
{
    QImage logo(300, 110, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(20, 20, 24), 9));
    for (int i = 0; i < 7; ++i)
        painter.drawLine(12 + i * 40, 14, 42 + i * 40, 86);
    painter.fillRect(10, 95, 280, 8, QColor(30, 30, 30));
    painter.end();
    logo.save(path, "PNG");
}

void writeSvg(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"500\" height=\"180\" viewBox=\"0 0 500 180\">"
               "<path d=\"M10 20 h60 v140 h-60 z M90 20 h120 v30 h-45 v110 h-30 v-110 h-45 z\" fill=\"#111\"/>"
               "<circle cx=\"330\" cy=\"90\" r=\"70\" fill=\"none\" stroke=\"#222\" stroke-width=\"24\"/></svg>");
}

double measureMs(const QString &file, bool svg)
{
    QElapsedTimer timer;
    timer.start();
    const LogoToneMeter::Measurement m = ImageLogoToneMeter::measureNow(file, svg);
    const double ms = msSince(timer);
    if (!m.tone)
        std::fprintf(stderr, "measurement failed: %s\n", qPrintable(m.error));
    return ms;
}

double warmMedianMs(const QString &file, bool svg)
{
    std::vector<double> runs;
    for (int i = 0; i < 200; ++i)
        runs.push_back(measureMs(file, svg));
    return median(runs);
}

std::vector<double> coldRuns(const QString &program, const QString &file, const QString &mode = u"--once"_s)
{
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        QProcess child;
        child.start(program, {mode, file});
        child.waitForFinished(60'000);
        runs.push_back(child.readAllStandardOutput().trimmed().toDouble());
    }
    std::sort(runs.begin(), runs.end());
    return runs;
}

QCoro::Task<void> openSettings(BoxStore &boxes, std::shared_ptr<Box> &settings, QEventLoop &loop)
{
    settings = co_await boxes.openBox(u"settings"_s);
    QCborMap tones;
    for (int i = 0; i < 2'000; ++i)
        tones.insert(u"/logo%1.png"_s.arg(i), i % 3 == 2 ? u"ok"_s : u"dark"_s);
    co_await settings->put(QString(Storage::Settings::logoTone.name), tones);
    loop.quit();
}

void pickKnownFigures()
{
    QTemporaryDir dir;
    ManualClock clock;
    ManualScheduler scheduler(clock);
    HttpClient http(scheduler);
    TmdbService tmdb(TmdbService::Config{}, scheduler, nullptr);
    ImageCacheConfig config;
    config.folder = dir.filePath(u"images"_s);
    config.indexFile = dir.filePath(u"images.json"_s);
    ImageFileCache cache(http, scheduler, config);
    BoxStore boxes;
    boxes.setHome(dir.path());
    std::shared_ptr<Box> settings;
    QEventLoop loop;
    auto opening = openSettings(boxes, settings, loop);
    loop.exec();
    LogoToneService tones(tmdb, cache, [&settings] { return settings; });

    // Two dark logos and an ok one: the longest walk that gives an answer.
    QList<TmdbImage> logos(3);
    logos[0].filePath = u"/logo0.png"_s;
    logos[1].filePath = u"/logo1.png"_s;
    logos[2].filePath = u"/logo2.png"_s;
    QElapsedTimer timer;
    timer.start();
    auto first = tones.pickKnown(logos);
    const double firstMs = msSince(timer);
    constexpr int kCalls = 1'000'000;
    int tinted = 0;
    timer.restart();
    for (int i = 0; i < kCalls; ++i)
        tinted += tones.pickKnown(logos)->tintWhite;
    const double ns = double(timer.nsecsElapsed()) / kCalls;
    std::printf("pickKnown, 3 logos (2 dark, 1 ok), 2,000 remembered: first call %.2f ms (reads the settings), "
                "then %.0f ns a call (goal 1,000 ns)%s\n",
                firstMs, ns, first && tinted == 0 ? "" : " [wrong answer]");
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && (args.at(1) == u"--once" || args.at(1) == u"--after")) {
        if (args.at(1) == u"--after") {
            // A poster card's picture through the provider's decode, as the program has
            // shown posters before any logo is measured.
            QTemporaryDir other;
            QImage poster(400, 600, QImage::Format_ARGB32);
            poster.fill(QColor(40, 60, 120, 255));
            poster.save(other.filePath(u"poster.img"_s), "PNG");
            CachedImageProvider::decodeFile(other.filePath(u"poster.img"_s), QSize(240, 360));
        }
        std::printf("%.3f\n", measureMs(args.at(2), args.at(2).endsWith(u".svg"_s)));
        return 0;
    }
    QTemporaryDir dir;
    const QString png = dir.filePath(u"w300_logo.png"_s);
    const QString svg = dir.filePath(u"logo.svg"_s);
    writeLogo(png);
    writeSvg(svg);

    const std::vector<double> coldPng = coldRuns(app.applicationFilePath(), png);
    const std::vector<double> afterPng = coldRuns(app.applicationFilePath(), png, u"--after"_s);
    const std::vector<double> coldSvg = coldRuns(app.applicationFilePath(), svg);
    std::printf("tone of a w300 PNG (%lld bytes), cold: %.2f to %.2f ms (median %.2f); cold after a poster: "
                "%.2f to %.2f ms (median %.2f); warm median %.3f ms (goal 5 ms)\n",
                QFileInfo(png).size(), coldPng.front(), coldPng.back(), coldPng[2], afterPng.front(), afterPng.back(),
                afterPng[2], warmMedianMs(png, false));
    std::printf("tone of an SVG logo rendered at 160 x 80, cold: %.2f to %.2f ms (median %.2f), warm median %.3f ms\n",
                coldSvg.front(), coldSvg.back(), coldSvg[2], warmMedianMs(svg, true));
    pickKnownFigures();
    return 0;
}
