/*
 * Exercises the TMDB client over loopback HTTP: what it sends, what it remembers, how it paces
 * itself and how it picks images. The fixture supplies a fake server, a clock that moves when told
 * to, and a factory for the client. Answers come through the real event loop, while pauses,
 * deadlines and pacing follow the manual scheduler. A test therefore first lets events run until a
 * request has arrived, and then moves the clock. The server's list of received requests shows what
 * was answered from memory or from the hosted cache.
 */
#include "metadata/tmdb_service.h"
#include "metadata/supabase_service.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/net/backend_client.h"
#include "support/fake_backend.h"
#include "support/fake_tmdb_server.h"
#include "support/in_memory_plugins.h"
#include "support/slow_loris_server.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Runs the event loop until `done` holds: loopback answers arrive as events. The deadline
// only stops a broken test; nothing here waits for a timer (the limiter runs on the manual
// scheduler).
template <typename Condition>
bool spinUntil(Condition done)
{
    QDeadlineTimer deadline(20'000);
    // Each turn waits at most 20 ms for events, so the condition is looked at again soon after an
    // answer arrives.
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more after the loop, so a condition that came true during the last turn still
    // counts even if the deadline passed meanwhile.
    return done();
}

// Lets every event already queued run (answers in flight arrive meanwhile).
void settleEvents()
{
    // Used before checks that nothing has happened, where there is no condition to wait for. Fifty
    // turns of up to 5 ms give a request sent too early the chance to reach the server and be
    // counted.
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QByteArray pageOf(const QCborMap &map)
{
    return Json::write(map);
}

// GoogleTest builds a new fixture for each test, so requests, prepared answers, clock and language
// do not carry over from one to the next. A service made here refers to the scheduler and the
// language and must not outlive the fixture.
class TmdbServiceTest : public ::testing::Test {
protected:
    // Builds a client against the fake server. Tests that need pacing, a different key or the
    // hosted cache pass them in; the others get a client with a valid key, no pacing and no cache.
    std::unique_ptr<TmdbService> make(QString key = QString::fromLatin1(FakeTmdbServer::kApiKey),
                                      std::function<void(TmdbService::Config &)> adjust = {},
                                      SupabaseService *hosted = nullptr)
    {
        TmdbService::Config config{key, fake.apiBase(), fake.imageBase()};
        // The language is a function and not a fixed value, so a test can change the member and
        // the next call of the same service uses the new one.
        config.apiLanguage = [this] { return language; };
        // Unpaced unless a test paces: a paced request waits for the manual clock.
        config.maxPerSecond = 0;
        // Runs last so that a test can override the defaults set above, including the one that
        // switches pacing off.
        if (adjust)
            adjust(config);
        return std::make_unique<TmdbService>(config, scheduler, hosted);
    }

    ManualClock clock;
    // Holds a reference to the clock and so has to be declared after it.
    ManualScheduler scheduler{clock};
    FakeTmdbServer fake;
    QString language = u"tr-TR"_s;
};

} // namespace

TEST_F(TmdbServiceTest, EveryRequestCarriesTheKeyAndTheLanguageUnlessItHasOne)
{
    const auto service = make();
    const QString movie = u"/movie/603"_s;
    struct Case {
        const char *what;
        QList<std::pair<QString, QString>> parameters;
        bool skipLanguage;
        // The language expected in the request's query, where none means that the parameter must
        // be missing altogether.
        std::optional<QString> language;
    };
    const Case cases[] = {
        {"the interface language added", {}, false, u"tr-TR"_s},
        {"a stale key replaced", {{u"api_key"_s, u"stale"_s}}, false, u"tr-TR"_s},
        {"its own language kept", {{u"language"_s, u"en-US"_s}}, false, u"en-US"_s},
        {"no language when skipped", {}, true, std::nullopt},
        {"a query with reserved characters", {{u"query"_s, u"Tom & Jerry + 1=2"_s}}, false, u"tr-TR"_s},
    };
    for (const Case &c : cases) {
        // The server's list grows over the whole test, so each case counts from where the previous
        // one ended.
        const int before = fake.apiRequests().size();
        const HttpResponse response =
            syncWait(service->get(movie, c.parameters, TmdbService::Priority::Screen, c.skipLanguage));
        EXPECT_EQ(response.status, 200) << c.what;
        ASSERT_EQ(fake.apiRequests().size(), before + 1) << c.what;
        const HttpTestRequest sent = fake.apiRequests().last();
        // Asks for all values of the key and not the first, so a stale key sent alongside the
        // right one would show up as a second entry.
        EXPECT_EQ(sent.query.allQueryItemValues(u"api_key"_s), QStringList{QString::fromLatin1(FakeTmdbServer::kApiKey)})
            << c.what;
        EXPECT_EQ(sent.query.hasQueryItem(u"language"_s), c.language.has_value()) << c.what;
        if (c.language) {
            EXPECT_EQ(sent.query.allQueryItemValues(u"language"_s), QStringList{*c.language}) << c.what;
        }
        EXPECT_EQ(sent.header("accept"), "application/json") << c.what;
        // Skipping the language is a matter between the caller and the service; the server must
        // see no header about it.
        EXPECT_TRUE(sent.header("X-Tivalo-Skip-Language").isEmpty()) << c.what;
    }
    // The last case's request is still the latest one. Decoded, the text must come back whole: an
    // & sent unescaped would have cut it off after "Tom " and begun another parameter.
    EXPECT_EQ(fake.apiRequests().last().query.queryItemValue(u"query"_s, QUrl::FullyDecoded), u"Tom & Jerry + 1=2"_s);
}

// Without a key the calls still finish, each with its own kind of nothing: no record, an empty
// list or no path. Callers need no special handling, and hasKey() tells them the reason.
TEST_F(TmdbServiceTest, WithoutAKeyNothingIsSentAndEveryCallFails)
{
    const auto service = make(QString());
    EXPECT_FALSE(service->hasKey());
    EXPECT_EQ(syncWait(service->getDetails(603, u"movie"_s)), std::nullopt);
    EXPECT_TRUE(syncWait(service->getLogos(603, u"movie"_s)).isEmpty());
    EXPECT_EQ(syncWait(service->getTextlessPoster(603, u"movie"_s)), std::nullopt);
    EXPECT_TRUE(syncWait(service->getEpisodes(1399, 1)).isEmpty());
    // A failure, not an empty answer: the matcher must not remember a miss.
    EXPECT_EQ(syncWait(service->search(u"Matrix"_s, u"movie"_s, {})), std::nullopt);
    syncWait(service->fetchConfiguration());
    // Looks at all requests the server received, so an image request would be noticed here too.
    EXPECT_TRUE(fake.server().requests().isEmpty());
}

// A server sending a byte every few seconds never lets the inactivity time-out run out; the
// request's deadline ends it, so it cannot hold a slot of the limiter for long.
TEST_F(TmdbServiceTest, ATrickleEndsAtTheRequestDeadline)
{
    SlowLorisServer slow(SlowLorisServer::Drip::Body, 20);
    TmdbService::Config config{QString::fromLatin1(FakeTmdbServer::kApiKey), slow.url(u"/3"_s).toString(),
                               fake.imageBase()};
    config.maxPerSecond = 0;
    // Made directly and not through the fixture's factory, because its API address is that of the
    // slow server.
    TmdbService service(config, scheduler, nullptr);
    auto task = service.get(u"/movie/603"_s, {});
    qint64 waitedMs = 0;
    // The upper bound ends the loop if the deadline never takes effect; the assertion after the
    // loop then reports how far the clock was moved.
    while (!task.isReady() && waitedMs < 10 * TmdbService::kRequestDeadlineMs) {
        const qint64 before = slow.bytesDripped();
        // A new byte has to leave the server in each turn. Without it the clock could move twice
        // with no traffic, two halves would add up to kTimeoutMs, and the inactivity time-out
        // would end the request in place of the deadline.
        ASSERT_TRUE(spinUntil([&] { return slow.bytesDripped() > before; }));
        settleEvents(); // the byte reaches the client before the clock moves on
        // Half the inactivity time-out per step, so that limit is not reached between two bytes
        // while the steps add up towards the request's deadline.
        scheduler.advance(TmdbService::kTimeoutMs / 2);
        waitedMs += TmdbService::kTimeoutMs / 2;
        settleEvents();
    }
    ASSERT_TRUE(task.isReady()) << "still open after " << waitedMs << " ms";
    const HttpResponse response = syncWait(std::move(task));
    EXPECT_EQ(response.error, HttpError::Timeout);
    EXPECT_GE(waitedMs, TmdbService::kRequestDeadlineMs);
    // The clock moves in steps of kTimeoutMs / 2, so the end is seen at the first step at or after
    // the deadline, at most one step late. A later end would mean that arriving bytes had extended
    // the deadline.
    EXPECT_LE(waitedMs, TmdbService::kRequestDeadlineMs + TmdbService::kTimeoutMs / 2);
}

TEST_F(TmdbServiceTest, FailingRequestsAreLoggedByPathWithoutTheKey)
{
    const auto service = make();
    fake.setAnswer(u"/movie/603"_s, 500, R"({"status_code":11,"status_message":"Internal error."})");
    // In place before the calls, so that it sees the lines they write.
    LogCapture log;
    EXPECT_EQ(syncWait(service->getDetails(603, u"movie"_s)), std::nullopt);
    // The fake server has no such series and answers 404; the caller gets an empty list, and the
    // log tells why.
    EXPECT_EQ(syncWait(service->getEpisodes(77, 2)), QList<TmdbEpisode>{}); // 404
    const auto badKey = make(u"ffffffffffffffffffffffffffffffff"_s);
    EXPECT_EQ(syncWait(badKey->getDetails(1399, u"tv"_s)), std::nullopt); // 401
    EXPECT_TRUE(log.contains(u"TMDB ERROR: 500 /3/movie/603"_s));
    EXPECT_TRUE(log.contains(u"TMDB ERROR: 404 /3/tv/77/season/2"_s));
    EXPECT_TRUE(log.contains(u"TMDB ERROR: 401 /3/tv/1399"_s));
    for (const QString &line : log.lines()) {
        // Searches every captured line, not just the three expected ones. For the refused key a
        // part is enough to fail the test, and the parameter's name must be missing as well, so
        // the query cannot have been logged in any form.
        EXPECT_FALSE(line.contains(QLatin1StringView(FakeTmdbServer::kApiKey))) << line.toStdString();
        EXPECT_FALSE(line.contains(u"ffffffffffffffff"_s)) << line.toStdString();
        EXPECT_FALSE(line.contains(u"api_key"_s)) << line.toStdString();
    }
}

TEST_F(TmdbServiceTest, DetailsAreFetchedOncePerTitleAndLanguage)
{
    const auto service = make();
    // Two callers before the answer: one request, the same record.
    auto first = service->getDetails(603, u"movie"_s);
    // Both calls are made before either is awaited. A coroutine of QCoro runs as soon as it is
    // called, so the second finds the first under way and has to join it instead of sending its
    // own request.
    auto second = service->getDetails(603, u"movie"_s);
    const std::optional<TmdbContent> a = syncWait(std::move(first));
    const std::optional<TmdbContent> b = syncWait(std::move(second));
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->imdbId(), u"tt0409732"_s);
    ASSERT_EQ(fake.requestsFor(u"/movie/603"_s).size(), 1);
    const QUrlQuery sent = fake.requestsFor(u"/movie/603"_s).first().query;
    EXPECT_EQ(sent.queryItemValue(u"append_to_response"_s, QUrl::FullyDecoded), u"images,credits,videos,similar,recommendations,external_ids"_s);
    // The filter consists of the interface language, English and "null" for images without a
    // language. When the interface is English already, the code is not repeated: en-US gives
    // "en,null", as checked further down.
    EXPECT_EQ(sent.queryItemValue(u"include_image_language"_s, QUrl::FullyDecoded), u"tr,en,null"_s);
    EXPECT_EQ(sent.queryItemValue(u"language"_s), u"tr-TR"_s);

    // A later caller gets the remembered record; logos are remembered without language.
    EXPECT_EQ(syncWait(service->getDetails(603, u"movie"_s)), a);
    EXPECT_EQ(syncWait(service->getLogos(603, u"movie"_s)).size(), 28);
    // Changing the language makes the remembered details unfit, since their texts are in the other
    // language, and they are fetched again. The logos are not, so the images request stays at one.
    language = u"en-US"_s;
    EXPECT_TRUE(syncWait(service->getDetails(603, u"movie"_s)));
    EXPECT_EQ(syncWait(service->getLogos(603, u"movie"_s)).size(), 28);
    EXPECT_EQ(fake.requestsFor(u"/movie/603"_s).size(), 2);
    EXPECT_EQ(fake.requestsFor(u"/movie/603"_s).last().query.queryItemValue(u"include_image_language"_s, QUrl::FullyDecoded), u"en,null"_s);
    EXPECT_EQ(fake.requestsFor(u"/movie/603/images"_s).size(), 1);
}

TEST_F(TmdbServiceTest, AFailedFetchIsForgottenAndAnEmptyLogoListKept)
{
    const auto service = make();
    const QByteArray details = FakeTmdbServer::fixture(u"ceg_movies_details_with_append_to_response.json"_s);
    fake.setAnswer(u"/movie/603"_s, 503, "{}");
    // The failed call gives no record and must leave nothing behind. Had the failure been
    // remembered, the next call would return it even though the server has recovered.
    EXPECT_EQ(syncWait(service->getDetails(603, u"movie"_s)), std::nullopt);
    fake.setAnswer(u"/movie/603"_s, 200, details);
    EXPECT_TRUE(syncWait(service->getDetails(603, u"movie"_s))); // tried again
    EXPECT_EQ(fake.requestsFor(u"/movie/603"_s).size(), 2);

    // An answer that is no record is a failure too.
    fake.setAnswer(u"/tv/1399"_s, 200, R"({"id":"1399"})");
    EXPECT_EQ(syncWait(service->getDetails(1399, u"tv"_s)), std::nullopt);
    EXPECT_EQ(syncWait(service->getDetails(1399, u"tv"_s)), std::nullopt);
    EXPECT_EQ(fake.requestsFor(u"/tv/1399"_s).size(), 2);

    // No logos in the first answer: asked once more without the language filter; still
    // none is a result, kept until the memory is emptied.
    fake.setAnswer(u"/tv/1399/images"_s, 200, R"({"id":1399,"logos":[],"posters":[]})");
    EXPECT_TRUE(syncWait(service->getLogos(1399, u"tv"_s)).isEmpty());
    const QList<HttpTestRequest> asked = fake.requestsFor(u"/tv/1399/images"_s);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked.at(0).query.queryItemValue(u"include_image_language"_s, QUrl::FullyDecoded), u"tr,en,null"_s);
    EXPECT_FALSE(asked.at(1).query.hasQueryItem(u"include_image_language"_s));
    // The second request drops the image filter but still names the interface language.
    EXPECT_TRUE(asked.at(1).query.hasQueryItem(u"language"_s));
    EXPECT_TRUE(syncWait(service->getLogos(1399, u"tv"_s)).isEmpty());
    // Still two after another call: an empty list from good answers is remembered, so a title
    // without logos does not cost two requests each time it is shown.
    EXPECT_EQ(fake.requestsFor(u"/tv/1399/images"_s).size(), 2);

    // A failed logo request is forgotten.
    fake.setAnswer(u"/movie/603/images"_s, 500, "{}");
    // The caller sees the same empty list as for a title without logos. The difference lies in the
    // memory: this one is not kept, and the next call brings the 28 logos.
    EXPECT_TRUE(syncWait(service->getLogos(603, u"movie"_s)).isEmpty());
    fake.setAnswer(u"/movie/603/images"_s, 200, FakeTmdbServer::fixture(u"ceg_movies_images.json"_s));
    EXPECT_EQ(syncWait(service->getLogos(603, u"movie"_s)).size(), 28);
}

TEST_F(TmdbServiceTest, TheMemoIsEmptiedAbove250Entries)
{
    const auto service = make();
    // One answer more than the limit, each with an id and title of its own, so that every call
    // adds an entry.
    for (int id = 1; id <= 251; ++id)
        fake.setAnswer(u"/movie/%1"_s.arg(id), 200, pageOf({{u"id"_s, id}, {u"title"_s, u"T%1"_s.arg(id)}}));
    for (int id = 1; id <= 251; ++id)
        ASSERT_TRUE(syncWait(service->getDetails(id, u"movie"_s)));
    // The size is tested on a look-up and must exceed 250. Storing title 251 found 250 entries and
    // emptied nothing, so the first title has been requested just once up to here.
    EXPECT_EQ(fake.requestsFor(u"/movie/1"_s).size(), 1);
    // 251 entries: this look-up empties the memory first, so title 251 is fetched again.
    EXPECT_TRUE(syncWait(service->getDetails(251, u"movie"_s)));
    EXPECT_EQ(fake.requestsFor(u"/movie/251"_s).size(), 2);
    // Title 2 has to be fetched again as well, which shows that the whole memory went and not just
    // the entry that was asked for.
    EXPECT_TRUE(syncWait(service->getDetails(2, u"movie"_s)));
    EXPECT_EQ(fake.requestsFor(u"/movie/2"_s).size(), 2);
}

TEST_F(TmdbServiceTest, TextlessPosterAndEpisodes)
{
    const auto service = make();
    // The real answer: two posters without language, the better voted one wins.
    EXPECT_EQ(syncWait(service->getTextlessPoster(603, u"movie"_s)), u"/a1hxQhCl2i9DmbjKXixkukVW7zy.jpg"_s);
    const HttpTestRequest sent = fake.requestsFor(u"/movie/603/images"_s).last();
    // Asks for nothing but images without a language, and sends no interface language either.
    EXPECT_EQ(sent.query.queryItemValue(u"include_image_language"_s, QUrl::FullyDecoded), u"null"_s);
    EXPECT_FALSE(sent.query.hasQueryItem(u"language"_s));
    // Every poster has a language.
    EXPECT_EQ(syncWait(service->getTextlessPoster(1399, u"tv"_s)), std::nullopt);

    const QList<TmdbEpisode> episodes = syncWait(service->getEpisodes(1399, 1, u"en-US"_s));
    ASSERT_EQ(episodes.size(), 10);
    EXPECT_EQ(episodes.first().name, u"Winter Is Coming"_s);
    EXPECT_EQ(fake.requestsFor(u"/tv/1399/season/1"_s).last().query.allQueryItemValues(u"language"_s),
              QStringList{u"en-US"_s});
    // The same season again, now without a language given, must go out as a new request in the
    // interface language. An answer remembered from the en-US call would leave en-US as the latest
    // request.
    syncWait(service->getEpisodes(1399, 1));
    EXPECT_EQ(fake.requestsFor(u"/tv/1399/season/1"_s).last().query.queryItemValue(u"language"_s), u"tr-TR"_s);
}

TEST_F(TmdbServiceTest, ImageAddresses)
{
    const auto service = make();
    const QString base = fake.imageBase();
    struct Case {
        std::optional<QString> path;
        QString size;
        QString type;
        QString expected; // after the base
    };
    // A size that the type's list lacks is raised to the next larger one: w400 becomes w500 for a
    // poster, and w600 becomes h632 for a profile. Above the largest width it becomes "original",
    // as w2000 does for a backdrop. A type without a list keeps the size as given.
    const Case cases[] = {
        {u"/p.jpg"_s, u"w400"_s, u"poster"_s, u"w500/p.jpg"_s},
        {u"/b.jpg"_s, u"w2000"_s, u"backdrop"_s, u"original/b.jpg"_s},
        {u"/s.jpg"_s, u"w300"_s, u"still"_s, u"w300/s.jpg"_s},
        {u"/f.jpg"_s, u"w600"_s, u"profile"_s, u"h632/f.jpg"_s},
        {u"/l.png"_s, u"original"_s, u"logo"_s, u"original/l.png"_s},
        {u"/l.png"_s, u"large"_s, u"logo"_s, u"original/l.png"_s},
        {u"/x.jpg"_s, u"w123"_s, u"banner"_s, u"w123/x.jpg"_s}, // no list for the type
    };
    for (const Case &c : cases)
        EXPECT_EQ(service->buildImageUrl(c.path, c.size, c.type), base + c.expected) << c.expected.toStdString();
    // Here `expected` is the whole result, without the base. A path into assets/ is returned
    // unchanged; otherwise a path must start with a single slash and hold neither ".." nor a
    // query. Anything else gives an empty address.
    const struct {
        std::optional<QString> path;
        QString expected;
    } plain[] = {
        {std::nullopt, u""_s},
        {u""_s, u""_s},
        {u"assets/demo/poster1.jpg"_s, u"assets/demo/poster1.jpg"_s},
        {u"assets/demo/../../secret"_s, u""_s},
        {u"/../etc/passwd"_s, u""_s},
        {u"/a.jpg?x=1"_s, u""_s},
        {u"//evil.example/a.jpg"_s, u""_s},
        {u"a.jpg"_s, u""_s},
    };
    for (const auto &c : plain)
        EXPECT_EQ(service->buildImageUrl(c.path, u"w500"_s, u"poster"_s), c.expected) << c.path.value_or(u"none"_s).toStdString();

    // The configuration's base and lists take over once fetched.
    fake.setAnswer(u"/configuration"_s, 200,
                   R"({"images":{"secure_base_url":"https://img.example/p/","poster_sizes":["w100","w900"]}})");
    syncWait(service->fetchConfiguration());
    EXPECT_EQ(service->buildImageUrl(u"/p.jpg"_s, u"w500"_s, u"poster"_s), u"https://img.example/p/w900/p.jpg"_s);
    // The answer brought no backdrop list, so w780 is still accepted for backdrops, now on the new
    // base. A configuration that lacks some lists must not make those types unusable.
    EXPECT_EQ(service->buildImageUrl(u"/b.jpg"_s, u"w780"_s, u"backdrop"_s), u"https://img.example/p/w780/b.jpg"_s);
    // A failed fetch keeps what was stored.
    fake.setAnswer(u"/configuration"_s, 500, "{}");
    syncWait(service->fetchConfiguration());
    // Still the fetched base and the fetched poster sizes, among which w500 rises to w900. A
    // failed fetch neither clears them nor brings back the configured base.
    EXPECT_EQ(service->buildImageUrl(u"/p.jpg"_s, u"w500"_s, u"poster"_s), u"https://img.example/p/w900/p.jpg"_s);
}

TEST_F(TmdbServiceTest, BestImageAndLogoOrder)
{
    const auto service = make();
    // A null language makes an image without one, which ranks differently from an image in a
    // foreign language.
    auto logo = [](const char *language, const QString &path) {
        return TmdbImage{path, 1.0, 0, 0, language ? std::optional(QString::fromLatin1(language)) : std::nullopt};
    };
    const QList<TmdbImage> logos{logo("en", u"/en.png"_s), logo(nullptr, u"/none.png"_s), logo("tr", u"/tr.png"_s),
                                 logo("de", u"/de.png"_s), logo("TR", u"/tr.svg"_s)};
    QStringList order;
    // The interface language is tr-TR: its two logos come first, then English, then the one
    // without a language, then the rest. Within a language the SVG goes before the PNG although it
    // was listed last, and "TR" matches in spite of its capitals.
    for (const TmdbImage &image : service->preferLogos(logos))
        order << image.filePath;
    EXPECT_EQ(order, (QStringList{u"/tr.svg"_s, u"/tr.png"_s, u"/en.png"_s, u"/none.png"_s, u"/de.png"_s}));
    order.clear();
    // Now the languages are given: en-US comes first, then DE, and the logo without a language
    // after both. Turkish is neither, so its logos fall to the end, still with the SVG first.
    for (const TmdbImage &image : TmdbService::preferLogos(logos, u"DE"_s, u"en-US"_s))
        order << image.filePath;
    EXPECT_EQ(order, (QStringList{u"/en.png"_s, u"/de.png"_s, u"/none.png"_s, u"/tr.svg"_s, u"/tr.png"_s}));

    const QString base = fake.imageBase();
    const TmdbContent posterOnly = *TmdbContent::fromJson({{u"id"_s, 1}, {u"poster_path"_s, u"/p.jpg"_s}});
    const TmdbContent full = *TmdbContent::fromJson(
        {{u"id"_s, 1}, {u"poster_path"_s, u"/p.jpg"_s}, {u"backdrop_path"_s, u"/b.jpg"_s}, {u"original_language"_s, u"de"_s},
         {u"images"_s, QCborMap{{u"logos"_s, QCborArray{logo("de", u"/de.png"_s).toJson(), logo("en", u"/en.png"_s).toJson()}}}}});
    // The record itself reads, as the path is a text; it is refused when an address is made from
    // it, and that is where the fallback has to step in.
    const TmdbContent bare = *TmdbContent::fromJson({{u"id"_s, 1}, {u"poster_path"_s, u"bad path"_s}});
    struct Case {
        const char *what;
        std::optional<TmdbContent> content;
        QString preferred;
        QString expected;
    };
    // A missing picture is replaced by the poster at w500, not at the w780 used when a poster was
    // asked for. For the logo the interface is Turkish and there is no Turkish one, so German, the
    // title's original language, wins over English.
    const Case cases[] = {
        {"no record", std::nullopt, u"poster"_s, u"fallback"_s},
        {"poster", full, u"poster"_s, base + u"w780/p.jpg"_s},
        {"backdrop", full, u"backdrop"_s, base + u"w1280/b.jpg"_s},
        {"backdrop without one takes the poster at w500", posterOnly, u"backdrop"_s, base + u"w500/p.jpg"_s},
        {"logo of the original language", full, u"logo"_s, base + u"w500/de.png"_s},
        {"logo without logos takes the poster", posterOnly, u"logo"_s, base + u"w500/p.jpg"_s},
        {"an unsafe path falls back", bare, u"poster"_s, u"fallback"_s},
        {"another type falls back", full, u"still"_s, u"fallback"_s},
    };
    for (const Case &c : cases) {
        // Just the type is set, so the sizes in the expected addresses are the defaults of
        // ImageChoice.
        TmdbService::ImageChoice choice;
        choice.preferredType = c.preferred;
        EXPECT_EQ(service->getBestImageUrl(c.content, u"fallback"_s, choice), c.expected) << c.what;
    }
    EXPECT_EQ(service->bestLogo(full)->filePath, u"/de.png"_s);
    EXPECT_FALSE(service->bestLogo(posterOnly));
}

TEST_F(TmdbServiceTest, A429PausesTheWholeClientForItsRetryAfter)
{
    const auto service = make();
    struct Case {
        const char *what;
        QByteArray retryAfter;
        qint64 pauseMs;
    };
    // Fixed before the loop while the cases advance the clock, so the pause expected for it
    // depends on its place in the table. Moving or changing the first case alters the 5,000 ms
    // below.
    const QByteArray inFive = // seven seconds from the start
        QLocale::c().toString(clock.nowUtc().addSecs(7), u"ddd, dd MMM yyyy HH:mm:ss 'GMT'"_s).toLatin1();
    const Case cases[] = {
        {"seconds", "2", 2'000},
        {"an HTTP date", inFive, 5'000}, // the clock moved on 2 s in the case before
        {"absent", QByteArray(), 1'000},
        {"beyond a minute", "600", 60'000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int before = fake.apiRequests().size();
        fake.refuseNext(1, c.retryAfter);
        auto refused = service->get(u"/configuration"_s);
        // The pause begins when the 429 reaches the client, so this must hold before the clock is
        // moved; time advanced earlier would not count towards it.
        ASSERT_TRUE(spinUntil([&] { return service->isPaused(); }));
        EXPECT_EQ(fake.apiRequests().size(), before + 1);
        // Another request meanwhile waits for the pause as well.
        auto other = service->get(u"/movie/603"_s);
        settleEvents();
        EXPECT_EQ(fake.apiRequests().size(), before + 1);
        // One millisecond short of the pause nothing may go out, and the last one releases both
        // requests. This pins the length exactly: 600 seconds, for instance, must end at 60,000
        // ms.
        scheduler.advance(c.pauseMs - 1);
        settleEvents();
        EXPECT_EQ(fake.apiRequests().size(), before + 1);
        scheduler.advance(1);
        EXPECT_EQ(syncWait(std::move(refused)).status, 200);
        EXPECT_EQ(syncWait(std::move(other)).status, 200);
        // Three more than before: the refused request, its repeat, and the one that waited for the
        // pause to end.
        EXPECT_EQ(fake.apiRequests().size(), before + 3);
    }

    // Three retries at most, then the 429 is the answer.
    const int before = fake.apiRequests().size();
    fake.refuseNext(4, "1");
    auto refused = service->get(u"/configuration"_s);
    // Each round waits for the next refusal and then lets its second pass. The fourth refusal has
    // no repeat left, so 1 + 3 = 4 requests are sent and the caller receives the 429 itself.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        ASSERT_TRUE(spinUntil([&] { return service->isPaused(); }));
        EXPECT_EQ(fake.apiRequests().size(), before + attempt);
        scheduler.advance(1'000);
    }
    EXPECT_EQ(syncWait(std::move(refused)).status, 429);
    EXPECT_EQ(fake.apiRequests().size(), before + 4);
}

TEST_F(TmdbServiceTest, TheLimiterPacesRequestsAndServesScreensFirst)
{
    // 40 a second, spread evenly: one every 25 ms, and never 41 within the window.
    const auto service = make(QString::fromLatin1(FakeTmdbServer::kApiKey), [](TmdbService::Config &c) { c.maxPerSecond = 40; });
    // The tasks are kept so that each answer can be checked at the end, after all 42 requests have
    // been started.
    std::vector<QCoro::Task<HttpResponse>> running;
    for (int i = 0; i < 42; ++i)
        running.push_back(service->get(u"/configuration"_s));
    ASSERT_TRUE(spinUntil([&] { return fake.apiRequests().size() == 1; }));
    // The first answer is in before the clock moves: arriving later, its release would start
    // the second request at once, the second's slot having passed.
    settleEvents();
    // The second start's timer fires 10 ms late (the clock moves on without it); the third
    // keeps the schedule. The 41st waits for the window after the first: a second and the
    // spare 20 ms, not its slot at 1,000 ms; the 42nd likewise after the late second start.
    clock.advance(34);
    settleEvents();
    EXPECT_EQ(fake.apiRequests().size(), 1);
    // Brings the clock to 35 ms; advancing the scheduler by 0 then runs the timer that was due at
    // 25 ms, which makes the second start 10 ms late.
    clock.advance(1);
    scheduler.advance(0);
    ASSERT_TRUE(spinUntil([&] { return fake.apiRequests().size() == 2; }));
    QList<qint64> expectedMs;
    // Starts 3 to 40, due at 50, 75 and so on up to 975 ms. With the two already sent and the two
    // added next, all 42 are covered.
    for (int i = 2; i < 40; ++i)
        expectedMs << 25 * i;
    expectedMs << TmdbService::kRateWindowMs << 35 + TmdbService::kRateWindowMs;
    for (qint64 due : expectedMs) {
        const int sent = fake.apiRequests().size();
        // The due times are counted from the first start, so the step is what is left until then,
        // less one millisecond. The request must be missing at that point and arrive with the next
        // millisecond, which rules out both an early and a late start.
        scheduler.advance(due - clock.monotonicMs() - 1);
        settleEvents();
        EXPECT_EQ(fake.apiRequests().size(), sent) << "before " << due << " ms";
        scheduler.advance(1);
        ASSERT_TRUE(spinUntil([&] { return fake.apiRequests().size() == sent + 1; })) << "at " << due << " ms";
    }
    for (auto &task : running)
        EXPECT_EQ(syncWait(std::move(task)).status, 200);

    // One at a time: a screen's request overtakes background work that waited longer.
    const auto single = make(QString::fromLatin1(FakeTmdbServer::kApiKey), [](TmdbService::Config &c) { c.maxInFlight = 1; });
    const int before = fake.apiRequests().size();
    auto first = single->get(u"/movie/603"_s);
    // Queued while the first request holds the single place. Its order in the queue would let it
    // go next; only its priority puts it behind the screen's request.
    auto background = single->get(u"/discover/movie"_s, {}, TmdbService::Priority::Background);
    auto screen = single->get(u"/tv/1399"_s, {}, TmdbService::Priority::Screen);
    syncWait(std::move(first));
    syncWait(std::move(background));
    syncWait(std::move(screen));
    // Leaves out the paced requests from the first half. The order in which the tasks are awaited
    // above has no influence, as the server's list shows when each request arrived.
    const QList<HttpTestRequest> sent = fake.apiRequests().mid(before);
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent.at(1).path, u"/3/tv/1399"_s);
    EXPECT_EQ(sent.at(2).path, u"/3/discover/movie"_s);
}

TEST_F(TmdbServiceTest, TheHostedCacheIsAskedFirst)
{
    TestPlugins plugins;
    FakeBackend backend;
    HttpClient http;
    BackendClient client({backend.url(), QString::fromLatin1(FakeBackend::kAnonKey)}, http, scheduler, plugins.registry);
    // Declared before the service that receives its address, so it is destroyed after it. The same
    // holds along the chain of backend, HTTP client and backend client above.
    SupabaseService hosted(&client, clock);
    // Taken from the manual clock that the hosted service uses too, so the rows count as new
    // whatever the real date is.
    const QString fresh = clock.nowUtc().toString(Qt::ISODate);
    QCborMap cached = Json::parse(FakeTmdbServer::fixture(u"ceg_movies_details_with_append_to_response.json"_s)).toMap();
    // The stored answer belongs to another film, so its id is set to the one asked for.
    cached.insert(u"id"_s, 603);
    QCborMap poor{{u"id"_s, 1399}, {u"name"_s, u"Poor"_s}}; // no IMDb id: not used
    backend.setTable(u"tmdb_cache_movies"_s, {QCborMap{{u"tmdb_id"_s, 603}, {u"language"_s, u"tr-TR"_s},
                                                       {u"data_json"_s, cached}, {u"last_updated"_s, fresh}}});
    backend.setTable(u"tmdb_cache_tv"_s, {QCborMap{{u"tmdb_id"_s, 1399}, {u"language"_s, u"tr-TR"_s},
                                                   {u"data_json"_s, poor}, {u"last_updated"_s, fresh}}});
    // This row carries a fixed old stamp instead of the clock's time, and its logo is used all the
    // same, as the checks at the end show.
    backend.setTable(u"tmdb_cache_images"_s,
                     {QCborMap{{u"tmdb_id"_s, 603}, {u"type"_s, u"movie"_s},
                               {u"data_json"_s, QCborMap{{u"logos"_s, QCborArray{TmdbImage{u"/hosted.png"_s}.toJson()}}}},
                               {u"last_updated"_s, u"2001-01-01T00:00:00Z"_s}}});
    const auto service = make(QString::fromLatin1(FakeTmdbServer::kApiKey), {}, &hosted);
    const std::optional<TmdbContent> movie = syncWait(service->getDetails(603, u"movie"_s));
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->imdbId(), u"tt0409732"_s);
    EXPECT_TRUE(fake.requestsFor(u"/movie/603"_s).isEmpty());
    // The hosted row for the series was passed over, so the name comes from TMDB and exactly one
    // request went there. The film before it was answered without any.
    EXPECT_EQ(syncWait(service->getDetails(1399, u"tv"_s))->name(), u"Game of Thrones"_s);
    EXPECT_EQ(fake.requestsFor(u"/tv/1399"_s).size(), 1);
    const QList<TmdbImage> logos = syncWait(service->getLogos(603, u"movie"_s));
    ASSERT_EQ(logos.size(), 1);
    EXPECT_EQ(logos.first().filePath, u"/hosted.png"_s);
    EXPECT_TRUE(fake.requestsFor(u"/movie/603/images"_s).isEmpty());
}
