/*
 * Checks the cached image provider at three depths. Files written to a temporary folder go
 * straight through the static decode function, QML Image elements load through a registered
 * provider from a local HTTP server, and direct requests are made the way the QML engine makes
 * them, with the event loop turned until each response says it has finished. Each test builds its
 * own cache folder and index path in a temporary directory, so no cached file passes from one test
 * to another. The client, the cache and the provider are declared in that order because each is
 * handed the one before it and locals are destroyed in reverse.
 */
#include "ui/cached_image_provider.h"

#include "metadata/image_file_cache.h"
#include "platform/clock.h"
#include "platform/net/http_client.h"
#include "support/http_test_server.h"
#include "support/qml_scene.h"

#include <QBuffer>
#include <QDir>
#include <QQuickTextureFactory>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The format is named explicitly because the tests save under ".img", a suffix from which QImage
// could not guess it. A failed save is reported without ending the test, and the path is returned
// regardless.
QString savePng(const QTemporaryDir &dir, const QString &name, const QImage &image)
{
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

QString saveJpeg(const QTemporaryDir &dir, const QString &name, const QImage &image)
{
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path, "JPEG"));
    return path;
}

// QBuffer writes straight into `bytes`, so the array is complete once `save` returns.
QByteArray pngBytes(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

TEST(CachedImageProvider, DecodesAtTheAskedSizeAndRefusesBombs)
{
    QTemporaryDir dir;
    QImage mono(5000, 5000, QImage::Format_Mono); // 3 MB here, 100 MB once decoded to ARGB
    // A new QImage has undefined pixels; filling them makes the content definite.
    mono.fill(0);
    QImage photo(400, 600, QImage::Format_RGB32);
    photo.fill(Qt::red);
    QImage small(100, 50, QImage::Format_RGB32);
    small.fill(Qt::blue);
    // 8193 x 2 pixels at 4 bytes take about 64 KB, so only the limit on the side length can refuse
    // this one. The 5000 x 5000 picture is the opposite case: both sides are under 8192 and only
    // its decoded size is too large.
    QImage wide(8193, 2, QImage::Format_RGB32);
    wide.fill(Qt::green);
    const QString notPicture = dir.filePath(u"text.img"_s);
    QFile text(notPicture);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("<html>not found</html>");
    // Closing flushes the text to disk before the decoder opens the file by its path.
    text.close();

    struct Case {
        const char *name;
        QString path;
        QSize requested;
        QSize expected; // invalid: refused
    };
    // A height of 0 leaves the height to the aspect ratio: 600 * 220 / 400 = 330. In a 260 x 260
    // box the height is the tighter bound, so the width becomes 400 * 260 / 600 = 173. The three
    // photo rows write the same file with the same content, so overwriting it changes nothing.
    const Case cases[] = {
        {"width only", savePng(dir, u"photo.img"_s, photo), QSize(220, 0), QSize(220, 330)},
        {"box keeps the aspect", savePng(dir, u"photo.img"_s, photo), QSize(240, 360), QSize(240, 360)},
        {"box, narrower", savePng(dir, u"photo.img"_s, photo), QSize(260, 260), QSize(173, 260)},
        {"never enlarged", savePng(dir, u"small.img"_s, small), QSize(220, 0), QSize(100, 50)},
        {"free size", savePng(dir, u"small.img"_s, small), QSize(), QSize(100, 50)},
        {"JPEG, decoded at the size", saveJpeg(dir, u"photo-jpeg.img"_s, photo), QSize(240, 360), QSize(240, 360)},
        {"over 8192 a side", savePng(dir, u"wide.img"_s, wide), QSize(220, 0), QSize()},
        {"over 64 MB decoded", savePng(dir, u"mono.img"_s, mono), QSize(220, 0), QSize()},
        {"not a picture", notPicture, QSize(220, 0), QSize()},
        {"missing file", dir.filePath(u"nothing"_s), QSize(220, 0), QSize()},
    };
    for (const Case &c : cases) {
        const CachedImageProvider::Decoded decoded = CachedImageProvider::decodeFile(c.path, c.requested);
        // A default QSize is -1 x -1 and therefore invalid, which is how a row says that it
        // expects a refusal. A refusal needs both a null image and a reason.
        if (c.expected.isValid()) {
            EXPECT_TRUE(decoded.error.isEmpty()) << c.name << decoded.error.toStdString();
            EXPECT_EQ(decoded.image.size(), c.expected) << c.name;
        } else {
            EXPECT_TRUE(decoded.image.isNull()) << c.name;
            EXPECT_FALSE(decoded.error.isEmpty()) << c.name;
        }
    }
}

TEST(CachedImageProvider, AnImageViewShowsTheCachedPictureAtItsSourceSize)
{
    HttpTestServer server;
    server.route("GET", u"/poster.png"_s, HttpTestResponse{.body = pngBytes(QSize(400, 600))});
    // This body is cut after 100 bytes, so the picture must end in an error and leave nothing
    // counted in the cache.
    server.route("GET", u"/cut.png"_s, HttpTestResponse{.body = pngBytes(QSize(400, 600)), .cutAfter = 100});
    QTemporaryDir dir;
    HttpClient http;
    ImageCacheConfig config{.folder = dir.filePath(u"images"_s), .indexFile = dir.filePath(u"index.json"_s)};
    ImageFileCache cache(http, Scheduler::system(), config);

    QmlScene scene;
    // The engine takes ownership of the provider, hence no delete here. The name registered is the
    // host part of the image address, so it has to agree with the sources built below.
    scene.engine()->addImageProvider(u"cache"_s, new CachedImageProvider(cache));
    const QString good = ImageCacheSource::forUrl(server.url(u"/poster.png"_s).toString());
    const QString cut = ImageCacheSource::forUrl(server.url(u"/cut.png"_s).toString());
    const QString refused = ImageCacheSource::forUrl(u"file:///etc/hostname"_s);
    const QByteArray qml = "import QtQuick\nItem {\n"
                           "  Image { objectName: 'good'; source: '" + good.toUtf8() + "'; sourceSize.width: 220 }\n"
                           "  Image { objectName: 'cut'; source: '" + cut.toUtf8() + "'; sourceSize.width: 220 }\n"
                           "  Image { objectName: 'refused'; source: '" + refused.toUtf8() + "'; sourceSize.width: 220 }\n"
                           "}\n";
    ASSERT_TRUE(scene.load(qml)) << scene.warnings().join(u'\n').toStdString();
    const auto status = [&](const char *name) { return scene.item(QString::fromLatin1(name))->property("status").toInt(); };
    // Image.status is read as a plain number: 1 is Ready and 3 is Error, while 2 (Loading) keeps
    // the wait going.
    constexpr int kReady = 1, kError = 3;
    // All three must reach their final state before anything is measured; the implicit size of a
    // picture still loading would say nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return status("good") == kReady && status("cut") == kError && status("refused") == kError; }, 10000))
        << status("good") << status("cut") << status("refused");
    QQuickItem *shown = scene.item(u"good"_s);
    EXPECT_EQ(shown->property("implicitWidth").toInt(), 220);
    EXPECT_EQ(shown->property("implicitHeight").toInt(), 330);
    // Only the complete download counts; neither the cut nor the refused one leaves an entry.
    EXPECT_EQ(cache.cachedCount(), 1);
}

TEST(CachedImageProvider, ABurstOfRequestsIsServedAndCancelledOnesAreDropped)
{
    // 200 logos in the cache already; all asked for at once, some given up by their view at once.
    QTemporaryDir dir;
    ImageCacheConfig config{.folder = dir.filePath(u"images"_s), .indexFile = dir.filePath(u"index.json"_s)};
    QDir().mkpath(config.folder);
    std::vector<ImageCacheEntry> entries;
    const qint64 now = Clock::system().epochMs();
    constexpr int kLogos = 200;
    for (int i = 0; i < kLogos; ++i) {
        QImage logo(120, 60, QImage::Format_ARGB32);
        logo.fill(QColor::fromHsv(i % 360, 200, 200, 180));
        const QString name = u"%1.img"_s.arg(i);
        ASSERT_TRUE(logo.save(QDir(config.folder).filePath(name), "PNG"));
        // The host is under a reserved name that does not resolve, so a logo not served from the
        // prepared files would show up as a failure.
        entries.push_back({u"http://logos.example/%1.png"_s.arg(i), name, now, 1});
    }
    // The pictures and their index are on disk before the cache is constructed, so they are there
    // whenever it first looks.
    QFile index(config.indexFile);
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write(ImageCacheIndex::encode(entries));
    index.close();

    HttpClient http;
    ImageFileCache cache(http, Scheduler::system(), config);
    CachedImageProvider provider(cache, 2);
    int finished = 0, failed = 0, wrongSize = 0;
    std::vector<std::unique_ptr<QQuickImageResponse>> kept;
    for (int i = 0; i < kLogos; ++i) {
        const QString id = ImageCacheSource::forUrl(entries[size_t(i)].url).mid(14);
        std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(id, QSize(60, 0)));
        // Leaving the iteration destroys the response while its work may still be queued. This
        // hits i = 3, 13, ... 193, so 20 of the 200 are dropped and 180 are kept.
        if (i % 10 == 3)
            continue; // cancelled: deleted before it was served
        // The handler is attached after the request has returned, so the count relies on
        // `finished` not being emitted inside that call. The raw pointer stays valid when the
        // unique_ptr is moved into `kept`, since only the ownership moves.
        QObject::connect(response.get(), &QQuickImageResponse::finished, [&, r = response.get()] {
            ++finished;
            failed += !r->errorString().isEmpty();
            std::unique_ptr<QQuickTextureFactory> texture(r->textureFactory());
            // 120 x 60 asked for at width 60 gives 60 x 30. A missing texture counts as a wrong
            // size too.
            wrongSize += !texture || texture->image().size() != QSize(60, 30);
        });
        kept.push_back(std::move(response));
    }
    const int expected = int(kept.size());
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == expected; }, 20000)) << finished << " of " << expected;
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(wrongSize, 0);
    EXPECT_EQ(provider.decodeThreads(), 2);
}

namespace {
// One picture as the provider hands it to a view.
QImage providedImage(CachedImageProvider &provider, const QString &source, QSize size)
{
    QQuickImageResponse *response = provider.requestImageResponse(source.mid(14), size);
    bool done = false;
    QObject::connect(response, &QQuickImageResponse::finished, [&done] { done = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    std::unique_ptr<QQuickTextureFactory> factory(response->textureFactory());
    // QImage shares its pixels by reference count, so the result outlives the factory. Without a
    // factory the caller gets a null image, which then fails its size or pixel checks.
    QImage image = factory ? factory->image() : QImage();
    response->deleteLater();
    return image;
}
} // namespace

TEST(CachedImageProvider, TintsTheWhiteVariantAndDrawsSvgAtTheAskedSize)
{
    QImage logo(60, 20, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    // One line of pixels in row 10, x = 10 to 49, is the whole logo: (20, 10) lies on it and (5,
    // 5) in the clear background.
    for (int x = 10; x < 50; ++x)
        logo.setPixelColor(x, 10, QColor(0, 0, 0, 200));
    QByteArray logoBytes;
    QBuffer buffer(&logoBytes);
    buffer.open(QIODevice::WriteOnly);
    logo.save(&buffer, "PNG");
    HttpTestServer server;
    server.route("GET", u"/logo.png"_s, HttpTestResponse{.body = logoBytes});
    server.route("GET", u"/logo.svg"_s,
                 HttpTestResponse{.body = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"10\">"
                                          "<rect width=\"40\" height=\"10\" fill=\"#102030\"/></svg>"});
    QTemporaryDir dir;
    HttpClient http;
    ImageCacheConfig config{.folder = dir.filePath(u"images"_s), .indexFile = dir.filePath(u"index.json"_s)};
    ImageFileCache cache(http, Scheduler::system(), config);
    CachedImageProvider provider(cache, 1);

    const QString url = server.url(u"/logo.png"_s).toString();
    const QImage plain = providedImage(provider, ImageCacheSource::forUrl(url), {});
    const QImage white = providedImage(provider, ImageCacheSource::forUrl(url, ImageCacheSource::Variant::WhiteTint), {});
    ASSERT_EQ(white.size(), QSize(60, 20));
    EXPECT_EQ(plain.pixelColor(20, 10), QColor(0, 0, 0, 200));
    EXPECT_EQ(white.pixelColor(20, 10), QColor(255, 255, 255, 200)); // white at the logo's own opacity
    EXPECT_EQ(white.pixelColor(5, 5).alpha(), 0);                      // the background stays clear
    EXPECT_EQ(cache.cachedCount(), 1);                                 // one file for both variants

    // A vector logo is drawn for the box it fills, not at its own 40 x 10.
    const QImage svg = providedImage(provider, ImageCacheSource::forUrl(server.url(u"/logo.svg"_s).toString()), {400, 100});
    // 400 x 100 is ten times the logo's own size at the same 4:1 ratio. A raster picture would
    // have stayed at its own size, as the "never enlarged" row shows. (200, 50) is the centre,
    // inside the filled rectangle.
    EXPECT_EQ(svg.size(), QSize(400, 100));
    EXPECT_EQ(svg.pixelColor(200, 50), QColor(0x10, 0x20, 0x30));
}
