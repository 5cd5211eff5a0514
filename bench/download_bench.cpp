// A download of a large body from a loopback server, through our download manager (worker
// thread, .part file, fsync and rename) beside `curl -o` writing the same bytes to a file in
// the same run: throughput of both, and the process's peak memory during ours, which must
// not grow with the body.
//
// The server is a plain blocking socket on a thread of its own that repeats one generated
// block, honours "Range: bytes=<from>-", and knows the body's SHA-256 without a stored file.
// TIVALO_DOWNLOAD_BENCH_BYTES sets the body size (4 GiB by default).
#include "line_reporter.h"
#include "playback/downloads/download_manager.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
// The server runs in the measured process, so this block is part of the peak memory, but as a
// fixed 4 MiB whatever the body size.
constexpr qint64 kBlockBytes = 4 * kMiB;

// An unset, unparsable, zero or negative setting falls back to the default, since toLongLong gives
// 0 for text it cannot read.
qint64 bodyBytes()
{
    const qint64 configured = qEnvironmentVariable("TIVALO_DOWNLOAD_BENCH_BYTES").toLongLong();
    return configured > 0 ? configured : 4096 * kMiB;
}

// Xorshift from a fixed seed, keeping the low byte of each state, so every run gets the same
// bytes. The seed must not be zero: the shifts and xors would then yield zeros forever.
QByteArray block()
{
    QByteArray bytes(kBlockBytes, Qt::Uninitialized);
    quint64 x = 0x243F6A8885A308D3ULL;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        bytes[i] = char(x);
    }
    return bytes;
}

// The kernel's high-water mark for the whole process, which does not fall when memory is freed.
// curl runs as a child process and is not counted. The result is 0 if the status file cannot be
// opened.
qint64 peakResidentBytes() // VmHWM
{
    FILE *status = std::fopen("/proc/self/status", "r");
    qint64 kb = 0;
    char line[256];
    while (status && std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kb = std::atoll(line + 6);
    }
    if (status)
        std::fclose(status);
    return kb * 1024;
}

// Serves GET /file from a block repeated to `size` bytes, one connection at a time.
class RepeatingServer {
public:
    explicit RepeatingServer(qint64 size) : m_size(size), m_block(block())
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // The port stays zero, so the kernel picks a free one at bind; getsockname then reads it
        // back for url().
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_listener, 4);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Started last, because serve() uses the listening socket at once.
        m_thread = std::thread([this] { serve(); });
    }
    // The flag goes up first, so serve() leaves its loops; shutdown then wakes a blocked accept.
    // The join must come before the members go, as the thread still reads them.
    ~RepeatingServer()
    {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/file").arg(m_port); }

    QByteArray sha256() const
    {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // Walks the body in the same block layout serve() sends, with the last step cut short: a
        // 10 MiB body is hashed as 4, 4 and 2 MiB.
        for (qint64 at = 0; at < m_size; at += kBlockBytes)
            hash.addData(QByteArrayView(m_block).first(std::min(kBlockBytes, m_size - at)));
        return hash.result().toHex();
    }

private:
    void serve()
    {
        while (!m_stop) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            std::string request;
            char buffer[4096];
            // The request may arrive in several reads, so this collects until the blank line that
            // ends the headers, or until the peer closes or a read fails.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                request.append(buffer, size_t(n));
            }
            qint64 from = 0;
            // 13 is the length of "Range: bytes="; atoll stops at the dash after the number.
            if (const size_t range = request.find("Range: bytes="); range != std::string::npos)
                from = std::atoll(request.c_str() + range + 13);
            // A range from 0, or from the end of the body or beyond, is answered with the whole
            // body and status 200.
            const bool partial = from > 0 && from < m_size;
            if (!partial)
                from = 0;
            std::string head = partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
            // Content-Length counts only what is still to come, and Content-Range names the last
            // byte inclusively: size 100 from 40 gives length 60 and "bytes 40-99/100".
            head += "Content-Length: " + std::to_string(m_size - from) + "\r\nETag: \"bench\"\r\nConnection: close\r\n";
            if (partial)
                head += "Content-Range: bytes " + std::to_string(from) + '-' + std::to_string(m_size - 1) + '/'
                        + std::to_string(m_size) + "\r\n";
            head += "\r\n";
            bool ok = ::write(client, head.data(), head.size()) == ssize_t(head.size());
            // A HEAD request gets the headers alone; clearing ok skips the body loop.
            if (request.rfind("HEAD", 0) == 0)
                ok = false;
            for (qint64 at = from; ok && at < m_size && !m_stop;) {
                // The position in the body decides the place in the block, so a resumed download
                // gets the bytes a full one would have there. At 5 MiB the offset is 1 MiB and at
                // most 3 MiB go out before the block wraps.
                const qint64 offset = at % kBlockBytes;
                const qint64 n = std::min(kBlockBytes - offset, m_size - at);
                const ssize_t written = ::write(client, m_block.constData() + offset, size_t(n));
                if (written <= 0)
                    break;
                // A write may take less than was offered, so the position moves by what was
                // accepted.
                at += written;
            }
            ::close(client);
        }
    }

    qint64 m_size;
    QByteArray m_block;
    int m_listener = -1;
    quint16 m_port = 0;
    // Atomic because the destructor sets it while the server thread reads it.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

QByteArray fileSha256(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (file.open(QIODevice::ReadOnly))
        hash.addData(&file);
    return hash.result().toHex();
}

// Returns the rate up to curl's exit, process start included.
double curlMiBPerSecond(RepeatingServer &server, const QString &path, double &syncedSeconds)
{
    QElapsedTimer timer;
    timer.start();
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), path, server.url()});
    // No time limit, since a large body can outlast the default 30 seconds.
    curl.waitForFinished(-1);
    const double seconds = timer.nsecsElapsed() / 1e9;
    // Ours ends with the file on the disk; the same flush after curl, timed apart.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    ::fsync(fd);
    ::close(fd);
    // The timer was not restarted, so this covers the download and the flush together.
    syncedSeconds = timer.nsecsElapsed() / 1e9;
    return double(QFileInfo(path).size()) / kMiB / seconds;
}

// One download through a fresh manager; false when it did not complete whole.
bool ourDownload(RepeatingServer &server, const QString &folder, const QString &id, double &mibPerSecond)
{
    DownloadManager::Options options;
    options.databasePath = folder + QStringLiteral("/tasks.sqlite");
    options.folders = {folder};
    DownloadManager manager(options);
    manager.start();
    DownloadTask task;
    task.id = id;
    task.url = server.url();
    task.filePath = folder + QLatin1Char('/') + id + QStringLiteral(".mkv");
    QEventLoop loop;
    bool complete = false;
    // Connected before enqueue so no status is missed. Failed and paused also end the wait, which
    // would otherwise hang. The task id is ignored because this manager gets one task only.
    QObject::connect(&manager, &DownloadManager::statusChanged, &loop, [&](const QString &, DownloadManager::Status status) {
        if (status == DownloadManager::Status::complete || status == DownloadManager::Status::failed
            || status == DownloadManager::Status::paused) {
            complete = status == DownloadManager::Status::complete;
            loop.quit();
        }
    });
    QElapsedTimer timer;
    timer.start();
    manager.enqueue(task);
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    mibPerSecond = double(QFileInfo(task.filePath).size()) / kMiB / seconds;
    return complete;
}

void BM_DownloadThroughput(benchmark::State &state)
{
    const qint64 size = bodyBytes();
    RepeatingServer server(size);
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/download_bench_XXXXXX"));
    // Hashed once before the loop, outside the measured iterations.
    const QByteArray expected = server.sha256();
    int run = 0;
    for (auto _ : state) {
        const QString curlPath = dir.filePath(QStringLiteral("curl.bin"));
        double curlSyncedSeconds = 0;
        const double curl = curlMiBPerSecond(server, curlPath, curlSyncedSeconds);
        const double curlSynced = double(size) / kMiB / curlSyncedSeconds;
        // Removed before our download starts, so the disk holds one body at a time.
        QFile::remove(curlPath);
        double ours = 0;
        const QString id = QStringLiteral("run%1").arg(run);
        const bool whole = ourDownload(server, dir.path(), id, ours);
        const QString ourPath = dir.filePath(id + QStringLiteral(".mkv"));
        // An incomplete download is not hashed at all.
        const bool identical = whole && fileSha256(ourPath) == expected;
        QFile::remove(ourPath);
        if (!identical)
            state.SkipWithError("the download is not byte-identical");
        // The label goes into the counter names, so the second run does not overwrite the first.
        const char *label = run == 0 ? "cold" : "warm";
        state.counters[std::string(label) + "_ours_MiBps"] = ours;
        state.counters[std::string(label) + "_curl_MiBps"] = curl;
        // Above 1 means ours was faster: 900 against 1000 MiB/s gives 0.90. A curl that wrote
        // nothing yields 0 instead of a division by zero.
        state.counters[std::string(label) + "_ratio"] = curl > 0 ? ours / curl : 0;
        state.counters[std::string(label) + "_curl_fsync_MiBps"] = curlSynced;
        std::printf("%s: ours %.0f MiB/s, curl -o %.0f MiB/s (ratio %.2f), curl -o + fsync %.0f MiB/s (ratio %.2f), "
                    "peak RSS %.0f MiB (body %lld MiB)\n",
                    label, ours, curl, curl > 0 ? ours / curl : 0, curlSynced, curlSynced > 0 ? ours / curlSynced : 0,
                    double(peakResidentBytes()) / kMiB, static_cast<long long>(size / kMiB));
        std::fflush(stdout);
        ++run;
    }
    state.counters["peak_rss_MiB"] = double(peakResidentBytes()) / kMiB;
}
// Exactly two iterations give one cold and one warm run. Real time is used because the work
// happens on other threads and in the curl process, which this thread's processor time would miss.
BENCHMARK(BM_DownloadThroughput)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Must exist before the benchmarks run, as the event loop in ourDownload depends on it.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    LineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
