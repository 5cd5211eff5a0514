#include "system/speed_test_service.h"

#include "platform/async/async.h"
#include "platform/async/one_shot.h"
#include "platform/clock.h"
#include "system/speed_test_connection.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QThread>
#include <algorithm>
#include <atomic>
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

// What the UI thread and the transfer thread share of one download or upload phase: the
// bytes counted so far and the word to stop. The transfer thread counts; the UI thread reads
// the count at its report ticks, so progress crosses between them at the report rate, never
// once per piece of body.
struct SpeedTestPhaseShared {
    std::atomic<qint64> bytes{0};
    std::atomic<bool> stopping{false};

    bool isStopping() const { return stopping.load(std::memory_order_relaxed); }
    void count(qint64 more) { bytes.fetch_add(more, std::memory_order_relaxed); }
};

// The transfer thread's side of a phase: its connections and how many streams still run.
// Used on the transfer thread only.
struct SpeedTestTransferPhase {
    std::shared_ptr<SpeedTestClient> client;
    std::shared_ptr<SpeedTestPhaseShared> shared;
    int active = 0;
    std::function<void()> onAllEnded; // tells the UI thread, once

    void leave()
    {
        if (--active == 0 && onAllEnded)
            std::exchange(onAllEnded, {})();
    }
};

QCoro::Task<void> speedTestDownloadStream(std::shared_ptr<SpeedTestTransferPhase> phase)
{
    SpeedTestPhaseShared &shared = *phase->shared;
    std::shared_ptr<SpeedTestConnection> connection;
    const QByteArray target = "/__down?bytes=" + QByteArray::number(SpeedTestService::kDownloadBytes);
    while (!shared.isStopping()) {
        if (!connection || connection->isAborted())
            connection = phase->client->open();
        if (!connection)
            break;
        SpeedTestConnection *reading = connection.get();
        const SpeedTestConnection::BodySink sink = [&shared, reading](qint64 bytes) {
            // A refused answer is read away, not counted.
            if (reading->status() == 200)
                shared.count(bytes);
            // A piece that arrives once the phase is over ends the body there.
            return !shared.isStopping();
        };
        QCoro::Task<std::optional<int>> request = connection->get(target, sink);
        const std::optional<int> status = co_await std::move(request);
        if (!status || *status != 200)
            break;
    }
    phase->leave();
}

QCoro::Task<void> speedTestUploadStream(std::shared_ptr<SpeedTestTransferPhase> phase, QByteArray piece)
{
    SpeedTestPhaseShared &shared = *phase->shared;
    std::shared_ptr<SpeedTestConnection> connection;
    const QByteArray path("/__up");
    const QByteArray type("application/octet-stream");
    const qint64 length = qint64(piece.size()) * SpeedTestService::kUploadPiecesPerRequest;
    while (!shared.isStopping()) {
        if (!connection || connection->isAborted())
            connection = phase->client->open();
        if (!connection)
            break;
        QCoro::Task<bool> opening = connection->startPost(path, type, length);
        if (!co_await std::move(opening))
            break;
        int written = 0;
        for (; written < SpeedTestService::kUploadPiecesPerRequest && !shared.isStopping(); ++written) {
            QCoro::Task<bool> writing = connection->writeBody(piece);
            if (!co_await std::move(writing))
                break;
            shared.count(piece.size());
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
    phase->leave();
}

// The thread that moves the download and upload bytes, with an event loop and timers of its
// own: reading and writing at the line's rate never holds the UI thread. The UI thread starts
// and closes phases through it; everything else of it happens on the thread itself.
class SpeedTestTransferThread : public QThread {
public:
    explicit SpeedTestTransferThread(QUrl base) : m_base(std::move(base))
    {
        setObjectName(u"speed-test"_s);
        m_context.moveToThread(this);
        start();
    }

    ~SpeedTestTransferThread() override
    {
        quit();
        wait();
    }

    // Starts the streams of a phase (closing the previous phase's connections first).
    // `onAllEnded` is called on this thread when the last stream has ended by itself.
    void startPhase(SpeedTestPhase kind, std::shared_ptr<SpeedTestPhaseShared> shared, std::function<void()> onAllEnded)
    {
        post([this, kind, shared = std::move(shared), onAllEnded = std::move(onAllEnded)] {
            closeCurrent();
            auto phase = std::make_shared<SpeedTestTransferPhase>();
            phase->client = std::make_shared<SpeedTestClient>(m_base, *m_scheduler);
            if (!m_base.isValid())
                phase->client->closeWithForce(); // nothing to measure against: every stream fails at once
            phase->shared = shared;
            phase->onAllEnded = onAllEnded;
            m_phase = phase;
            // Counted in before any starts: a stream that fails at once must not end the
            // phase before the others have begun.
            if (kind == SpeedTestPhase::download) {
                phase->active = SpeedTestService::kDownloadStreams;
                for (int i = 0; i < SpeedTestService::kDownloadStreams; ++i)
                    startDetached(speedTestDownloadStream(phase), {});
                return;
            }
            // Random bytes, so that nothing on the way can compress them; filled once per phase.
            QByteArray piece(SpeedTestService::kUploadPieceBytes, Qt::Uninitialized);
            QRandomGenerator random(quint32(QRandomGenerator::global()->generate()));
            random.fillRange(reinterpret_cast<quint32 *>(piece.data()), piece.size() / int(sizeof(quint32)));
            phase->active = SpeedTestService::kUploadStreams;
            for (int i = 0; i < SpeedTestService::kUploadStreams; ++i)
                startDetached(speedTestUploadStream(phase, piece), {});
        });
    }

    // Aborts every connection of the phase that shares `shared`, if it is still the current one.
    void closePhase(std::shared_ptr<SpeedTestPhaseShared> shared)
    {
        post([this, shared = std::move(shared)] {
            if (m_phase && m_phase->shared == shared)
                closeCurrent();
        });
    }

protected:
    void run() override
    {
        m_scheduler = Scheduler::forWorkerThread();
        exec();
        closeCurrent();
        // The aborted connections and their sockets go on this thread, before its timers.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_scheduler.reset();
    }

private:
    void post(std::function<void()> work) { QMetaObject::invokeMethod(&m_context, std::move(work), Qt::QueuedConnection); }

    void closeCurrent()
    {
        if (const std::shared_ptr<SpeedTestTransferPhase> phase = std::exchange(m_phase, nullptr)) {
            phase->shared->stopping.store(true, std::memory_order_relaxed);
            phase->client->closeWithForce();
        }
    }

    const QUrl m_base;
    QObject m_context; // lives on this thread: what the UI thread posts runs here
    // Used on this thread only.
    std::unique_ptr<Scheduler> m_scheduler;
    std::shared_ptr<SpeedTestTransferPhase> m_phase;
};

double megabitsPerSecond(qint64 bytes, double seconds)
{
    return double(bytes) * 8 / seconds / 1'000'000;
}

} // namespace

struct SpeedTestService::Private {
    Private(QUrl base, Scheduler &scheduler) : base(std::move(base)), scheduler(scheduler) {}
    ~Private()
    {
        // Joined first: nothing of the transfer thread may post to `ui` once it has gone.
        transfers.reset();
    }

    QUrl base;
    Scheduler &scheduler;
    bool cancelled = false;
    int latencySamples = 0; // of the run in progress
    qint64 bytesMoved = 0;  // by its finished phases
    std::shared_ptr<SpeedTestClient> current; // the latency connection, on this thread
    std::shared_ptr<SpeedTestPhaseShared> phase;
    std::shared_ptr<OneShot> phaseEnded; // the phase's streams have all ended, or a stop came
    quint64 phaseNumber = 0;
    QObject ui; // receives the transfer thread's word on this thread
    std::unique_ptr<SpeedTestTransferThread> transfers;

    qint64 now() const { return scheduler.clock().monotonicMs(); }
    SpeedTestTransferThread &transferThread()
    {
        if (!transfers)
            transfers = std::make_unique<SpeedTestTransferThread>(base);
        return *transfers;
    }
};

namespace {

using Private = SpeedTestService::Private;

QCoro::Task<void> sleepOrUntil(Scheduler &scheduler, qint64 ms, std::shared_ptr<OneShot> ended)
{
    if (ended->isCompleted())
        co_return;
    // Whichever comes first: the timer or the last stream's end.
    auto tick = std::make_shared<OneShot>();
    QObject context;
    const Scheduler::TimerId timer = scheduler.singleShot(ms, &context, [tick] { tick->complete(); });
    auto relay = [](std::shared_ptr<OneShot> e, std::shared_ptr<OneShot> t) -> QCoro::Task<void> {
        QCoro::Task<bool> ending = e->wait();
        co_await std::move(ending);
        t->complete();
    };
    startDetached(relay(ended, tick), {});
    QCoro::Task<bool> ticking = tick->wait();
    co_await std::move(ticking);
    scheduler.cancel(timer);
}

QCoro::Task<double> reportUntil(std::shared_ptr<Private> p, std::shared_ptr<SpeedTestPhaseShared> counter,
                                std::shared_ptr<OneShot> ended, qint64 start, qint64 end, SpeedTestPhase phase,
                                SpeedTestService::ProgressCallback onProgress)
{
    struct Sample {
        qint64 at;
        qint64 bytes;
    };
    std::deque<Sample> window;
    std::optional<Sample> base;
    while (!p->cancelled) {
        QCoro::Task<void> tick = sleepOrUntil(p->scheduler, SpeedTestService::kReportIntervalMs, ended);
        co_await std::move(tick);
        if (p->cancelled) // stopped while waiting: nothing more to show
            break;
        const qint64 now = p->now();
        const qint64 bytes = counter->bytes.load(std::memory_order_relaxed);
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
        if (now >= end || ended->isCompleted())
            break;
    }
    const qint64 now = p->now();
    const double elapsed = double(now - (base ? base->at : start)) / 1000;
    if (elapsed <= 0.5)
        co_return 0.0;
    const qint64 bytes = counter->bytes.load(std::memory_order_relaxed);
    co_return megabitsPerSecond(bytes - (base ? base->bytes : 0), elapsed);
}

QCoro::Task<std::pair<int, int>> measureLatency(std::shared_ptr<Private> p, std::shared_ptr<SpeedTestClient> client)
{
    // Six small requests one after another on this thread: their times are read on the
    // scheduler's clock, like every other wait of the run.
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

// One download or upload phase: its streams run on the transfer thread, while this thread
// reports the rate every report interval until the phase's time is over or every stream has
// ended; then the phase's connections are closed.
QCoro::Task<double> measurePhase(std::shared_ptr<Private> p, SpeedTestPhase kind, qint64 durationMs,
                                 SpeedTestService::ProgressCallback onProgress)
{
    auto counter = std::make_shared<SpeedTestPhaseShared>();
    auto ended = std::make_shared<OneShot>();
    p->phase = counter;
    p->phaseEnded = ended;
    const quint64 number = ++p->phaseNumber;
    const qint64 start = p->now();
    const qint64 end = start + durationMs;
    // Called on the transfer thread; `p` outlives it (its destructor joins the thread first).
    Private *owner = p.get();
    const std::function<void()> onAllEnded = [owner, number] {
        QMetaObject::invokeMethod(
            &owner->ui,
            [owner, number] {
                if (owner->phaseNumber == number && owner->phaseEnded)
                    owner->phaseEnded->complete();
            },
            Qt::QueuedConnection);
    };
    SpeedTestTransferThread &transfers = p->transferThread();
    transfers.startPhase(kind, counter, onAllEnded);
    QCoro::Task<double> reporting = reportUntil(p, counter, ended, start, end, kind, onProgress);
    const double mbps = co_await std::move(reporting);
    counter->stopping.store(true, std::memory_order_relaxed);
    transfers.closePhase(counter);
    p->bytesMoved += counter->bytes.load(std::memory_order_relaxed);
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

QUrl SpeedTestService::configuredUrl(const QProcessEnvironment &environment)
{
    const QString variable = u"TIVALO_SPEED_TEST_URL"_s;
    const QUrl url(environment.contains(variable) ? environment.value(variable).trimmed()
                                                  : QString::fromUtf8(TIVALO_SPEED_TEST_URL));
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
    return d->phase ? d->phase->bytes.load(std::memory_order_relaxed) : 0;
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
    const std::shared_ptr<Private> p = d;
    p->cancelled = true;
    if (const std::shared_ptr<SpeedTestClient> client = std::exchange(p->current, nullptr))
        client->closeWithForce();
    if (p->phase) {
        p->phase->stopping.store(true, std::memory_order_relaxed);
        if (p->transfers)
            p->transfers->closePhase(p->phase);
    }
    // Last: the run waiting on it goes on from here.
    if (const std::shared_ptr<OneShot> ended = p->phaseEnded)
        ended->complete();
}

QCoro::Task<SpeedTestRun> SpeedTestService::run(LatencyCallback onLatency, ProgressCallback onProgress)
{
    const std::shared_ptr<Private> p = d; // the run outlives a service destroyed meanwhile
    p->cancelled = false;
    p->latencySamples = 0;
    p->bytesMoved = 0;
    p->phase.reset();
    p->phaseEnded.reset();
    SpeedTestRun outcome;
    auto client = std::make_shared<SpeedTestClient>(p->base, p->scheduler);
    if (!p->base.isValid())
        client->closeWithForce(); // nothing to measure against: every request fails at once
    p->current = client;
    auto closeLatency = [&] {
        client->closeWithForce();
        if (p->current == client)
            p->current.reset();
    };

    QCoro::Task<std::pair<int, int>> latencyTask = measureLatency(p, client);
    const std::pair<int, int> latency = co_await std::move(latencyTask);
    closeLatency();
    // A stopped run reports nothing more: its screen has already gone back to idle.
    if (!p->cancelled && onLatency)
        onLatency(latency.first, latency.second);
    if (p->cancelled) {
        outcome.cancelled = true;
        co_return outcome;
    }
    QCoro::Task<double> downloadTask = measurePhase(p, SpeedTestPhase::download, kDownloadMs, onProgress);
    const double download = co_await std::move(downloadTask);
    if (p->cancelled) {
        outcome.cancelled = true;
        co_return outcome;
    }
    QCoro::Task<double> uploadTask = measurePhase(p, SpeedTestPhase::upload, kUploadMs, onProgress);
    const double upload = co_await std::move(uploadTask);
    if (p->cancelled) {
        outcome.cancelled = true;
        co_return outcome;
    }
    outcome.result = {download, upload, latency.first, latency.second};
    outcome.measuredNothing = p->latencySamples == 0 && p->bytesMoved == 0;
    co_return outcome;
}
