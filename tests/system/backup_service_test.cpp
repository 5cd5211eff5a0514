/*
 * Runs the backup service from export to restore, along with the temporary workspace that exports
 * are written into. A fake screen answers the dialogs from scripted fields and records what it is
 * shown, while a device bundles a test context, its opened boxes and a service over them. A
 * typical case seeds boxes, runs an operation to its end with syncWait, then checks boxes, files
 * and toasts; the round trip feeds the bytes shared by one device into the import of another. The
 * workspace cases use real folders, permissions and links, and the last changes an environment
 * variable of the whole process, which it puts back.
 */
#include "system/backup_service.h"

#include "account/cloud_sync_service.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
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
#include "system/core_context.h"

#include <QCborArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
const QString kPassword = u"a long backup password"_s;
// The channel name doubles as a marker: the round trip searches the restored file's raw bytes for
// it to see that they are not plain text.
const QByteArray kPlaylist = "#EXTM3U\n#EXTINF:-1,Kanal Bir\nhttp://example.com/1.ts\n";

struct Toast {
    NoticeKind kind;
    QString title;
    QString message;
};

// The calling screen: scripted answers for the dialogs, the picker and the share sheet.
class FakeScreen : public BackupScreen {
public:
    bool shown = true;
    // An empty value plays a cancelled password dialog.
    std::optional<QString> password = kPassword;
    QList<bool> passwordAsks; // the `confirm` switch of each ask
    bool restore = true;
    // Stays empty if the import ends before the confirmation, so a test can tell whether that step
    // was reached.
    std::optional<BackupPreview> preview;
    std::optional<QString> file;
    // Runs inside the picker, while the import is waiting for it. Tests use it to hide the screen
    // or to start a second operation midway.
    std::function<void()> whilePicking;
    QString sharedPath;
    QByteArray sharedBytes;
    QString sharedSubject;
    QList<Toast> toasts;

    bool isShown() const override { return shown; }
    void showToast(NoticeKind kind, const QString &title, const QString &message) override
    {
        toasts.append({kind, title, message});
    }
    QCoro::Task<std::optional<QString>> askPassword(bool confirm) override
    {
        passwordAsks.append(confirm);
        co_return std::optional<QString>(password); // a copy: the task takes what it returns
    }
    QCoro::Task<bool> confirmRestore(BackupPreview shownPreview) override
    {
        preview = shownPreview;
        co_return restore;
    }
    QCoro::Task<std::optional<QString>> pickBackupFile() override
    {
        if (whilePicking)
            whilePicking();
        co_return std::optional<QString>(file);
    }
    QCoro::Task<void> share(QString path, QString subject) override
    {
        sharedPath = path;
        sharedSubject = subject;
        // The bytes have to be taken here, because the export deletes the file as soon as sharing
        // is done and the path alone would then lead nowhere.
        QFile shared(path);
        if (shared.open(QIODevice::ReadOnly))
            sharedBytes = shared.readAll();
        co_return;
    }
};

// One device: a context with its protected store, and a backup service over it whose
// workspace lies in a folder of the test.
struct Device {
    // Member order matters: the workspace is built from the path of workspaceBase, and the
    // service, declared last, is destroyed before the context and workspace its callbacks and
    // dependencies come from. One callback captures `this`, so a Device must stay where it was
    // built.
    TestCoreContext context;
    QTemporaryDir workspaceBase;
    TemporaryWorkspace workspace{workspaceBase.path()};
    std::unique_ptr<BackupService> service;

    Device()
    {
        CoreContext &core = context.core();
        // The protected store comes first: boxes opened before it would be plain, and fileKey()
        // reads through it without a null check.
        syncWait(core.openProtectedStore(context.home(), u"main"_s));
        service = std::make_unique<BackupService>(BackupService::Dependencies{
            [&core](QString name) { return core.openBox(std::move(name)); },
            [&core]() -> const ProtectedStore * { return core.protectedStore(); },
            [this]() -> QCoro::Task<QString> { co_return documents(); },
            core.boxStore(), core.cloudSync(), context.clock(), workspace});
        // Opens the boxes a restore covers up front, since box() can only reach boxes that are
        // already open.
        for (const QString &name : BackupService::restoredBoxNames())
            syncWait(core.openBox(name));
        syncWait(core.openBox(u"backup_journal"_s));
    }
    QString documents() const { return context.plugins().appDirs->documents(); }
    // The name must belong to an open box; the result of the lookup is dereferenced unchecked.
    Box &box(const QString &name) const { return *context.core().boxStore().openedBox(name); }
    QByteArray fileKey() const { return context.core().protectedStore()->fileKey(); }
    QStringList restoredFiles() const
    {
        // Hidden files count too, so a leftover with a dot name would be noticed. A missing folder
        // gives an empty list, which suits the cases where nothing may be written.
        return QDir(documents() + u"/playlists"_s).entryList(QDir::Files | QDir::Hidden);
    }
    // The content as one text, so that a single comparison before and after an operation covers
    // keys, values and their order.
    QByteArray boxJson(const QString &name) const
    {
        QCborMap entries;
        for (const auto &[key, value] : box(name).entries())
            entries.insert(key, value);
        return Json::write(entries);
    }
};

QString writeTemp(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // Opening for writing truncates, so a name can be used again for the next content, as the
    // table of failing imports does.
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}
} // namespace

TEST(BackupService, ExportCarriesProtectedPlaylistsAndImportRelocatesThem)
{
    Device source;
    // A local playlist kept as a protected file, referred to by the settings and an entry.
    ASSERT_TRUE(QDir().mkpath(source.documents() + u"/playlists"_s));
    const QString localPath = source.documents() + u"/playlists/my list.m3u"_s;
    // Sealed under the source's file key. The export has to unseal it, since the backup is
    // expected to hold the plain playlist for a device with another key.
    ProtectedFile(localPath, source.fileKey()).write(kPlaylist);
    // Three kinds of setting: a path that must be rewritten on import, a device id that must not
    // leave this device, and an ordinary value that must arrive unchanged.
    syncWait(source.box(u"settings"_s).putAll({{u"m3u_url"_s, localPath},
                                               {u"tivalo_device_uuid"_s, u"source-device"_s},
                                               {u"last_update_prompt_ts"_s, 5}}));
    syncWait(source.box(u"playlists"_s).put(u"p1"_s, QCborMap{{u"id"_s, u"p1"_s}, {u"type"_s, u"m3u"_s}, {u"m3u_url"_s, localPath}}));
    syncWait(source.box(u"history"_s).putAll({{u"k1"_s, 1000}, {u"k2"_s, 2000}}));

    auto exporter = std::make_shared<FakeScreen>();
    syncWait(source.service->exportBackup(exporter));
    // An export asks with the confirm switch on, as a mistyped password would make the backup
    // unreadable; the import below asks with it off.
    EXPECT_EQ(exporter->passwordAsks, QList<bool>{true});
    EXPECT_TRUE(exporter->toasts.isEmpty());
    EXPECT_EQ(exporter->sharedSubject, u"Tivalo"_s);
    EXPECT_TRUE(QFileInfo(exporter->sharedPath).fileName().startsWith(u"tivalo_backup_"_s));
    EXPECT_FALSE(QFileInfo::exists(exporter->sharedPath)); // deleted once shared
    EXPECT_FALSE(source.service->isBusy());
    ASSERT_TRUE(BackupCodec::isEncrypted(exporter->sharedBytes));
    const BackupDocument exported = BackupCodec::open(exporter->sharedBytes, kPassword);
    EXPECT_FALSE(exported.members.value(u"settings"_s).toMap().contains(u"tivalo_device_uuid"_s));
    // The path is carried exactly as it was on the source. The import needs it to find the
    // settings and entries that refer to the file.
    EXPECT_EQ(exported.localFiles, (QList<BackupLocalFile>{{localPath, kPlaylist}}));

    // Another device, with data of its own, restores it.
    Device target;
    // The id must outlive the replaced box. The decode mode is missing from the backup and must
    // survive as well, unlike an ordinary setting such as `zoom` in the plain import below.
    syncWait(target.box(u"settings"_s).putAll({{u"tivalo_device_uuid"_s, u"target-device"_s}, {u"video_decode_mode"_s, u"sw"_s}}));
    syncWait(target.box(u"favorites"_s).put(u"old"_s, QCborMap{{u"name"_s, u"Gone"_s}}));
    // Of these three keys only `h::keep` may remain: the restore drops the `ts::` stamp and the
    // last pull time, which described the data it replaced.
    syncWait(target.box(u"sync_meta"_s).putAll({{u"ts::favorites::old"_s, 1}, {u"h::keep"_s, 2}, {u"last_pull_ts"_s, 3}}));
    QTemporaryDir downloads;
    auto importer = std::make_shared<FakeScreen>();
    importer->file = writeTemp(downloads, u"backup.json"_s, exporter->sharedBytes);
    // The result has three states: true for a finished restore, false for a failed or refused one,
    // and empty when the user stopped it or the screen went away.
    EXPECT_EQ(syncWait(target.service->importBackup(importer)), std::optional<bool>(true));
    EXPECT_EQ(importer->passwordAsks, QList<bool>{false});
    ASSERT_TRUE(importer->preview);
    EXPECT_EQ(importer->preview->playlists, 1);
    EXPECT_EQ(importer->preview->localFiles, 1);

    const QStringList restored = target.restoredFiles();
    ASSERT_EQ(restored.size(), 1);
    // The source's name `my list.m3u` is not reused; the restored file gets a generated name.
    EXPECT_TRUE(restored.first().startsWith(u"restored_"_s));
    EXPECT_TRUE(restored.first().endsWith(u"_0.m3u"_s));
    const QString newPath = target.documents() + u"/playlists/"_s + restored.first();
    // Readable with the target's key, so the import sealed the playlist anew instead of copying
    // the source's sealed bytes.
    EXPECT_EQ(ProtectedFile(newPath, target.fileKey()).read(), kPlaylist);
    QFile raw(newPath);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains("Kanal Bir")); // sealed at rest

    Box &settings = target.box(u"settings"_s);
    // The settings and the playlist entry held the same old path, so both must now point at the
    // one restored file.
    EXPECT_EQ(settings.get(u"m3u_url"_s).toString(), newPath);
    EXPECT_EQ(settings.get(u"last_update_prompt_ts"_s).toInteger(), 5);
    EXPECT_EQ(settings.get(u"tivalo_device_uuid"_s).toString(), u"target-device"_s);
    EXPECT_EQ(settings.get(u"video_decode_mode"_s).toString(), u"sw"_s);
    EXPECT_EQ(target.box(u"playlists"_s).get(u"p1"_s).toMap().value(u"m3u_url"_s).toString(), newPath);
    // Comparing the lists also checks that the keys kept their order.
    EXPECT_EQ(target.box(u"history"_s).keys(), (QStringList{u"k1"_s, u"k2"_s}));
    EXPECT_TRUE(target.box(u"favorites"_s).isEmpty()); // replaced by the backup's (empty) box
    EXPECT_EQ(target.box(u"sync_meta"_s).keys(), QStringList{u"h::keep"_s});
    EXPECT_TRUE(target.box(u"backup_journal"_s).isEmpty());
    EXPECT_FALSE(target.service->isBusy());
}

TEST(BackupService, LargeBoxesKeepTheirOrderAndEveryValue)
{
    // Large boxes are copied and relocated in one pass, not key by key; a key with a leading
    // U+FEFF, which a CBOR round trip would lose, is kept too.
    Device device;
    BoxEntries history;
    BoxEntries orders;
    QCborMap expectedHistory;
    QCborMap expectedOrders;
    for (int i = 0; i < 300; ++i) {
        // 7919 and 300 share no factor, so the 300 keys are all different and none overwrites
        // another. The first ones are k0, k119, k238 and k57.
        const QString key = u"k"_s + QString::number((i * 7919) % 300); // not in sorted order
        history.append({key, qint64(i)});
        expectedHistory.insert(key, qint64(i));
        const QString orderKey = i == 5 ? u"\ufeffmarked"_s : u"o"_s + QString::number(i);
        // Each value hides the path one level down in a map, so relocation has to look inside
        // values and not just at them.
        orders.append({orderKey, QCborMap{{u"path"_s, u"/home/u/old.m3u"_s}}});
        expectedOrders.insert(orderKey, QCborMap{{u"path"_s, u"/home/u/new.m3u"_s}});
    }
    syncWait(device.box(u"history"_s).putAll(history));
    syncWait(device.box(u"sort_orders"_s).putAll(orders));
    const BackupSnapshot taken = syncWait(device.service->snapshot());
    // Compared as text because the order of the entries matters here, not only their content.
    EXPECT_EQ(Json::write(taken.document.members.value(u"history"_s)), Json::write(expectedHistory));
    // Called directly, without an import: all 300 nested paths must change, while the keys, the
    // marked one included, stay as they are and in place.
    const QCborValue moved = BackupService::relocate(taken.document.members.value(u"sort_orders"_s),
                                                     {{u"/home/u/old.m3u"_s, u"/home/u/new.m3u"_s}});
    EXPECT_EQ(Json::write(moved), Json::write(expectedOrders));
}

TEST(BackupService, MissingLocalFileIsLeftOutAndNamed)
{
    Device device;
    ASSERT_TRUE(QDir().mkpath(device.documents() + u"/playlists"_s));
    const QString present = device.documents() + u"/playlists/present.m3u"_s;
    ProtectedFile(present, device.fileKey()).write(kPlaylist);
    // This file is never created; only the setting refers to it.
    const QString gone = device.documents() + u"/playlists/deleted.m3u"_s;
    // A file outside the playlist folder is not ours to carry, however the path got stored.
    const QString outside = device.documents() + u"/outside.m3u"_s;
    ProtectedFile(outside, device.fileKey()).write(kPlaylist);
    syncWait(device.box(u"settings"_s).put(u"m3u_url"_s, gone));
    // One entry for each outcome: `a` is carried, `d` is left out and named, `b` is a remote
    // address with no file to carry, and `c` is not of type m3u, so its path is ignored and not
    // reported.
    syncWait(device.box(u"playlists"_s).putAll({
        {u"a"_s, QCborMap{{u"type"_s, u"m3u"_s}, {u"m3u_url"_s, present}}},
        {u"d"_s, QCborMap{{u"type"_s, u"m3u"_s}, {u"m3u_url"_s, outside}}},
        {u"b"_s, QCborMap{{u"type"_s, u"m3u"_s}, {u"m3u_url"_s, u"https://example.com/remote.m3u"_s}}},
        {u"c"_s, QCborMap{{u"type"_s, u"xtream"_s}, {u"m3u_url"_s, u"/not/a/playlist/file"_s}}},
    }));
    auto screen = std::make_shared<FakeScreen>();
    syncWait(device.service->exportBackup(screen));

    const BackupDocument exported = BackupCodec::open(screen->sharedBytes, kPassword);
    ASSERT_TRUE(exported.localFiles);
    ASSERT_EQ(exported.localFiles->size(), 1);
    EXPECT_EQ(exported.localFiles->first().path, present);
    // Files left out do not fail the export: the backup is still shared, and a single info notice
    // names both of them.
    ASSERT_EQ(screen->toasts.size(), 1);
    EXPECT_EQ(screen->toasts.first().kind, NoticeKind::info);
    EXPECT_TRUE(screen->toasts.first().message.contains(gone));
    EXPECT_TRUE(screen->toasts.first().message.contains(outside));
    EXPECT_FALSE(screen->toasts.first().message.contains(u"/not/a/playlist/file"_s));
}

TEST(BackupService, PlainImportWithoutHistoryKeepsTheHistoryBox)
{
    Device device;
    syncWait(device.box(u"history"_s).put(u"mine"_s, 42));
    syncWait(device.box(u"custom_names"_s).putAll({{u"x"_s, u"Old"_s}, {u"y"_s, u"Older"_s}}));
    syncWait(device.box(u"settings"_s).putAll({{u"auto_profile_id"_s, u"local-profile"_s}, {u"zoom"_s, 1}}));
    QTemporaryDir dir;
    auto screen = std::make_shared<FakeScreen>();
    // The backup has no `history` member, which must leave that box alone, whereas `custom_names`
    // is present and replaces its box as a whole. The two foreign ids must not be taken over.
    screen->file = writeTemp(dir, u"plain.json"_s, R"({"version":1,"custom_names":{"z":"New"},
        "settings":{"auto_profile_id":"foreign","tivalo_device_uuid":"foreign-device","profiles":[{"id":"1","name":"Ada"}]}})");
    EXPECT_EQ(syncWait(device.service->importBackup(screen)), std::optional<bool>(true));
    // A plain document is recognised as such, so no password is asked for.
    EXPECT_TRUE(screen->passwordAsks.isEmpty());
    EXPECT_EQ(screen->preview->profiles, 1);
    EXPECT_EQ(screen->preview->playlists, 0);
    EXPECT_EQ(device.box(u"history"_s).get(u"mine"_s).toInteger(), 42);
    // `x` and `y` are gone: a restored box is replaced, not merged.
    EXPECT_EQ(device.box(u"custom_names"_s).keys(), QStringList{u"z"_s});
    Box &settings = device.box(u"settings"_s);
    EXPECT_EQ(settings.get(u"auto_profile_id"_s).toString(), u"local-profile"_s);
    EXPECT_FALSE(settings.contains(u"tivalo_device_uuid"_s)); // this device had none: the backup's is not taken
    // An ordinary setting that the backup lacks goes with the old box.
    EXPECT_FALSE(settings.contains(u"zoom"_s));
    EXPECT_TRUE(settings.get(u"profiles"_s).isArray());
}

TEST(BackupService, CancelledOrFailedImportsWriteNothing)
{
    Device device;
    syncWait(device.box(u"history"_s).put(u"mine"_s, 42));
    const QByteArray history = device.boxJson(u"history"_s);
    QTemporaryDir dir;
    // Its history is empty on purpose: a restore that went through would wipe the `mine` entry, so
    // an unchanged box shows that nothing was applied.
    const QByteArray withFile = R"({"version":2,"history":{},"local_files":[{"path":"/x.m3u","data":"I0VYVE0zVQo="}]})";

    struct Case {
        const char *name;
        QByteArray text;
        // Runs after the file has been set on the screen, so that a case can take it away again.
        // An empty function means the default answers.
        std::function<void(FakeScreen &)> script;
        std::optional<bool> result;
    };
    // Cases stopped by the user or by a vanished screen expect an empty result; cases with
    // unusable content expect false.
    const Case cases[] = {
        {"cancelled preview", withFile, [](FakeScreen &s) { s.restore = false; }, std::nullopt},
        {"no file picked", withFile, [](FakeScreen &s) { s.file.reset(); }, std::nullopt},
        {"not json", "{oops", {}, false},
        {"invalid document", R"({"version":7,"history":{}})", {}, false},
        {"bad base64 in a local file", R"({"version":2,"history":{},"local_files":[{"path":"/x","data":"@@"}]})", {}, false},
        {"screen gone after decoding", withFile, [](FakeScreen &s) { s.whilePicking = [&s] { s.shown = false; }; }, std::nullopt},
    };
    for (const Case &c : cases) {
        auto screen = std::make_shared<FakeScreen>();
        screen->file = writeTemp(dir, u"case.json"_s, c.text);
        if (c.script)
            c.script(*screen);
        EXPECT_EQ(syncWait(device.service->importBackup(screen)), c.result) << c.name;
        EXPECT_EQ(device.boxJson(u"history"_s), history) << c.name;
        EXPECT_TRUE(device.restoredFiles().isEmpty()) << c.name;
        // The import shows no toast for a failure; the caller learns of it from the result.
        EXPECT_TRUE(screen->toasts.isEmpty()) << c.name;
        EXPECT_FALSE(device.service->isBusy()) << c.name;
    }

    // A sealed backup with a wrong password fails; without one (cancelled) yields nothing.
    auto sealedScreen = std::make_shared<FakeScreen>();
    // Sealed from a valid document, so that the password is the only thing that can go wrong.
    sealedScreen->file = writeTemp(dir, u"sealed.json"_s, BackupCodec::seal(BackupCodec::open(withFile, std::nullopt), kPassword));
    sealedScreen->password = u"not the right password"_s;
    EXPECT_EQ(syncWait(device.service->importBackup(sealedScreen)), std::optional<bool>(false));
    // The screen and its file are used again; now the password dialog is cancelled.
    sealedScreen->password.reset();
    EXPECT_EQ(syncWait(device.service->importBackup(sealedScreen)), std::nullopt);
    EXPECT_EQ(device.boxJson(u"history"_s), history);
}

TEST(BackupService, PlaylistFolderThatIsALinkIsRefused)
{
    Device device;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir().mkpath(device.documents()));
    // The playlist folder now leads out of the documents folder, so writing the restored playlist
    // there would put it in `elsewhere`.
    ASSERT_TRUE(QFile::link(elsewhere.path(), device.documents() + u"/playlists"_s));
    QTemporaryDir dir;
    auto screen = std::make_shared<FakeScreen>();
    screen->file = writeTemp(dir, u"b.json"_s, R"({"version":2,"history":{"a":1},"local_files":[{"path":"/x.m3u","data":"I0VYVE0zVQo="}]})");
    EXPECT_EQ(syncWait(device.service->importBackup(screen)), std::optional<bool>(false));
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    // The backup carries one history entry, so the empty box shows that refusing the files also
    // stops the boxes from being replaced.
    EXPECT_TRUE(device.box(u"history"_s).isEmpty());
}

TEST(BackupService, OneBackupOperationAtATime)
{
    Device device;
    QTemporaryDir dir;
    auto screen = std::make_shared<FakeScreen>();
    screen->file = writeTemp(dir, u"b.json"_s, R"({"version":2,"history":{"a":1}})");
    auto second = std::make_shared<FakeScreen>();
    // Starts as true, so the false expected below can only come from the nested call.
    std::optional<bool> secondImport = true;
    screen->whilePicking = [&] {
        EXPECT_TRUE(device.service->isBusy());
        // Runs while the first import is still waiting in its picker. The second screen has no
        // file, which would give an empty result, so false shows that the call was turned away for
        // being busy.
        secondImport = syncWait(device.service->importBackup(second));
        syncWait(device.service->exportBackup(second));
    };
    // The refused calls must not disturb the operation that was already running, nor clear its
    // busy state early.
    EXPECT_EQ(syncWait(device.service->importBackup(screen)), std::optional<bool>(true));
    EXPECT_EQ(secondImport, std::optional<bool>(false));
    EXPECT_TRUE(second->passwordAsks.isEmpty()); // the export returned before asking
    EXPECT_FALSE(device.service->isBusy());
}

TEST(BackupService, ExportFailuresShowTheFailureToastAndLeaveNoFile)
{
    Device device;
    // The workspace path is occupied by a file: refused, and the file left alone.
    const QString occupied = device.workspace.path();
    {
        // The inner block closes the file before the export meets it.
        QFile blocker(occupied);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.write("mine");
    }
    syncWait(device.box(u"history"_s).put(u"a"_s, 1));
    auto screen = std::make_shared<FakeScreen>();
    syncWait(device.service->exportBackup(screen));
    ASSERT_EQ(screen->toasts.size(), 1);
    EXPECT_EQ(screen->toasts.first().kind, NoticeKind::error);
    EXPECT_EQ(screen->toasts.first().message, l10n().secureBackupFailed());
    EXPECT_TRUE(screen->sharedPath.isEmpty());
    EXPECT_TRUE(QFileInfo(occupied).isFile());
    EXPECT_FALSE(device.service->isBusy());

    // A cancelled password dialog does nothing at all.
    auto cancelled = std::make_shared<FakeScreen>();
    // The workspace path is still blocked, so an export that went past the dialog would show the
    // error toast. No toast means that it stopped there.
    cancelled->password.reset();
    syncWait(device.service->exportBackup(cancelled));
    EXPECT_TRUE(cancelled->toasts.isEmpty());
}

TEST(TemporaryWorkspace, RefusesWhatItDoesNotOwnAlone)
{
    QTemporaryDir base;
    TemporaryWorkspace workspace(base.path());
    const QString path = workspace.path();
    EXPECT_EQ(path, base.path() + u"/tivalo"_s);

    // Gives the refusal's message, or a marker text if the folder was accepted, so that a failed
    // comparison shows which of the two happened.
    const auto refusal = [&]() -> QString {
        try {
            syncWait(workspace.directory());
        } catch (const UnsafeWorkspaceError &e) {
            EXPECT_EQ(e.path(), path);
            return e.message();
        }
        return u"<accepted>"_s;
    };
    // Nothing there: created owner-only.
    EXPECT_EQ(syncWait(workspace.directory()), path);
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);

    // A folder others may enter, a link to a folder, a dangling link, a file.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    EXPECT_EQ(refusal(), u"Unsafe temporary workspace"_s);
    ASSERT_TRUE(QDir(path).removeRecursively());
    QTemporaryDir target;
    ASSERT_TRUE(QFile::link(target.path(), path));
    EXPECT_EQ(refusal(), u"Unsafe temporary workspace"_s);
    syncWait(workspace.clear()); // the link goes, its target stays
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_TRUE(QFileInfo(target.path()).isDir());
    // An existence check follows links and would report nothing at this path, so the link itself
    // has to be noticed.
    ASSERT_TRUE(QFile::link(base.path() + u"/nowhere"_s, path));
    EXPECT_EQ(refusal(), u"Unsafe temporary workspace"_s);
    syncWait(workspace.clear());
    {
        // Depends on the clear above having removed the dangling link; otherwise this would write
        // through it and create `nowhere` instead.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(refusal(), u"Unsafe temporary workspace"_s);
    syncWait(workspace.clear());
    EXPECT_TRUE(QFileInfo(path).isFile()); // a file there is left alone

    // A workspace of its own folder is removed with everything in it.
    QFile::remove(path);
    const QString folder = syncWait(workspace.directory());
    QFile inner(folder + u"/tivalo_backup_1.json"_s);
    ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
    inner.close();
    syncWait(workspace.clear());
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(TemporaryWorkspace, DefaultIsNeverAFixedNameInTheSharedTemporaryFolder)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Kept for the end of the test, because the variable belongs to the whole process and later
    // tests would see the change.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    EXPECT_EQ(TemporaryWorkspace().path(), runtime.path() + u"/tivalo"_s);

    // A runtime folder others can write to is not used: a fresh private folder is made.
    ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::WriteOther | QFile::ExeOther | QFile::ReadOther));
    QString ownBase;
    {
        TemporaryWorkspace fallback;
        const QString path = fallback.path();
        // The parent of the workspace path is the folder made for this object. It must not be the
        // shared temporary folder itself, where the workspace name would be predictable.
        ownBase = QFileInfo(path).path();
        EXPECT_FALSE(path.startsWith(runtime.path()));
        EXPECT_NE(ownBase, QDir::tempPath());
        EXPECT_EQ(QFileInfo(ownBase).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup), 0);
        EXPECT_NE(TemporaryWorkspace().path(), path); // another process (object) gets another folder
    }
    // The private folder goes away with the object that made it.
    EXPECT_FALSE(QFileInfo::exists(ownBase));
    // A null value means that the variable was not set at all, which differs from set but empty,
    // so it is removed again instead of written back.
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);
}
