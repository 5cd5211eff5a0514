/*
 * Downloads generated guides from test HTTP servers and checks what becomes of whole, cut,
 * refused, oversized and trickling answers. A test registers a body under one or more paths,
 * fetches it through a helper that waits for the result, and then looks at the outcome. A failed
 * download still hands back a guide, so the tests judge by the complete flag, the programme count
 * and the byte counts, and often by the captured log. The request carries a fixed time in place of
 * the real clock, because the reader keeps or drops programmes by their distance from it.
 */
#include "guide/xmltv_download.h"

#include "platform/log.h"
#include "support/gzip_bytes.h"
#include "support/http_test_server.h"
#include "support/slow_loris_server.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>


using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kDownloadNow = 1'709'294'400'000; // 2024-03-01 12:00 UTC

// Programme i starts at hour 10 + i % 10 and lasts half an hour: i = 7 runs from 17:00 to 17:30.
// With 300 programmes, thirty share each slot, so the expected counts also rely on equal start
// times not being merged. The 200 byte description brings a programme to about 330 bytes, which
// makes 300 of them about 100 kB.
QByteArray downloadGuide(int programmes)
{
    QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n<channel id=\"d\"><display-name>D</display-name></channel>\n";
    for (int i = 0; i < programmes; ++i) {
        const QByteArray hour = QByteArray::number(10 + i % 10).rightJustified(2, '0');
        doc += "<programme channel=\"d\" start=\"202403011" + QByteArray::number(i % 10) + "0000 +0000\" stop=\"202403011"
            + QByteArray::number(i % 10) + "3000 +0000\"><title>Programme " + QByteArray::number(i) + "</title><desc>"
            + QByteArray(200, 'x') + "</desc></programme>\n";
    }
    return doc + "</tv>\n";
}

// Waits for the asynchronous fetch, so a test can read the result as a plain value. Without limits
// given, the defaults of XmltvLimits apply.
EpgParseResult download(const QUrl &url, XmltvLimits limits = {})
{
    XmltvDownload::Request request;
    request.url = url;
    request.nowMs = kDownloadNow;
    request.limits = limits;
    return syncWait(XmltvDownload::fetch(request));
}

} // namespace

TEST(XmltvDownload, ReadsPlainAndGzipWhateverTheAddressSays)
{
    const QByteArray plain = downloadGuide(300);
    HttpTestServer server;
    // The address and the content type both promise plain XML here while the body is gzip, and the
    // next route does the reverse. Only a reader that goes by the bytes themselves gets both
    // right.
    HttpTestResponse asGzip{.body = gzipBytes(plain), .pieceSize = 4096};
    asGzip.headers = {{"Content-Type", "text/xml"}};
    server.route("GET", u"/guide.xml"_s, asGzip);
    server.route("GET", u"/guide.xml.gz"_s, HttpTestResponse{.body = plain, .chunked = true, .pieceSize = 1000});
    server.route("GET", u"/untilclose"_s, HttpTestResponse{.body = plain, .untilClose = true});

    for (const QString &path : {u"/guide.xml"_s, u"/guide.xml.gz"_s, u"/untilclose"_s}) {
        const EpgParseResult result = download(server.url(path));
        EXPECT_TRUE(result.complete) << path.toStdString() << " " << result.error.toStdString();
        EXPECT_EQ(result.guide->programmeCount(), 300) << path.toStdString();
        EXPECT_EQ(result.guide->displayNames(u"d"_s), QStringList{u"D"_s});
        // For the gzip route this is the size after inflating, not the number of bytes that came
        // over the line.
        EXPECT_EQ(result.documentBytes, plain.size());
    }
    // The guide is asked for as it is stored: its gzip is the reader's to open, under its limit.
    EXPECT_EQ(server.requests().first().header("Accept-Encoding"), "identity");
}

TEST(XmltvDownload, MarksACutDownloadIncompleteAndKeepsWhatCame)
{
    const QByteArray plain = downloadGuide(300);
    HttpTestServer server;
    // The server announces the whole length, sends a third and closes: a document that
    // happens to parse up to there must still not pass for the whole guide.
    server.route("GET", u"/cut"_s, HttpTestResponse{.body = plain, .cutAfter = plain.size() / 3});
    const QByteArray packed = gzipBytes(plain);
    // Half of the gzip still inflates to the start of the document, so programmes are expected
    // from this cut as well.
    server.route("GET", u"/cutgz"_s, HttpTestResponse{.body = packed, .cutAfter = packed.size() / 2});
    // Cut right after the document's end: the XML is whole, the answer is not.
    server.route("GET", u"/cutafterend"_s, HttpTestResponse{.body = plain + QByteArray(4096, '\n'), .cutAfter = plain.size()});
    {
        const EpgParseResult result = download(server.url(u"/cutafterend"_s));
        EXPECT_FALSE(result.complete);
        EXPECT_EQ(result.guide->programmeCount(), 300);
    }
    for (const QString &path : {u"/cut"_s, u"/cutgz"_s}) {
        LogCapture log;
        const EpgParseResult result = download(server.url(path));
        EXPECT_FALSE(result.complete) << path.toStdString();
        EXPECT_GT(result.guide->programmeCount(), 0) << path.toStdString();
        // Both bounds matter: more than 0 shows that the part received was kept, fewer than 300
        // that the cut really fell inside the programmes.
        EXPECT_LT(result.guide->programmeCount(), 300) << path.toStdString();
        EXPECT_FALSE(result.error.isEmpty()) << path.toStdString();
    }
}

TEST(XmltvDownload, ReadsOnlyA200AndLogsWithoutTheAccountsSecrets)
{
    // The error answers carry a valid guide of three programmes. An empty result therefore shows
    // that the status alone kept the body from being read, not that there was nothing to read.
    const QByteArray plain = downloadGuide(3);
    HttpTestServer server;
    server.route("GET", u"/xmltv.php"_s, HttpTestResponse{.status = 404, .body = plain});
    server.route("GET", u"/partial"_s, HttpTestResponse{.status = 206, .body = plain});
    struct Case {
        QString path;
        QString logged;
    };
    const Case cases[] = {
        {u"/xmltv.php?username=viewer&password=hunter2"_s, u"HTTP 404"_s},
        {u"/partial"_s, u"HTTP 206"_s},
    };
    for (const Case &c : cases) {
        // A capture for each case, so that a line logged for one path cannot satisfy the check of
        // the next.
        LogCapture log;
        const EpgParseResult result = download(server.url(c.path));
        EXPECT_FALSE(result.complete) << c.path.toStdString();
        EXPECT_TRUE(result.guide->isEmpty()) << c.path.toStdString();
        EXPECT_EQ(result.inputBytes, 0) << c.path.toStdString();
        EXPECT_TRUE(log.contains(u"EPG Fetch Error ("_s)) << c.path.toStdString();
        EXPECT_TRUE(log.contains(c.logged)) << log.lines().join(u'\n').toStdString();
        // The query with the password is part of the requested address, so a log line that quoted
        // the address in full would fail here.
        EXPECT_FALSE(log.contains(u"hunter2"_s)) << log.lines().join(u'\n').toStdString();
    }
    // An address that is not HTTP takes the same way out as a bad status: an empty guide, not
    // complete, and a logged fetch error.
    LogCapture log;
    const EpgParseResult refused = download(QUrl(u"file:///etc/passwd"_s));
    EXPECT_FALSE(refused.complete);
    EXPECT_TRUE(refused.guide->isEmpty());
    EXPECT_TRUE(log.contains(u"EPG Fetch Error ("_s));
}

TEST(XmltvDownload, RefusesAGuideBeyondItsSizeLimit)
{
    // About 1 MB, ten times the limit set below, so the limit is passed long before the guide
    // ends.
    const QByteArray plain = downloadGuide(3000);
    HttpTestServer server;
    server.route("GET", u"/big"_s, HttpTestResponse{.body = plain});
    server.route("GET", u"/bigchunked"_s, HttpTestResponse{.body = plain, .chunked = true, .pieceSize = 8192});
    XmltvLimits limits;
    limits.maxDownloadBytes = 100'000;
    for (const QString &path : {u"/big"_s, u"/bigchunked"_s}) {
        LogCapture log;
        const EpgParseResult result = download(server.url(path), limits);
        EXPECT_FALSE(result.complete) << path.toStdString();
        // The count stays within the limit even though a piece of 8192 bytes does not end at
        // 100'000.
        EXPECT_LE(result.inputBytes, 100'000) << path.toStdString();
        EXPECT_TRUE(log.contains(u"100000"_s)) << log.lines().join(u'\n').toStdString();
    }
}

// A guide has no deadline, for a large one on a slow line takes what it takes; a server
// that sends a byte now and then, each within the inactivity time-out, falls below the floor
// under the pace and is ended there, incomplete.
TEST(XmltvDownload, EndsATrickleBelowItsLeastRate)
{
    for (const SlowLorisServer::Drip drip : {SlowLorisServer::Drip::Head, SlowLorisServer::Drip::Body}) {
        SlowLorisServer server(drip, 20, "<?xml version=\"1.0\"?>\n<tv>\n");
        XmltvDownload::Request request;
        request.url = server.url(u"/guide.xml"_s);
        request.nowMs = kDownloadNow;
        // At least 1024 bytes are due in every 400 ms, which a server sending single bytes does
        // not reach.
        request.minRate = {.bytes = 1024, .windowMs = 400};
        LogCapture log;
        // The second argument bounds the wait of the test itself, so a download that never ended
        // would not hang the run.
        const EpgParseResult result = syncWait(XmltvDownload::fetch(request), 10'000);
        EXPECT_FALSE(result.complete);
        EXPECT_TRUE(log.contains(u"below the least of 1024"_s));
        // Shows that bytes were flowing when the download was ended, so it did not fail merely
        // because nothing ever arrived.
        EXPECT_GT(server.bytesDripped(), 5);
    }
}
