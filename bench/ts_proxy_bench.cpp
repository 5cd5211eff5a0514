// The local stream proxy between a loopback upstream and a loopback reader, as the player
// meets it: how fast a stream passes (both ends as fast as they go), how much memory the
// process holds meanwhile, how much a reader that stops reading for 10 s lets it grow, and
// how much time the proxy adds to the first byte of an answer.
//
// The upstream and the reader are plain blocking sockets on threads of their own with fixed
// buffers, so the process's memory is the proxy's plus a constant. The upstream sends a real
// segment repeated (its PMT declaring E-AC-3, so the filter rewrites one packet in 64).
#include "line_reporter.h"
#include "playback/proxy/pmt_rewriter.h"
#include "playback/proxy/ts_proxy_service.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QUrl>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kStreamBytes = 1024 * kMiB; // per throughput pass
// Used at both ends: the readers' recv buffer has this size, and the upstream repeats its segment
// until one send offers at least as much.
constexpr size_t kReadBytes = 1 * kMiB;

// The segment with its AAC entry declared as E-AC-3 and the PMT's CRC made again.
QByteArray segment()
{
    QFile file(QStringLiteral(TIVALO_FIXTURES_DIR "/ts/muxjs_test-middle-pat-pmt.ts"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    // Packet 42 starts at byte 7896; its 4-byte header and the pointer byte come before the
    // section, whose table id is therefore at 7901.
    const qsizetype pmt = 42 * 188 + 5;
    // The 12-bit section length counts what follows the first three bytes, CRC included. With a
    // length of 23 the section is 26 bytes: the CRC covers the first 22 and fills the last 4.
    const int length = ((uchar(bytes[pmt + 1]) & 0x0F) << 8) | uchar(bytes[pmt + 2]);
    // Stream entries are taken to start right after the 12 fixed bytes, which holds for a PMT
    // without programme descriptors. Each entry is 5 bytes plus its own descriptor length, and the
    // bound keeps the walk out of the CRC.
    for (qsizetype o = pmt + 12; o + 5 <= pmt + 3 + length - 4;
         o += 5 + (((uchar(bytes[o + 3]) & 0x0F) << 8) | uchar(bytes[o + 4]))) {
        // One byte replaces one byte, so no length or packet boundary moves and only the CRC has
        // to be made again.
        if (uchar(bytes[o]) == 0x0F)
            bytes[o] = char(0x87);
    }
    const quint32 value = PmtRewriter::crc32Mpeg(bytes.mid(pmt, 3 + length - 4));
    // The CRC goes in with its highest byte first: the shifts are 24, 16, 8 and 0.
    for (int i = 0; i < 4; ++i)
        bytes[pmt + 3 + length - 4 + i] = char(value >> (24 - 8 * i));
    return bytes;
}

// Takes the second field of statm, the resident pages, and multiplies it by the page size. An
// unreadable file gives 0.
qint64 residentBytes()
{
    FILE *statm = std::fopen("/proc/self/statm", "r");
    long pages = 0;
    long resident = 0;
    if (statm) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return qint64(resident) * sysconf(_SC_PAGESIZE);
}

// The kernel's high-water mark covers the process's whole life, so a figure read after one pass
// also holds the peaks of everything that ran before it.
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

// Returns a connected blocking socket that the caller must close, or -1.
int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // Without this, Nagle's algorithm could hold back a small write until an earlier one is
    // acknowledged, and that wait would show in the first-byte times.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

bool sendAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        // A send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a reader that
        // has gone into an error return; a SIGPIPE would end the whole benchmark.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

// A provider: "/endless" sends the segment repeated until the reader goes, "/small" one
// answer of seven packets. One thread per connection.
class Upstream {
public:
    explicit Upstream(const QByteArray &segment)
    {
        // Whole segments are appended, so the packets stay aligned from one repeat to the next. A
        // segment of 300,000 bytes would be taken four times, since three copies are still under 1
        // MiB.
        while (size_t(m_endless.size()) < kReadBytes)
            m_endless += segment;
        m_small = segment.left(7 * 188);
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // The port stays zero here, so the system picks a free one, which getsockname reads back
        // below.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_listener, 64);
        socklen_t size = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size);
        m_port = ntohs(address.sin_port);
        // Started last: the loop uses the listener, and the connection threads read both answers
        // without a lock because nothing changes them from here on.
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    ~Upstream()
    {
        // The flag is set first so that endless senders stop after their current buffer, and the
        // shutdown makes the blocked accept return.
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        // Once the acceptor has ended, no further thread can be added to the list joined below.
        // Holding the mutex during those joins cannot deadlock, as the connection threads don't
        // take it.
        m_acceptor.join();
        std::lock_guard lock(m_mutex);
        for (std::thread &t : m_connections)
            t.join();
    }
    QString url(const char *path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }
    quint16 port() const { return m_port; }

private:
    void acceptLoop()
    {
        for (;;) {
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                return;
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            std::lock_guard lock(m_mutex);
            m_connections.emplace_back([this, fd] { serve(fd); });
        }
    }
    // Owns the socket and closes it on every way out. A target that doesn't start with "/small"
    // gets the endless stream.
    void serve(int fd)
    {
        std::string request;
        char buffer[4096];
        // The request may arrive in pieces, so it is collected until the blank line that ends its
        // head.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                ::close(fd);
                return;
            }
            request.append(buffer, size_t(got));
        }
        // No length is declared: the body ends when the connection closes, which suits both the
        // short answer and the endless one.
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nConnection: close\r\n\r\n";
        if (request.find("GET /small") == 0) {
            std::string answer = head;
            answer.append(m_small.constData(), size_t(m_small.size()));
            sendAll(fd, answer.data(), answer.size());
        } else if (sendAll(fd, head.data(), head.size())) {
            // The condition does all the work. The stop flag is looked at between whole buffers,
            // and a reader that has closed its end makes the send fail.
            while (!m_stopping && sendAll(fd, m_endless.constData(), size_t(m_endless.size()))) {
            }
        }
        ::close(fd);
    }

    QByteArray m_endless;
    QByteArray m_small;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    // Guards the thread list, which the acceptor fills and the destructor joins; finished threads
    // stay in it until then.
    std::mutex m_mutex;
    std::vector<std::thread> m_connections;
};

// Connects, asks for `target` and reads the answer head; the socket then holds the body.
int request(quint16 port, const QByteArray &target, std::string &bodyStart)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return -1;
    const QByteArray line = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // The result isn't checked here: if the connection has broken, the recv below fails and the
    // caller gets -1.
    sendAll(fd, line.constData(), size_t(line.size()));
    std::string received;
    char buffer[65536];
    size_t end;
    while ((end = received.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            ::close(fd);
            return -1;
        }
        received.append(buffer, size_t(got));
    }
    // A recv can bring body bytes along with the head. They are handed over, since they can't be
    // read from the socket again and the callers must count them.
    bodyStart = received.substr(end + 4);
    return fd;
}

QByteArray localTarget(const QString &local)
{
    const QUrl url(local);
    return url.path(QUrl::FullyEncoded).toLatin1() + '?' + url.query(QUrl::FullyEncoded).toLatin1();
}

// The member order matters: the upstream exists before the proxy and outlives it, as members are
// destroyed in reverse. The constructor waits for both wrapped addresses, so the targets are ready
// for the first measurement.
struct Rig {
    Upstream upstream{segment()};
    TsProxyService proxy;
    QByteArray endless;
    QByteArray small;
    Rig()
    {
        endless = localTarget(syncWait(proxy.wrap(upstream.url("/endless"), QString())));
        small = localTarget(syncWait(proxy.wrap(upstream.url("/small"), QString())));
    }
};

// Benchmark functions receive nothing but their state, so they reach the rig through this pointer;
// it must be set before the first call of rig().
Rig *g_rig = nullptr; // built and destroyed by main

Rig &rig()
{
    return *g_rig;
}

// A failed connection leaves everything at zero. The byte count may go slightly past the amount
// asked for, because the last recv is counted whole.
struct PassResult {
    double seconds = 0;
    qint64 bytes = 0;
    qint64 residentGrowth = 0; // the most the process held above its size before the pass
};

PassResult streamPass(qint64 bytes, bool direct = false)
{
    // Filled with zeros before the baseline is taken, so the buffer's own pages are already
    // resident and don't count as growth.
    std::vector<char> buffer(kReadBytes);
    std::string start;
    const qint64 before = residentBytes();
    QElapsedTimer timer;
    timer.start();
    const int fd = direct ? request(rig().upstream.port(), "/endless", start)
                          : request(*rig().proxy.port(), rig().endless, start);
    PassResult result;
    if (fd < 0)
        return result;
    qint64 read = qint64(start.size());
    // The first recv is sampled, then one after each further 32 MiB, about 32 samples in a 1 GiB
    // pass. Reading statm after every recv would slow the stream being measured.
    qint64 nextSample = 0;
    while (read < bytes) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            break;
        read += got;
        if (read >= nextSample) {
            result.residentGrowth = std::max(result.residentGrowth, residentBytes() - before);
            nextSample = read + 32 * kMiB;
        }
    }
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    ::close(fd);
    result.bytes = read;
    return result;
}

// Time from sending the request to the first body byte.
double firstByteMs(quint16 port, const QByteArray &target)
{
    // The clock starts before the connect, so the figure includes setting up the connection as
    // well as the request.
    QElapsedTimer timer;
    timer.start();
    std::string start;
    const int fd = request(port, target, start);
    if (fd < 0)
        return -1;
    // If the first body byte came with the head, it has already been received; waiting for another
    // would measure too much.
    if (start.empty()) {
        char byte;
        ::recv(fd, &byte, 1, 0);
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    ::close(fd);
    return ms;
}

// Sorts its own copy, leaving the caller's order alone. For an even count it takes the upper of
// the two middle values: index 150 of 300.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_ProxyStream1GB(benchmark::State &state)
{
    qint64 total = 0;
    qint64 growth = 0;
    for (auto _ : state) {
        const PassResult pass = streamPass(kStreamBytes);
        total += pass.bytes;
        // Bytes add up over the iterations for the rate, while growth keeps the worst single pass.
        growth = std::max(growth, pass.residentGrowth);
    }
    state.SetBytesProcessed(total);
    state.counters["rss_growth_MB"] = double(growth) / kMiB;
    state.counters["peak_rss_MB"] = double(peakResidentBytes()) / kMiB;
}
// Wall time is used because most of the work happens on other threads, which the CPU time of the
// benchmark's thread would miss.
BENCHMARK(BM_ProxyStream1GB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_FirstByteDirect(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(firstByteMs(rig().upstream.port(), "/small") / 1e3);
}
// Manual time takes firstByteMs's own span, turned from milliseconds into seconds, and so leaves
// out closing the socket.
BENCHMARK(BM_FirstByteDirect)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

void BM_FirstByteThroughProxy(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(firstByteMs(*rig().proxy.port(), rig().small) / 1e3);
}
BENCHMARK(BM_FirstByteThroughProxy)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

// A reader that takes 16 MB, then reads nothing for 10 s while the upstream keeps sending.
void stoppedReader()
{
    std::string start;
    const int fd = request(*rig().proxy.port(), rig().endless, start);
    std::vector<char> buffer(kReadBytes);
    qint64 read = 0;
    while (fd >= 0 && read < 16 * kMiB) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            break;
        read += got;
    }
    // The baseline is taken with the stream already flowing, so the growth is what piles up during
    // the stop, not the cost of starting a stream.
    const qint64 before = residentBytes();
    qint64 growth = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        growth = std::max(growth, residentBytes() - before);
    }
    // It goes on once the reader reads again.
    qint64 after = 0;
    // Counts afresh from zero: "yes" needs another 64 MiB, including whatever was buffered during
    // the stop. If the connection failed, both read loops are skipped and the line says "no".
    while (fd >= 0 && after < 64 * kMiB) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            break;
        after += got;
    }
    if (fd >= 0)
        ::close(fd);
    std::printf("ts_proxy_stopped_reader_10s_rss_growth: %.1f MB (resumed: %s)\n", double(growth) / kMiB,
                after >= 64 * kMiB ? "yes" : "no");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Declared after the application object, so it is destroyed before it on either return.
    Rig instance;
    g_rig = &instance;
    const bool quick = argc > 1 && std::strcmp(argv[1], "--cold-only") == 0;
    {
        // Cold: the first stream and the first answers of a fresh process and proxy worker.
        const double directMs = firstByteMs(rig().upstream.port(), "/small");
        const double proxiedMs = firstByteMs(*rig().proxy.port(), rig().small);
        std::printf("ts_proxy_first_byte_cold: direct %.3f ms, through the proxy %.3f ms\n", directMs, proxiedMs);
        const PassResult pass = streamPass(kStreamBytes);
        std::printf("ts_proxy_stream_cold: %.2f GB/s, rss growth %.1f MB, peak rss %.1f MB\n",
                    double(pass.bytes) / pass.seconds / 1e9, double(pass.residentGrowth) / kMiB,
                    double(peakResidentBytes()) / kMiB);
        // The same pass without the proxy shows how fast the two ends are by themselves, the
        // measure for the figure above.
        const PassResult ends = streamPass(kStreamBytes, true);
        std::printf("ts_proxy_stream_without_proxy: %.2f GB/s (the upstream straight to the reader)\n",
                    double(ends.bytes) / ends.seconds / 1e9);
        std::vector<double> direct;
        std::vector<double> proxied;
        // Direct and proxied requests alternate so that a change in the machine's load falls on
        // both series alike. The added time printed is the difference of the two medians.
        for (int i = 0; i < 300; ++i) {
            direct.push_back(firstByteMs(rig().upstream.port(), "/small"));
            proxied.push_back(firstByteMs(*rig().proxy.port(), rig().small));
        }
        std::printf("ts_proxy_first_byte_warm_median: direct %.3f ms, through the proxy %.3f ms, added %.3f ms\n",
                    median(direct), median(proxied), median(proxied) - median(direct));
    }
    // The short run ends here, with the cold figures and the 300 warm pairs done but without the
    // ten-second stop and the registered benchmarks.
    if (quick)
        return 0;
    stoppedReader();
    benchmark::Initialize(&argc, argv);
    LineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
