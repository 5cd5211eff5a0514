/*
 * Drives the import and reading of local playlists against real temporary directories, together
 * with the path test and the last-update text that go with them. A picked file goes through a fake
 * picker into the playlist folder under the documents directory, where it is stored sealed, and is
 * then read back with the same key. The tests look at the raw bytes on disk as well as the
 * returned text, because reading can itself seal a plain file. Coroutine results are awaited with
 * syncWait, so the steps of a test run strictly one after another.
 */
#include "catalogue/m3u/local_playlist_service.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/errors.h"
#include "storage/box_store.h"
#include "storage/protected_file.h"
#include "storage/storage_schema.h"
#include "support/sync_wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QByteArray kKey(32, '\x5a');
const QByteArray kPlaylist = "#EXTM3U\n#EXTINF:-1,One\nhttp://example.com/1.ts\n";
// 1,048,576 bytes, far above the small lists used here, so the size limit matters only in the case
// that passes 100 instead.
constexpr qint64 kMax = 1 << 20;

// Stands in for the file dialog: a test sets answer before the import and reads askedFor after it.
class FakePicker : public FilePicker {
public:
    std::optional<QString> answer;
    QStringList askedFor;
    QCoro::Task<std::optional<QString>> pickFile(QStringList extensions) override
    {
        askedFor = extensions;
        co_return std::optional<QString>(answer); // a copy: the promise would move from the member

    }
};

// The ASSERT leaves just this helper, not the calling test, and needs the void return type. The
// file closes when f goes out of scope, so the bytes are on disk before the caller's next step.
void writePlain(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray rawBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Looks at the first four bytes as stored; a plain list starts with "#EXTM3U" and a missing file
// yields nothing, so both count as not sealed.
bool isSealed(const QString &path) { return rawBytes(path).startsWith("TVLF"); }

// Each test gets a new fixture object and so two fresh directories. The playlist folder is not
// created here: a test makes it, links it or lets the import create it.
class LocalPlaylistServiceTest : public ::testing::Test {
protected:
    QTemporaryDir documents;
    QTemporaryDir elsewhere;
    QString folder() const { return LocalPlaylistService::playlistFolder(documents.path()); }
};

} // namespace

// Blanks are trimmed and case is ignored before the scheme is compared. Any other non-blank text
// is local, so even an ftp address is treated as a path.
TEST(LocalPlaylistPaths, IsLocalPath)
{
    struct Case {
        QString text;
        bool local;
    };
    const Case cases[] = {
        {u""_s, false},
        {u"   "_s, false},
        {u"http://example.com/a.m3u"_s, false},
        {u"HTTPS://EXAMPLE.COM/a.m3u"_s, false},
        {u"  Http://example.com "_s, false},
        {u"C:\\Users\\ada\\list.m3u"_s, true},
        {u"file:///home/ada/list.m3u"_s, true},
        {u"/home/ada/list.m3u"_s, true},
        {u"ftp://example.com/a.m3u"_s, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LocalPlaylistService::isLocalPath(c.text), c.local) << c.text.toStdString();
}

TEST_F(LocalPlaylistServiceTest, ImportSealsACopyAndReplacesOneOfTheSameName)
{
    FakePicker picker;
    const QString picked = QDir(elsewhere.path()).filePath(u"my list.m3u"_s);
    writePlain(picked, kPlaylist);
    picker.answer = picked;

    const std::optional<QString> stored =
        syncWait(LocalPlaylistService::pickAndImportM3uFile(picker, documents.path(), kKey, kMax));
    ASSERT_TRUE(stored);
    EXPECT_EQ(picker.askedFor, (QStringList{u"m3u"_s, u"m3u8"_s, u"txt"_s}));
    EXPECT_EQ(*stored, QDir(folder()).filePath(u"my list.m3u"_s));
    EXPECT_TRUE(isSealed(*stored));
    EXPECT_EQ(rawBytes(picked), kPlaylist) << "the picked file is left as it was";
    EXPECT_EQ(syncWait(LocalPlaylistService::readLocalM3u(*stored, kKey, kMax, folder())), kPlaylist);

    // The new text is shorter than the first, so leftovers of the old copy would show in the next
    // read.
    writePlain(picked, "#EXTM3U\n");
    ASSERT_TRUE(syncWait(LocalPlaylistService::pickAndImportM3uFile(picker, documents.path(), kKey, kMax)));
    EXPECT_EQ(syncWait(LocalPlaylistService::readLocalM3u(u"file://"_s + *stored, kKey, kMax, folder())),
              QByteArray("#EXTM3U\n"));
    // One entry means the second import took over the name instead of adding a file beside the
    // first.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{u"my list.m3u"_s});

    // No answer and an empty path both count as a cancelled dialog: the result is empty and
    // nothing is thrown.
    picker.answer = std::nullopt;
    EXPECT_FALSE(syncWait(LocalPlaylistService::pickAndImportM3uFile(picker, documents.path(), kKey, kMax)));
    picker.answer = QString();
    EXPECT_FALSE(syncWait(LocalPlaylistService::pickAndImportM3uFile(picker, documents.path(), kKey, kMax)));
}

TEST_F(LocalPlaylistServiceTest, APlaylistFolderThatIsALinkIsRefused)
{
    // The link takes the folder's own name, which works because nothing has created that folder
    // yet.
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder()));
    FakePicker picker;
    const QString picked = QDir(documents.path()).filePath(u"a.m3u"_s);
    writePlain(picked, kPlaylist);
    picker.answer = picked;
    try {
        syncWait(LocalPlaylistService::pickAndImportM3uFile(picker, documents.path(), kKey, kMax));
        FAIL() << "the import went through a link";
    } catch (const FileError &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), u"Unsafe playlist directory"_s);
    }
    // The refusal has to come before any write, or the copy would turn up in the link's target.
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

TEST_F(LocalPlaylistServiceTest, PlainFilesAreSealedOnlyDirectlyInThePlaylistFolder)
{
    // Creates the folder and its subfolder in one call; the path with "sub/.." also needs sub to
    // exist.
    ASSERT_TRUE(QDir().mkpath(folder() + u"/sub"_s));
    const QString legacy = QDir(folder()).filePath(u"old.m3u"_s);
    const QString nested = QDir(folder()).filePath(u"sub/nested.m3u"_s);
    // The same folder spelled another way still counts as the folder.
    const QString roundabout = folder() + u"/sub/../old2.m3u"_s;
    for (const QString &p : {legacy, nested, QDir::cleanPath(roundabout)})
        writePlain(p, kPlaylist);

    struct Case {
        QString path;
        bool sealed;
    };
    const Case cases[] = {{legacy, true}, {nested, false}, {roundabout, true}};
    for (const Case &c : cases) {
        // The read must come before the seal check, since reading is what seals a plain file. The
        // nested file is still returned, but stays plain on disk.
        EXPECT_EQ(syncWait(LocalPlaylistService::readLocalM3u(c.path, kKey, kMax, folder())), kPlaylist);
        EXPECT_EQ(isSealed(QDir::cleanPath(c.path)), c.sealed) << c.path.toStdString();
    }
}

TEST_F(LocalPlaylistServiceTest, ALinkInThePlaylistFolderIsNotFollowedForSealing)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    const QString target = QDir(elsewhere.path()).filePath(u"private.m3u"_s);
    writePlain(target, kPlaylist);
    const QString link = QDir(folder()).filePath(u"link.m3u"_s);
    ASSERT_TRUE(QFile::link(target, link));
    // The link itself lies in the folder, so its location alone would pass; the target must keep
    // its plain bytes.
    EXPECT_THROW(syncWait(LocalPlaylistService::readLocalM3u(link, kKey, kMax, folder())), FileError);
    EXPECT_EQ(rawBytes(target), kPlaylist);
}

TEST_F(LocalPlaylistServiceTest, OnlyFilesInsideThePlaylistFolderAreRead)
{
    // However a path got into the settings (a synced entry, an edited profile), the reader
    // itself keeps to the playlist folder.
    ASSERT_TRUE(QDir().mkpath(folder()));
    const QString outside = QDir(elsewhere.path()).filePath(u"outside.m3u"_s);
    writePlain(outside, kPlaylist);
    const QString inside = QDir(folder()).filePath(u"inside.m3u"_s);
    writePlain(inside, kPlaylist);
    const QString big = QDir(folder()).filePath(u"big.m3u"_s);
    writePlain(big, QByteArray(200, '#'));
    const QString linkedFolder = QDir(documents.path()).filePath(u"linked"_s);
    ASSERT_TRUE(QFile::link(elsewhere.path(), linkedFolder));

    using Reason = LocalPlaylistError::Reason;
    struct Case {
        const char *what;
        QString path;
        QString folder;
        qint64 maxBytes;
        Reason reason;
    };
    // The ".." case climbs to the parent shared by both temporary directories: with folder() at
    // /tmp/A/P it resolves to /tmp/B/outside.m3u. A missing folder argument means that no file is
    // inside, not that every file is. The last two paths do lie in the folder, so they get past
    // that check and fail for their own reasons.
    const Case cases[] = {
        {"a file elsewhere", outside, folder(), kMax, Reason::outsideFolder},
        {"its file:// form", QUrl::fromLocalFile(outside).toString(), folder(), kMax, Reason::outsideFolder},
        {"out of the folder by ..", folder() + u"/../../"_s + QDir(elsewhere.path()).dirName() + u"/outside.m3u"_s,
         folder(), kMax, Reason::outsideFolder},
        {"a folder that is a link", QDir(linkedFolder).filePath(u"outside.m3u"_s), linkedFolder, kMax,
         Reason::outsideFolder},
        {"no folder given", inside, QString(), kMax, Reason::outsideFolder},
        {"a missing file", QDir(folder()).filePath(u"gone.m3u"_s), folder(), kMax, Reason::missing},
        {"over the limit", big, folder(), 100, Reason::tooLarge},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // ADD_FAILURE lets the remaining cases run. An exception of an unrelated type is not
        // caught here and fails the test.
        try {
            syncWait(LocalPlaylistService::readLocalM3u(c.path, kKey, c.maxBytes, c.folder));
            ADD_FAILURE() << "read " << c.path.toStdString();
        } catch (const LocalPlaylistError &e) {
            EXPECT_EQ(e.reason(), c.reason) << e.what();
            if (c.reason == Reason::tooLarge) {
                EXPECT_EQ(e.size(), 200);
                EXPECT_EQ(e.limit(), 100);
            }
        }
    }
    EXPECT_EQ(rawBytes(outside), kPlaylist) << "nothing was sealed outside the folder";
}

TEST(PlaylistLastUpdateText, NewestStampAsAge)
{
    // Declared first and so destroyed last, after the box and the store that work in it.
    QTemporaryDir dir;
    BoxStore boxes;
    boxes.setHome(dir.path());
    std::shared_ptr<Box> settings = syncWait(boxes.openBox(Storage::Boxes::settings.name));
    const qint64 now = 1'765'000'000'000;
    const QString refresh = Storage::Settings::playlistLastRefreshTs.name;
    const QString xtream = Storage::Settings::xtreamLastUpdate.name;
    const QString m3u = Storage::Settings::m3uLastUpdate.name;

    struct Case {
        QList<std::pair<QString, QCborValue>> stamps;
        QString expected;
    };
    // Text and fractional stamps are ignored, leaving "never". 90,000 ms is one and a half minutes
    // and rounds down to 1; of stamps 3 and 5 hours old the newer wins. A stamp in the future, or
    // one under 60,000 ms old, reads as just now.
    const Case cases[] = {
        {{}, l10n().never()},
        {{{refresh, u"123"_s}, {xtream, 1.5}}, l10n().never()},
        {{{xtream, now - 90'000}}, l10n().minutesAgo(1)},
        {{{m3u, now - 3 * 3'600'000LL}, {refresh, now - 5 * 3'600'000LL}}, l10n().hoursAgo(3)},
        {{{refresh, now + 60'000}}, l10n().syncedJustNow()},
        {{{m3u, now - 59'999}}, l10n().syncedJustNow()},
    };
    for (const Case &c : cases) {
        // Without this a newer stamp from the case before could win.
        syncWait(settings->clear());
        for (const auto &[key, value] : c.stamps)
            syncWait(settings->put(key, value));
        EXPECT_EQ(playlistLastUpdateText(*settings, now), c.expected);
    }

    syncWait(settings->clear());
    const qint64 twoDaysAgo = now - 2 * 24 * 3'600'000LL;
    syncWait(settings->put(xtream, twoDaysAgo));
    // After two days the text shows a date and a clock time instead of an age. Just the time at
    // the end and the day number are checked, which leaves the rest of the date format open.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(twoDaysAgo).toLocalTime();
    const QString text = playlistLastUpdateText(*settings, now);
    EXPECT_TRUE(text.endsWith(when.toString(u"HH:mm"_s))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::number(when.date().day()))) << text.toStdString();
}
