/*
 * Runs the local wipe over real boxes and files in a temporary folder, then checks what is left,
 * what was logged and which outside steps ran. Device builds the folders, the box store and the
 * service, and passes in lambdas that append their names to a shared list, apart from the guide
 * step, which throws. A test fills the folders, calls wipeEverything() and reads the same boxes
 * and paths again. Whether the settings box is open when the wipe starts decides if the identity
 * keys survive.
 */
#include "system/local_wipe_service.h"

#include "platform/log.h"
#include "platform/temporary_workspace.h"
#include "storage/box_store.h"
#include "support/sync_wait.h"

#include <QCborArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// The parent folder must already exist: a file that cannot be opened is skipped without a word.
// WriteOnly truncates, so an existing file ends up with just these bytes.
void touch(const QString &path, const QByteArray &bytes = "x")
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// Plain boxes in one folder, a documents and a support folder beside them.
struct Device {
    // The paths below are built from root, so it has to be declared before them.
    QTemporaryDir root;
    QString home = root.filePath(u"boxes"_s);
    QString documents = root.filePath(u"documents"_s);
    QString support = root.filePath(u"support"_s);
    BoxStore boxes;
    TemporaryWorkspace workspace{root.filePath(u"tmp"_s)};
    QStringList calls;
    std::unique_ptr<LocalWipeService> wipe;

    Device()
    {
        for (const QString &folder : {home, documents, support, root.filePath(u"tmp"_s)})
            QDir().mkpath(folder);
        boxes.setHome(home);
        // The steps capture this, so a Device must stay where it was built for as long as its
        // service can run.
        const auto recorded = [this](const QString &name) {
            return [this, name]() -> QCoro::Task<void> {
                calls.append(name);
                co_return;
            };
        };
        // The guide lambda has no co_return, so it is a plain function that throws during the call
        // itself, before there is a task to await.
        wipe = std::make_unique<LocalWipeService>(LocalWipeService::Dependencies{
            boxes, [] { return nullptr; }, [this]() -> QCoro::Task<QString> { co_return QString(documents); },
            [this]() -> QCoro::Task<QString> { co_return QString(support); }, workspace, recorded(u"catalogue"_s),
            []() -> QCoro::Task<void> { throw std::runtime_error("guide folder busy"); }, recorded(u"images"_s),
            recorded(u"legacy images"_s), [this] { calls.append(u"image memory"_s); }});
    }
};
} // namespace

TEST(LocalWipe, SupportFolderNameRules)
{
    struct Case {
        const char *name;
        bool wiped;
    };
    // The prefixes count at the start of the name only (my_epg_file stays), and the database
    // endings win over them: epg_cache.db-wal stays although it begins with epg_.
    const Case cases[] = {
        {"catalog_channels.json", true},
        {"catalog", true},
        {"epg_1234.xml", true},
        {"download.tmp", true},
        {"tivalo_image_cache_v2", true},
        {"tivalo_image_cache_v2_index.json", true},
        {"catalog.db", false},         // ".db" comes first
        {"epg_cache.db-wal", false},
        {"settings.box", false},        // a box file
        {"history.box-wal", false},
        {"settings.lock", false},
        {"notes.txt", false},
        {"my_epg_file", false},
        {"tmp", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LocalWipeService::isWipedSupportEntry(QString::fromLatin1(c.name)), c.wiped) << c.name;
}

TEST(LocalWipe, ClearsEverythingButTheIdentityAndGoesOnPastFailures)
{
    Device device;
    // This box stays open across the wipe, which is what lets its two identity keys be kept.
    auto settings = syncWait(device.boxes.openBox(u"settings"_s));
    syncWait(settings->putAll({{u"tivalo_device_uuid"_s, u"dev-1"_s}, {u"uzak_cihaz_kodu"_s, u"AB12-CD34"_s},
                               {u"m3u_url"_s, u"http://x/list.m3u"_s}, {u"profiles"_s, QCborArray{}}}));
    auto history = syncWait(device.boxes.openBox(u"history"_s));
    syncWait(history->put(u"k"_s, 1));
    {
        // A closed box with content: opened, cleared and left open.
        auto mappings = syncWait(device.boxes.openBox(u"tmdb_mappings_v5"_s));
        syncWait(mappings->put(u"m"_s, u"v"_s));
        syncWait(mappings->close());
    }
    // A damaged box file that cannot be opened.
    touch(device.boxes.boxFilePath(u"tmdb_cache"_s), "this is not a database file at all, just some bytes");
    // Files around.
    QDir().mkpath(device.documents + u"/playlists"_s);
    touch(device.documents + u"/playlists/restored_1_0.m3u"_s);
    touch(device.documents + u"/keep.txt"_s);
    syncWait(device.workspace.directory());
    for (const char *name : {"catalog_channels.json", "epg_guide.xml", "half.tmp", "catalog.db", "Notes.txt"})
        touch(device.support + u'/' + QString::fromLatin1(name));
    QDir().mkpath(device.support + u"/tivalo_image_cache_v2/ab"_s);
    touch(device.support + u"/tivalo_image_cache_v2/ab/1.jpg"_s);

    LogCapture log;
    syncWait(device.wipe->wipeEverything());

    // The box object opened before the wipe shows its effect: m3u_url and profiles are gone, the
    // device id and the code remain.
    EXPECT_EQ(settings->keys(), (QStringList{u"tivalo_device_uuid"_s, u"uzak_cihaz_kodu"_s}));
    EXPECT_EQ(settings->get(u"uzak_cihaz_kodu"_s).toString(), u"AB12-CD34"_s);
    EXPECT_TRUE(history->isEmpty());
    const auto mappings = device.boxes.openedBox(u"tmdb_mappings_v5"_s);
    ASSERT_TRUE(mappings);
    EXPECT_TRUE(mappings->isEmpty());
    for (const QString &name : LocalWipeService::wipedBoxes()) {
        // The damaged file cannot be opened as a box, so the log line is checked for it below.
        if (name == u"tmdb_cache")
            continue;
        const auto box = device.boxes.openedBox(name);
        ASSERT_TRUE(box) << name.toStdString();
        EXPECT_TRUE(name == u"settings" || box->size() == 0) << name.toStdString();
    }
    EXPECT_TRUE(log.contains(u"LocalWipe: tmdb_cache temizlenemedi: "_s));
    EXPECT_TRUE(log.contains(u"LocalWipe: epg: guide folder busy"_s));
    EXPECT_TRUE(log.contains(u"LocalWipe: yerel veri tamamen temizlendi"_s));
    // The guide step threw between the catalogue and the images, and the steps after it still ran
    // in order.
    EXPECT_EQ(device.calls, (QStringList{u"catalogue"_s, u"images"_s, u"legacy images"_s, u"image memory"_s}));

    EXPECT_FALSE(QFile::exists(device.documents + u"/playlists"_s));
    EXPECT_TRUE(QFile::exists(device.documents + u"/keep.txt"_s));
    EXPECT_FALSE(QFile::exists(device.workspace.path()));
    QStringList left = QDir(device.support).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // The sort is by character code, so the capital N comes before the small c.
    left.sort();
    EXPECT_EQ(left, (QStringList{u"Notes.txt"_s, u"catalog.db"_s}));
}

TEST(LocalWipe, WithoutOpenSettingsTheIdentityGoesTooAndAMissingPlaylistFolderIsQuiet)
{
    Device device;
    {
        auto settings = syncWait(device.boxes.openBox(u"settings"_s));
        syncWait(settings->put(u"tivalo_device_uuid"_s, u"dev-1"_s));
        syncWait(settings->close());
    }
    LogCapture log;
    syncWait(device.wipe->wipeEverything());
    // The wipe opened the closed box itself, cleared it with the identity inside, and left it
    // open.
    EXPECT_TRUE(device.boxes.openedBox(u"settings"_s)->isEmpty());
    EXPECT_FALSE(log.contains(u"yerel listeler"_s));
    // The guide step fails here too, but its log line does not contain this word, so the check
    // covers the boxes and folders.
    EXPECT_FALSE(log.contains(u"temizlenemedi"_s));
}
