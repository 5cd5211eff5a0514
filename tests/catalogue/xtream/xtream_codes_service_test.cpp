/*
 * Checks the addresses the Xtream client builds and how it deals with a fake panel reached through
 * the real HttpClient. A service is a light object made for a call or two; what outlasts it, the
 * kept series and movie details and the catch-up archive, sits in the shared XtreamClientState and
 * in the boxes. Time comes from a manual clock, so an entry ages when a test advances it.
 * Replacing the state while the boxes stay plays a restart. Calls are coroutines that syncWait
 * runs to their end, and the panel's request counts tell a kept answer from a fetched one.
 */
#include "catalogue/xtream/xtream_codes_service.h"

#include "catalogue/xtream/xtream_client_state.h"
#include "platform/clock.h"
#include "platform/format_error.h"
#include "platform/json.h"
#include "platform/net/http_client.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/fake_xtream_server.h"
#include "support/sync_wait.h"
#include "support/test_tls.h"

#include <QCborArray>
#include <QDateTime>
#include <QSslSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The blank here and the '/' and '#' in the password mean something else in a URL, so an account
// value that goes out unescaped shows up as a failed request.
const QString kUser = u"ada lovelace"_s;
const QString kPass = u"s3cr/t#1"_s;
constexpr qint64 kHourMs = 3'600'000;

// The name is taken by value because a coroutine may still need it after the caller's argument is
// gone; the frame holds the copy. The store is a plain pointer and has to outlive the task.
QCoro::Task<std::shared_ptr<Box>> openLazy(BoxStore *boxes, QString name)
{
    BoxOptions options;
    options.lazy = true;
    co_return co_await boxes->openBox(name, options);
}

// Member order matters: the scheduler is built on the clock and the HTTP client on the scheduler,
// while the state comes after everything it points to and so is destroyed before it.
class XtreamClientTest : public ::testing::Test {
protected:
    XtreamClientTest() : scheduler(clock), http(scheduler), panel(kUser, kPass)
    {
        // A fixed start keeps the ages the tests compute independent of the real time of day.
        clock.setEpochMs(1'765'000'000'000);
        boxes.setHome(dir.path());
        state = makeState();
    }

    // Each call gives a state with nothing in memory over the same boxes, clock and HTTP client.
    // What a test still finds after `state = makeState()` must therefore have come from a box.
    std::unique_ptr<XtreamClientState> makeState()
    {
        XtreamClientState::Dependencies deps;
        deps.http = &http;
        deps.clock = &clock;
        deps.openInfoBox = [this] {
            // Counted so that a test can show that several calls on one state share a single
            // opening.
            ++infoOpenings;
            return openLazy(&boxes, Storage::Boxes::xtreamInfo.name);
        };
        deps.openArchiveBox = [this] { return openLazy(&boxes, Storage::Boxes::xtreamTvArchive.name); };
        // Looked up rather than awaited like the other two, so a test that wants old settings read
        // has to open the settings box first.
        deps.settingsBox = [this] { return boxes.openedBox(Storage::Boxes::settings.name); };
        return std::make_unique<XtreamClientState>(std::move(deps));
    }

    // The service is built around the current state. After the state is replaced, call this again
    // instead of using a service made earlier, whose state is gone.
    XtreamCodesService client(const QString &server = {}) const
    {
        return XtreamCodesService(*state, server.isEmpty() ? panel.address() : server, kUser, kPass);
    }

    QTemporaryDir dir;
    ManualClock clock;
    ManualScheduler scheduler;
    HttpClient http;
    BoxStore boxes;
    FakeXtreamServer panel;
    std::unique_ptr<XtreamClientState> state;
    int infoOpenings = 0;
};

} // namespace

// The table fixes how a typed server address is normalised: a missing scheme becomes http, blanks
// around it, query, fragment and trailing slashes go, a base path and a port stay, and scheme and
// host end up in lower case.
TEST(XtreamRequestAddress, BuildUri)
{
    struct Case {
        QString server;
        QString user;
        QString pass;
        XtreamQuery params;
        QString expected;
    };
    // In the last row "p&w=1+ü" becomes "p%26w%3D1%2B%C3%BC": a raw '&' would start a new
    // parameter, a raw '+' can be read as a blank, and "ü" is the two UTF-8 bytes C3 BC.
    const Case cases[] = {
        {u"127.0.0.1:8080/"_s, u"u"_s, u"p"_s, {}, u"http://127.0.0.1:8080/player_api.php?username=u&password=p"_s},
        {u"panel.example"_s, u"u"_s, u"p"_s, {{u"action"_s, u"get_series_info"_s}, {u"series_id"_s, u"7"_s}},
         u"http://panel.example/player_api.php?username=u&password=p&action=get_series_info&series_id=7"_s},
        {u"https://secure.example/base//"_s, u"u"_s, u"p"_s, {},
         u"https://secure.example/base/player_api.php?username=u&password=p"_s},
        {u"  http://panel.example:25461/?old=1#frag "_s, u"u"_s, u"p"_s, {},
         u"http://panel.example:25461/player_api.php?username=u&password=p"_s},
        {u"HTTPS://Panel.Example:8443"_s, u"u"_s, u"p"_s, {}, u"https://panel.example:8443/player_api.php?username=u&password=p"_s},
        {u"panel.example"_s, u"ada lovelace"_s, u"p&w=1+ü"_s, {},
         u"http://panel.example/player_api.php?username=ada%20lovelace&password=p%26w%3D1%2B%C3%BC"_s},
    };
    for (const Case &c : cases) {
        const QUrl url = XtreamCodesService::buildUri(c.server, c.user, c.pass, c.params);
        // Compared fully encoded, as it goes over the wire. QUrl's default text form shows %20 as
        // a blank and would hide a difference in escaping.
        EXPECT_EQ(url.toString(QUrl::FullyEncoded), c.expected) << c.server.toStdString();
    }
}

// The id is the last path segment without query, fragment, surrounding white space and one
// extension, and it must consist of digits. So "12345/" has none, as its last segment is empty,
// and "1.2.ts" has none, as "1.2" is left.
TEST(XtreamStreamIds, ExtractLiveStreamId)
{
    struct Case {
        QString url;
        std::optional<QString> id;
    };
    const Case cases[] = {
        {u"http://h/live/user/pass/12345.ts"_s, u"12345"_s},
        {u"http://h/12345"_s, u"12345"_s},
        {u"http://h/live/u/p/12345.m3u8?x=1#y"_s, u"12345"_s},
        {u"  http://h/live/u/p/42.ts \n"_s, u"42"_s},
        {u"http://h/live/u/p/abc.ts"_s, std::nullopt},
        {u"http://h/live/u/p/12345/"_s, std::nullopt},
        {u"http://h/live/u/p/12a45.ts"_s, std::nullopt},
        {u"http://h/live/u/p/1.2.ts"_s, std::nullopt},
        {u""_s, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(XtreamCodesService::extractLiveStreamId(c.url), c.id) << c.url.toStdString();
}

TEST_F(XtreamClientTest, TimeshiftUrl)
{
    struct Case {
        QString server;
        QString user;
        int minutes;
        QDateTime start;
        QString expected;
    };
    // Dates are written as year-month-day:hour-minute, with month, day, hour and minute padded to
    // two digits but not the year, hence "999-12-31:23-59". The user's blank becomes '+' here, not
    // the %20 of the player API address.
    const Case cases[] = {
        {u"panel.example:8080//"_s, u"ada lovelace"_s, 45, QDateTime(QDate(2024, 3, 5), QTime(7, 9)),
         u"http://panel.example:8080/streaming/timeshift.php?username=ada+lovelace&password=pw&stream=123&start=2024-03-05:07-09&duration=45"_s},
        {u"https://tls.example/"_s, u"u"_s, 30, QDateTime(QDate(999, 12, 31), QTime(23, 59)),
         u"https://tls.example/streaming/timeshift.php?username=u&password=pw&stream=123&start=999-12-31:23-59&duration=30"_s},
    };
    for (const Case &c : cases) {
        const XtreamCodesService service(*state, c.server, c.user, u"pw"_s);
        EXPECT_EQ(service.buildTimeshiftUrl(c.minutes, c.start, u"123"_s), c.expected);
    }
    // The fake panel accepts the address built for its account.
    const QString url = client().buildTimeshiftUrl(60, QDateTime(QDate(2024, 1, 2), QTime(3, 4)), u"101"_s);
    // Sending the address checks the escaping from the receiving side. An unescaped '#' in the
    // password would begin the fragment and cut off the stream, start and duration that follow it.
    HttpRequest request;
    request.url = QUrl(url);
    EXPECT_EQ(syncWait(http.send(request)).status, 200);
}

// The panel's data is changed behind the client's back, so the name in the answer and the request
// count together show whether it came from the cache or from the panel.
TEST_F(XtreamClientTest, InfoIsKeptTwelveHoursAndServedStaleWhenTheServerFails)
{
    const XtreamCodesService service = client();
    const QCborMap first = syncWait(service.getSeriesInfo(u"301"_s));
    EXPECT_EQ(first.value(u"info"_s).toMap().value(u"name"_s).toString(), u"Show A"_s);
    EXPECT_EQ(panel.requests(u"get_series_info"_s), 1);

    panel.data().seriesInfo.insert(u"301"_s, R"({"info":{"name":"Show A, renamed"}})");
    // One minute short of the limit: the old name must still come back, without a second request.
    clock.advance(12 * kHourMs - 60'000); // 11 h 59 min
    EXPECT_EQ(syncWait(service.getSeriesInfo(u"301"_s)), first);
    EXPECT_EQ(panel.requests(u"get_series_info"_s), 1);

    // Exactly twelve hours old already counts as too old, so the limit itself belongs to the
    // fetching side. The new answer replaces the kept one and its age starts again from here.
    clock.advance(60'000); // 12 h
    const QCborMap renamed = syncWait(service.getSeriesInfo(u"301"_s));
    EXPECT_EQ(renamed.value(u"info"_s).toMap().value(u"name"_s).toString(), u"Show A, renamed"_s);
    EXPECT_EQ(panel.requests(u"get_series_info"_s), 2);

    // Too old, and the panel fails: the kept answer still serves, also after a restart.
    clock.advance(13 * kHourMs);
    // The kept answer is now 13 hours old, so the panel is asked first and the old entry serves
    // only because that fails. The new state makes sure the entry is read from the box and not
    // from memory.
    panel.answer(u"get_series_info"_s, {500, "oops"});
    state = makeState();
    EXPECT_EQ(syncWait(client().getSeriesInfo(u"301"_s)), renamed);
    // A status 500 and a connection without any answer are separate failure paths; both must fall
    // back to the kept answer.
    panel.refuse(u"get_series_info"_s);
    EXPECT_EQ(syncWait(client().getSeriesInfo(u"301"_s)), renamed);
    // Nothing kept and no answer: an empty map.
    panel.clearAnswer(u"get_series_info"_s);
    // Movie 201 was not fetched before, so there is nothing to fall back on. The caller gets an
    // empty map and no exception.
    panel.answer(u"get_vod_info"_s, {404, "not here"});
    EXPECT_TRUE(syncWait(client().getVodInfo(u"201"_s)).isEmpty());
    EXPECT_EQ(infoOpenings, 2) << "one opening of the cache per state";
}

// An answer that is valid JSON but no object counts as "no details" and gives an empty map, while
// text that is not JSON raises FormatError. Callers have to be ready for both.
TEST_F(XtreamClientTest, InfoAnswersOfOtherShapes)
{
    struct Case {
        const char *what;
        QByteArray body;
        bool raises;
        bool empty;
    };
    // 60,000 characters of plot make the body big enough for the worker path that the last case
    // names.
    QByteArray large = R"({"info":{"plot":")" + QByteArray(60'000, 'x') + R"("}})";
    const Case cases[] = {
        {"a list", "[1,2]", false, true},
        {"null", "null", false, true},
        {"a BOM before the object", "\xEF\xBB\xBF{\"info\":{}}", false, false},
        {"not JSON", "<html>", true, false},
        {"large, decoded in a worker", large, false, false},
    };
    int id = 0;
    for (const Case &c : cases) {
        // Each case gets its own series id; with a shared one, the answer kept from an earlier
        // case would be served in place of this case's body.
        const QString seriesId = QString::number(++id);
        panel.data().seriesInfo.insert(seriesId, c.body);
        if (c.raises) {
            EXPECT_THROW(syncWait(client().getSeriesInfo(seriesId)), FormatError) << c.what;
            // The `empty` column means nothing for a case that raises, as there is no map to look
            // at.
            continue;
        }
        const QCborMap info = syncWait(client().getSeriesInfo(seriesId));
        EXPECT_EQ(info.isEmpty(), c.empty) << c.what;
    }
    // A large kept answer that has gone stale is decoded again when the panel fails.
    clock.advance(13 * kHourMs);
    panel.refuse(u"get_series_info"_s);
    // After the loop `id` is still 5, the number of the large case. The full 60,000 characters
    // show that the kept copy was neither cut nor left undecoded.
    EXPECT_EQ(syncWait(client().getSeriesInfo(QString::number(id))).value(u"info"_s).toMap().value(u"plot"_s).toString().size(),
              60'000);
}

// The cache key holds the server text as it was entered, so two spellings that lead to the same
// request address are fetched and kept separately.
TEST_F(XtreamClientTest, ServersThatDifferByASlashKeepTheirOwnEntries)
{
    syncWait(client(panel.address()).getSeriesInfo(u"301"_s));
    syncWait(client(panel.address() + u"/"_s).getSeriesInfo(u"301"_s));
    EXPECT_EQ(panel.requests(u"get_series_info"_s), 2);
    std::shared_ptr<Box> info = boxes.openedBox(Storage::Boxes::xtreamInfo.name);
    ASSERT_TRUE(info);
    // A key reads kind|server|user|id. The expected order is that of the two calls; sorted as
    // text, the second key would come first, because '/' sorts before '|'.
    EXPECT_EQ(info->keys(), (QStringList{u"series|"_s + panel.address() + u"|ada lovelace|301"_s,
                                         u"series|"_s + panel.address() + u"/|ada lovelace|301"_s}));
}

// Three outcomes are kept apart: a rejected account gives a map with auth 0, an answer without a
// usable user_info object gives an empty map, and authenticate() raises on a 404.
TEST_F(XtreamClientTest, AccountAnswers)
{
    const QCborMap info = syncWait(client().getUserInfo());
    EXPECT_EQ(info.value(u"auth"_s).toInteger(), 1);
    EXPECT_EQ(info.value(u"username"_s).toString(), u"ada lovelace"_s);

    // A wrong password gets status 200 with an error object.
    const XtreamCodesService wrong(*state, panel.address(), kUser, u"nope"_s);
    EXPECT_EQ(syncWait(wrong.getUserInfo()), (QCborMap{{u"auth"_s, 0}}));

    for (const QByteArray &body : {QByteArray(R"({"user_info":[1]})"), QByteArray(R"({"user_info":"x"})"), QByteArray("{}"),
                                   QByteArray("[]")}) {
        panel.answer(QString(), {200, body});
        EXPECT_TRUE(syncWait(client().getUserInfo()).isEmpty()) << body.constData();
    }
    panel.answer(QString(), {404, "no"});
    // Caught by hand instead of with EXPECT_THROW because the text of the exception is checked as
    // well.
    try {
        syncWait(client().authenticate());
        FAIL() << "a 404 authenticated";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Failed to authenticate");
    }
}

// The list methods turn a 404 or an object in place of a list into an empty list. The bytes
// methods leave decoding to the caller and report the status, so there a 404 can be told from an
// empty catalogue.
TEST_F(XtreamClientTest, ListsAndBodies)
{
    const QCborArray categories = syncWait(client().getLiveCategories());
    EXPECT_EQ(categories.size(), 6); // the BOM is no obstacle; the stray text element stays in the raw list

    panel.answer(u"get_vod_categories"_s, {404, "[]"});
    EXPECT_TRUE(syncWait(client().getVodCategories()).isEmpty());
    panel.answer(u"get_series_categories"_s, {200, R"({"user_info":{"auth":0}})"});
    EXPECT_TRUE(syncWait(client().getSeriesCategories()).isEmpty());

    panel.answer(u"get_vod_streams"_s, {404, "gone"});
    const XtreamBody vod = syncWait(client().getVodStreamsBytes());
    EXPECT_EQ(vod.status, 404);
    // The text of an error page is not passed on, so it cannot be taken for a list.
    EXPECT_TRUE(vod.bytes.isEmpty());
    const XtreamBody series = syncWait(client().getSeriesBytes());
    EXPECT_TRUE(series.ok());
    EXPECT_EQ(series.bytes, panel.data().series);

    // Without any answer there is no status to report, so this case raises instead of returning a
    // body.
    panel.refuse(u"get_live_streams"_s);
    EXPECT_THROW(syncWait(client().getLiveStreamsBytes()), XtreamError);
}

TEST_F(XtreamClientTest, LiveListsKeepTheCatchUpArchive)
{
    std::shared_ptr<Box> archiveBox;
    int archiveWrites = 0;
    // Can be called only once a load has opened the archive box. The ASSERT inside leaves just
    // this lambda, not the test.
    auto watchArchive = [&] {
        archiveBox = boxes.openedBox(Storage::Boxes::xtreamTvArchive.name);
        ASSERT_TRUE(archiveBox);
        QObject::connect(archiveBox.get(), &Box::entryChanged, archiveBox.get(), [&] { ++archiveWrites; });
    };
    EXPECT_EQ(state->archiveDaysFor(u"101"_s), 0) << "nothing before the first load";

    struct Case {
        QByteArray element;
        QString id;
        int days;
    };
    // tv_archive has to be 1, as number or text; the 2 in the sixth row means no archive. With the
    // flag set, a duration that is missing, zero or unreadable still counts as one day. An element
    // with an empty id leaves no entry.
    const Case cases[] = {
        {R"({"stream_id":"1","tv_archive":"1"})", u"1"_s, 1},
        {R"({"stream_id":2,"tv_archive":1,"tv_archive_duration":"0"})", u"2"_s, 1},
        {R"({"stream_id":"3","tv_archive":"1","tv_archive_duration":"7"})", u"3"_s, 7},
        {R"({"stream_id":"4","tv_archive":1,"tv_archive_duration":7})", u"4"_s, 7},
        {R"({"stream_id":"5","tv_archive":"1","tv_archive_duration":"soon"})", u"5"_s, 1},
        {R"({"stream_id":"6","tv_archive":2,"tv_archive_duration":7})", u"6"_s, 0},
        {R"({"stream_id":"","tv_archive":1})", QString(), 0},
    };
    QByteArray list = "[";
    for (const Case &c : cases)
        list += c.element + ',';
    // Closes the list without a trailing comma and adds an element that is no object. With the
    // seven cases that makes the eight elements expected next, so the raw list keeps even what the
    // archive skips.
    list += R"("not a map"])";
    panel.answer(u"get_live_streams"_s, {200, list});
    EXPECT_EQ(syncWait(client().getLiveStreams()).size(), 8);
    for (const Case &c : cases) {
        EXPECT_EQ(state->archiveDaysFor(c.id), c.days) << c.element.constData();
        EXPECT_EQ(state->hasArchive(c.id), c.days > 0);
    }
    // Watching starts after the first load, so the write that load made is not counted.
    watchArchive();

    // The same list again writes nothing.
    syncWait(client().getLiveStreams());
    EXPECT_EQ(archiveWrites, 0);
    // Catch-up switched off for one channel: one write; for a channel not in the map: none.
    panel.answer(u"get_live_streams"_s, {200, R"([{"stream_id":"3","tv_archive":0},{"stream_id":"99","tv_archive":0}])"});
    syncWait(client().getLiveStreams());
    // Channel 3 loses its entry, which changes the stored map once. Channels the short list leaves
    // out keep theirs, as channel 4 shows after the restart below.
    EXPECT_EQ(archiveWrites, 1);
    EXPECT_EQ(state->archiveDaysFor(u"3"_s), 0);
    panel.answer(u"get_live_streams"_s, {200, R"([{"stream_id":"99","tv_archive":0}])"});
    syncWait(client().getLiveStreams());
    EXPECT_EQ(archiveWrites, 1);

    // A later run reads the stored map.
    state = makeState();
    // archiveDaysFor() answers at once from memory and gives 0 before a load, so the stored map
    // has to be loaded first.
    syncWait(state->ensureArchiveLoaded());
    EXPECT_EQ(state->archiveDaysFor(u"4"_s), 7);
    EXPECT_EQ(state->archiveDaysFor(u"3"_s), 0);
}

TEST_F(XtreamClientTest, TheArchiveOfEarlierVersionsMovesOutOfTheSettings)
{
    // Opened before the state looks for it, since the state's settings opener finds a box that is
    // already open.
    std::shared_ptr<Box> settings = syncWait(boxes.openBox(Storage::Boxes::settings.name));
    // Two usable values, a number and a number as text, and two that must be dropped: text without
    // a number and a negative count.
    QCborMap legacy;
    legacy.insert(u"10"_s, 3);
    legacy.insert(u"11"_s, u"5"_s);
    legacy.insert(u"12"_s, u"x"_s);
    legacy.insert(u"13"_s, -2);
    syncWait(settings->put(QString(Storage::Boxes::xtreamTvArchive.name), legacy));
    {
        BoxOptions options;
        options.lazy = true;
        std::shared_ptr<Box> archive = syncWait(boxes.openBox(Storage::Boxes::xtreamTvArchive.name, options));
        // Channel 10 is in both places with different values to show which side wins; channel 20
        // is only here and must survive the merge.
        syncWait(archive->put(u"map"_s, QCborMap{{u"10"_s, 1}, {u"20"_s, 2}}));
    }
    // Two callers share one load.
    auto first = state->ensureArchiveLoaded();
    // QCoro tasks start running when they are called, so this second call is made before the first
    // has been awaited.
    auto second = state->ensureArchiveLoaded();
    syncWait(std::move(first));
    syncWait(std::move(second));
    EXPECT_EQ(state->archiveDaysFor(u"10"_s), 3) << "the settings' entries win";
    EXPECT_EQ(state->archiveDaysFor(u"11"_s), 5);
    EXPECT_EQ(state->archiveDaysFor(u"20"_s), 2);
    EXPECT_EQ(state->archiveDaysFor(u"12"_s), 0);
    EXPECT_EQ(state->archiveDaysFor(u"13"_s), 0);
    // The old entry has to go once it is merged: left in place, it would win over newer archive
    // data at the next load.
    EXPECT_FALSE(settings->contains(QString(Storage::Boxes::xtreamTvArchive.name)));
    std::shared_ptr<Box> archive = boxes.openedBox(Storage::Boxes::xtreamTvArchive.name);
    // toInteger() gives 0 for a text value, so a 5 shows that the text "5" was stored as a number.
    EXPECT_EQ(syncWait(archive->read(u"map"_s)).toMap().value(u"11"_s).toInteger(), 5);
}

// A panel entered with https is never followed to http: the request URLs carry the account.
// A redirect to another https address is followed, under the same certificate check.
TEST_F(XtreamClientTest, AnHttpsPanelIsNeverDowngradedToHttp)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    // Both servers use one identity, so trusting its certificate later covers the redirect's
    // target too.
    const TestTlsIdentity identity = TestTlsIdentity::make();
    HttpTestServer secure(identity);
    HttpTestServer moved(identity); // a second https host the panel sends clients on to
    // Every player API request is sent on: the live list to the plain panel (a downgrade),
    // the rest to the other https host, which answers as the panel does.
    secure.route("GET", u"/player_api.php"_s, [&](const HttpTestRequest &request, HttpTestReply &reply) {
        const QString action = request.query.queryItemValue(u"action"_s);
        // The query is copied as raw text from the '?' on, so the escaped account and the action
        // reach the next host unchanged.
        const QString query = QString::fromUtf8(request.target.mid(request.target.indexOf('?')));
        // url("/") ends in a slash; it is chopped off because the path added below brings its own.
        const QString host = action == u"get_live_streams" ? panel.address() : moved.url(u"/"_s).toString().chopped(1);
        const QString target = host + u"/player_api.php"_s + query;
        reply.send(302, QByteArray(), {{"Location", target.toUtf8()}});
    });
    moved.route("GET", u"/player_api.php"_s, [&](const HttpTestRequest &, HttpTestReply &reply) {
        reply.send(200, panel.data().vodStreams, {{"Content-Type", "application/json"}});
    });
    const QString server = secure.url(u"/"_s).toString();
    ASSERT_TRUE(server.startsWith(u"https://127.0.0.1:"_s));

    // Only the test's own certificate makes the panel trusted: without it nothing is fetched.
    // (A client of its own: connections, with the trust they were made with, are kept.)
    {
        HttpClient untrustedHttp(scheduler);
        XtreamClientState::Dependencies deps;
        deps.http = &untrustedHttp;
        deps.clock = &clock;
        XtreamClientState untrusted(std::move(deps));
        try {
            syncWait(XtreamCodesService(untrusted, server, kUser, kPass).getVodStreamsBytes());
            // ADD_FAILURE does not leave the test, so the check that the second host saw nothing
            // still runs.
            ADD_FAILURE() << "an untrusted certificate was accepted";
        } catch (const XtreamError &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(u"SSL handshake failed"_s)) << e.what();
        }
        EXPECT_TRUE(moved.requests().isEmpty());
    }

    // Placed after the block above, which needs the certificate to be still unknown.
    TrustedForTest trusted(identity.certificate);
    struct Case {
        const char *what;
        std::function<QCoro::Task<XtreamBody>(const XtreamCodesService &)> call;
        bool fetched;
    };
    const Case cases[] = {
        {"https to http is refused", [](const XtreamCodesService &c) { return c.getLiveStreamsBytes(); }, false},
        {"https to https is followed", [](const XtreamCodesService &c) { return c.getVodStreamsBytes(); }, true},
    };
    for (const Case &c : cases) {
        // Counted before the call, so the check is that this call added no request to the plain
        // panel.
        const int plainBefore = panel.requests(u"get_live_streams"_s);
        if (!c.fetched) {
            try {
                syncWait(c.call(client(server)));
                ADD_FAILURE() << c.what << ": the downgrade was followed";
            } catch (const XtreamError &e) {
                EXPECT_TRUE(QString::fromUtf8(e.what()).contains(u"from https"_s)) << e.what();
            }
            EXPECT_EQ(panel.requests(u"get_live_streams"_s), plainBefore) << c.what << ": the plain panel was asked";
            continue;
        }
        // The temporary service lives to the end of the full expression, so it is still there
        // while syncWait runs the task made from it.
        const XtreamBody body = syncWait(c.call(client(server)));
        EXPECT_EQ(body.status, 200) << c.what;
        EXPECT_EQ(body.bytes, panel.data().vodStreams) << c.what;
        // Exactly one request: the untrusted attempt stopped at the handshake and the refused case
        // was sent elsewhere. The ASSERT also guards front() below.
        ASSERT_EQ(moved.requests().size(), 1) << c.what;
        EXPECT_EQ(moved.requests().front().query.queryItemValue(u"action"_s), u"get_vod_streams"_s);
    }
}
