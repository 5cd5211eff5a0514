/*
 * Checks the file helpers against a real temporary folder: atomic replacement, removal that does
 * not follow links, reads with a size cap, and private folders. writeAtomic reports an error as
 * text, so the tests compare its result with an empty string for success. Each test makes its own
 * QTemporaryDir, which is deleted with its content at the end of the test.
 */
#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
QByteArray read(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives a marker text, so it is not mistaken for an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
} // namespace

TEST(Files, AtomicWriteReplacesAndFailureKeepsOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"data.bin"_s);
    ASSERT_EQ(Files::writeAtomic(path, "one"), QString());
    ASSERT_EQ(Files::writeAtomic(path, "two"), QString());
    EXPECT_EQ(read(path), "two");

    // A target that cannot be replaced (a folder in the way) fails, leaving no temporary file.
    const QString blocked = dir.filePath(u"blocked"_s);
    QDir().mkpath(blocked + u"/inner"_s);
    EXPECT_NE(Files::writeAtomic(blocked, "x"), QString());
    // Hidden files are listed too; otherwise a leftover temporary file with a leading dot would go
    // unnoticed.
    EXPECT_EQ(QDir(dir.path()).entryList({u"*.tmp"_s}, QDir::Files | QDir::Hidden), QStringList());
    EXPECT_EQ(read(path), "two");
}

TEST(Files, RemoveNeverFollowsLinks)
{
    QTemporaryDir dir;
    const QString outside = dir.filePath(u"outside"_s);
    QDir().mkpath(outside);
    ASSERT_EQ(Files::writeAtomic(outside + u"/keep.txt"_s, "keep"), QString());

    const QString tree = dir.filePath(u"tree"_s);
    QDir().mkpath(tree + u"/sub"_s);
    ASSERT_EQ(Files::writeAtomic(tree + u"/sub/f.txt"_s, "f"), QString());
    // A link to a folder with a file in it: removal has to delete the link itself and not descend
    // through it, or keep.txt would be lost.
    ASSERT_TRUE(QFile::link(outside, tree + u"/sub/link"_s));

    EXPECT_TRUE(Files::removeNoFollow(tree));
    EXPECT_FALSE(Files::existsNoFollow(tree));
    EXPECT_EQ(read(outside + u"/keep.txt"_s), "keep");
    EXPECT_TRUE(Files::removeNoFollow(tree)); // nothing left to remove is success
}

TEST(Files, ReadCappedRefusesLargerFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"f"_s);
    ASSERT_EQ(Files::writeAtomic(path, QByteArray(100, 'a')), QString());
    // The cap is inclusive: 100 bytes pass with a cap of 100 and are refused with 99. A missing
    // file gives no value either, so the caller cannot tell the two cases apart by the result.
    EXPECT_EQ(Files::readCapped(path, 100)->size(), 100);
    EXPECT_FALSE(Files::readCapped(path, 99).has_value());
    EXPECT_FALSE(Files::readCapped(dir.filePath(u"none"_s), 10).has_value());
}

TEST(Files, ConcurrentAtomicWritesOfOneTargetAllSucceed)
{
    // Writers of one file in the same instant must not trip over each other's temporary file.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"shared.bin"_s);
    std::atomic<int> failures = 0;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            // Four threads with 50 writes each make 200 replacements of one path, each thread with
            // its own letter.
            for (int i = 0; i < 50; ++i)
                if (!Files::writeAtomic(path, QByteArray(64, char('a' + t))).isEmpty())
                    ++failures;
        });
    for (auto &writer : writers)
        writer.join();
    EXPECT_EQ(failures, 0);
    // Whichever write came last, the file has the full length of one body.
    EXPECT_EQ(read(path).size(), 64);
    EXPECT_EQ(QDir(dir.path()).entryList({u"*.tmp"_s}, QDir::Files | QDir::Hidden), QStringList());
}

TEST(Files, PrivateFoldersAreOwnerOnlyWhateverTheUmask)
{
    // With a umask of 0 the system removes no permission bits, so the 0700 found below must come
    // from makePrivateFolder. The umask belongs to the whole process and is therefore restored
    // right after the call.
    const mode_t previous = ::umask(0);
    QTemporaryDir dir;
    const QString deep = dir.filePath(u"a/b/c"_s);
    EXPECT_TRUE(Files::makePrivateFolder(deep));
    ::umask(previous);
    // The parents created on the way must be private too, not just the deepest folder.
    for (const QString &folder : {dir.filePath(u"a"_s), dir.filePath(u"a/b"_s), deep}) {
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
        // The mask drops the file type but keeps the set-id and sticky bits, so an extra bit there
        // fails the check as well.
        EXPECT_EQ(info.st_mode & 07777, mode_t(0700)) << folder.toStdString();
    }
    EXPECT_TRUE(Files::makePrivateFolder(deep)); // already there
    ASSERT_EQ(Files::writeAtomic(dir.filePath(u"file"_s), "x"), QString());
    EXPECT_FALSE(Files::makePrivateFolder(dir.filePath(u"file"_s))); // a file in the way
}
