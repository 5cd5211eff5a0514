#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Scheduler;

// The local MPEG-TS proxy: a small HTTP server on 127.0.0.1, in its own long-lived worker
// thread, that fetches a live stream for the player and passes it through a PmtRewriter,
// so that AC-3 and E-AC-3 audio declared the ATSC way is found by the player. Playlists
// (HLS) are never proxied: the player is sent back to the upstream URL.
//
// Every request must carry the proof that this program wrapped its address: a MAC of the
// address under the per-run access token (32 lower-case hex characters, in memory only, the
// same across worker restarts), so the proxy fetches nothing it was not handed. At most a
// few connections are held open, the oldest one still without a request going first, and
// one whose request head has not come within 5 s of the scheduler's time is dropped. The
// worker starts on the first `wrap`; when it has ended, the next `wrap` starts a new one
// on a new port.
class TsProxyService : public QObject {
    Q_OBJECT
public:
    explicit TsProxyService(QObject *parent = nullptr); // on the system scheduler
    explicit TsProxyService(Scheduler &scheduler, QObject *parent = nullptr);
    ~TsProxyService() override; // stops the worker and waits for it

    // True for an http or https URL (any case) that does not contain ".m3u8".
    static bool shouldProxy(const QString &url);

    // The local URL that plays `url` through the proxy; `url` itself when the worker
    // cannot be started (logged). An empty user agent leaves the upstream client's own.
    QCoro::Task<QString> wrap(QString url, QString userAgent);

    QString token() const;
    std::optional<quint16> port() const; // while a worker runs

    // Stops the worker and waits for it (teardown). A later `wrap` starts a new one.
    void shutdown();

signals:
    void startupFinished(); // the worker reported its port or its bind error
    // The upstream of a stream the player asked for failed: its address and what it ran into
    // ("upstream: Connection refused", "upstream: HTTP error 404"...). The player only sees
    // the proxy's own answer, so it learns the cause here.
    void upstreamFailed(const QString &upstream, const QString &failure);

private:
    struct StartResult {
        std::optional<quint16> port;
        QString error;
    };
    QCoro::Task<StartResult> ensurePort();
    void startWorker();
    void onFirstMessage(quint64 generation, std::optional<quint16> port, const QString &error);
    void onWorkerEnded(quint64 generation);

    struct Private;
    std::unique_ptr<Private> d;
};
