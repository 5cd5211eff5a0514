/*
 * Feeds HttpResponseReader canned answers and checks the state, body, connection verdict and
 * failure text it ends with. readAnswer drives one reader from first byte to last and returns a
 * Read; the table test compares that with its expected row twice, once with the answer in one
 * piece and once byte by byte, so a result that depends on where the input was split fails. The
 * body gathers in a buffer the caller owns, across feeds, while state, status and headers stay in
 * the reader. The other two tests look at what is kept of the head and at the bound on its size.
 */
#include "platform/net/http_response_reader.h"

#include <gtest/gtest.h>

namespace {

using State = HttpResponseReader::State;

// What is left of a reader once it is gone: readAnswer copies these values out before its local
// reader is destroyed.
struct Read {
    State state;
    QByteArray body;
    bool keeps;
    QString failure;
};

// Feeds the answer in pieces of `piece` bytes (0: whole), then ends the input if asked.
Read readAnswer(const QByteArray &answer, qsizetype piece, bool closeAfter, bool headRequest = false)
{
    HttpResponseReader reader(headRequest);
    QByteArray body;
    // With piece 0 the step is the whole length and the loop runs once. An empty answer gives step
    // 1 and no turn at all, so the reader gets no feed, only the end of input if asked.
    const qsizetype step = piece > 0 ? piece : std::max<qsizetype>(1, answer.size());
    // The last piece is cut to what is left, since sliced() needs a range inside the view: 10
    // bytes in steps of 4 go in as 4, 4 and 2. Feeding goes on after Done or Failed, so the reader
    // must hold its verdict against further bytes.
    for (qsizetype at = 0; at < answer.size(); at += step)
        reader.feed(QByteArrayView(answer).sliced(at, std::min(step, answer.size() - at)), body);
    // A body without a length is finished only by this call: "all of it" turns from Reading to
    // Done here. An answer whose head or counted body is still short turns to Failed instead.
    if (closeAfter)
        reader.endOfInput();
    return {reader.state(), body, reader.keepsConnection(), reader.failure()};
}

} // namespace

// Every framing, fed whole and byte by byte: the same body, the same verdict.
TEST(HttpResponseReader, FramesTheBodyByLengthChunksOrTheEndOfTheConnection)
{
    // One answer and what must come of it. closeAfter says whether the connection ends after the
    // last byte; keeps is whether it may carry another request.
    struct Case {
        const char *name;
        QByteArray answer;
        bool closeAfter;
        State state;
        QByteArray body;
        bool keeps;
    };
    // Traced, the chunked row: "5;x=1" is size 5 with its extension dropped, "A" is hexadecimal
    // for 10, so 5 + 10 bytes make the body, and the trailer line after the 0 chunk is passed
    // over. Interim 100 and 103 heads are skipped, but 101 fails. Sixteen hexadecimal digits are
    // the most that fit 64 bits, so the longer size is refused and not wrapped around. keeps is
    // false in each row that fails, is still reading, ends by the close or leaves bytes over.
    const Case cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, State::Done, "hello", true},
        {"length, bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nhi", false, State::Done, "hi", true},
        {"empty body", "HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n", false, State::Done, "", true},
        {"no reason phrase", "HTTP/1.1 200\r\nContent-Length: 1\r\n\r\nx", false, State::Done, "x", true},
        {"chunked, extension and trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\nA\r\n0123456789\r\n0\r\nT: v\r\n\r\n",
         false, State::Done, "hello0123456789", true},
        {"interim answers passed over",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early\r\nLink: x\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
         false, State::Done, "ok", true},
        {"no length: until the close", "HTTP/1.1 200 OK\r\n\r\nall of it", true, State::Done, "all of it", false},
        {"until the close, not closed yet", "HTTP/1.1 200 OK\r\n\r\nall of", false, State::Reading, "all of", false},
        {"other coding: until the close", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nzz", true, State::Done,
         "zz", false},
        {"204 has no body", "HTTP/1.1 204 No Content\r\nContent-Length: 9\r\n\r\n", false, State::Done, "", true},
        {"server closes", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1\r\n\r\nx", false, State::Done,
         "x", false},
        {"HTTP/1.0 closes", "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx", false, State::Done, "x", false},
        {"HTTP/1.0 kept alive", "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 1\r\n\r\nx", false,
         State::Done, "x", true},
        {"bytes beyond the answer", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nxHTTP/1.1", false, State::Done, "x",
         false},
        {"length cut off", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, State::Failed, "abc", false},
        {"chunk cut off", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhe", true, State::Failed, "he",
         false},
        {"last chunk without its end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n", true,
         State::Failed, "", false},
        {"closed inside the head", "HTTP/1.1 200 OK\r\nContent-", true, State::Failed, "", false},
        {"closed before a byte", "", true, State::Failed, "", false},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", false, State::Failed, "", false},
        {"status not three digits", "HTTP/1.1 20 OK\r\n\r\n", false, State::Failed, "", false},
        {"header without a colon", "HTTP/1.1 200 OK\r\nbroken\r\n\r\n", false, State::Failed, "", false},
        {"folded header line", "HTTP/1.1 200 OK\r\nA: b\r\n c\r\n\r\n", false, State::Failed, "", false},
        {"space before the colon", "HTTP/1.1 200 OK\r\nContent-Length : 1\r\n\r\nx", false, State::Failed, "", false},
        {"two different lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nxy", false,
         State::Failed, "", false},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, State::Failed, "", false},
        {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, State::Failed,
         "", false},
        {"chunk size beyond 64 bits", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000000000000000000\r\n",
         false, State::Failed, "", false},
        {"chunk longer than its size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n", false,
         State::Failed, "a", false},
        {"switching protocols", "HTTP/1.1 101 Switching Protocols\r\n\r\n", false, State::Failed, "", false},
    };
    for (const Case &c : cases) {
        // A piece of 1 splits each line end, chunk size and header name across feeds, so the
        // reader has to carry its place from one call to the next.
        for (const qsizetype piece : {qsizetype(0), qsizetype(1)}) {
            const Read read = readAnswer(c.answer, piece, c.closeAfter);
            const std::string name = std::string(c.name) + (piece ? ", byte by byte" : ", whole");
            EXPECT_EQ(read.state, c.state) << name << ": " << read.failure.toStdString();
            // Failed rows are compared too: what arrived before the failure stays in the buffer,
            // such as "abc" of the 10 bytes announced.
            EXPECT_EQ(read.body, c.body) << name;
            EXPECT_EQ(read.keeps, c.keeps) << name;
            // The failure text is there exactly when the state is Failed, so either may be used to
            // tell.
            EXPECT_EQ(read.failure.isEmpty(), c.state != State::Failed) << name;
        }
    }
}

// The header list is not merged or normalised: a repeated name stays as two entries, in the order
// and letter case sent. Only the blanks around a value go, so "x-a:  two " gives "two".
TEST(HttpResponseReader, KeepsTheHeadAsSentAndTheHeadOfAHeadRequestAlone)
{
    HttpResponseReader reader;
    QByteArray body;
    reader.feed("HTTP/1.1 404 Not Found\r\nX-A: one\r\nx-a:  two \r\nContent-Length: 0\r\n\r\n", body);
    // Done already at the empty line, because a length of 0 leaves no body to wait for.
    ASSERT_EQ(reader.state(), State::Done);
    EXPECT_EQ(reader.status(), 404);
    const QList<QPair<QByteArray, QByteArray>> expected{{"X-A", "one"}, {"x-a", "two"}, {"Content-Length", "0"}};
    EXPECT_EQ(reader.headers(), expected);

    // The answer to a HEAD request states the length of a body that is not sent. Without the flag
    // the reader would go on waiting for 50 bytes; with it the head ends the answer, and the
    // connection stays usable.
    const Read head = readAnswer("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n", 0, false, true);
    EXPECT_EQ(head.state, State::Done);
    EXPECT_TRUE(head.keeps);
}

// A server that never ends its head is refused once the head passes its bound, not when the
// memory runs out; the failure names no byte of what it sent.
TEST(HttpResponseReader, RefusesAnEndlessHead)
{
    // Two ways of never ending: a valid status line followed by header after header, and a first
    // line that has no line end at all. The bound has to hold for both.
    for (const QByteArray &start : {QByteArray("HTTP/1.1 200 OK\r\n"), QByteArray()}) {
        HttpResponseReader reader;
        QByteArray body;
        reader.feed(start, body);
        const QByteArray line = "X-Filler: " + QByteArray(1000, 'a') + "\r\n";
        qsizetype fed = start.size();
        // The second condition only ends the test when the reader never refuses; the state check
        // below then fails instead of the loop running on.
        while (reader.state() == State::Reading && fed < 4 * HttpResponseReader::kMaxHeadBytes) {
            reader.feed(start.isEmpty() ? QByteArray(1000, 'a') : line, body);
            // Counts the filler alone. The name and line end of a header line add 12 bytes a turn
            // that are not counted.
            fed += 1000;
        }
        EXPECT_EQ(reader.state(), State::Failed) << start.isEmpty();
        // The piece that crosses the bound is counted in full, so fed may end a little above it;
        // 2000 leaves room for two pieces.
        EXPECT_LE(fed, HttpResponseReader::kMaxHeadBytes + 2000);
        EXPECT_FALSE(reader.failure().contains(u"aaa"));
    }
}
