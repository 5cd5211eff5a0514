#include "system/speed_test_service.h"

#include "platform/async/async.h"
#include "platform/async/one_shot.h"
#include "platform/clock.h"
#include "system/speed_test_connection.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

using namespace Qt::StringLiterals;

#ifndef TIVALO_SPEED_TEST_URL
#define TIVALO_SPEED_TEST_URL ""
#endif

namespace {

// The connections of one phase, closed together: at most kMaxConnectionsPerHost at once.
class SpeedTestClient {
public:
    SpeedTestClient(QUrl base, Scheduler &scheduler) : m_base(std::move(base)), m_scheduler(scheduler) {}

    std::shared_ptr<SpeedTestConnection> open()
    {
        std::erase_if(m_connections, [](const std::weak_ptr<SpeedTestConnection> &c) { return c.expired(); });
        if (m_closed || m_connections.size() >= size_t(SpeedTestService::kMaxConnectionsPerHost))
            return nullptr;
        // Released later, not at once: the last owner may be a coroutine resumed from one of
        // the connection's own socket signals.
        std::shared_ptr<SpeedTestConnection> connection(new SpeedTestConnection(m_base, m_scheduler),
                                                        [](SpeedTestConnection *c) {
                                                            c->abort();
                                                            c->deleteLater();
                                                        });
        m_connections.push_back(connection);
        return connection;
    }

    void closeWithForce()
    {
        m_closed = true;
        const std::vector<std::weak_ptr<SpeedTestConnection>> open = std::exchange(m_connections, {});
        for (const std::weak_ptr<SpeedTestConnection> &weak : open) {
            if (const std::shared_ptr<SpeedTestConnection> connection = weak.lock())
                connection->abort();
        }
    }

    bool isClosed() const { return m_closed; }

private:
    QUrl m_base;
    Scheduler &m_scheduler;
    std::vector<std::weak_ptr<SpeedTestConnection>> m_connections;
    bool m_closed = false;
};

// The shared values of a download or upload phase.
struct PhaseCounter {
    qint64 bytes = 0;
    int active = 0;
    OneShot allEnded;

    void leave()
    {
        if (--active == 0)
            allEnded.complete();
    }
};

double megabitsPerSecond(qint64 bytes, double seconds)
{
    return double(bytes) * 8 / seconds / 1'000'000;
}

} // namespace

struct SpeedTestService::Private {
    Private(QUrl base, Scheduler &scheduler) : base(std::move(base)), scheduler(scheduler) {}

    QUrl base;
    Scheduler &scheduler;
    bool cancelled = false;
    int latencySamples = 0; // of the run in progress
    qint64 bytesMoved = 0;  // by its finished phases
    std::shared_ptr<SpeedTestClient> current;
    std::shared_ptr<PhaseCounter> phase;

    qint64 now() const { return scheduler.clock().monotonicMs(); }
};

namespace {

using Private = SpeedTestService::Private;

QCoro::Task<void> sleepOrUntil(Scheduler &scheduler, qint64 ms, std::shared_ptr<PhaseCounter> counter)
{
    if (counter->allEnded.isCompleted())
        co_return;
    // Whichever comes first: the timer or the last stream's end.
    auto tick = std::make_shared<OneShot>();
    QObject context;
    const Scheduler::TimerId timer = scheduler.singleShot(ms, &context, [tick] { tick->complete(); });
    auto relay = [](std::shared_ptr<PhaseCounter> c, std::shared_ptr<OneShot> t) -> QCoro::Task<void> {
        QCoro::Task<bool> ending = c->allEnded.wait();
        co_await std::move(ending);
        t->complete();
    };
    startDetached(relay(counter, tick), {});
    QCoro::Task<bool> ticking = tick->wait();
    co_await std::move(ticking);
    scheduler.cancel(timer);
}

QCoro::Task<double> reportUntil(std::shared_ptr<Private> p, std::shared_ptr<PhaseCounter> counter, qint64 start,
                                qint64 end, SpeedTestPhase phase, SpeedTestService::ProgressCallback onProgress)
{
    struct Sample {
        qint64 at;
        qint64 bytes;
    };
    std::deque<Sample> window;
    std::optional<Sample> base;
    while (!p->cancelled) {
        QCoro::Task<void> tick = sleepOrUntil(p->scheduler, SpeedTestService::kReportIntervalMs, counter);
        co_await std::move(tick);
        if (p->cancelled) // stopped while waiting: nothing more to show
            break;
        const qint64 now = p->now();
        const qint64 bytes = counter->bytes;
        window.push_back({now, bytes});
        while (window.size() >= 2 && now - window.front().at > SpeedTestService::kWarmUpMs)
            window.pop_front();
        if (!base && now - start >= SpeedTestService::kWarmUpMs)
            base = Sample{now, bytes};
        const double dt = double(now - window.front().at) / 1000;
        const double current = dt > 0.05 ? megabitsPerSecond(bytes - window.front().bytes, dt) : 0;
        const double progress = std::clamp(double(now - start) / double(end - start), 0.0, 1.0);
        if (onProgress)
            onProgress(phase, current, progress);
        if (now >= end || counter->allEnded.isCompleted())
            break;
    }
    const qint64 now = p->now();
    const double elapsed = double(now - (base ? base->at : start)) / 1000;
    if (elapsed <= 0.5)
        co_return 0.0;
    co_return megabitsPerSecond(counter->bytes - (base ? base->bytes : 0), elapsed);
}

QCoro::Task<std::pair<int, int>> measureLatency(std::shared_ptr<Private> p, std::shared_ptr<SpeedTestClient> client)
{
    QList<qint64> samples;
    std::shared_ptr<SpeedTestConnection> connection;
    for (int attempt = 0; attempt < SpeedTestService::kLatencyAttempts && !p->cancelled; ++attempt) {
        if (!connection || connection->isAborted())
            connection = client->open();
        if (!connection)
            break;
        // A request that never answers would hold the run: it gets a limit of its own.
        QObject context;
        const std::weak_ptr<SpeedTestConnection> weak = connection;
        const Scheduler::TimerId limit = p->scheduler.singleShot(SpeedTestService::kLatencyLimitMs, &context, [weak] {
            if (const auto c = weak.lock())
                c->abort();
        });
        const qint64 started = p->now();
        const QByteArray target("/__down?bytes=0");
        const SpeedTestConnection::BodySink sink = [](qint64) { return true; };
        QCoro::Task<std::optional<int>> request = connection->get(target, sink);
        const std::optional<int> status = co_await std::move(request);
        p->scheduler.cancel(limit);
        if (!status)
            continue;
        if (attempt > 0) // the first one also paid for opening the connection
            samples.append(p->now() - started);
    }
    p->latencySamples = int(samples.size());
    co_return SpeedTestService::latencyOf(samples);
}

QCoro::Task<void> downloadStream(std::shared_ptr<Private> p, std::shared_ptr<SpeedTestClient> client,
                                 std::shared_ptr<PhaseCounter> counter, qint64 end)
{
    std::shared_ptr<SpeedTestConnection> connection;
    const QByteArray target = "/__down?bytes=" + QByteArray::number(SpeedTestService::kDownloadBytes);
    while (!p->cancelled && p->now() < end) {
        if (!connection || connection->isAborted())
            connection = client->open();
        if (!connection)
            break;
        SpeedTestConnection *reading = connection.get();
        const SpeedTestConnection::BodySink sink = [&p, &counter, reading, end](qint64 bytes) {
            // A refused answer is read away, not counted.
            if (reading->status() == 200)
                counter->bytes += bytes;
            // A piece that arrives once the phase is over ends the body there.
            return !p->cancelled && p->now() < end;
        };
        QCoro::Task<std::optional<int>> request = connection->get(target, sink);
        const std::optional<int> status = co_await std::move(request);
        if (!status || *status != 200)
            break;
    }
    counter->leave();
}

QCoro::Task<double> measureDownload(std::shared_ptr<Private> p, std::shared_ptr<SpeedTestClient> client,
                                    SpeedTestService::ProgressCallback onProgress)
{
    auto counter = std::make_shared<PhaseCounter>();
    p->phase = counter;
    const qint64 start = p->now();
    const qint64 end = start + SpeedTestService::kDownloadMs;
    // Counted in before any starts: a stream that fails at once must not end the phase
    // before the others have begun.
    counter->active = SpeedTestService::kDownloadStreams;
    for (int i = 0; i < SpeedTestService::kDownloadStreams; ++i)
        startDetached(downloadStream(p, client, counter, end), {});
    QCoro::Task<double> reporting = reportUntil(p, counter, start, end, SpeedTestPhase::download, onProgress);
    const double mbps = co_await std::move(reporting);
    if (!counter->allEnded.isCompleted())
        client->closeWithForce();
    p->bytesMoved += counter->bytes;
    co_return mbps;
}

QCoro::Task<void> uploadStream(std::shared_ptr<Private> p, std::shared_ptr<SpeedTestClient> client,
                               std::shared_ptr<PhaseCounter> counter, QByteArray piece, qint64 end)
{
    std::shared_ptr<SpeedTestConnection> connection;
    const QByteArray path("/__up");
    const QByteArray type("application/octet-stream");
    const qint64 length = qint64(piece.size()) * SpeedTestService::kUploadPiecesPerRequest;
    while (!p->cancelled && p->now() < end) {
        if (!connection || connection->isAborted())
            connection = client->open();
        if (!connection)
            break;
        QCoro::Task<bool> opening = connection->startPost(path, type, length);
        if (!co_await std::move(opening))
            break;
        int written = 0;
        for (; written < SpeedTestService::kUploadPiecesPerRequest && !p->cancelled && p->now() < end; ++written) {
            QCoro::Task<bool> writing = connection->writeBody(piece);
            if (!co_await std::move(writing))
                break;
            counter->bytes += piece.size();
        }
        if (written < SpeedTestService::kUploadPiecesPerRequest) {
            // The body was cut short (the phase is over, or the write failed): the request
            // cannot be finished on this connection.
            connection->abort();
            break;
        }
        QCoro::Task<std::optional<int>> finishing = connection->finishPost();
        const std::optional<int> status = co_await std::move(finishing);
        if (!status)
            break;
    }
    counter->leave();
}

QCoro::Task<double> measureUpload(std::shared_ptr<Private> p, SpeedTestService::ProgressCallback onProgress)
{
    auto client = std::make_shared<SpeedTestClient>(p->base, p->scheduler);
    p->current = client;
    auto counter = std::make_shared<PhaseCounter>();
    p->phase = counter;
    const qint64 start = p->now();
    const qint64 end = start + SpeedTestService::kUploadMs;
    // Random bytes, so that nothing on the way can compress them; filled once per phase.
    QByteArray piece(SpeedTestService::kUploadPieceBytes, Qt::Uninitialized);
    QRandomGenerator random(quint32(QRandomGenerator::global()->generate()));
    random.fillRange(reinterpret_cast<quint32 *>(piece.data()), piece.size() / int(sizeof(quint32)));
    counter->active = SpeedTestService::kUploadStreams;
    for (int i = 0; i < SpeedTestService::kUploadStreams; ++i)
        startDetached(uploadStream(p, client, counter, piece, end), {});
    QCoro::Task<double> reporting = reportUntil(p, counter, start, end, SpeedTestPhase::upload, onProgress);
    const double mbps = co_await std::move(reporting);
    client->closeWithForce();
    if (p->current == client)
        p->current.reset();
    p->bytesMoved += counter->bytes;
    co_return mbps;
}

} // namespace

SpeedTestService::SpeedTestService(const QUrl &base, Scheduler &scheduler, QObject *parent)
    : QObject(parent), d(std::make_shared<Private>(isUsableAddress(base) ? base : QUrl(), scheduler))
{
}

SpeedTestService::~SpeedTestService()
{
    cancel();
}

QUrl SpeedTestService::configuredUrl()
{
    const QUrl url(QString::fromUtf8(TIVALO_SPEED_TEST_URL));
    return isUsableAddress(url) ? url : QUrl();
}

bool SpeedTestService::isUsableAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == u"https"_s)
        return true;
    const QHostAddress host(url.host());
    return url.scheme() == u"http"_s && (url.host() == u"localhost"_s || (!host.isNull() && host.isLoopback()));
}

bool SpeedTestService::isConfigured() const
{
    return d->base.isValid();
}

qint64 SpeedTestService::countedBytes() const
{
    return d->phase ? d->phase->bytes : 0;
}

std::pair<int, int> SpeedTestService::latencyOf(QList<qint64> samples)
{
    if (samples.isEmpty())
        return {0, 0};
    std::sort(samples.begin(), samples.end());
    double sum = 0;
    for (const qint64 sample : samples)
        sum += double(sample);
    const double mean = sum / double(samples.size());
    double deviation = 0;
    for (const qint64 sample : samples)
        deviation += std::abs(double(sample) - mean);
    return {int(samples.first()), int(std::round(deviation / double(samples.size())))};
}

void SpeedTestService::cancel()
{
    d->cancelled = true;
    if (const std::shared_ptr<SpeedTestClient> client = std::exchange(d->current, nullptr))
        client->closeWithForce();
}

QCoro::Task<SpeedTestRun> SpeedTestService::run(LatencyCallback onLatency, ProgressCallback onProgress)
{
    const std::shared_ptr<Private> p = d; // the run outlives a service destroyed meanwhile
    p->cancelled = false;
    p->latencySamples = 0;
    p->bytesMoved = 0;
    SpeedTestRun outcome;
    auto client = std::make_shared<SpeedTestClient>(p->base, p->scheduler);
    if (!p->base.isValid())
        client->closeWithForce(); // nothing to measure against: every request fails at once
    p->current = client;
    auto finish = [&] {
        client->closeWithForce();
        if (p->current == client)
            p->current.reset();
    };

    QCoro::Task<std::pair<int, int>> latencyTask = measureLatency(p, client);
    const std::pair<int, int> latency = co_await std::move(latencyTask);
    // A stopped run reports nothing more: its screen has already gone back to idle.
    if (!p->cancelled && onLatency)
        onLatency(latency.first, latency.second);
    if (p->cancelled) {
        finish();
        outcome.cancelled = true;
        co_return outcome;
    }
    QCoro::Task<double> downloadTask = measureDownload(p, client, onProgress);
    const double download = co_await std::move(downloadTask);
    if (p->cancelled) {
        finish();
        outcome.cancelled = true;
        co_return outcome;
    }
    QCoro::Task<double> uploadTask = measureUpload(p, onProgress);
    const double upload = co_await std::move(uploadTask);
    finish();
    if (p->cancelled) {
        outcome.cancelled = true;
        co_return outcome;
    }
    outcome.result = {download, upload, latency.first, latency.second};
    outcome.measuredNothing = p->latencySamples == 0 && p->bytesMoved == 0;
    co_return outcome;
}
