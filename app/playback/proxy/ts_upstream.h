#pragma once

#include <QByteArray>
#include <QObject>
#include <QUrl>
#include <memory>

// One GET of a live stream for the local proxy: a small HTTP/1.1 client over a plain or TLS
// socket that lives on the proxy's worker thread, so the stream's bytes go from the
// provider's socket to the player's without another thread in between.
//
// It follows at most five redirects, to http and https URLs only; connecting may take 15 s
// and the whole way to the final answer's head 20 s. It asks for the body as sent
// (Accept-Encoding: identity) and reads it only when asked: while nobody reads, the socket
// and then the provider are held back. Content-Length, chunked and until-close bodies.
//
// Failure texts name the kind of failure only, never the URL.
class TsUpstream : public QObject
{
    Q_OBJECT
  public:
    struct Request {
        QUrl url;             // http or https
        QByteArray userAgent; // empty: the client's default
        QByteArray range;     // sent as "Range" when not empty
    };
    enum class BodyState {
        Open,   // more may come
        Ended,  // the whole body was read
        Failed, // the connection broke or the framing was wrong (failure())
    };

    static constexpr int kMaxRedirects = 5;
    static constexpr int kConnectTimeoutMs = 15'000;
    static constexpr int kHeadTimeoutMs = 20'000;

    explicit TsUpstream(QObject *parent = nullptr);
    ~TsUpstream() override;

    void start(const Request &request);

    // The final answer (after `headReady`).
    int status() const;
    QByteArray contentType() const;

    // Appends at most `maxBytes` body bytes to `buffer`; returns how many (0: none now, or
    // the body is over: see bodyState()). `readable` is emitted when more may be read.
    qsizetype readBody(QByteArray &buffer, qsizetype maxBytes);
    BodyState bodyState() const;
    QString failure() const;

  signals:
    void headReady();                   // the final answer's head came
    void failed(const QString &reason); // no answer: nothing more happens
    void readable();                    // body bytes or the body's end wait for readBody

  private:
    struct Private;
    std::unique_ptr<Private> d;
};
