// Paging the home tab's hero slider in a real window (run it under Xvfb, e.g.
// `tests/smoke/xvfb_run.sh 1280x720 build/bench/hero_paging_bench [--tv]`): 20 featured
// titles whose 1920x1080 JPEG pictures come from a loopback server through the image cache
// and its provider, as the program shows them. The slider moves on one page every 120 frames
// (about a second, its 800 ms slide inside), from the first page to the last, and every frame is timed
// (scroll_frames.h). Then the decodes: how many pictures the provider decoded over the pages
// shown (the goal is one per page: the page beside the shown one is decoded ahead and the
// page finds it in the views' image cache).
#include "metadata/image_file_cache.h"
#include "platform/clock.h"
#include "platform/net/http_client.h"
#include "scroll_frames.h"
#include "support/http_test_server.h"
#include "ui/cached_image_provider.h"
#include "widgets/application_look.h"
#include "widgets/hero_slider_model.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPages = 20;
constexpr int kFramesPerPage = 120;

QByteArray pagePicture(int page)
{
    QImage image(QSize(1920, 1080), QImage::Format_RGB32);
    image.fill(QColor::fromHsv(page * 37 % 360, 180, 200));
    // Some detail, so the JPEG is not a flat colour a decoder skips through.
    for (int y = 0; y < image.height(); y += 9) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x * 7 + page) % 256, (y * 3) % 256, (x ^ y) % 256);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    applyApplicationLook();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const bool tv = argc > 1 && std::strcmp(argv[1], "--tv") == 0;

    HttpTestServer server;
    for (int i = 0; i < kPages; ++i)
        server.route("GET", u"/hero/%1.jpg"_s.arg(i), HttpTestResponse{.body = pagePicture(i)});
    QTemporaryDir dir;
    HttpClient http;
    ImageCacheConfig config{.folder = dir.filePath(u"images"_s), .indexFile = dir.filePath(u"index.json"_s)};
    ImageFileCache cache(http, Scheduler::system(), config);

    std::vector<M3UChannel> movies;
    for (int i = 0; i < kPages; ++i) {
        M3UChannel::Fields f;
        f.name = u"Featured Film %1"_s.arg(i + 1);
        f.url = u"http://127.0.0.1:9/movie/u/p/%1.mp4"_s.arg(i);
        f.logo = server.url(u"/hero/%1.jpg"_s.arg(i)).toString();
        f.type = StreamType::movie;
        movies.emplace_back(f);
    }
    HeroSliderModel::Dependencies deps;
    deps.scheduler = &Scheduler::system();
    HeroSliderModel hero(deps);
    hero.setTvMode(tv);
    std::vector<CatalogItem> items;
    for (const M3UChannel &movie : movies)
        items.emplace_back(&movie);
    hero.setItems(std::move(items), std::make_shared<const QHash<QString, TmdbContent>>());

    QQmlEngine engine;
    auto *provider = new CachedImageProvider(cache);
    engine.addImageProvider(u"cache"_s, provider);
    QQuickWindow window;
    QQuickItem *slider = ScrollFrames::showTab(engine, window, "import QtQuick\nimport Tivalo\nHeroSlider { pageHeight: 720 }\n",
                                               {{u"model"_s, QVariant::fromValue(&hero)}, {u"tvMode"_s, tv}}, false);
    if (!slider)
        return 1;
    // The slider's own 8 s advance stays out of the way: the pages move on the bench's count.
    hero.setShown(false);
    hero.firstFrame();

    int frame = 0;
    const auto step = [&] {
        ++frame;
        if (frame % kFramesPerPage != 0)
            return true;
        const int next = hero.index() + 1;
        if (next >= kPages)
            return false;
        hero.setIndex(next);
        return true;
    };
    const int code = ScrollFrames::runSteps(app, window, step, tv ? "hero paging (tv)" : "hero paging",
                                            u"%1 pages, one every %2 frames"_s.arg(kPages).arg(kFramesPerPage));
    std::printf("hero paging: %lld decodes over %d pages (goal: one per page), decode width %d\n",
                static_cast<long long>(provider->decodes()), kPages, hero.decodeWidth());
    return code;
}
