#pragma once

#include "support/http_test_server.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

// A live TV provider on 127.0.0.1, standing in for the upstream of the local stream proxy:
// one scripted HTTP server answering the ways real providers answer.
//
//   /live.ts            the stream at a steady rate (pieces every few ms), with neither a
//                       Content-Length nor chunks: it ends when the connection closes
//   /endless.ts         the stream repeated without end, as fast as the reader takes it
//   /playlist/<i>       an HLS playlist served with `playlistTypes()[i]`
//   /status/<code>      that status (404, 403, 500...) with the text body "status <code>"
//   /range.ts           the stream: 206 with the asked part for "Range: bytes=<from>-", else 200
//   /hops/<n>           a redirect to /hops/<n-1>; /hops/0 serves the stream
//   /loop               a redirect to itself
//   /to-file            a redirect to a file: URL
//   /stall.ts           half the stream, then nothing more; the connection stays open
//   /drop.ts            half the stream, then the connection is closed
class FakeTsUpstream {
public:
    explicit FakeTsUpstream(QByteArray stream);

    QUrl url(const QString &path) const { return m_server.url(path); }
    HttpTestServer &server() { return m_server; }
    const QByteArray &stream() const { return m_stream; }
    // Where /stall.ts and /drop.ts stop: half the stream, in the middle of a packet.
    qint64 cutPoint() const { return m_stream.size() / 2 + 5; }
    // The content types providers send playlists with.
    static QList<QByteArray> playlistTypes();

private:
    QByteArray m_stream;
    HttpTestServer m_server;
};
