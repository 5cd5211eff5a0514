/*
 * Checks how logos are judged dark or acceptable from their pixels, and how the service remembers
 * those verdicts and picks a logo with them. A request goes from the service through the image
 * cache to a local server, then to a meter that classifies the downloaded bytes; the verdict ends
 * up in memory and in the settings box. Counting meter calls and downloads shows whether an answer
 * was measured or remembered. Restarting the service over the same box separates what lasts for
 * one run from what is stored.
 */
#include "metadata/logo_tone_service.h"

#include "metadata/image_file_cache.h"
#include "metadata/tmdb_service.h"
#include "platform/clock.h"
#include "platform/net/http_client.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/http_test_server.h"
#include "support/sync_wait.h"

#include <QCborMap>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// `count` pixels of one RGBA colour.
QByteArray rgbaPixels(int count, uchar r, uchar g, uchar b, uchar a = 255)
{
    QByteArray out;
    out.reserve(count * 4);
    for (int i = 0; i < count; ++i) {
        out.append(char(r));
        out.append(char(g));
        out.append(char(b));
        out.append(char(a));
    }
    return out;
}

// The core has no image decoder: its pictures here are raw RGBA bytes, which this meter
// reads as they are. (The views' decoder is tested over real PNG and SVG files.)
class RawRgbaMeter : public LogoToneMeter {
public:
    QCoro::Task<Measurement> measureFile(QString file, bool) override
    {
        // Counted before the file is opened, so a failed attempt counts too.
        ++calls;
        QFile in(file);
        // Four bytes make a pixel. A file of another length cannot be raw RGBA and gives a result
        // without a tone, which is how the tests produce a picture that downloads well but cannot
        // be measured.
        if (!in.open(QIODevice::ReadOnly) || in.size() % 4 != 0)
            co_return Measurement{std::nullopt, u"not raw RGBA"_s};
        co_return Measurement{classifyLogoPixels(in.readAll()), {}};
    }
    int calls = 0;
};

TmdbImage logoAt(const QString &path)
{
    TmdbImage image;
    image.filePath = path;
    return image;
}

// A tone service over a loopback image host, a real image cache and a real settings box.
struct ToneFixture {
    // The order of these members matters. The image server must exist before the TMDB service
    // takes its addresses, and the tone service comes last so that it is destroyed first: it uses
    // the cache, the box and the meter, and holds the meter by a bare pointer.
    QTemporaryDir dir;
    ManualClock clock;
    ManualScheduler scheduler{clock};
    HttpClient http{scheduler};
    HttpTestServer images;
    TmdbService tmdb{TmdbService::Config{{}, images.url(u"/3"_s).toString(), images.url(u"/t/p/"_s).toString()},
                     scheduler, nullptr};
    std::unique_ptr<ImageFileCache> cache;
    BoxStore boxes;
    std::shared_ptr<Box> settings;
    RawRgbaMeter meter;
    std::unique_ptr<LogoToneService> tones;

    ToneFixture()
    {
        ImageCacheConfig config;
        config.folder = dir.filePath(u"images"_s);
        config.indexFile = dir.filePath(u"images.json"_s);
        cache = std::make_unique<ImageFileCache>(http, scheduler, config);
        boxes.setHome(dir.filePath(u"boxes"_s));
        // The folder of the boxes is created before the first box is opened in it.
        QDir().mkpath(boxes.home());
        settings = syncWait(boxes.openBox(u"settings"_s));
        // With 400 opaque pixels each picture is well above the 20 that a dark verdict needs.
        serve(u"/dark.png"_s, rgbaPixels(400, 10, 10, 10));
        serve(u"/black.svg"_s, rgbaPixels(400, 0, 0, 0));
        serve(u"/red.png"_s, rgbaPixels(400, 230, 20, 20));
        serve(u"/white.png"_s, rgbaPixels(400, 255, 255, 255));
        restart();
    }
    // A new run of the program: a fresh service over the same box and cache.
    void restart()
    {
        // The box is handed over through a function that reads the member when called, so a test
        // can replace or reset it before a restart. A new service has no meter until it is given
        // one.
        tones = std::make_unique<LogoToneService>(tmdb, *cache, [this] { return settings; });
        tones->setMeter(&meter);
    }
    void serve(const QString &path, const QByteArray &body)
    {
        // The route is taken from the address built for a logo of width w300. The service must ask
        // for that same size, or the server has no picture for it.
        images.route("GET", QUrl(tmdb.buildImageUrl(path, u"w300"_s, u"logo"_s)).path(),
                     HttpTestResponse{.body = body});
    }
    int downloadsOf(const QString &path) const
    {
        const QString wanted = QUrl(tmdb.buildImageUrl(path, u"w300"_s, u"logo"_s)).path();
        int n = 0;
        // Counts requests that reached the server. It keeps counting across restart(), because the
        // server belongs to the fixture and not to one run.
        for (const HttpTestRequest &request : images.requests())
            n += request.path == wanted;
        return n;
    }
    QCborMap stored()
    {
        // Lets pending writes finish before the box is read. A value that is absent or is no map
        // reads as an empty map. The box must still be set, so this cannot be used after a test
        // has reset it.
        syncWait(settings->flush());
        return settings->get(QString(Storage::Settings::logoTone.name)).toMap();
    }
    LogoTone toneOf(const QString &path) { return syncWait(tones->toneOf(path)); }
};

} // namespace

TEST(LogoTone, ClassifiesPixelsByMeanLuminanceAndSaturation)
{
    struct Case {
        const char *what;
        QByteArray rgba;
        LogoTone expected;
    };
    // Pixels with alpha 127 do not count at all. In the case with 20 opaque pixels, counting the
    // 500 white ones would lift the mean luminance to 500/520, about 0.96 of full white, and the
    // verdict would change. Fewer than 20 counted pixels give Ok, however black they are. Of the
    // last two cases, one has a mean of 0.1 and is dark, the other 0.5 and is not. The dark red
    // shows that low luminance is not enough when the colour is saturated.
    const Case cases[] = {
        {"black lettering", rgbaPixels(30, 0, 0, 0), LogoTone::Dark},
        {"dark grey", rgbaPixels(30, 60, 60, 60), LogoTone::Dark},
        {"saturated red as dark", rgbaPixels(30, 70, 0, 0), LogoTone::Ok},
        {"white", rgbaPixels(30, 255, 255, 255), LogoTone::Ok},
        {"19 opaque pixels", rgbaPixels(19, 0, 0, 0) + rgbaPixels(500, 0, 0, 0, 0), LogoTone::Ok},
        {"20 opaque pixels", rgbaPixels(20, 0, 0, 0) + rgbaPixels(500, 255, 255, 255, 127), LogoTone::Dark},
        {"half transparent black is left out", rgbaPixels(200, 0, 0, 0, 127), LogoTone::Ok},
        {"nothing", QByteArray(), LogoTone::Ok},
        // Dark letters with a little white outline stay dark; a bright half does not.
        {"mostly dark", rgbaPixels(90, 0, 0, 0) + rgbaPixels(10, 255, 255, 255), LogoTone::Dark},
        {"half bright", rgbaPixels(50, 0, 0, 0) + rgbaPixels(50, 255, 255, 255), LogoTone::Ok},
    };
    for (const Case &c : cases)
        EXPECT_EQ(classifyLogoPixels(c.rgba), c.expected) << c.what;
}

TEST(LogoTone, MeasuresOnceRemembersAndStoresTheVerdict)
{
    ToneFixture f;
    // No value means not measured yet, which differs from a verdict of Ok.
    EXPECT_EQ(f.tones->known(u"/dark.png"_s), std::nullopt);
    // Three screens asking at once share one measurement.
    auto a = f.tones->toneOf(u"/dark.png"_s);
    // Both tasks are created before either is awaited, so the second request meets the first while
    // it is still unanswered.
    auto b = f.tones->toneOf(u"/dark.png"_s);
    EXPECT_EQ(syncWait(std::move(a)), LogoTone::Dark);
    EXPECT_EQ(syncWait(std::move(b)), LogoTone::Dark);
    EXPECT_EQ(f.toneOf(u"/dark.png"_s), LogoTone::Dark);
    EXPECT_EQ(f.toneOf(u"/red.png"_s), LogoTone::Ok);
    EXPECT_EQ(f.toneOf(u"/black.svg"_s), LogoTone::Dark);
    // Five requests for three different pictures: one measurement each.
    EXPECT_EQ(f.meter.calls, 3);
    EXPECT_EQ(f.downloadsOf(u"/dark.png"_s), 1);

    const QCborMap stored = f.stored();
    EXPECT_EQ(stored.value(u"/dark.png"_s).toString(), u"dark"_s);
    EXPECT_EQ(stored.value(u"/red.png"_s).toString(), u"ok"_s);
    EXPECT_EQ(stored.value(u"/black.svg"_s).toString(), u"dark"_s);

    // The next run answers from the settings without a download.
    f.restart();
    EXPECT_EQ(f.tones->known(u"/dark.png"_s), LogoTone::Dark);
    EXPECT_EQ(f.toneOf(u"/red.png"_s), LogoTone::Ok);
    // The counter belongs to the new service, so 0 means that both answers above came from the
    // stored map.
    EXPECT_EQ(f.tones->measurementsStarted(), 0);
    EXPECT_EQ(f.downloadsOf(u"/dark.png"_s), 1);
}

TEST(LogoTone, AnUnmeasurableLogoIsOkForThisRunOnly)
{
    ToneFixture f;
    f.images.route("GET", QUrl(f.tmdb.buildImageUrl(u"/gone.png"_s, u"w300"_s, u"logo"_s)).path(),
                   HttpTestResponse{.status = 404});
    f.serve(u"/broken.png"_s, QByteArray("abc")); // not a whole pixel: the meter cannot read it
    f.serve(u"/ok.png"_s, rgbaPixels(30, 255, 255, 255));

    // Three ways to fail, with one outcome: the server answers 404, the bytes are no picture, or
    // no address can be built. The caller gets Ok each time, so a logo is not treated as dark
    // without a measurement.
    EXPECT_EQ(f.toneOf(u"/gone.png"_s), LogoTone::Ok);
    EXPECT_EQ(f.toneOf(u"/broken.png"_s), LogoTone::Ok);
    EXPECT_EQ(f.toneOf(u"/bad path.png"_s), LogoTone::Ok); // no address for it at all
    EXPECT_EQ(f.toneOf(u"/ok.png"_s), LogoTone::Ok);
    // Not asked again in this run...
    EXPECT_EQ(f.toneOf(u"/gone.png"_s), LogoTone::Ok);
    EXPECT_EQ(f.tones->known(u"/gone.png"_s), LogoTone::Ok);
    EXPECT_EQ(f.downloadsOf(u"/gone.png"_s), 1);
    // ...but only the real measurement is stored.
    const QCborMap stored = f.stored();
    EXPECT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.value(u"/ok.png"_s).toString(), u"ok"_s);

    f.restart();
    // The failure was kept in memory alone, so the new run knows nothing of it and tries the
    // download a second time.
    EXPECT_EQ(f.tones->known(u"/gone.png"_s), std::nullopt);
    EXPECT_EQ(f.toneOf(u"/gone.png"_s), LogoTone::Ok);
    EXPECT_EQ(f.downloadsOf(u"/gone.png"_s), 2);
}

TEST(LogoTone, WithoutADecoderNothingIsStored)
{
    ToneFixture f;
    f.tones->setMeter(nullptr);
    EXPECT_EQ(f.toneOf(u"/dark.png"_s), LogoTone::Ok);
    // The Ok above is just a fallback. Stored, it would pass for a measurement in later runs and
    // hide that this logo is dark.
    EXPECT_TRUE(f.stored().isEmpty());
}

TEST(LogoTone, PicksFromMemoryAlone)
{
    ToneFixture f;
    // Called for their effect on the memory; the fourth picture, white.png, is left unmeasured on
    // purpose.
    f.toneOf(u"/dark.png"_s);
    f.toneOf(u"/black.svg"_s);
    f.toneOf(u"/red.png"_s);
    const TmdbImage dark = logoAt(u"/dark.png"_s);
    const TmdbImage black = logoAt(u"/black.svg"_s);
    const TmdbImage red = logoAt(u"/red.png"_s);
    const TmdbImage unknown = logoAt(u"/white.png"_s);
    using Choice = LogoToneService::Choice;
    struct Case {
        const char *what;
        QList<TmdbImage> logos;
        std::optional<Choice> expected;
    };
    // The list is walked in order. The first logo known to be Ok wins, without tint. A logo that
    // is not measured yet ends the walk without a choice, even if a good one follows, since it
    // might be Ok itself. The walk looks at three logos at most: in the case with three dark ones,
    // the red fourth is not considered and the first dark logo is chosen, to be tinted white.
    const Case cases[] = {
        {"no logos", {}, std::nullopt},
        {"first ok", {red, dark}, Choice{red, false}},
        {"second ok", {dark, red}, Choice{red, false}},
        {"second not measured", {dark, unknown, red}, std::nullopt},
        {"all three dark", {dark, black, dark, red}, Choice{dark, true}},
        {"one dark", {black}, Choice{black, true}},
        {"first not measured", {unknown, red}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(f.tones->pickKnown(c.logos), c.expected) << c.what;
    // Meeting an unknown logo in the table did not start a download.
    EXPECT_EQ(f.downloadsOf(u"/white.png"_s), 0);
}

TEST(LogoTone, PickMeasuresInTurnUntilOneIsNotDark)
{
    ToneFixture f;
    const auto chosen = syncWait(f.tones->pick({logoAt(u"/dark.png"_s), logoAt(u"/red.png"_s), logoAt(u"/white.png"_s)}));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->logo.filePath, u"/red.png"_s);
    EXPECT_FALSE(chosen->tintWhite);
    EXPECT_EQ(f.downloadsOf(u"/white.png"_s), 0); // the walk stopped at the first ok logo

    const auto tinted = syncWait(f.tones->pick({logoAt(u"/black.svg"_s), logoAt(u"/dark.png"_s)}));
    ASSERT_TRUE(tinted);
    // When all are dark, the first of the list is taken, not the last one measured.
    EXPECT_EQ(tinted->logo.filePath, u"/black.svg"_s);
    EXPECT_TRUE(tinted->tintWhite);
    EXPECT_EQ(syncWait(f.tones->pick({})), std::nullopt);
    // What pick measured, pickKnown now answers at once.
    EXPECT_EQ(f.tones->pickKnown({logoAt(u"/dark.png"_s), logoAt(u"/red.png"_s)}),
              (LogoToneService::Choice{logoAt(u"/red.png"_s), false}));
}

TEST(LogoTone, MemoryIsEmptiedWholeAtTheLimit)
{
    ToneFixture f;
    // Fills the stored map exactly to the limit. It is written before the restart because the new
    // service loads its memory from the box.
    QCborMap full;
    for (int i = 0; i < LogoToneService::kMemoryLimit; ++i)
        full.insert(u"/seen%1.png"_s.arg(i), u"ok"_s);
    syncWait(f.settings->put(QString(Storage::Settings::logoTone.name), full));
    f.restart();
    EXPECT_EQ(f.tones->rememberedCount(), LogoToneService::kMemoryLimit);
    EXPECT_EQ(f.tones->known(u"/seen7.png"_s), LogoTone::Ok);

    // One verdict more than fits: all earlier ones are dropped at once and just the new one
    // remains, in memory and, as checked below, in the box too.
    EXPECT_EQ(f.toneOf(u"/dark.png"_s), LogoTone::Dark);
    EXPECT_EQ(f.tones->rememberedCount(), 1);
    EXPECT_EQ(f.tones->known(u"/seen7.png"_s), std::nullopt);
    const QCborMap stored = f.stored();
    EXPECT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.value(u"/dark.png"_s).toString(), u"dark"_s);
}

TEST(LogoTone, StoredValuesThatAreNoMapOrNoToneAreIgnored)
{
    ToneFixture f;
    // The right text in the wrong place: a bare string where a map of paths is expected loads as
    // nothing.
    syncWait(f.settings->put(QString(Storage::Settings::logoTone.name), u"dark"_s));
    f.restart();
    EXPECT_EQ(f.tones->rememberedCount(), 0);

    QCborMap mixed;
    mixed.insert(u"/a.png"_s, u"dark"_s);
    // An unknown word and a number are skipped one by one, and the good entry beside them is kept.
    mixed.insert(u"/b.png"_s, u"grey"_s);
    mixed.insert(u"/c.png"_s, 3);
    syncWait(f.settings->put(QString(Storage::Settings::logoTone.name), mixed));
    f.restart();
    EXPECT_EQ(f.tones->known(u"/a.png"_s), LogoTone::Dark);
    EXPECT_EQ(f.tones->known(u"/b.png"_s), std::nullopt);
    EXPECT_EQ(f.tones->known(u"/c.png"_s), std::nullopt);

    // No settings box at all: an empty memory, and measuring still works.
    f.settings.reset();
    f.restart();
    EXPECT_EQ(f.toneOf(u"/dark.png"_s), LogoTone::Dark);
}
