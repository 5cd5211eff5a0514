// Loading a very large M3U playlist (1 GB by default) the way the loader does: read from a
// sealed file in the playlist folder, and downloaded from a loopback host, then parsed, the
// series grouped and the text written to the offline cache. Each load runs in a fresh
// process (the figure a user meets) and prints its wall time and the process's peak
// resident memory (VmHWM) against the file's size; the goal is a peak under 2.5 times it.
//
// The loopback host is a separate process serving the plain file with sendfile, so the
// measured process holds only what the loader holds.
//
// playlist_memory_bench [--bytes N] [--only file|whole|http]
#include "bench_figures.h"
#include "catalogue/snapshot/catalog_cache.h"
#include "catalogue/m3u/local_playlist_service.h"
#include "catalogue/m3u/m3u_service.h"
#include "platform/net/http_client.h"
#include "playlist_generator.h"
#include "storage/protected_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <qcoro/qcorotask.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// Playlist text of at least `bytes` bytes: generated blocks of 100,000 entries, each with
// other names, behind one header line.
QByteArray generatedPlaylist(qint64 bytes)
{
    QByteArray text;
    text.reserve(bytes + 64 * kMiB);
    for (std::uint64_t seed = 1; text.size() < bytes; ++seed) {
        QByteArray block = PlaylistGenerator::playlist(100'000, seed);
        if (!text.isEmpty())
            block = block.mid(block.indexOf('\n') + 1);
        text += block;
    }
    return text;
}

// Serves every GET with the whole file (200, Content-Length), one connection at a time,
// until killed. Prints the port on its first line of output.
int serve(const QString &path)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0)
        return 1;
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    std::printf("%d\n", int(ntohs(address.sin_port)));
    std::fflush(stdout);
    const QByteArray name = QFile::encodeName(path);
    for (;;) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0)
            continue;
        char request[4096];
        (void)::recv(client, request, sizeof request, 0);
        const int file = ::open(name.constData(), O_RDONLY);
        struct stat info{};
        ::fstat(file, &info);
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: audio/x-mpegurl\r\nContent-Length: "
            + QByteArray::number(qint64(info.st_size)) + "\r\nConnection: close\r\n\r\n";
        (void)::send(client, head.constData(), size_t(head.size()), 0);
        off_t offset = 0;
        while (offset < info.st_size) {
            if (::sendfile(client, file, &offset, size_t(info.st_size - offset)) <= 0)
                break;
        }
        ::close(file);
        ::shutdown(client, SHUT_WR);
        ::close(client);
    }
}

template <typename T>
T wait(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// QCoro's waitFor needs a default-constructible result.
QCoro::Task<std::optional<ProtectedFile>> openPlaylist(QString path, QByteArray key, qint64 limit, QString folder)
{
    co_return co_await LocalPlaylistService::openLocalM3u(std::move(path), std::move(key), limit, std::move(folder));
}

// One load in this (fresh) process, as the loader does it: the sealed text from its source,
// parsed piece by piece, the series grouped, and the text made the offline copy. "whole"
// is the anchor: the whole text read into memory at once and parsed from there.
int load(const QString &mode, const QString &source, const QByteArray &key, const QString &folder,
         const QString &cacheFolder)
{
    constexpr qint64 kLimit = 1024 * kMiB + kMiB;
    QElapsedTimer total;
    total.start();
    CatalogCache cache(cacheFolder, key);
    std::optional<ProtectedFile> file;
    qint64 size = 0;
    if (mode == u"whole") {
        const QByteArray bytes = wait(LocalPlaylistService::readLocalM3u(source, key, kLimit, folder));
        const double readMs = msSince(total);
        const std::vector<M3UChannel> items = M3UService::parseBytes(bytes);
        const qint64 peakKiB = statusKiB("VmHWM:");
        std::printf("%-5s %zu items, %.0f MB: read %.0f ms, parse %.0f ms; total %.1f s, peak RSS %.0f MB = %.2fx "
                    "the file\n",
                    qPrintable(mode), items.size(), double(bytes.size()) / 1e6, readMs, msSince(total) - readMs,
                    msSince(total) / 1000.0, double(peakKiB) / 1024.0, double(peakKiB) * 1024.0 / double(bytes.size()));
        return 0;
    }
    if (mode == u"file") {
        file = wait(openPlaylist(source, key, kLimit, folder));
    } else {
        // The download, sealed piece by piece into the staging file as it arrives.
        file = cache.stagingFile(CatalogCache::kM3uData);
        auto writer = std::make_shared<ProtectedFile::Writer>(*file);
        HttpClient http;
        HttpRequest request;
        request.url = QUrl(source);
        request.maxBodyBytes = kLimit;
        request.inactivityTimeoutMs = 60'000;
        request.onBodyChunk = [writer](const QByteArray &chunk) {
            writer->append(chunk);
            return true;
        };
        const HttpResponse response = wait(http.send(std::move(request)));
        if (!response.ok()) {
            std::fprintf(stderr, "download failed: %s\n", qPrintable(response.errorMessage));
            return 1;
        }
        writer->commit();
    }
    const double readMs = msSince(total);
    const qint64 afterReadKiB = statusKiB("VmHWM:");
    const M3UService::Playlist playlist = M3UService::readPlaylistFile(*file);
    const double parseMs = msSince(total) - readMs;
    const qint64 heldKiB = statusKiB("VmRSS:"); // the items and series, once the pieces are gone
    size = ProtectedFile::Reader(*file).size();
    wait(cache.putFile(CatalogCache::kM3uData, *file, playlist.wasUtf8));
    const double allMs = msSince(total);
    const qint64 peakKiB = statusKiB("VmHWM:");
    std::printf("%-5s %zu items, %zu series, %.0f MB: %s %.0f ms (peak %.0f MB), parse %.0f ms, offline copy %.0f ms; "
                "total %.1f s, peak RSS %.0f MB = %.2fx the file; after the parse %.0f MB resident (%.2fx, %.0f bytes "
                "per item; sizeof(M3UChannel) %zu)\n",
                qPrintable(mode), playlist.items->size(), playlist.series->size(), double(size) / 1e6,
                mode == u"file" ? "open" : "download", readMs, double(afterReadKiB) / 1024.0, parseMs,
                allMs - readMs - parseMs, allMs / 1000.0, double(peakKiB) / 1024.0,
                double(peakKiB) * 1024.0 / double(size), double(heldKiB) / 1024.0, double(heldKiB) * 1024.0 / double(size),
                double(heldKiB) * 1024.0 / double(playlist.items->size()), sizeof(M3UChannel));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.value(1) == u"--serve")
        return serve(args.value(2));
    if (args.value(1) == u"--load")
        return load(args.value(2), args.value(3), QByteArray::fromHex(args.value(4).toLatin1()), args.value(5),
                    args.value(6));

    qint64 bytes = 1024 * kMiB - 8 * kMiB;
    QString only;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--bytes")
            bytes = args.value(++i).toLongLong();
        else if (args[i] == u"--only")
            only = args.value(++i);
    }

    QTemporaryDir dir;
    const QString folder = dir.filePath(u"playlists"_s);
    QDir().mkpath(folder);
    QByteArray key(32, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(key.data()), 8);
    const QString sealed = folder + u"/big.m3u"_s;
    const QString plain = dir.filePath(u"plain.m3u"_s);
    {
        const QByteArray text = generatedPlaylist(bytes);
        ProtectedFile(sealed, key).write(text);
        QFile out(plain);
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
            return 1;
        std::printf("playlist: %.0f MB\n", double(text.size()) / 1e6);
    }

    auto run = [&](const QString &mode, const QString &source) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        QDir().mkpath(dir.filePath(u"cache-"_s + mode));
        child.start(app.applicationFilePath(), {u"--load"_s, mode, source, QString::fromLatin1(key.toHex()), folder,
                                                dir.filePath(u"cache-"_s + mode)});
        child.waitForFinished(-1);
    };
    if (only.isEmpty() || only == u"file")
        run(u"file"_s, sealed);
    if (only.isEmpty() || only == u"whole")
        run(u"whole"_s, sealed);
    if (only.isEmpty() || only == u"http") {
        QProcess server;
        server.start(app.applicationFilePath(), {u"--serve"_s, plain});
        server.waitForReadyRead(10'000);
        const int port = server.readLine().trimmed().toInt();
        run(u"http"_s, u"http://127.0.0.1:%1/big.m3u"_s.arg(port));
        server.kill();
        server.waitForFinished();
    }
    return 0;
}
