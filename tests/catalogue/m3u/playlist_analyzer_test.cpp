// The stream health check against a loopback server: what counts as working, broken or not
// checked, one request at a time per host, the HEAD fallback, pause, rescan and what each
// kind of run leaves in `broken_streams`.
#include "catalogue/m3u/playlist_analyzer.h"

#include "platform/clock.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/http_test_server.h"
#include "support/sync_wait.h"

#include <QCborArray>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QStringList analyzerStoredBroken(const std::shared_ptr<Box> &settings)
{
    QStringList out;
    for (const QCborValue &v : settings->get(u"broken_streams"_s).toArray())
        out.append(v.toString());
    return out;
}

class PlaylistAnalyzerTest : public ::testing::Test {
protected:
    PlaylistAnalyzerTest() : scheduler(clock)
    {
        boxes.setHome(home.path());
        settings = syncWait(boxes.openBox(Storage::Boxes::settings.name));
        server.route("", u"/ok"_s, HttpTestResponse{200, {}, "x"});
        server.route("", u"/moved"_s, HttpTestResponse::redirect("/ok"));
        server.route("", u"/gone"_s, HttpTestResponse{404, {}, "no"});
        server.route("", u"/busy"_s, HttpTestResponse{503, {}, "busy"});
        server.route("HEAD", u"/nohead"_s, HttpTestResponse{405});
        server.route("GET", u"/nohead"_s, [](const HttpTestRequest &request, HttpTestReply &reply) {
            // The first byte only; the analyzer hangs up after the head.
            const bool ranged = request.header("Range") == "bytes=0-0";
            reply.writeHeadUntilClose(ranged ? 206 : 200);
            reply.write("G");
        });
        server.route("", u"/never"_s, [this](const HttpTestRequest &, HttpTestReply &reply) {
            held.append(QPointer<HttpTestReply>(&reply));
        });
        // Every request records how many connections the server had open while it came in.
        server.route("", u"/count"_s, [this](const HttpTestRequest &, HttpTestReply &reply) {
            mostOpen = std::max(mostOpen, server.openConnections());
            reply.send(200, "c");
        });
    }

    QString link(const QString &path) const { return server.url(path).toString(); }
    PlaylistAnalyzer::Dependencies dependencies()
    {
        return {&scheduler, [this] { return boxes.openedBox(Storage::Boxes::settings.name); }};
    }
    // Runs the run just started to its end; the clock moves on only while the run waits for
    // a silent server.
    bool runToEnd(PlaylistAnalyzer &analyzer, QSignalSpy &finished)
    {
        const qsizetype before = finished.count();
        return QTest::qWaitFor(
            [&] {
                if (!held.isEmpty() && analyzer.openRequests() > 0 && server.requests().size() > seenRequests) {
                    seenRequests = server.requests().size();
                    scheduler.advance(PlaylistAnalyzer::kRequestTimeoutMs);
                }
                return finished.count() > before;
            },
            30000);
    }

    ManualClock clock;
    ManualScheduler scheduler;
    QTemporaryDir home;
    BoxStore boxes;
    std::shared_ptr<Box> settings;
    HttpTestServer server;
    QList<QPointer<HttpTestReply>> held;
    int mostOpen = 0;
    qsizetype seenRequests = 0;
};

} // namespace

TEST(PlaylistAnalyzerHosts, CountsLinksUnderTheirHost)
{
    const struct {
        QString url;
        QString host;
    } cases[] = {
        {u"http://Provider.Example:8080/live/u/p/1.ts"_s, u"provider.example"_s},
        {u"HTTPS://user:pw@cdn.example/a?b#c"_s, u"cdn.example"_s},
        {u"http://[::1]:80/x"_s, u"[::1]"_s},
        {u"http://h.example?x=1"_s, u"h.example"_s},
        {u"rtmp://h.example/live"_s, QString()},
        {u"udp://@239.0.0.1:1234"_s, QString()},
        {u"file:///etc/passwd"_s, QString()},
        {u"not a url"_s, QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PlaylistAnalyzer::hostOf(c.url), c.host) << c.url.toStdString();
}

TEST(PlaylistAnalyzerHosts, MergesAPausedRunIntoTheStoredList)
{
    EXPECT_EQ(PlaylistAnalyzer::mergeBroken({u"a"_s, u"b"_s, u"c"_s}, {u"d"_s, u"b"_s}, {u"a"_s}),
              (QStringList{u"b"_s, u"c"_s, u"d"_s}));
    EXPECT_EQ(PlaylistAnalyzer::mergeBroken({}, {}, {u"a"_s}), QStringList());
}

TEST_F(PlaylistAnalyzerTest, JudgesEachKindOfAnswer)
{
    syncWait(settings->put(u"user_agent"_s, u"TestPlayer/2.0"_s));
    syncWait(settings->put(u"broken_streams"_s, QCborArray{u"http://old.example/1"_s}));
    PlaylistAnalyzer analyzer(dependencies());
    QSignalSpy finished(&analyzer, &PlaylistAnalyzer::finished);
    const QList<AnalyzerLink> links = {
        {u"Ok"_s, link(u"/ok"_s)},         {u"Moved"_s, link(u"/moved"_s)}, {u"Gone"_s, link(u"/gone"_s)},
        {u"No HEAD"_s, link(u"/nohead"_s)}, {u"Busy"_s, link(u"/busy"_s)},  {u"Silent"_s, link(u"/never"_s)},
        {u"Radio"_s, u"rtmp://radio.example/live"_s},
    };
    analyzer.start(links);
    EXPECT_TRUE(analyzer.isRunning());
    ASSERT_TRUE(runToEnd(analyzer, finished));
    EXPECT_TRUE(finished.first().at(0).toBool()); // complete
    EXPECT_EQ(analyzer.total(), 7);
    EXPECT_EQ(analyzer.working(), 3);
    EXPECT_EQ(analyzer.broken(), 3);
    EXPECT_EQ(analyzer.notChecked(), 1);
    EXPECT_DOUBLE_EQ(analyzer.progress(), 1.0);
    // A complete run replaces the list.
    EXPECT_EQ(analyzerStoredBroken(settings), (QStringList{link(u"/gone"_s), link(u"/busy"_s), link(u"/never"_s)}));

    // HEAD first, with the user agent; the refused HEAD retried as a ranged GET.
    QStringList seen;
    for (const HttpTestRequest &request : server.requests()) {
        seen.append(QString::fromLatin1(request.method) + u' ' + request.path);
        EXPECT_EQ(request.header("User-Agent"), "TestPlayer/2.0");
    }
    EXPECT_TRUE(seen.contains(u"GET /nohead"_s));
    EXPECT_EQ(seen.filter(u"GET "_s), QStringList{u"GET /nohead"_s});
    EXPECT_EQ(server.requests().size(), 8); // six HEADs, the redirect's second hop and the GET
}

// A complete run that finds nothing broken clears the list; an empty catalogue stores nothing.
TEST_F(PlaylistAnalyzerTest, ACleanRunClearsTheListAndAnEmptyOneLeavesIt)
{
    syncWait(settings->put(u"broken_streams"_s, QCborArray{u"http://old.example/1"_s}));
    PlaylistAnalyzer analyzer(dependencies());
    QSignalSpy finished(&analyzer, &PlaylistAnalyzer::finished);
    analyzer.start(QList<AnalyzerLink>{});
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(analyzer.isRunning());
    EXPECT_EQ(analyzerStoredBroken(settings), QStringList{u"http://old.example/1"_s});

    analyzer.start({{u"Ok"_s, link(u"/ok"_s)}});
    ASSERT_TRUE(runToEnd(analyzer, finished));
    EXPECT_TRUE(settings->get(u"broken_streams"_s).isArray());
    EXPECT_EQ(analyzerStoredBroken(settings), QStringList());
}

// Paused while the silent link holds its host: what was found merges into the stored list,
// and the links that were not reached keep their place in it. A rescan starts afresh.
TEST_F(PlaylistAnalyzerTest, PauseMergesAndRescanStartsAfresh)
{
    const QString stillBroken = u"http://old.example/1"_s;
    syncWait(settings->put(u"broken_streams"_s, QCborArray{link(u"/ok"_s), stillBroken}));
    PlaylistAnalyzer analyzer(dependencies());
    QSignalSpy finished(&analyzer, &PlaylistAnalyzer::finished);
    analyzer.start({{u"Ok"_s, link(u"/ok"_s)},
                    {u"Gone"_s, link(u"/gone"_s)},
                    {u"Silent"_s, link(u"/never"_s)},
                    {u"Busy"_s, link(u"/busy"_s)}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !held.isEmpty(); }, 20000));
    EXPECT_EQ(analyzer.currentName(), u"Silent"_s);
    EXPECT_EQ(analyzer.done(), 2);
    analyzer.pause();
    EXPECT_FALSE(analyzer.isRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 20000));
    EXPECT_FALSE(finished.first().at(0).toBool());
    EXPECT_EQ(analyzer.working() + analyzer.broken(), 2);
    EXPECT_EQ(analyzerStoredBroken(settings), (QStringList{stillBroken, link(u"/gone"_s)}));
    // The abandoned request's end changes nothing.
    scheduler.advance(PlaylistAnalyzer::kRequestTimeoutMs);
    QTest::qWait(50);
    EXPECT_EQ(analyzer.done(), 2);

    held.clear();
    analyzer.start({{u"Busy"_s, link(u"/busy"_s)}});
    EXPECT_EQ(analyzer.done(), 0);
    EXPECT_EQ(analyzer.total(), 1);
    ASSERT_TRUE(runToEnd(analyzer, finished));
    EXPECT_EQ(analyzer.broken(), 1);
    EXPECT_EQ(analyzerStoredBroken(settings), QStringList{link(u"/busy"_s)});
}

// Two names of the same loopback server are two hosts: each has one request open at a time,
// and together never more than two.
TEST_F(PlaylistAnalyzerTest, OneRequestPerHost)
{
    QList<AnalyzerLink> links;
    for (int i = 0; i < 12; ++i) {
        QUrl url = server.url(u"/count"_s);
        if (i % 2)
            url.setHost(u"localhost"_s);
        links.append({u"L%1"_s.arg(i), url.toString()});
    }
    PlaylistAnalyzer analyzer(dependencies());
    QSignalSpy finished(&analyzer, &PlaylistAnalyzer::finished);
    analyzer.start(links);
    ASSERT_TRUE(runToEnd(analyzer, finished));
    EXPECT_EQ(analyzer.working(), 12);
    EXPECT_LE(analyzer.mostOpenRequests(), 2);
    EXPECT_LE(mostOpen, 2);
}

// Leaving the screen ends the run and stores nothing.
TEST_F(PlaylistAnalyzerTest, CancelStoresNothing)
{
    syncWait(settings->put(u"broken_streams"_s, QCborArray{u"http://old.example/1"_s}));
    PlaylistAnalyzer analyzer(dependencies());
    QSignalSpy finished(&analyzer, &PlaylistAnalyzer::finished);
    analyzer.start({{u"Gone"_s, link(u"/gone"_s)}, {u"Silent"_s, link(u"/never"_s)}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !held.isEmpty(); }, 20000));
    analyzer.cancel();
    QTest::qWait(50);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(analyzerStoredBroken(settings), QStringList{u"http://old.example/1"_s});
}
