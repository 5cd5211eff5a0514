// The artwork views' rules: where a picture comes from, the rating badge's number and the
// view-models of the logo and poster views over real services (a loopback picture host, a
// real image cache, the real logo measurement).
#include "widgets/artwork.h"
#include "widgets/artwork_models.h"

#include "catalogue/channel.h"
#include "l10n/app_locale.h"
#include "metadata/image_file_cache.h"
#include "metadata/logo_tone_service.h"
#include "metadata/tmdb_service.h"
#include "platform/clock.h"
#include "platform/net/http_client.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/http_test_server.h"
#include "support/sync_wait.h"
#include "ui/logo_tone_meter.h"

#include <QBuffer>
#include <QCborMap>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Draws a transparent PNG with one filled rectangle, by default 260 by 40 on a 300 by 100 canvas,
// so the tone of the picture depends on the ink alone.
QByteArray artworkPng(const QColor &ink, const QSize &size = {300, 100}, const QRect &mark = {20, 30, 260, 40})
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

TmdbImage artworkLogo(const QString &path, const std::optional<QString> &language = std::nullopt)
{
    TmdbImage image;
    image.filePath = path;
    image.iso6391 = language;
    return image;
}

// The services the artwork views use, over a loopback picture host.
struct ArtworkServices {
    // Members are built from top to bottom: the scheduler needs the clock, the HTTP client needs
    // the scheduler, and tmdb needs the addresses of host. Destruction runs the other way, so
    // tones goes before the meter, settings and cache it works with.
    QTemporaryDir dir;
    ManualClock clock;
    ManualScheduler scheduler{clock};
    HttpClient http{scheduler};
    HttpTestServer host;
    // Both addresses lead to the loopback host, and the callback always answers en-US, so an
    // English logo is the one in the interface language throughout these tests.
    TmdbService tmdb{TmdbService::Config{{}, host.url(u"/3"_s).toString(), host.url(u"/t/p/"_s).toString(), 40, 20,
                                         [] { return u"en-US"_s; }},
                     scheduler, nullptr};
    std::unique_ptr<ImageFileCache> cache;
    BoxStore boxes;
    std::shared_ptr<Box> settings;
    ImageLogoToneMeter meter;
    std::unique_ptr<LogoToneService> tones;

    ArtworkServices()
    {
        ImageCacheConfig config;
        config.folder = dir.filePath(u"images"_s);
        config.indexFile = dir.filePath(u"images.json"_s);
        cache = std::make_unique<ImageFileCache>(http, scheduler, config);
        boxes.setHome(dir.filePath(u"boxes"_s));
        QDir().mkpath(boxes.home());
        settings = syncWait(boxes.openBox(u"settings"_s));
        // The service gets the box through a callback and so shares the one held here. That is
        // what lets remember() plant tones the service will find.
        tones = std::make_unique<LogoToneService>(tmdb, *cache, [this] { return settings; });
        tones->setMeter(&meter);
    }
    // Only the w300 address gets an answer, the one the tone measurement fetches; the address the
    // model gives the view is the w500 one.
    void serveLogo(const QString &path, const QByteArray &body)
    {
        host.route("GET", QUrl(tmdb.buildImageUrl(path, u"w300"_s, u"logo"_s)).path(), HttpTestResponse{.body = body});
    }
    // Plants a tone as if the logo had been measured earlier. All tones share one map under a
    // single settings key, so the map is read, extended and written back; storing the new pair
    // alone would drop the tones remembered before.
    void remember(const QString &path, const QString &tone)
    {
        QCborMap map = settings->get(QString(Storage::Settings::logoTone.name)).toMap();
        map.insert(path, tone);
        syncWait(settings->put(QString(Storage::Settings::logoTone.name), map));
    }
};

} // namespace

TEST(ArtworkRoutes, PicturesGoThroughTheCacheOrTheDemoAssets)
{
    using Kind = ArtworkRoutes::Kind;
    struct Case {
        QString url;
        Kind kind;
    };
    // The scheme and the ending are compared without regard to case, and only the end of the path
    // makes an SVG. A demo path is refused when it climbs with "..", whichever slash follows, or
    // when it names just the folder.
    const Case cases[] = {
        {u"https://image.example/t/p/w500/logo.svg?v=2"_s, Kind::Svg}, // the query is not the name
        {u"https://image.example/t/p/w500/logo.SVG"_s, Kind::Svg},
        {u"https://image.example/poster.png?name=.svg"_s, Kind::Network},
        {u"HTTP://image.example/POSTER.JPG"_s, Kind::Network},
        {u"assets/demo/poster1.jpg"_s, Kind::Asset},
        {u"assets/demo/../../etc/passwd"_s, Kind::None},
        {u"assets/demo/..\\secret.png"_s, Kind::None},
        {u"assets/demo/"_s, Kind::None},
        {u"assets/icon/foreground.png"_s, Kind::None}, // only the demo pictures
        {u"file:///etc/hostname"_s, Kind::None},
        {u"qrc:/assets/icon/foreground.png"_s, Kind::None},
        {u"ftp://image.example/a.png"_s, Kind::None},
        {u""_s, Kind::None},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ArtworkRoutes::kindOf(c.url), c.kind) << c.url.toStdString();
        const QString source = ArtworkRoutes::sourceOf(c.url);
        switch (c.kind) {
        case Kind::None:
            EXPECT_TRUE(source.isEmpty()) << c.url.toStdString();
            break;
        case Kind::Asset:
            EXPECT_EQ(source, u"qrc:/"_s + c.url);
            break;
        case Kind::Svg:
        case Kind::Network:
            EXPECT_EQ(source, ImageCacheSource::forUrl(c.url));
            EXPECT_EQ(ImageCacheSource::urlOf(source.mid(14)), c.url);
            break;
        }
    }
}

TEST(ArtworkRoutes, TheWhiteVariantNamesTheSamePicture)
{
    const QString url = u"https://image.example/t/p/w500/dark.png"_s;
    const QString white = ArtworkRoutes::sourceOf(url, ImageCacheSource::Variant::WhiteTint);
    ASSERT_TRUE(white.startsWith(u"image://cache/white/"_s));
    // Cutting the same 14 characters leaves "white/" at the front of the id. variantOf needs that
    // part, while urlOf has to drop it to give back the plain address.
    const QString id = white.mid(14);
    EXPECT_EQ(ImageCacheSource::urlOf(id), url);
    EXPECT_EQ(ImageCacheSource::variantOf(id), ImageCacheSource::Variant::WhiteTint);
    EXPECT_EQ(ImageCacheSource::variantOf(ImageCacheSource::forUrl(url).mid(14)), ImageCacheSource::Variant::Plain);
    // Asking for the white variant does not send a demo picture through the cache: it still comes
    // straight from the resources.
    EXPECT_TRUE(ArtworkRoutes::sourceOf(u"assets/demo/a.png"_s, ImageCacheSource::Variant::WhiteTint).startsWith(u"qrc:/"_s));
}

TEST(RatingBadge, FormatsOneDecimalInTheInterfaceLanguage)
{
    struct Case {
        double rating;
        QString language;
        QString expected; // empty: no badge
    };
    // The text is rounded to one decimal, so 7.46 becomes "7,5", and a whole rating keeps its
    // zero, as in "8.0". Zero, negative and NaN ratings all end as an empty text.
    const Case cases[] = {
        {7.5, u"tr"_s, u"7,5"_s},
        {7.5, u"en"_s, u"7.5"_s},
        {8.0, u"en"_s, u"8.0"_s},
        {7.5, u"de"_s, u"7,5"_s},
        {7.46, u"fr"_s, u"7,5"_s},
        {10.0, u"pl"_s, u"10,0"_s},
        {7.5, u"xx"_s, u"7.5"_s}, // a language without a number form: fixed-point
        {0.0, u"en"_s, u""_s},
        {-2.0, u"en"_s, u""_s},
        {std::nan(""), u"en"_s, u""_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ArtworkHelper::ratingText(c.rating, c.language), c.expected) << c.rating << " " << c.language.toStdString();
    // Arabic writes its own digits and separator, never the Latin ones.
    const QString arabic = ArtworkHelper::ratingText(7.5, u"ar"_s);
    EXPECT_FALSE(arabic.isEmpty());
    EXPECT_NE(arabic, u"7.5"_s);
}

TEST(RatingBadge, ResolvesTheItemsRatingElseTmdbsAverage)
{
    const std::optional<TmdbContent> voted = TmdbContent::fromJsonBytes(R"({"id":1,"title":"Heat","vote_average":6.8})");
    const std::optional<TmdbContent> unvoted = TmdbContent::fromJsonBytes(R"({"id":2,"title":"Ronin","vote_average":0})");
    // Both must have parsed: an empty optional in the table below would quietly turn a case into
    // one without TMDB content.
    ASSERT_TRUE(voted && unvoted);
    auto movie = [](std::optional<QString> rating) {
        M3UChannel::Fields fields;
        fields.name = u"Heat"_s;
        fields.url = u"http://h/1.mp4"_s;
        fields.group = u"Film"_s;
        fields.type = StreamType::movie;
        fields.rating = std::move(rating);
        return M3UChannel(fields);
    };
    struct Case {
        const char *what;
        std::optional<QString> rating;
        std::optional<TmdbContent> content;
        std::optional<double> expected;
    };
    // With "7" the whole number is passed over and TMDB's 6.8 is used, while "7.4" has a decimal
    // part and stays. When there is no content either, the result is nullopt and not the 7 that
    // was passed over.
    const Case cases[] = {
        {"a whole playlist rating is a placeholder", u"7"_s, voted, 6.8},
        {"a real playlist rating wins", u"7.4"_s, voted, 7.4},
        {"nothing at all", u"7"_s, std::nullopt, std::nullopt},
        {"an average of 0 is none", std::nullopt, unvoted, std::nullopt},
        {"no playlist rating", std::nullopt, voted, 6.8},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RatingBadgeRules::resolve(nullptr, movie(c.rating), false, c.content), c.expected) << c.what;

    TVSeries::Fields seriesFields;
    seriesFields.name = u"Dark"_s;
    seriesFields.group = u"Dizi"_s;
    seriesFields.rating = u"8.1"_s;
    const TVSeries series(seriesFields);
    // The third argument is true for a series and false for the films above. The rule is the same:
    // the playlist's 8.1 wins over TMDB's 6.8.
    EXPECT_EQ(RatingBadgeRules::resolve(nullptr, series, true, voted), 8.1);
}

TEST(TmdbLogoImageModel, ShowsKnownLogosAtOnceAndWaitsForOthers)
{
    ArtworkServices s;
    // Two logos have a stored tone and can be judged without a fetch. /new.png is served but has
    // no stored tone, so it has to be measured first.
    s.remember(u"/dark-en.png"_s, u"dark"_s);
    s.remember(u"/light-de.png"_s, u"ok"_s);
    s.serveLogo(u"/new.png"_s, artworkPng(Qt::black));

    TmdbLogoImageModel model(s.tmdb, *s.tones);
    EXPECT_EQ(model.state(), TmdbLogoImageModel::State::Fallback); // no logos: the title

    // Known tones: the choice is there as soon as the logos are (the first frame).
    model.setLogos({artworkLogo(u"/dark-en.png"_s, u"en"_s)});
    EXPECT_EQ(model.state(), TmdbLogoImageModel::State::Logo);
    ASSERT_TRUE(model.chosen());
    EXPECT_EQ(model.chosen()->filePath, u"/dark-en.png"_s);
    EXPECT_TRUE(model.tintWhite()); // dark, and no other to turn to
    // The interface language's logo comes first, but it is dark: the next one that is not.
    model.setLogos({artworkLogo(u"/light-de.png"_s, u"de"_s), artworkLogo(u"/dark-en.png"_s, u"en"_s),
                    artworkLogo(u"/new.png"_s, u"fr"_s)});
    // /dark-en.png leads as the English logo but is stored as dark, so /light-de.png, stored as
    // "ok", is taken without a tint. /new.png comes after it, and its unknown tone does not hold
    // up the choice.
    ASSERT_TRUE(model.chosen());
    EXPECT_EQ(model.chosen()->filePath, u"/light-de.png"_s);
    EXPECT_FALSE(model.tintWhite());
    EXPECT_EQ(model.logoUrl(), s.tmdb.buildImageUrl(u"/light-de.png"_s, u"w500"_s, u"logo"_s));

    // An unknown logo first: nothing until it is measured, then the measured choice.
    QSignalSpy changed(&model, &TmdbLogoImageModel::choiceChanged);
    model.setLogos({artworkLogo(u"/new.png"_s, u"en"_s)});
    EXPECT_EQ(model.state(), TmdbLogoImageModel::State::Waiting);
    EXPECT_TRUE(model.logoUrl().isEmpty());
    // The measurement needs the event loop to fetch the picture from the loopback host. qWaitFor
    // keeps that loop running and gives up after ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.state() != TmdbLogoImageModel::State::Waiting; }, 10'000));
    EXPECT_EQ(model.state(), TmdbLogoImageModel::State::Logo);
    // The served mark is black, so it measures as dark, and as the only logo it is shown in white.
    EXPECT_TRUE(model.tintWhite());
    EXPECT_EQ(model.chosen()->filePath, u"/new.png"_s);
}

TEST(TmdbLogoImageModel, ALateMeasurementDoesNotPaintOverNewLogos)
{
    ArtworkServices s;
    s.serveLogo(u"/slow.png"_s, artworkPng(Qt::black));
    s.remember(u"/other.png"_s, u"ok"_s);
    TmdbLogoImageModel model(s.tmdb, *s.tones);
    model.setLogos({artworkLogo(u"/slow.png"_s)});
    EXPECT_EQ(model.state(), TmdbLogoImageModel::State::Waiting);
    // The new list arrives while /slow.png is still being measured. The tone of /other.png is
    // stored, so the choice is made at once, without waiting for the old measurement.
    model.setLogos({artworkLogo(u"/other.png"_s)});
    EXPECT_EQ(model.chosen()->filePath, u"/other.png"_s);
    // The first title's measurement ends meanwhile; the view keeps the second title's logo.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.tones->known(u"/slow.png"_s).has_value(); }, 10'000));
    // The tone may be known before the model has been told of it. Running the pending events
    // delivers that late answer, so the checks below cannot pass merely because it has not arrived
    // yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(model.chosen()->filePath, u"/other.png"_s);
    // /slow.png is black and would ask for a tint, so true here would mean that the old result had
    // reached the new logo.
    EXPECT_FALSE(model.tintWhite());
}

TEST(TmdbOptimizedImageModel, PicksThePosterElseTheItemsPictureElseThePlaceholder)
{
    ArtworkServices s;
    // The language is shared by the whole process. It is set to English for the "No image" text
    // and reset at the end of the test so that it does not leak into others.
    AppLocale::init(u"en"_s);
    TmdbOptimizedImageModel model(s.tmdb);
    EXPECT_TRUE(model.source().isEmpty());
    EXPECT_EQ(model.placeholderTitle(), u"No image"_s);

    model.setUrl(u"assets/demo/poster1.jpg"_s);
    EXPECT_TRUE(model.isAsset());
    EXPECT_EQ(model.source(), u"qrc:/assets/demo/poster1.jpg"_s);

    model.setPosterSize(u"w342"_s);
    model.setContent(TmdbContent::fromJsonBytes(R"({"id":3,"title":"Heat","poster_path":"/heat.jpg"})"));
    // The demo address set above is still in place, so this also shows that the poster of the
    // content goes before the item's own picture. The size set beforehand ends up in the address
    // as /w342/.
    EXPECT_EQ(model.bestUrl(), s.tmdb.buildImageUrl(u"/heat.jpg"_s, u"w342"_s, u"poster"_s));
    EXPECT_TRUE(model.bestUrl().endsWith(u"/w342/heat.jpg"_s));
    EXPECT_EQ(model.source(), ImageCacheSource::forUrl(model.bestUrl()));

    // Neither poster nor backdrop nor own picture: the placeholder names the title.
    model.setUrl({});
    // This content has a "name" where the earlier one had a "title", as TMDB does for series; the
    // placeholder accepts either.
    model.setContent(TmdbContent::fromJsonBytes(R"({"id":4,"name":"Dark"})"));
    EXPECT_TRUE(model.source().isEmpty());
    EXPECT_EQ(model.placeholderTitle(), u"Dark"_s);
    // A path TMDB would never send is no address at all.
    model.setContent(TmdbContent::fromJsonBytes(R"({"id":5,"title":"X","poster_path":"/../x.jpg?a=<b>"})"));
    // The path holds "..", a query and angle brackets. It is refused as a whole, not cleaned up,
    // and since the item's own address is empty by now, no source is left.
    EXPECT_TRUE(model.source().isEmpty());
    AppLocale::init(QString());
}
