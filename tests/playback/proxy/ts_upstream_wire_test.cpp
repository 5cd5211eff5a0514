// The proxy's reading of provider answers: heads as real servers send them, and chunked
// bodies however the network splits them.
#include "playback/proxy/ts_upstream_wire.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace
{

using Body = TsUpstreamHead::Body;
using Read = TsUpstreamHead::Read;

// Decodes `encoded` handed over in pieces cut at `cuts`; the decoder's end state in `state`.
QByteArray decodeInPieces(const QByteArray &encoded, QList<qsizetype> cuts, QByteArray *state = nullptr)
{
    // One decoder takes every piece, so a size line, a chunk or a line ending split by a cut has
    // to be carried over from one call to the next.
    ChunkedBodyDecoder decoder;
    QByteArray out;
    // The total size closes the list, so the last piece runs to the end; with no cuts given, the
    // whole body goes over in one call.
    cuts.append(encoded.size());
    qsizetype at = 0;
    // Cuts must ascend. Two equal cuts, or a cut at 0 or at the very end, hand the decoder an
    // empty piece.
    for (const qsizetype cut : cuts) {
        QByteArray piece = encoded.mid(at, cut - at);
        // Decoding happens in place: the plain bytes land at the front of the piece and the return
        // value says how many there are. The non-const data() gives the piece its own buffer, so
        // the caller's encoded bytes stay intact for the next run.
        const qsizetype got = decoder.decode(piece.data(), piece.size());
        out += piece.left(got);
        at = cut;
    }
    // Failure is asked about first; "open" means the input ran out before the closing chunk and
    // its trailers were complete.
    if (state)
        *state = decoder.failed() ? "failed" : decoder.finished() ? "finished" : "open";
    return out;
}

} // namespace

TEST(TsUpstreamWire, ReadsAnswerHeads)
{
    // The defaults let rows that end Incomplete or Malformed name only their bytes and outcome,
    // since nothing else is compared for them.
    struct Case {
        const char *name;
        QByteArray bytes;
        Read read;
        int status = 0;
        Body body = Body::UntilClose;
        qint64 length = 0;
        QByteArray contentType = {};
    };
    // The overlong length has twenty digits, more than a qint64 can hold. The two 71,680-byte
    // headers differ only in their ending: without a blank line a short head would be Incomplete,
    // but past the limit both forms are Malformed, so a caller does not go on buffering.
    const QList<Case> cases = {
        {"until close", "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n\r\nbody", Read::Complete, 200,
         Body::UntilClose, 0, "video/mp2t"},
        {"length", "HTTP/1.1 206 Partial Content\r\nContent-Length: 42\r\n\r\n", Read::Complete, 206, Body::Length, 42},
        {"repeated equal lengths", "HTTP/1.1 200 OK\r\nContent-Length: 7, 7\r\ncontent-length: 7\r\n\r\n",
         Read::Complete, 200, Body::Length, 7},
        {"chunked wins over a length",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n", Read::Complete, 200,
         Body::Chunked},
        {"another coding runs to the close", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 5\r\n\r\n",
         Read::Complete, 200, Body::UntilClose},
        {"bare line feeds, no reason", "HTTP/1.0 200\nContent-Type: video/mp2t\n\n", Read::Complete, 200,
         Body::UntilClose, 0, "video/mp2t"},
        {"folded value", "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t;\r\n charset=x\r\n\r\n", Read::Complete, 200,
         Body::UntilClose, 0, "video/mp2t; charset=x"},
        {"no body: 204", "HTTP/1.1 204 No Content\r\nContent-Length: 9\r\n\r\n", Read::Complete, 204, Body::None},
        {"no body: 304", "HTTP/1.1 304 Not Modified\r\n\r\n", Read::Complete, 304, Body::None},
        {"interim answer", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", Read::Complete, 100, Body::None},
        {"unfinished", "HTTP/1.1 200 OK\r\nContent-Type: vid", Read::Incomplete},
        {"unfinished status line", "HTTP/1.", Read::Incomplete},
        {"not HTTP", "ICY 200 OK\r\n\r\n", Read::Malformed},
        {"status not three digits", "HTTP/1.1 20 OK\r\n\r\n", Read::Malformed},
        {"header without colon", "HTTP/1.1 200 OK\r\nContent-Type video\r\n\r\n", Read::Malformed},
        {"space in a header name", "HTTP/1.1 200 OK\r\nContent Type: video\r\n\r\n", Read::Malformed},
        {"fold without a header", "HTTP/1.1 200 OK\r\n folded\r\n\r\n", Read::Malformed},
        {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: 12a\r\n\r\n", Read::Malformed},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", Read::Malformed},
        {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", Read::Malformed},
        {"length beyond any stream", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n",
         Read::Malformed},
        {"endless head", "HTTP/1.1 200 OK\r\nX: " + QByteArray(70 * 1024, 'a'), Read::Malformed},
        {"head over the limit", "HTTP/1.1 200 OK\r\nX: " + QByteArray(70 * 1024, 'a') + "\r\n\r\n", Read::Malformed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TsUpstreamHead head;
        // The assertion ends the whole test on a mismatch, because the fields below mean something
        // only after the expected outcome.
        ASSERT_EQ(TsUpstreamHead::read(c.bytes, head), c.read);
        if (c.read != Read::Complete)
            continue;
        EXPECT_EQ(head.status, c.status);
        EXPECT_EQ(head.body, c.body);
        // The length counts only for this kind of body. The 204 row and the chunked row both send
        // a Content-Length, and what becomes of it there is left open.
        if (c.body == Body::Length) {
            EXPECT_EQ(head.contentLength, c.length);
        }
        EXPECT_EQ(head.contentType, c.contentType);
    }

    // The size covers the head including its blank line, so the bytes after it are the start of
    // the body that arrived in the same read.
    TsUpstreamHead head;
    const QByteArray redirect = "HTTP/1.1 302 Found\r\nLocation: http://b.example/x.ts\r\n\r\nmoved";
    ASSERT_EQ(TsUpstreamHead::read(redirect, head), Read::Complete);
    EXPECT_EQ(head.location, "http://b.example/x.ts");
    EXPECT_EQ(redirect.mid(head.size), "moved");
}

TEST(TsUpstreamWire, DecodesChunkedBodies)
{
    struct Case {
        const char *name;
        QByteArray encoded;
        QByteArray body;
        QByteArray state;
    };
    // Sizes are hexadecimal in either case: "A" announces 10 bytes and "b" the 11 of "hello
    // world", while the quoted semicolon stays part of the extension. A failure does not take back
    // earlier output: with size 2 and data "abc", "ab" is delivered before the "c" turns up where
    // the line ending belongs. The five trailer lines come to 20,000 bytes together.
    const QList<Case> cases = {
        {"plain", "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", "abcde", "finished"},
        {"hex case, extensions, blanks", "A ;x=1\r\n0123456789\r\nb;q=\"a;b\"\r\nhello world\r\n0\r\n\r\n",
         "0123456789hello world", "finished"},
        {"trailers", "1\r\nx\r\n0\r\nX-Sum: 1\r\nY: 2\r\n\r\n", "x", "finished"},
        {"bare line feeds", "3\nabc\n0\n\n", "abc", "finished"},
        {"bytes after the end are dropped", "1\r\nx\r\n0\r\n\r\nHTTP/1.1 200 OK", "x", "finished"},
        {"not finished", "5\r\nab", "ab", "open"},
        {"no size", "\r\nabc\r\n", "", "failed"},
        {"not hex", "zz\r\nabc\r\n", "", "failed"},
        {"data longer than its size", "2\r\nabc\r\n0\r\n\r\n", "ab", "failed"},
        {"size beyond any stream", "FFFFFFFFFFFFFFFFFF\r\n", "", "failed"},
        {"size line over the limit", "1;" + QByteArray(5000, 'x') + "\r\n", "", "failed"},
        {"trailers over the limit",
         "0\r\n" + QByteArray(4000, 'a') + "\r\n" + QByteArray(4000, 'a') + "\r\n" + QByteArray(4000, 'a') + "\r\n" +
             QByteArray(4000, 'a') + "\r\n" + QByteArray(4000, 'a') + "\r\n\r\n",
         "", "failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray state;
        // This call also fills the state compared next, so it has to come first.
        EXPECT_EQ(decodeInPieces(c.encoded, {}, &state), c.body);
        EXPECT_EQ(state, c.state);
    }
}

// However the network cuts a chunked body, the decoded bytes are the same.
TEST(TsUpstreamWire, AnySplitOfAChunkedBodyDecodesTheSame)
{
    // A fixed seed gives the same body, chunks and cuts on each run, so a failing cut or round can
    // be repeated.
    QRandomGenerator random(17);
    QByteArray body(50'000, Qt::Uninitialized);
    for (char &c : body)
        c = char(random.bounded(256));
    QByteArray encoded;
    for (qsizetype at = 0; at < body.size();) {
        // At least 1 and at most what is left: a chunk of size zero would end the body early.
        const qsizetype size = std::min<qsizetype>(1 + random.bounded(4000), body.size() - at);
        encoded +=
            QByteArray::number(size, 16) + (random.bounded(2) ? ";e=1" : "") + "\r\n" + body.mid(at, size) + "\r\n";
        at += size;
    }
    // The trailer line lets cuts fall after the last chunk as well.
    encoded += "0\r\nT: 1\r\n\r\n";

    // Every single cut, then random sets of cuts.
    for (qsizetype cut = 0; cut <= encoded.size(); cut += 1 + cut / 64) {
        // The step grows with the position: each cut up to 64 is tried, then the step is 2, and at
        // 6400 it is 101. This keeps the beginning dense and the run short.
        QByteArray state;
        ASSERT_EQ(decodeInPieces(encoded, {cut}, &state), body) << cut;
        ASSERT_EQ(state, "finished");
    }
    for (int round = 0; round < 200; ++round) {
        QList<qsizetype> cuts;
        // The upper bound is exclusive, so the added one allows a cut at the very end. Positions
        // may repeat.
        for (int i = 0; i < 30; ++i)
            cuts.append(random.bounded(encoded.size() + 1));
        // Unsorted cuts would give decodeInPieces negative lengths.
        std::sort(cuts.begin(), cuts.end());
        ASSERT_EQ(decodeInPieces(encoded, cuts), body) << round;
    }
}
