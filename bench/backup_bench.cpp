// Backups of a heavy user: 20,000 history entries (with their meta, times and durations),
// 2,000 favourites and a 60 MB local playlist kept as a protected file.
// - seal / open: BackupCodec on the plain document, in the calling thread (the service runs
//   them in a worker); each includes one key derivation of 210,000 PBKDF2 rounds, measured
//   on its own as well so that the rest can be read off.
// - export / import: the whole service flow on real boxes and files: snapshot of the boxes
//   and the playlist, sealing, the file in the workspace; reading, opening, the restored
//   playlist file and the journaled restore of the boxes.
// The cold figures are the first run of each in a fresh process.
#include "line_reporter.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/temporary_workspace.h"
#include "storage/box_store.h"
#include "storage/protected_file.h"
#include "storage/protected_store.h"
#include "support/in_memory_plugins.h"
#include "support/sync_wait.h"
#include "support/test_core_context.h"
#include "system/backup_codec.h"
#include "system/backup_service.h"
#include "system/core_context.h"

#include <QCborArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {
const QString kPassword = u"a long backup password"_s;
// Length of the playlist text in bytes; playlistText() hits it exactly, so each run carries the
// same load.
constexpr qint64 kPlaylistBytes = 60'000'000;

QByteArray playlistText()
{
    QByteArray text = "#EXTM3U\n";
    // An entry is 96 fixed characters plus its index three times, so 114 with a six-digit index.
    // The 200 spare bytes therefore hold the overshoot of the last entry without another
    // allocation.
    text.reserve(kPlaylistBytes + 200);
    for (int i = 0; text.size() < kPlaylistBytes; ++i) {
        text += "#EXTINF:-1 tvg-id=\"ch" + QByteArray::number(i) + "\" group-title=\"Ulusal\",Kanal "
            + QByteArray::number(i) + " HD\nhttp://tv.example:8080/live/user/pass/" + QByteArray::number(i) + ".ts\n";
    }
    // The loop stops at the first entry that reaches the limit, so the tail is cut here and the
    // last entry may be incomplete.
    text.truncate(kPlaylistBytes);
    return text;
}

// Builds one box's worth of entries; kind 0 gives numbers, 1 gives maps, and anything else gives
// larger numbers. The keys depend on the index alone, so the boxes filled from different kinds
// line up key by key. For i = 5 the key ends in 100005.mkv, and the value is 5000 for kind 0 and
// 1700000000005 for kind 2.
BoxEntries historyEntries(int kind)
{
    BoxEntries entries;
    entries.reserve(20'000);
    for (int i = 0; i < 20'000; ++i) {
        const QString key = u"p1::http://tv.example:8080/movie/user/pass/"_s + QString::number(100000 + i) + u".mkv"_s;
        if (kind == 0)
            entries.append({key, qint64(i) * 1000});
        else if (kind == 1)
            entries.append({key, QCborMap{{u"title"_s, QString(u"Film "_s + QString::number(i))}, {u"type"_s, u"movie"_s},
                                          {u"poster"_s, QString(u"https://image.example/p/"_s + QString::number(i) + u".jpg"_s)}}});
        else
            entries.append({key, qint64(1'700'000'000'000) + i});
    }
    return entries;
}

BoxEntries favouriteEntries()
{
    BoxEntries entries;
    for (int i = 0; i < 2'000; ++i)
        entries.append({u"fav-"_s + QString::number(i),
                        QCborMap{{u"name"_s, QString(u"Kanal "_s + QString::number(i))}, {u"group"_s, u"Ulusal"_s}}});
    return entries;
}

// Answers each prompt of the service at once, so an export or import runs to its end with nobody
// at the screen. An export needs only `kept` set and an import only `file`.
struct Screen : BackupScreen {
    QString password = kPassword;
    QString file;
    QString kept; // where the shared backup is copied to
    bool isShown() const override { return true; }
    void showToast(NoticeKind, const QString &, const QString &message) override
    {
        // Goes to stderr, which keeps messages out of the figures printed on stdout.
        std::fprintf(stderr, "toast: %s\n", qPrintable(message));
    }
    QCoro::Task<std::optional<QString>> askPassword(bool) override { co_return std::optional<QString>(password); }
    QCoro::Task<bool> confirmRestore(BackupPreview) override { co_return true; }
    QCoro::Task<std::optional<QString>> pickBackupFile() override { co_return std::optional<QString>(file); }
    QCoro::Task<void> share(QString path, QString) override
    {
        // QFile::copy refuses to overwrite, so the copy of an earlier export has to go first, or
        // later imports would read the old one.
        QFile::remove(kept);
        QFile::copy(path, kept);
        co_return;
    }
};

// A device with the heavy user's data and a backup service over it.
struct Device {
    TestCoreContext context;
    // Declared before `workspace`, which is built from its path, and so also destroyed after it.
    QTemporaryDir workspaceBase;
    TemporaryWorkspace workspace{workspaceBase.path()};
    // Declared last so that it is destroyed first, while the context and workspace it was given
    // still exist.
    std::unique_ptr<BackupService> service;

    Device()
    {
        CoreContext &core = context.core();
        syncWait(core.openProtectedStore(context.home(), u"main"_s));
        service = std::make_unique<BackupService>(BackupService::Dependencies{
            [&core](QString name) { return core.openBox(std::move(name)); },
            [&core]() -> const ProtectedStore * { return core.protectedStore(); },
            [this]() -> QCoro::Task<QString> { co_return context.plugins().appDirs->documents(); },
            core.boxStore(), core.cloudSync(), context.clock(), workspace});
        // Opening happens here, in the untimed setup. It also has to come before fill(), because
        // box() dereferences what openedBox() returns and so needs a box that is already open.
        for (const QString &name : BackupService::restoredBoxNames())
            syncWait(core.openBox(name));
        syncWait(core.openBox(u"backup_journal"_s));
    }
    Box &box(const QString &name) const { return *context.core().boxStore().openedBox(name); }

    // Writes the playlist as a protected file under this device's own file key, then points both
    // the settings and the playlist record at that path. Needs the protected store that the
    // constructor opened.
    void fill(const QByteArray &playlist)
    {
        const QString documents = context.plugins().appDirs->documents();
        QDir().mkpath(documents);
        const QString path = documents + u"/big.m3u"_s;
        ProtectedFile(path, context.core().protectedStore()->fileKey()).write(playlist);
        syncWait(box(u"settings"_s).putAll({{u"m3u_url"_s, path}, {u"app_locale"_s, u"tr"_s}}));
        syncWait(box(u"playlists"_s).put(u"p1"_s, QCborMap{{u"id"_s, u"p1"_s}, {u"type"_s, u"m3u"_s}, {u"m3u_url"_s, path}}));
        syncWait(box(u"history"_s).putAll(historyEntries(0)));
        syncWait(box(u"history_meta"_s).putAll(historyEntries(1)));
        syncWait(box(u"history_ts"_s).putAll(historyEntries(2)));
        // The same numbers as in history, under the same keys.
        syncWait(box(u"durations"_s).putAll(historyEntries(0)));
        syncWait(box(u"favorites"_s).putAll(favouriteEntries()));
    }
};

// Data shared by the cold runs and the benchmarks. Only `source` is filled; `target` starts
// without the user's data, so the first import restores into a device that never held it. Later
// imports meet what the earlier ones restored.
struct Fixture {
    QByteArray playlist = playlistText();
    BackupDocument document;
    // Stays empty until main() stores the result of the cold seal; BM_Open reads it from there.
    QByteArray sealed;
    std::unique_ptr<Device> source;
    std::unique_ptr<Device> target;
    QTemporaryDir files;
    // The initialiser uses `files`, so that member must stay declared above this one.
    QString backupFile = files.filePath(u"backup.json"_s);

    Fixture()
    {
        source = std::make_unique<Device>();
        source->fill(playlist);
        target = std::make_unique<Device>();
        document = syncWait(source->service->snapshot()).document;
    }
};

// The benchmark functions receive nothing but their state, so they reach the data through this
// pointer. They are registered before main() starts but run only after it has been set.
Fixture *fixture = nullptr;

double msSince(const QElapsedTimer &timer) { return double(timer.nsecsElapsed()) / 1e6; }

// Runs one key derivation by itself, with the codec's own round count, so the figure follows any
// change to that constant. The salt is fixed, which makes each call do identical work.
QByteArray derive()
{
    QByteArray key(32, Qt::Uninitialized);
    const QByteArray salt(32, 's');
    const QByteArray password = kPassword.toUtf8();
    PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                      32, BackupCodec::kIterations, EVP_sha256(), 32, reinterpret_cast<unsigned char *>(key.data()));
    return key;
}

// Runs the export on the filled device; Screen::share() leaves the result at `backupFile`,
// replacing the previous one.
void exportOnce()
{
    auto screen = std::make_shared<Screen>();
    screen->kept = fixture->backupFile;
    syncWait(fixture->source->service->exportBackup(screen), 600000);
}

// Needs a file left by exportOnce(). An empty result from the wait counts as a failed import, just
// like false.
bool importOnce()
{
    auto screen = std::make_shared<Screen>();
    screen->file = fixture->backupFile;
    return syncWait(fixture->target->service->importBackup(screen), 600000).value_or(false);
}

void BM_Pbkdf2(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(derive());
}

void BM_Seal(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(BackupCodec::seal(fixture->document, kPassword));
}

void BM_Open(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(BackupCodec::open(fixture->sealed, kPassword));
}

void BM_Export(benchmark::State &state)
{
    for (auto _ : state)
        exportOnce();
}

void BM_Import(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(importOnce());
}

// Fixed iteration counts replace the library's own search for a run length, which keeps the slow
// cases short.
BENCHMARK(BM_Pbkdf2)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Seal)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond)->Iterations(2);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Lives in main() until the benchmarks have finished, so the global pointer stays valid
    // throughout.
    Fixture data;
    fixture = &data;
    std::printf("document: %lld bytes of JSON\n", qint64(BackupCodec::write(data.document).size()));

    // Cold: the first run of each in this process.
    QElapsedTimer timer;
    // The order of the cold steps matters: sealing produces the bytes that opening reads, and the
    // export writes the file that the import picks. Restarting the timer after each print keeps
    // the printing out of the next figure.
    timer.start();
    benchmark::DoNotOptimize(derive());
    std::printf("pbkdf2_cold: %.1f ms\n", msSince(timer));
    timer.restart();
    data.sealed = BackupCodec::seal(data.document, kPassword);
    std::printf("seal_cold: %.1f ms (%lld bytes)\n", msSince(timer), qint64(data.sealed.size()));
    timer.restart();
    benchmark::DoNotOptimize(BackupCodec::open(data.sealed, kPassword));
    std::printf("open_cold: %.1f ms\n", msSince(timer));
    timer.restart();
    exportOnce();
    std::printf("export_cold: %.1f ms\n", msSince(timer));
    timer.restart();
    // Decides the exit code as well as the printed word; the benchmarks still run after a failure.
    const bool imported = importOnce();
    std::printf("import_cold: %.1f ms (%s)\n", msSince(timer), imported ? "restored" : "FAILED");

    // Follows the cold runs, so a filter that selects only BM_Open or BM_Import still finds the
    // sealed bytes and the backup file in place.
    benchmark::Initialize(&argc, argv);
    LineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return imported ? 0 : 1;
}
