/*
 * Drives the reading of movie, series and episode answers end to end, then the building of episode
 * addresses on its own. In most fixture tests a JSON body is registered with a local fake panel
 * under a new id, fetched through the real HTTP client and service, and the parsed map is handed
 * to the XtreamTitleInfo readers. The season key test parses literals directly instead, and the
 * address test needs no fixture at all. Fixture members depend on one another, so their
 * declaration order matters. Expected addresses use the account constants in percent-encoded form,
 * so both must change together.
 */
#include "catalogue/xtream/xtream_title_info.h"

#include "catalogue/xtream/xtream_client_state.h"
#include "catalogue/xtream/xtream_codes_service.h"
#include "platform/clock.h"
#include "platform/format_error.h"
#include "platform/json.h"
#include "platform/net/http_client.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/fake_xtream_server.h"
#include "support/sync_wait.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The blank here and the slash and hash in the password are deliberate: each would break an
// address if pasted in raw. Encoded they read "ada%20lovelace" and "s3cr%2Ft%231", the forms the
// expected addresses below spell out.
const QString kInfoUser = u"ada lovelace"_s;
const QString kInfoPass = u"s3cr/t#1"_s;

// Takes the name by value so the coroutine frame owns it; a reference could dangle if the task
// outlived the caller's string. The store is held as a bare pointer and must outlive the task.
QCoro::Task<std::shared_ptr<Box>> openInfoBoxLazily(BoxStore *boxes, QString name)
{
    BoxOptions options;
    options.lazy = true;
    co_return co_await boxes->openBox(name, options);
}

// Title information answers fetched from a panel on 127.0.0.1, then read.
class XtreamTitleInfoTest : public ::testing::Test {
protected:
    XtreamTitleInfoTest() : scheduler(clock), http(scheduler), panel(kInfoUser, kInfoPass)
    {
        // A fixed time keeps the outcome independent of the machine's clock.
        clock.setEpochMs(1'765'000'000'000);
        // Set before the state receives its callbacks, so that a box opened through them lands in
        // the temporary directory.
        boxes.setHome(dir.path());
        XtreamClientState::Dependencies deps;
        deps.http = &http;
        deps.clock = &clock;
        // Nothing is opened here: the two archive and info callbacks start a lazy open when
        // called, while the settings callback just asks the store for a box by name. All three
        // capture the fixture, so the state must not outlive it.
        deps.openInfoBox = [this] { return openInfoBoxLazily(&boxes, Storage::Boxes::xtreamInfo.name); };
        deps.openArchiveBox = [this] { return openInfoBoxLazily(&boxes, Storage::Boxes::xtreamTvArchive.name); };
        deps.settingsBox = [this] { return boxes.openedBox(Storage::Boxes::settings.name); };
        state = std::make_unique<XtreamClientState>(std::move(deps));
    }

    // Registers the named fixture under a fresh id and fetches it back through the service. The
    // new id keeps two bodies in one test apart although they share the same client state. The
    // temporary service lives until the end of the full expression, so it is still there while
    // syncWait runs the task.
    QCborMap seriesAnswer(const QString &fixture)
    {
        const QString id = QString::number(++lastId);
        panel.data().seriesInfo.insert(id, XtreamPanelData::fixture(fixture));
        return syncWait(XtreamCodesService(*state, panel.address(), kInfoUser, kInfoPass).getSeriesInfo(id));
    }
    // Works like seriesAnswer but takes the raw body, so a case can pass a short literal as easily
    // as a fixture's contents.
    QCborMap vodAnswer(const QByteArray &body)
    {
        const QString id = QString::number(++lastId);
        panel.data().vodInfo.insert(id, body);
        return syncWait(XtreamCodesService(*state, panel.address(), kInfoUser, kInfoPass).getVodInfo(id));
    }

    // Supplies what an episode may lack: the series name used as group, the picture used when an
    // episode has none, and a callback that turns a number into a title, "2" into "Episode 2". The
    // server is a parameter because some tests need the panel's real address and others just a
    // short prefix.
    XtreamTitleInfo::EpisodeContext context(const QString &server) const
    {
        return {server, kInfoUser, kInfoPass, u"Kara Orman"_s, u"http://img.example/series.jpg"_s,
                [](const QString &number) -> QString { return u"Episode "_s + number; }};
    }

    // Members are built in this order whatever the initialiser list says: the scheduler needs the
    // clock and the HTTP client needs the scheduler. Destruction runs backwards, so the state goes
    // first, while everything it points at still exists, and the directory is removed last.
    QTemporaryDir dir;
    ManualClock clock;
    ManualScheduler scheduler;
    HttpClient http;
    BoxStore boxes;
    FakeXtreamServer panel;
    std::unique_ptr<XtreamClientState> state;
    // Incremented before use, so the first id handed out is 1001.
    int lastId = 1000;
};

using OptText = std::optional<QString>;

// Builds an expected value by position; a field left out stays nullopt, meaning the reader must
// report it as absent. That differs from an empty string, which one movie case expects for the
// duration.
XtreamTitleInfo::Details infoDetails(bool hasInfo, std::optional<qint64> tmdbId = std::nullopt, OptText plot = {},
                                     OptText cast = {}, OptText director = {}, OptText rating = {},
                                     OptText releaseDate = {}, OptText duration = {})
{
    XtreamTitleInfo::Details d;
    d.hasInfo = hasInfo;
    d.tmdbId = tmdbId;
    d.plot = std::move(plot);
    d.cast = std::move(cast);
    d.director = std::move(director);
    d.rating = std::move(rating);
    d.releaseDate = std::move(releaseDate);
    d.duration = std::move(duration);
    return d;
}

// Keeps the list's order, so comparing the result checks the sequence of episodes as well as their
// titles.
QStringList namesOf(const QList<M3UChannel> &episodes)
{
    QStringList names;
    for (const M3UChannel &episode : episodes)
        names.append(episode.name());
    return names;
}

} // namespace

// One bad field must not spoil its neighbours, and an answer without a usable "info" map must give
// hasInfo false rather than an error. Even the body [1,2,3] has to come back from the service as a
// map that simply holds no info.
TEST_F(XtreamTitleInfoTest, MovieFieldsAreEachReadOnTheirOwn)
{
    struct Case {
        const char *what;
        QByteArray body;
        XtreamTitleInfo::Details expected;
    };
    // For the id, a "tmdb" that is present decides even when unusable: 0 beside "tmdb_id" 603
    // gives no id. Null counts as absent, so the reader moves on to "tmdb_id", where " 42 " is
    // trimmed to 42.
    const Case cases[] = {
        {"every field, numbers as text", XtreamPanelData::fixture(u"vod_info_full.json"_s),
         infoDetails(true, 603, u"A hacker learns the truth."_s, u"Keanu Reeves"_s, u"Wachowski"_s, u"8.7"_s,
                     u"1999-03-31"_s, u"8160"_s)},
        // A map where text belongs, null and "" leave only that field out; "duration" counts
        // when "duration_secs" is empty; "tmdb" that is no number gives no id.
        {"odd fields", XtreamPanelData::fixture(u"vod_info_odd_fields.json"_s),
         infoDetails(true, std::nullopt, {}, {}, {}, {}, u"20190101"_s, u"5400"_s)},
        {"tmdb absent, tmdb_id 603", R"({"info":{"tmdb_id":"603"}})", infoDetails(true, 603)},
        {"tmdb 0 wins over tmdb_id", R"({"info":{"tmdb":0,"tmdb_id":603}})", infoDetails(true)},
        {"tmdb negative", R"({"info":{"tmdb":"-5"}})", infoDetails(true)},
        {"tmdb a fraction", R"({"info":{"tmdb":603.5}})", infoDetails(true)},
        {"tmdb null falls to tmdb_id", R"({"info":{"tmdb":null,"tmdb_id":" 42 "}})", infoDetails(true, 42)},
        {"empty duration without duration_secs", R"({"info":{"duration":""}})",
         infoDetails(true, std::nullopt, {}, {}, {}, {}, {}, u""_s)},
        {"info as []", R"({"info":[],"movie_data":{"stream_id":1}})", infoDetails(false)},
        {"no info", R"({"movie_data":{"stream_id":1}})", infoDetails(false)},
        {"not a map at all", R"([1,2,3])", infoDetails(false)},
    };
    for (const Case &c : cases) {
        const XtreamTitleInfo::Details d = XtreamTitleInfo::readMovieInfo(vodAnswer(c.body));
        SCOPED_TRACE(c.what);
        // Compared field by field so that a failure names the field, with the trace naming the
        // case.
        EXPECT_EQ(d.hasInfo, c.expected.hasInfo);
        EXPECT_EQ(d.tmdbId, c.expected.tmdbId);
        EXPECT_EQ(d.plot, c.expected.plot);
        EXPECT_EQ(d.cast, c.expected.cast);
        EXPECT_EQ(d.director, c.expected.director);
        EXPECT_EQ(d.rating, c.expected.rating);
        EXPECT_EQ(d.releaseDate, c.expected.releaseDate);
        EXPECT_EQ(d.duration, c.expected.duration);
    }
}

// Follows one irregular series answer from its details through seasons, episode fallbacks and
// addresses, ending with a request for an address that was built.
TEST_F(XtreamTitleInfoTest, SeriesInformationAndSeasons)
{
    const QCborMap answer = seriesAnswer(u"series_info_odd_seasons.json"_s);
    const XtreamTitleInfo::Details info = XtreamTitleInfo::readSeriesInfo(answer);
    EXPECT_TRUE(info.hasInfo);
    EXPECT_EQ(info.plot, u"Bir köy, bir orman."_s);
    EXPECT_EQ(info.cast, std::nullopt) << "a list is no text, and costs only this field";
    EXPECT_EQ(info.director, std::nullopt);
    EXPECT_EQ(info.rating, u"7.5"_s);
    EXPECT_EQ(info.releaseDate, u"2019-05-20"_s);
    EXPECT_EQ(info.tmdbId, 603) << "an empty \"tmdb\" falls to \"tmdb_id\"";
    EXPECT_EQ(info.duration, std::nullopt);

    // The extra slash is added on purpose; the address checks further down prove it is dropped.
    const XtreamTitleInfo::Episodes episodes
        = XtreamTitleInfo::readEpisodes(answer.value(u"episodes"_s), context(panel.address() + u'/'));
    EXPECT_EQ(episodes.shape, XtreamTitleInfo::Episodes::Shape::map);
    // "x" comes after the largest numbered season (3) and never replaces season 1; "3" is no
    // list and gives an empty season.
    EXPECT_EQ(episodes.seasons.keys(), (QList<int>{1, 2, 3, 4}));
    // A missing season would also read as empty here, so it is the key list above that proves
    // season 3 was kept.
    EXPECT_TRUE(episodes.seasons.value(3).isEmpty());
    EXPECT_EQ(namesOf(episodes.seasons.value(4)), QStringList{u"Bonus"_s});
    // The report has to name both the original key and the number it was given, so the renumbering
    // can be traced.
    EXPECT_TRUE(std::any_of(episodes.problems.begin(), episodes.problems.end(),
                            [](const QString &line) { return line.contains(u"\"x\""_s) && line.contains(u"4"_s); }));

    // Untitled episode 2 is named from its number; 5103 has neither title nor number.
    const QList<M3UChannel> first = episodes.seasons.value(1);
    EXPECT_EQ(namesOf(first), (QStringList{u"Pilot"_s, u"Episode 2"_s, u"No extension"_s}));
    EXPECT_TRUE(std::any_of(episodes.problems.begin(), episodes.problems.end(), [](const QString &line) {
        return line.startsWith(u"Skipping malformed episode: "_s) && line.contains(u"5103"_s);
    }));

    // The server's trailing "/" leaves no double slash; user and password are path segments.
    const QString base = panel.address() + u"/series/ada%20lovelace/s3cr%2Ft%231/"_s;
    EXPECT_EQ(first[0].url(), base + u"5101.mkv"_s);
    EXPECT_EQ(first[1].url(), base + u"5102.mp4"_s);
    EXPECT_EQ(first[2].url(), base + u"5104.mp4"_s) << "no extension: mp4";
    EXPECT_EQ(first[0].logo(), u"https://img.example/5101.jpg"_s);
    EXPECT_EQ(first[1].logo(), u"http://img.example/series.jpg"_s);
    EXPECT_EQ(first[0].plot(), u"Start."_s);
    EXPECT_EQ(first[0].duration(), u"00:42:10"_s);
    EXPECT_EQ(first[0].group(), u"Kara Orman"_s);
    EXPECT_EQ(first[0].type(), StreamType::series);
    EXPECT_EQ(first[1].streamId(), u"5102"_s);
    // The numbers are keyed by stream id, not by position in the season. For the skipped 5103
    // contains() is asked, since value() would answer 0 for a missing key and hide the difference.
    EXPECT_EQ(episodes.episodeNumbers.value(u"5101"_s), 1);
    EXPECT_EQ(episodes.episodeNumbers.value(u"5102"_s), 2);
    EXPECT_FALSE(episodes.episodeNumbers.contains(u"5103"_s));

    // The panel serves the episode at the address built for it.
    HttpRequest request;
    // Closes the loop: the encoded account must decode on the server's side to the one the panel
    // was set up with.
    request.url = QUrl(first[0].url());
    EXPECT_EQ(syncWait(http.send(request)).status, 200);
}

// Keys that are no number are numbered after the largest numeric one. With "x", "1" and "2" the
// largest is 2, so "x" becomes 3; with "0" and "y", "y" becomes 1; with no numeric key at all
// counting starts at 1.
TEST_F(XtreamTitleInfoTest, SeasonKeysThatAreNoNumber)
{
    struct Case {
        const char *what;
        QByteArray episodes;
        // Sorted season numbers, whereas answerOrder lists the same numbers as the answer gave
        // them: {1, 2, 3} against {3, 1, 2} in the first case.
        QList<int> seasons;
        QList<int> answerOrder;
        QStringList firstSeasonNames;
    };
    // Ends inside the open title string; each case appends the title and then closes the string,
    // the object and the list.
    const QByteArray ep = R"([{"id":"1","episode_num":1,"title":")";
    const Case cases[] = {
        {"x before 1 and 2", "{\"x\":" + ep + "X\"}],\"1\":" + ep + "One\"}],\"2\":" + ep + "Two\"}]}", {1, 2, 3},
         {3, 1, 2}, {u"One"_s}},
        {"only names", "{\"a\":" + ep + "A\"}],\"b\":" + ep + "B\"}]}", {1, 2}, {1, 2}, {u"A"_s}},
        {"repeated number, later wins", "{\"1\":" + ep + "Old\"}],\"01\":" + ep + "New\"}]}", {1}, {1}, {u"New"_s}},
        {"season 0 stays 0", "{\"0\":" + ep + "Special\"}],\"y\":" + ep + "Y\"}]}", {0, 1}, {0, 1}, {u"Y"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const XtreamTitleInfo::Episodes episodes
            = XtreamTitleInfo::readEpisodes(Json::parse(QByteArrayView(c.episodes)), context(u"http://p"_s));
        EXPECT_EQ(episodes.seasons.keys(), c.seasons);
        EXPECT_EQ(episodes.seasonOrder, c.answerOrder);
        EXPECT_EQ(namesOf(episodes.seasons.value(1)), c.firstSeasonNames);
    }
}

// Covers "episodes" values that are not a map of seasons, episodes whose id or extension cannot go
// into an address, and a body that cannot be parsed.
TEST_F(XtreamTitleInfoTest, EpisodesOfOtherShapesAndUnsafeParts)
{
    const QCborMap list = seriesAnswer(u"series_info_episode_list.json"_s);
    EXPECT_EQ(XtreamTitleInfo::readEpisodes(list.value(u"episodes"_s), context(u"http://p"_s)).shape,
              XtreamTitleInfo::Episodes::Shape::list);
    EXPECT_EQ(XtreamTitleInfo::readSeriesInfo(list).tmdbId, std::nullopt);
    // A default QCborValue is undefined, which is what looking up an absent "episodes" key yields.
    EXPECT_EQ(XtreamTitleInfo::readEpisodes(QCborValue(), context(u"http://p"_s)).shape,
              XtreamTitleInfo::Episodes::Shape::other);
    EXPECT_EQ(XtreamTitleInfo::readEpisodes(QCborValue(u"x"_s), context(u"http://p"_s)).shape,
              XtreamTitleInfo::Episodes::Shape::other);

    const QCborMap unsafe = seriesAnswer(u"series_info_unsafe_episodes.json"_s);
    EXPECT_FALSE(XtreamTitleInfo::readSeriesInfo(unsafe).hasInfo) << "\"info\": [] is no info";
    // An id that is no number costs the episode; an extension an address cannot take is mp4.
    const XtreamTitleInfo::Episodes episodes
        = XtreamTitleInfo::readEpisodes(unsafe.value(u"episodes"_s), context(u"http://p"_s));
    EXPECT_EQ(namesOf(episodes.seasons.value(1)), (QStringList{u"Query"_s, u"Long extension"_s, u"Fine"_s}));
    const QString base = u"http://p/series/ada%20lovelace/s3cr%2Ft%231/"_s;
    EXPECT_EQ(episodes.seasons.value(1).value(0).url(), base + u"7001.mp4"_s);
    EXPECT_EQ(episodes.seasons.value(1).value(1).url(), base + u"7002.mp4"_s);
    EXPECT_EQ(episodes.seasons.value(1).value(2).url(), base + u"7003.m3u8"_s);
    // Three reports, and each has the episode prefix, so the replaced extensions are not reported:
    // those episodes are kept with mp4.
    EXPECT_EQ(episodes.problems.size(), 3);
    for (const QString &line : episodes.problems)
        EXPECT_TRUE(line.startsWith(u"Skipping malformed episode: "_s)) << line.toStdString();

    // A body that is not JSON fails the request itself.
    panel.data().seriesInfo.insert(u"9"_s, "<html>busy</html>");
    EXPECT_THROW(syncWait(XtreamCodesService(*state, panel.address(), kInfoUser, kInfoPass).getSeriesInfo(u"9"_s)),
                 FormatError);
}

// The two inputs fail differently: a bad extension falls back to mp4 and still gives an address,
// while a bad id gives none, as there is no sensible substitute for it.
TEST(XtreamEpisodeUrl, EncodesTheAccountAndTakesOnlyDigitIdsAndPlainExtensions)
{
    struct Case {
        const char *what;
        QString server;
        QString user;
        QString pass;
        QString id;
        // Here nullopt means the episode named no extension; in url it means no address may be
        // built.
        std::optional<QString> extension;
        std::optional<QString> url;
    };
    // The length limit is met from both sides: "M2ts1234" has 8 characters and is kept with its
    // capitals, "abcdefghi" has 9 and becomes mp4. The last id is made of Arabic-Indic digits,
    // which QChar::isDigit accepts, so the check has to compare against ASCII 0 to 9.
    const Case cases[] = {
        {"plain", u"http://p.example:8080/"_s, u"ada"_s, u"pw"_s, u"9001"_s, u"mkv"_s,
         u"http://p.example:8080/series/ada/pw/9001.mkv"_s},
        {"one trailing slash dropped, blanks and separators encoded", u"http://p.example"_s, u"ada lovelace"_s,
         u"s3cr/t#1?x"_s, u"12"_s, u"mp4"_s, u"http://p.example/series/ada%20lovelace/s3cr%2Ft%231%3Fx/12.mp4"_s},
        {"a dot-dot password stays one segment", u"http://p.example"_s, u"u"_s, u".."_s, u"5"_s, std::nullopt,
         u"http://p.example/series/u/../5.mp4"_s},
        {"no extension: mp4", u"http://p.example"_s, u"u"_s, u"p"_s, u"7"_s, std::nullopt,
         u"http://p.example/series/u/p/7.mp4"_s},
        {"extension with a path in it: mp4", u"http://p.example"_s, u"u"_s, u"p"_s, u"7"_s, u"mp4/../x"_s,
         u"http://p.example/series/u/p/7.mp4"_s},
        {"extension with a fragment: mp4", u"http://p.example"_s, u"u"_s, u"p"_s, u"7"_s, u"mp4#x"_s,
         u"http://p.example/series/u/p/7.mp4"_s},
        {"extension over 8 characters: mp4", u"http://p.example"_s, u"u"_s, u"p"_s, u"7"_s, u"abcdefghi"_s,
         u"http://p.example/series/u/p/7.mp4"_s},
        {"empty extension: mp4", u"http://p.example"_s, u"u"_s, u"p"_s, u"7"_s, u""_s,
         u"http://p.example/series/u/p/7.mp4"_s},
        {"non-ASCII extension: mp4", u"http://p.example"_s, u"u"_s, u"p"_s, u"7"_s, u"müv"_s,
         u"http://p.example/series/u/p/7.mp4"_s},
        {"8 letters and digits kept", u"http://p.example"_s, u"u"_s, u"p"_s, u"7"_s, u"M2ts1234"_s,
         u"http://p.example/series/u/p/7.M2ts1234"_s},
        {"id with a slash: none", u"http://p.example"_s, u"u"_s, u"p"_s, u"7/../../x"_s, u"mp4"_s, std::nullopt},
        {"id with letters: none", u"http://p.example"_s, u"u"_s, u"p"_s, u"7a"_s, u"mp4"_s, std::nullopt},
        {"id with _ and -: none", u"http://p.example"_s, u"u"_s, u"p"_s, u"12_a-B"_s, u"mp4"_s, std::nullopt},
        {"id with a dot: none", u"http://p.example"_s, u"u"_s, u"p"_s, u"1.2"_s, u"mp4"_s, std::nullopt},
        {"id with a query: none", u"http://p.example"_s, u"u"_s, u"p"_s, u"7?x=1"_s, u"mp4"_s, std::nullopt},
        {"empty id: none", u"http://p.example"_s, u"u"_s, u"p"_s, u""_s, u"mp4"_s, std::nullopt},
        {"non-ASCII digits: none", u"http://p.example"_s, u"u"_s, u"p"_s, u"\u0661\u0662"_s, u"mp4"_s, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(XtreamTitleInfo::episodeUrl(c.server, c.user, c.pass, c.id, c.extension), c.url) << c.what;
}
