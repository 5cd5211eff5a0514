#pragma once

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class Scheduler;

// One measurement: throughputs in megabits per second (1 Mbit = 1,000,000 bits), latency
// and jitter in whole milliseconds.
struct SpeedTestResult {
    double downloadMbps = 0;
    double uploadMbps = 0;
    int latencyMs = 0;
    int jitterMs = 0;

    bool operator==(const SpeedTestResult &) const = default;
};

enum class SpeedTestPhase { download, upload };

// How a run ended: with a result, or stopped by `cancel` (no result).
struct SpeedTestRun {
    bool cancelled = false;
    SpeedTestResult result;
    // No latency request was answered and no byte went either way: the host was never
    // reached, and the zeros of the result measure nothing.
    bool measuredNothing = false;
};

// Measures the line against a speed-test host: latency and jitter over six small requests,
// then 10 s of download over 4 parallel connections, then 8 s of upload over 2. The host
// answers GET "/__down?bytes=N" with N bytes and POST "/__up" when it has read the body.
// Bodies are asked for without compression and counted as they arrive; uploads are
// counted as the socket hands them to the system. Requests that fail lose their own
// sample or end their own stream; a host that cannot be reached gives zeros. Every wait
// runs on the given scheduler's time, so tests drive it by hand. Called on the UI thread:
// the latency requests run there, while the download and upload streams read, write and
// count on a thread of their own, so a fast line never holds the UI's frames; the UI thread
// reads their count at each report.
class SpeedTestService : public QObject {
    Q_OBJECT
public:
    static constexpr int kLatencyAttempts = 6;
    static constexpr qint64 kLatencyLimitMs = 5'000;
    static constexpr int kDownloadStreams = 4;
    static constexpr qint64 kDownloadBytes = 26'214'400; // 25 MiB per request
    static constexpr qint64 kDownloadMs = 10'000;
    static constexpr int kUploadStreams = 2;
    static constexpr qint64 kUploadPieceBytes = 65'536;
    static constexpr int kUploadPiecesPerRequest = 400;
    static constexpr qint64 kUploadMs = 8'000;
    static constexpr qint64 kReportIntervalMs = 200;
    static constexpr qint64 kWarmUpMs = 1'000;
    static constexpr int kMaxConnectionsPerHost = 8;

    // `base`: scheme and host of the measuring host; one that `isUsableAddress` refuses
    // leaves the service unconfigured.
    SpeedTestService(const QUrl &base, Scheduler &scheduler, QObject *parent = nullptr);
    ~SpeedTestService() override;

    // The build's measuring host (the build setting TIVALO_SPEED_TEST_URL), or the value of a
    // variable of that name in `environment` (set but empty turns the speed test off), as the
    // other service addresses are overridden at start; empty when none is set or the value is
    // not a usable address.
    static QUrl configuredUrl(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    // https, or http to this machine only (a measurement must not be readable on the way).
    static bool isUsableAddress(const QUrl &url);

    bool isConfigured() const;

    using LatencyCallback = std::function<void(int latencyMs, int jitterMs)>;
    using ProgressCallback = std::function<void(SpeedTestPhase phase, double mbps, double progress)>;

    // One measurement. The latency callback is called once when the latency phase is over;
    // the progress callback about every 200 ms of the download and upload phases with the
    // throughput of the last second and the phase's progress from 0 to 1.
    QCoro::Task<SpeedTestRun> run(LatencyCallback onLatency, ProgressCallback onProgress);
    // Stops the run at once: every request in flight is aborted. Harmless when none runs.
    void cancel();

    // The latency and jitter of samples in whole milliseconds: the smallest sample and the
    // mean absolute deviation from the mean, rounded (halves away from zero); (0, 0) for none.
    static std::pair<int, int> latencyOf(QList<qint64> samples);

    // Bytes counted so far by the phase in progress (they are counted on the transfer thread).
    qint64 countedBytes() const;

    // The run's state, shared with the phases' streams (which may outlive the service).
    struct Private;

private:
    std::shared_ptr<Private> d;
};
