/*
 * Feeds the three checks of BodyChecks, for playlists, programme guides and JSON, whole bodies and
 * the same bodies cut at telling places. The first test calls the checks straight on byte arrays;
 * the second sends the bodies from a local HttpTestServer to an HttpClient and joins the check's
 * verdict with the client's. Both tests share the sample bodies below and find their cut points by
 * searching for text in them, so an edit to a sample can move a cut to a place that no longer
 * tests what its label says.
 */
#include "platform/net/body_checks.h"

#include "platform/net/http_client.h"
#include "support/http_test_server.h"
#include "support/sync_wait.h"

#include <QPointer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// The second entry has an option line between its info and its address, the first has none: that
// gives the cases below a playlist that can end after either kind of line with the address still
// owed.
const QByteArray kPlaylist = "#EXTM3U url-tvg=\"http://epg.example/guide.xml\"\n"
                             "#EXTINF:-1 tvg-id=\"bir\" group-title=\"Ulusal\",Kanal Bir\n"
                             "http://example.com/live/1.ts\n"
                             "#EXTINF:-1 tvg-id=\"iki\",Kanal İki\n"
                             "#EXTVLCOPT:http-user-agent=Tivalo\n"
                             "http://example.com/live/2.ts\n";
const QByteArray kGuide = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv generator-info-name=\"x\">\n"
                          "  <channel id=\"bir\"><display-name>Kanal Bir</display-name></channel>\n"
                          "  <programme start=\"20261214120000 +0000\" channel=\"bir\"><title>Haber</title></programme>\n"
                          "</tv>\n";
// The names carry an escaped quote, square brackets and a lone closing brace. A check that counted
// brackets without following strings and escapes would lose its balance on them.
const QByteArray kCatalogue = R"([{"num":1,"name":"Kanal \"Bir\" [HD]","stream_id":11,"tags":{"a":[1,2]}},)"
                              R"({"num":2,"name":"Kanal } İki","stream_id":12}])";
} // namespace

TEST(BodyChecks, CompleteBodiesPassAndCutOnesDoNot)
{
    struct Case {
        const char *label;
        // A plain function pointer lets one table drive the three checks, whose signatures have to
        // stay alike for it.
        bool (*check)(QByteArrayView);
        QByteArray body;
        bool complete;
    };
    // The JSON cuts differ in what is left open. Cutting one past the start of "},{" keeps the
    // first object closed and leaves the array open; cutting one before "Bir" ends the body on the
    // backslash of an escaped quote; cutting at "} İki" ends it inside a string, just before a
    // brace that is only text.
    const Case cases[] = {
        {"playlist", BodyChecks::m3uComplete, kPlaylist, true},
        {"playlist without final newline", BodyChecks::m3uComplete, kPlaylist.chopped(1), true},
        {"playlist with CRLF", BodyChecks::m3uComplete, QByteArray(kPlaylist).replace("\n", "\r\n"), true},
        {"header only", BodyChecks::m3uComplete, "#EXTM3U\n", true},
        {"cut after an entry's info", BodyChecks::m3uComplete, kPlaylist.left(kPlaylist.indexOf("#EXTVLCOPT")), false},
        {"cut inside an entry's info", BodyChecks::m3uComplete, kPlaylist.left(kPlaylist.indexOf("Kanal İki")), false},
        {"cut after an option line", BodyChecks::m3uComplete, kPlaylist.left(kPlaylist.lastIndexOf("http")), false},
        {"empty playlist", BodyChecks::m3uComplete, "", false},
        {"guide", BodyChecks::xmltvComplete, kGuide, true},
        {"guide with closing blanks", BodyChecks::xmltvComplete, kGuide.chopped(1) + "  \r\n\n", true},
        {"guide without </tv>", BodyChecks::xmltvComplete, kGuide.left(kGuide.indexOf("</tv>")), false},
        {"guide cut in </tv>", BodyChecks::xmltvComplete, kGuide.left(kGuide.indexOf("</tv>") + 3), false},
        {"empty guide", BodyChecks::xmltvComplete, "", false},
        {"json array", BodyChecks::jsonComplete, kCatalogue, true},
        {"json object", BodyChecks::jsonComplete, " {\"user_info\":{\"auth\":1}}\n", true},
        {"json scalar", BodyChecks::jsonComplete, "\"ok\"", true},
        {"json cut in an object", BodyChecks::jsonComplete, kCatalogue.left(kCatalogue.indexOf("},{") + 1), false},
        {"json cut in a string", BodyChecks::jsonComplete, kCatalogue.left(kCatalogue.indexOf("} İki")), false},
        {"json cut after an escape", BodyChecks::jsonComplete, kCatalogue.left(kCatalogue.indexOf("Bir") - 1), false},
        {"json cut in a string", BodyChecks::jsonComplete, "\"o", false},
        {"json closing the wrong bracket", BodyChecks::jsonComplete, "[{]}", false},
        {"json with two values", BodyChecks::jsonComplete, "[1] [2]", false},
        {"empty json", BodyChecks::jsonComplete, " \n", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.check(c.body), c.complete) << c.label;
}

// A chunked body cut off by a clean close may reach the caller as a complete answer; what
// matters is that the pair "answer ok and body complete" never holds for it.
TEST(BodyChecks, CatchBodiesCutOffOnTheWire)
{
    struct Case {
        const char *label;
        bool (*check)(QByteArrayView);
        QByteArray body;
        QByteArray cutBefore; // the body is cut just before this text
    };
    const Case cases[] = {
        {"playlist", BodyChecks::m3uComplete, kPlaylist, "#EXTVLCOPT"},
        {"guide", BodyChecks::xmltvComplete, kGuide, "</tv>"},
        {"catalogue", BodyChecks::jsonComplete, kCatalogue, ",{\"num\":2"},
    };
    HttpTestServer server;
    HttpClient client;
    for (const Case &c : cases) {
        // The whole run of each case shows that the check and the transfer can succeed, without
        // which a failure of the cut run would prove little.
        for (const bool cut : {false, true}) {
            const QByteArray body = c.body;
            const qsizetype cutAt = body.indexOf(c.cutBefore);
            server.route("GET", u"/body"_s, [=](const HttpTestRequest &, HttpTestReply &reply) {
                reply.writeHead(200); // chunked
                const QByteArray sent = cut ? body.left(cutAt) : body;
                // Two writes give the chunked answer two pieces. The halves meet without gap or
                // overlap also at an odd size: 5 bytes go out as 2 and 3.
                reply.write(sent.left(sent.size() / 2));
                reply.write(sent.mid(sent.size() / 2));
                if (cut)
                    reply.cutOff(); // a clean close without the last chunk
                else
                    reply.end();
            });
            HttpRequest request;
            request.url = server.url(u"/body"_s);
            const HttpResponse response = syncWait(client.send(request));
            EXPECT_EQ(response.ok() && c.check(response.body), !cut) << c.label << (cut ? " cut" : " whole");
        }
    }
}
