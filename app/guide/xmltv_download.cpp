#include "guide/xmltv_download.h"

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/net/cancel_token.h"
#include "platform/net/http_client.h"

#include <QEventLoop>
#include <QFuture>
#include <QPromise>
#include <QThread>
#include <memory>
#include <qcoro/qcorofuture.h>

using namespace Qt::StringLiterals;

namespace XmltvDownload {

void Control::cancel()
{
    m_cancelled = true;
    QMutexLocker lock(&m_mutex);
    if (m_token)
        QMetaObject::invokeMethod(m_token.data(), &CancelToken::cancel, Qt::QueuedConnection);
}

void Control::attach(CancelToken *token)
{
    QMutexLocker lock(&m_mutex);
    m_token = token;
}

void Control::detach()
{
    QMutexLocker lock(&m_mutex);
    m_token = nullptr;
}

// The download thread's side of a Control.
class Thread {
public:
    static void attach(Control &control, CancelToken *token) { control.attach(token); }
    static void detach(Control &control) { control.detach(); }
    static void addBytes(Control &control, qint64 bytes) { control.addBytes(bytes); }
};

} // namespace XmltvDownload

namespace {

QCoro::Task<void> exchangeAndQuit(HttpClient &client, HttpRequest request, CancelToken *cancel, HttpResponse &response,
                                  bool &done, QEventLoop &loop)
{
    response = co_await client.send(std::move(request), cancel);
    done = true;
    loop.quit();
}

// Runs one download to its end on its own thread and event loop, with a client and timers
// that belong to that thread alone.
class XmltvDownloadThread : public QThread {
public:
    explicit XmltvDownloadThread(XmltvDownload::Request request) : m_request(std::move(request))
    {
        setObjectName(u"xmltv-download"_s);
        m_promise.start();
    }

    QFuture<EpgParseResult> future() { return m_promise.future(); }

protected:
    void run() override
    {
        m_promise.addResult(download());
        m_promise.finish();
    }

private:
    EpgParseResult download()
    {
        const QString where = m_request.url.toString();
        std::unique_ptr<Scheduler> scheduler = Scheduler::forWorkerThread();
        HttpClient client(*scheduler, HttpClientLimits{.timeoutMs = 0, .minRate = m_request.minRate});
        XmltvReader reader(m_request.nowMs, m_request.limits);

        HttpRequest request;
        request.url = m_request.url;
        request.inactivityTimeoutMs = m_request.inactivityTimeoutMs;
        // The guide's own gzip is read by the reader, which holds its inflating to a limit;
        // a content coding would be inflated by the network stack without one.
        request.setHeader("Accept-Encoding", "identity");
        request.onHead = [](int status, const HttpHeaders &) { return status == 200; };
        // The reader holds the body to the download limit: past it, it stops and so does the
        // exchange.
        XmltvDownload::Control *control = m_request.control.get();
        request.onBodyChunk = [&reader, control](const QByteArray &chunk) {
            if (control)
                XmltvDownload::Thread::addBytes(*control, chunk.size());
            return reader.feed(chunk);
        };

        CancelToken cancel;
        if (control) {
            XmltvDownload::Thread::attach(*control, &cancel);
            // A cancel that came before the token was there.
            if (control->isCancelled())
                cancel.cancel();
        }
        QEventLoop loop;
        HttpResponse response;
        bool done = false;
        QCoro::Task<void> exchange = exchangeAndQuit(client, std::move(request), &cancel, response, done, loop);
        if (!done)
            loop.exec();
        if (control)
            XmltvDownload::Thread::detach(*control);

        if (response.status != 0 && response.status != 200) {
            logLine(u"EPG Fetch Error (%1): HTTP %2"_s.arg(where, QString::number(response.status)));
            reader.abort(u"HTTP %1"_s.arg(response.status));
        } else if (response.error != HttpError::None && !reader.stopped()) {
            logLine(u"EPG Fetch Error (%1): %2"_s.arg(where, response.errorMessage));
            reader.abort(response.errorMessage);
        }
        EpgParseResult result = reader.finish();
        result.complete = result.complete && response.ok() && response.status == 200;
        // Here, so that the guide search's first query on the UI thread finds them made.
        result.guide->prepareTitleSearch();
        return result;
    }

    XmltvDownload::Request m_request;
    QPromise<EpgParseResult> m_promise;
};

} // namespace

namespace XmltvDownload {

QCoro::Task<EpgParseResult> fetch(Request request)
{
    // The thread owns itself: it goes when it has finished, also if nobody waits any more.
    auto *thread = new XmltvDownloadThread(std::move(request));
    QFuture<EpgParseResult> future = thread->future();
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    co_await future;
    co_return future.result();
}

} // namespace XmltvDownload
