// Every file and folder the program leaves in its folders is its owner's alone, whatever the
// umask it was started with: the real services over a temporary data folder, run under
// umask 000, then every entry they left listed.
#include "catalogue/snapshot/catalog_cache.h"
#include "guide/epg_guide.h"
#include "guide/epg_service.h"
#include "metadata/image_file_cache.h"
#include "platform/clock.h"
#include "playback/downloads/download_service.h"
#include "storage/box_store.h"
#include "storage/protected_store.h"
#include "system/core_context.h"
#include "support/generated_body_server.h"
#include "support/http_test_server.h"
#include "support/in_memory_plugins.h"
#include "support/sync_wait.h"
#include "support/test_core_context.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QEventLoop>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// The process umask for the life of the guard.
class PermissiveUmask {
public:
    PermissiveUmask() : m_previous(::umask(0)) {}
    ~PermissiveUmask() { ::umask(m_previous); }
    PermissiveUmask(const PermissiveUmask &) = delete;
    PermissiveUmask &operator=(const PermissiveUmask &) = delete;

private:
    mode_t m_previous;
};

bool pumpFilesUntil(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(30000); // a hang guard only
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

bool holdsFileNamed(const QString &folder, const QString &prefix)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (it.nextFileInfo().fileName().startsWith(prefix))
            return true;
    }
    return false;
}

// Every entry under `root` (itself included) that group or others may read, write or enter,
// with its mode; and how many entries there are.
QStringList looseEntries(const QString &root, int *count)
{
    QStringList loose;
    QStringList paths{root};
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    for (const QString &path : paths) {
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || S_ISLNK(info.st_mode))
            continue;
        ++*count;
        if (info.st_mode & 077)
            loose.append(u"%1 %2"_s.arg(info.st_mode & 07777, 4, 8, QChar(u'0')).arg(path));
    }
    return loose;
}

// A guide of one programme running at `nowMs`.
QByteArray oneChannelGuide(qint64 nowMs)
{
    const auto at = [](qint64 ms) {
        return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(u"yyyyMMddHHmmss"_s).toLatin1();
    };
    const QByteArray start = at(nowMs - 1800 * 1000);
    const QByteArray stop = at(nowMs + 1800 * 1000);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv><channel id=\"one.tr\"><display-name>One</display-name>"
           "</channel><programme channel=\"one.tr\" start=\""
        + start + " +0000\" stop=\"" + stop + " +0000\"><title>News</title></programme></tv>\n";
}

} // namespace

// The guide's disk copy, the boxes with their write-ahead logs and the device key, a picture
// of the image cache with its index, the catalogue cache, and a download with its task table.
TEST(PrivateFiles, EveryFileAndFolderTheProgramLeavesIsOwnerOnlyUnderAPermissiveUmask)
{
    const PermissiveUmask umask;
    TestCoreContext context;
    CoreContext &core = context.core();
    HttpTestServer server;
    server.route("GET", u"/guide.xml"_s, HttpTestResponse{.body = oneChannelGuide(context.clock().epochMs())});
    server.route("GET", u"/poster.jpg"_s, HttpTestResponse{.body = QByteArray(2048, 'j')});
    GeneratedBodyServer film(256 * 1024);

    syncWait(core.openProtectedStore(context.home(), u"main"_s));
    const std::shared_ptr<Box> settings = syncWait(core.openBox(u"settings"_s));
    syncWait(settings->put(u"theme"_s, u"dark"_s));
    syncWait(settings->flush());

    const std::shared_ptr<const EpgGuide> guide = syncWait(core.guide().load({server.url(u"/guide.xml"_s).toString()}));
    ASSERT_TRUE(guide);
    const QString support = context.plugins().appDirs->support();
    ASSERT_TRUE(pumpFilesUntil([&] { return holdsFileNamed(support, u"epg_cache_v2_"_s); }));

    ASSERT_TRUE(syncWait(core.imageCache().download(server.url(u"/poster.jpg"_s).toString())));
    syncWait(core.imageCache().flushIndex());

    CatalogCache catalogue(QDir(context.home()).filePath(u"catalogue"_s), core.protectedStore()->fileKey());
    syncWait(catalogue.putString(QString(CatalogCache::kChannels), u"[]"_s));

    DownloadService *downloads = syncWait(core.downloads());
    ASSERT_TRUE(downloads);
    syncWait(downloads->init());
    const QString id = film.url().toString() + u"?ext=.mkv"_s;
    syncWait(downloads->startDownload(id, u"Film"_s, film.url().toString(), {}));
    ASSERT_TRUE(pumpFilesUntil([&] {
        for (const DownloadItem &item : downloads->items()) {
            if (item.id == id)
                return item.status == u"completed"_s;
        }
        return false;
    }));

    const QStringList roots{context.home(), support, context.plugins().appDirs->documents(),
                            context.plugins().appDirs->temporary()};
    int entries = 0;
    QStringList loose;
    for (const QString &root : roots)
        loose += looseEntries(root, &entries);
    EXPECT_EQ(loose, QStringList());
    // The writers above did leave their files: the guide's copy, a box's log, the picture,
    // the catalogue, the download and its task table.
    const QString documents = context.plugins().appDirs->documents();
    for (const auto &[folder, prefix] : {std::pair{support, u"epg_cache_v2_"_s}, {context.home(), u"settings"_s},
                                         {context.home(), u"catalog_cache_"_s},
                                         {documents, u"download_tasks.sqlite-wal"_s}, {documents + u"/downloads"_s, u""_s}}) {
        EXPECT_TRUE(holdsFileNamed(folder, prefix)) << prefix.toStdString();
    }
    EXPECT_GT(entries, 10);
}
