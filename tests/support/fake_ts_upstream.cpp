/*
 * Sets up every route in the constructor, either as a fixed response or as a handler that works
 * out its reply when a request arrives. Fixed responses are given the stream while the object is
 * being built. The handlers for endless, range and hop requests capture `this` and read `m_stream`
 * later, so the object must stay alive and at the same address while the server runs.
 */
#include "support/fake_ts_upstream.h"

#include <QPointer>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
constexpr int kSteadyPieceBytes = 7 * 188; // what an IPTV head-end sends per datagram
constexpr int kSteadyIntervalMs = 2;
constexpr qint64 kEndlessPieceBytes = 256 * 1024;
} // namespace

QList<QByteArray> FakeTsUpstream::playlistTypes()
{
    return {
        "application/vnd.apple.mpegurl",
        "application/x-mpegURL",
        "audio/mpegurl",
        "audio/x-mpegurl",
        "Application/VND.Apple.MpegURL; charset=UTF-8",
    };
}

FakeTsUpstream::FakeTsUpstream(QByteArray stream) : m_stream(std::move(stream))
{
    const HttpTestHeaders tsType = {{"Content-Type", "video/mp2t"}};

    // A piece of 1316 bytes every 2 ms makes at most about 658 kB/s, roughly 5.3 Mbit/s.
    HttpTestResponse steady{200, tsType, m_stream};
    steady.untilClose = true;
    steady.pieceSize = kSteadyPieceBytes;
    steady.pieceIntervalMs = kSteadyIntervalMs;
    m_server.route("GET", u"/live.ts"_s, steady);

    m_server.route("GET", u"/endless.ts"_s, [this, tsType](const HttpTestRequest &, HttpTestReply &reply) {
        reply.writeHeadUntilClose(200, tsType);
        // Whole copies of the stream, so that the packets stay aligned across pieces.
        QByteArray piece;
        // Needs a stream that is not empty, since the loop ends only by growth. A stream of 100
        // KiB is copied three times, giving pieces of 300 KiB.
        while (piece.size() < kEndlessPieceBytes)
            piece += m_stream;
        QPointer<HttpTestReply> guard(&reply);
        // Each drained piece triggers the next one, so the reader sets the pace and the server
        // never queues the endless body. The first write below starts the cycle.
        QObject::connect(&reply, &HttpTestReply::drained, &reply, [guard, piece] {
            if (guard && guard->isOpen())
                guard->write(piece);
        });
        reply.write(piece);
    });

    const QList<QByteArray> types = playlistTypes();
    for (qsizetype i = 0; i < types.size(); ++i) {
        m_server.route("GET", u"/playlist/%1"_s.arg(i),
                       HttpTestResponse{200, {{"Content-Type", types[i]}},
                                        "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6,\nseg1.ts\n"});
    }

    for (int code : {400, 401, 403, 404, 410, 451, 500, 502, 503}) {
        m_server.route("GET", u"/status/%1"_s.arg(code),
                       HttpTestResponse{code, {{"Content-Type", "text/plain"}}, "status " + QByteArray::number(code)});
    }

    m_server.route("GET", u"/range.ts"_s, [this, tsType](const HttpTestRequest &request, HttpTestReply &reply) {
        const QByteArray range = request.header("Range");
        // Only an open-ended range is honoured: "bytes=0-99" does not end with "-" and gets the
        // whole stream with 200.
        if (!range.startsWith("bytes=") || !range.endsWith('-')) {
            reply.send(200, m_stream, tsType);
            return;
        }
        // Strips the six characters of "bytes=" and the final "-": "bytes=1000-" has 11
        // characters, so mid(6, 4) gives "1000".
        const qint64 from = range.mid(6, range.size() - 7).toLongLong();
        HttpTestHeaders headers = tsType;
        headers.append({"Content-Range", "bytes " + QByteArray::number(from) + '-'
                                             + QByteArray::number(m_stream.size() - 1) + '/'
                                             + QByteArray::number(m_stream.size())});
        reply.send(206, m_stream.mid(from), headers);
    });

    m_server.route("GET", u"/hops/*"_s, [this, tsType](const HttpTestRequest &request, HttpTestReply &reply) {
        // "/hops/3" leaves 3 and redirects to "/hops/2". Text that is not a number reads as 0 and
        // serves the stream.
        const int left = request.path.mid(6).toInt();
        if (left <= 0)
            reply.send(200, m_stream, tsType);
        else
            reply.send(302, {}, {{"Location", "/hops/" + QByteArray::number(left - 1)}});
    });
    m_server.route("GET", u"/loop"_s, HttpTestResponse::redirect("/loop"));
    m_server.route("GET", u"/to-file"_s, HttpTestResponse::redirect("file:///etc/passwd"));

    HttpTestResponse stall{200, tsType, m_stream};
    stall.untilClose = true;
    // With a stream of 1880 bytes this is 945: five whole packets and five bytes of the sixth.
    stall.stallAfter = cutPoint();
    m_server.route("GET", u"/stall.ts"_s, stall);

    HttpTestResponse drop{200, tsType, m_stream};
    drop.untilClose = true;
    drop.cutAfter = cutPoint();
    m_server.route("GET", u"/drop.ts"_s, drop);
}
