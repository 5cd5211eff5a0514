/*
 * Checks how text is sealed into an encrypted file and read back, using real files in a temporary
 * folder that each test creates for itself. Most tests write bytes with `setContent` or the class
 * itself, read them whole or through a range reader, and compare the text, the raw bytes or the
 * type of exception. The tests rely on one envelope layout: magic in bytes 0 to 3, version in 4,
 * nonce in 5 to 16, tag in 17 to 32, then ciphertext as long as the plaintext. Bytes without the
 * magic count as legacy plain text and come back unchanged. Range reads prove nothing until
 * `verify` has passed, and a `Writer` changes the target only in `commit`.
 */
#include "storage/protected_file.h"

#include "platform/errors.h"
#include "platform/format_error.h"
#include "storage/box_store.h"
#include "storage/protected_store.h"
#include "support/in_memory_plugins.h"
#include "support/sync_wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <functional>
#include <memory>
#include <thread>
#include <vector>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
const QByteArray kKey(32, 'f');
// 53 bytes long, so reads in steps of 16 end with a partial block of 5 bytes and reads in steps of
// 48 also leave 5.
const QByteArray kPlaylist = "#EXTM3U\n#EXTINF:-1,Kanal Bir\nhttp://example.com/1.ts\n";

// The marker for a file that cannot be opened keeps a missing file distinct from an empty one in
// comparisons.
QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Returns void because ASSERT_TRUE needs that. The local QFile closes on return, so the bytes are
// flushed before the caller reads the path again.
void setContent(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// QDir::Hidden is needed to list names that start with a dot. Only the folder itself is searched,
// not its subfolders.
QStringList temporaries(const QString &folder) { return QDir(folder).entryList({u"*.tmp"_s}, QDir::Files | QDir::Hidden); }

// The whole text through a range reader: authenticated ranges of `step` bytes in file order,
// then the check of the tag.
QByteArray readByRanges(const ProtectedFile &file, qsizetype step)
{
    ProtectedFile::Reader reader(file);
    QByteArray text(qsizetype(reader.size()), Qt::Uninitialized);
    // `step` must be positive, or the loop would not end, and a multiple of 16, because a range
    // that stops inside a block before the end of the text breaks the tag. Only the last range may
    // be shorter.
    for (qsizetype at = 0; at < text.size(); at += step)
        reader.readAuthenticated(at, text.data() + at, std::min(step, text.size() - at));
    // Runs even for an empty text, where the loop above reads nothing, so an envelope of exactly
    // 33 bytes still has its tag checked.
    reader.verify();
    return text;
}
} // namespace

TEST(ProtectedFile, LegacyPlainFileIsReadAsItIsAndConvertedInPlace)
{
    QTemporaryDir dir;
    const ProtectedFile file(dir.filePath(u"playlist.m3u"_s), kKey);
    setContent(file.path(), kPlaylist);
    EXPECT_EQ(file.read(), kPlaylist);

    file.protectLegacy();
    const QByteArray sealed = fileContent(file.path());
    // The length 5 takes in the version byte 0x01 that follows the four magic bytes.
    EXPECT_TRUE(sealed.startsWith(QByteArray("TVLF\x01", 5)));
    EXPECT_EQ(sealed.size(), kPlaylist.size() + 33);
    EXPECT_FALSE(sealed.contains("Kanal Bir"));
    EXPECT_EQ(file.read(), kPlaylist);

    file.protectLegacy(); // a protected file is left byte for byte
    EXPECT_EQ(fileContent(file.path()), sealed);
    EXPECT_EQ(temporaries(dir.path()), QStringList());
}

TEST(ProtectedFile, EnvelopeBytesAreCheckedOneByOne)
{
    const QByteArray sealed = ProtectedFile::seal(kPlaylist, kKey);
    // Works on a copy, so each case differs from the good envelope in a single bit. For example,
    // `flipped(4)` turns version 0x01 into 0x00.
    auto flipped = [&](qsizetype at) {
        QByteArray copy = sealed;
        copy[at] = char(copy[at] ^ 0x01);
        return copy;
    };
    enum class Outcome { Plaintext, Unchanged, Truncated, Unsupported, Authentication };
    struct Case {
        const char *what;
        QByteArray bytes;
        Outcome outcome;
        // The default lets the cases that expect an error or unchanged bytes leave this field out.
        QByteArray plaintext = {};
    };
    // The offsets sit on both edges of each field, so a field read one byte off shows up. The
    // magic decides first: with it intact, a short or unknown envelope is an error, while a change
    // in it makes the same bytes plain text.
    const Case cases[] = {
        {"whole envelope", sealed, Outcome::Plaintext, kPlaylist},
        {"empty plaintext is exactly 33 bytes", ProtectedFile::seal({}, kKey), Outcome::Plaintext, QByteArray()},
        {"cut to 32 bytes", sealed.left(32), Outcome::Truncated},
        {"magic alone", QByteArray("TVLF"), Outcome::Truncated},
        {"unknown version byte", flipped(4), Outcome::Unsupported},
        {"version 0x02 with a full body", QByteArray("TVLF\x02", 5) + sealed.mid(5), Outcome::Unsupported},
        {"nonce byte changed", flipped(5), Outcome::Authentication},
        {"last nonce byte changed", flipped(16), Outcome::Authentication},
        {"tag byte changed", flipped(17), Outcome::Authentication},
        {"last tag byte changed", flipped(32), Outcome::Authentication},
        {"ciphertext byte changed", flipped(40), Outcome::Authentication},
        {"last ciphertext byte changed", flipped(sealed.size() - 1), Outcome::Authentication},
        {"first magic byte changed: legacy plain", flipped(0), Outcome::Unchanged},
        {"fourth magic byte changed: legacy plain", flipped(3), Outcome::Unchanged},
        {"shorter than five bytes, no magic", QByteArray("TVL"), Outcome::Unchanged},
        {"empty file", QByteArray(), Outcome::Unchanged},
    };
    QTemporaryDir dir;
    const ProtectedFile file(dir.filePath(u"f"_s), kKey);
    // The whole file at once, and by ranges as large files are read: the same outcomes.
    const std::function<QByteArray()> readers[] = {[&] { return file.read(); }, [&] { return readByRanges(file, 16); },
                                                   [&] { return readByRanges(file, 48); }};
    for (const Case &c : cases) {
        // The file is written again for each reader, so no reader depends on what the one before
        // it did.
        for (const auto &read : readers) {
            SCOPED_TRACE(c.what);
            setContent(file.path(), c.bytes);
            try {
                const QByteArray result = read();
                if (c.outcome == Outcome::Plaintext)
                    EXPECT_EQ(result, c.plaintext);
                else if (c.outcome == Outcome::Unchanged)
                    EXPECT_EQ(result, c.bytes);
                else
                    ADD_FAILURE() << "read succeeded";
            } catch (const FormatError &e) {
                if (c.outcome == Outcome::Truncated)
                    EXPECT_EQ(e.message(), u"Truncated protected file"_s);
                else if (c.outcome == Outcome::Unsupported)
                    EXPECT_EQ(e.message(), u"Unsupported protected file version"_s);
                else
                    ADD_FAILURE() << "format error " << e.what();
            } catch (const CryptoError &) {
                // Accepts this exception only for cases where the envelope is well formed but its
                // contents were altered. A truncated file or an unknown version reported this way
                // would fail here.
                EXPECT_EQ(c.outcome, Outcome::Authentication);
            }
        }
    }
}

// A large file is read by ranges on several threads, in any order: each range's share of the
// tag is joined into the file's tag, and the file is accepted only when the ranges cover it
// exactly and nothing in it changed.
TEST(ProtectedFile, RangesInAnyOrderJoinIntoTheFilesTag)
{
    // 100,003 is 6,250 blocks of 16 plus 3 bytes, so the text ends in a partial block.
    QByteArray plaintext(100'003, Qt::Uninitialized);
    for (qsizetype i = 0; i < plaintext.size(); ++i)
        plaintext[i] = char((i * 7919) >> 5);
    const QByteArray sealed = ProtectedFile::seal(plaintext, kKey);
    QTemporaryDir dir;
    const ProtectedFile file(dir.filePath(u"big"_s), kKey);
    setContent(file.path(), sealed);

    // Ranges of uneven lengths (multiples of 16; the last one ends the text), read in reverse
    // from four threads.
    std::vector<std::pair<qsizetype, qsizetype>> ranges;
    // `at` moves by the old step before the step changes. Steps run 16, 96, 496, 2496, 208, so
    // ranges start at 0, 16, 112, 608 and 3104. Both 4096 and the added 16 are multiples of 16,
    // which keeps every start on a block boundary, and no step exceeds 4096.
    for (qsizetype at = 0, step = 16; at < plaintext.size(); at += step, step = (step * 5 % 4096) + 16)
        ranges.emplace_back(at, std::min(step, plaintext.size() - at));
    ASSERT_GT(ranges.size(), 20u);
    std::reverse(ranges.begin(), ranges.end());
    std::vector<std::unique_ptr<ProtectedFile::Reader>> readers;
    readers.push_back(std::make_unique<ProtectedFile::Reader>(file));
    readers.push_back(std::make_unique<ProtectedFile::Reader>(sealed, kKey)); // the same bytes in memory
    for (const auto &reader : readers) {
        ASSERT_EQ(reader->size(), plaintext.size());
        QByteArray text(plaintext.size(), '\0');
        std::vector<std::thread> threads;
        for (size_t t = 0; t < 4; ++t) {
            // `t` is captured by value because the loop goes on changing it. Thread 0 takes ranges
            // 0, 4, 8 and so on, thread 1 takes 1, 5, 9, so no two threads write the same part of
            // `text`. The buffer is not shared with another QByteArray, so `data()` does not
            // detach here.
            threads.emplace_back([&, t] {
                for (size_t i = t; i < ranges.size(); i += 4)
                    reader->readAuthenticated(ranges[i].first, text.data() + ranges[i].first, ranges[i].second);
            });
        }
        // All ranges must be finished before `verify`, since the tag is complete only when each
        // has added its share.
        for (std::thread &thread : threads)
            thread.join();
        EXPECT_NO_THROW(reader->verify());
        EXPECT_EQ(text, plaintext);
        QByteArray part(100, '\0');
        reader->read(4096, part.data(), part.size()); // any range again, outside the authentication
        EXPECT_EQ(part, plaintext.mid(4096, 100));
        EXPECT_THROW(reader->readAuthenticated(0, text.data(), 16), StateError); // a range twice
    }

    // Builds a new reader for each call, because the ranges read so far are part of a reader's
    // state. Only a CryptoError becomes false; a FormatError passes through to the caller.
    auto verifies = [&](const QByteArray &bytes, const QByteArray &key, const std::vector<std::pair<qsizetype, qsizetype>> &parts) {
        ProtectedFile::Reader reader(bytes, key);
        QByteArray text(plaintext.size(), '\0');
        for (const auto &[at, length] : parts)
            reader.readAuthenticated(at, text.data() + at, length);
        try {
            reader.verify();
            return true;
        } catch (const CryptoError &) {
            return false;
        }
    };
    const qsizetype half = 50'000; // a multiple of 16
    EXPECT_TRUE(verifies(sealed, kKey, {{0, half}, {half, plaintext.size() - half}}));
    EXPECT_FALSE(verifies(sealed, kKey, {{0, half}})) << "a range missing";
    // Leaves out the single block from 49,984 to 49,999.
    EXPECT_FALSE(verifies(sealed, kKey, {{0, half - 16}, {half, plaintext.size() - half}})) << "a gap";
    // The first range stops at 50,003, three bytes into a block, and the next starts at 50,016.
    EXPECT_FALSE(verifies(sealed, kKey, {{0, half + 3}, {half + 16, plaintext.size() - half - 16}}))
        << "a range ending inside a block";
    EXPECT_FALSE(verifies(sealed, QByteArray(32, 'x'), {{0, plaintext.size()}})) << "another key";
    // One offset for each part: version, first nonce byte, inside the tag, first ciphertext byte,
    // first ciphertext byte of the second range, and the last byte. The version byte is refused
    // with a FormatError, which leaves `accepted` false.
    for (const qsizetype at : {qsizetype(4), qsizetype(5), qsizetype(20), qsizetype(33),
                               qsizetype(33 + half), sealed.size() - 1}) {
        QByteArray changed = sealed;
        changed[at] = char(changed[at] ^ 0x20);
        bool accepted = false;
        try {
            accepted = verifies(changed, kKey, {{0, half}, {half, plaintext.size() - half}});
        } catch (const FormatError &) {
        }
        EXPECT_FALSE(accepted) << "byte " << at << " changed";
    }
}

TEST(ProtectedFile, DamagedHeaderIsNeverWrappedAsPlain)
{
    QTemporaryDir dir;
    const ProtectedFile file(dir.filePath(u"f"_s), kKey);
    QByteArray damaged = ProtectedFile::seal(kPlaylist, kKey);
    damaged[4] = 0x07;
    setContent(file.path(), damaged);
    // The magic is still there, so the file is not legacy text. Sealing it again would bury an
    // envelope inside another, so the call must throw and leave the bytes alone.
    EXPECT_THROW(file.protectLegacy(), FormatError);
    EXPECT_EQ(fileContent(file.path()), damaged);
}

TEST(ProtectedFile, WritesUseFreshNoncesAndTheRightKeyOnly)
{
    QTemporaryDir dir;
    const ProtectedFile file(dir.filePath(u"snapshot.json"_s), kKey);
    file.write(kPlaylist);
    const QByteArray first = fileContent(file.path());
    file.write(kPlaylist);
    const QByteArray second = fileContent(file.path());
    // The text and key are the same in both writes, so equal files would mean that the nonce was
    // reused.
    EXPECT_NE(first, second);
    EXPECT_EQ(file.read(), kPlaylist);
    EXPECT_THROW(ProtectedFile(file.path(), QByteArray(32, 'x')).read(), CryptoError);
    // A missing file has its own error type, so callers can tell it from a wrong key or an empty
    // text.
    EXPECT_THROW(ProtectedFile(dir.filePath(u"absent"_s), kKey).read(), FileError);
}

TEST(ProtectedFile, FailedReplaceKeepsTheOldAndLeavesNoTemporary)
{
    QTemporaryDir dir;
    // What stands at the target cannot be renamed over: a folder with a file in it.
    const ProtectedFile blocked(dir.filePath(u"catalog.json"_s), kKey);
    QDir().mkpath(blocked.path());
    // The file inside keeps the folder from being empty and later shows that the failed write did
    // not touch it.
    setContent(blocked.path() + u"/old"_s, "old content");
    EXPECT_THROW(blocked.write(kPlaylist), FileError);
    EXPECT_EQ(fileContent(blocked.path() + u"/old"_s), "old content");
    EXPECT_EQ(temporaries(dir.path()), QStringList());
}

TEST(ProtectedFile, TextRunsInAWorkerAndKeepsEveryCharacter)
{
    QTemporaryDir dir;
    const ProtectedFile file(dir.filePath(u"text"_s), kKey);
    // The byte order mark, the emoji that takes two UTF-16 units and the CRLF would each be lost
    // or changed by a careless text conversion.
    const QString text = u"\uFEFFİstanbul ğüşöç — 東京 🎬\r\n"_s;
    syncWait(file.saveText(text));
    EXPECT_EQ(syncWait(file.text()), text);
    EXPECT_EQ(ProtectedFile::readString(file), text);

    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte. `write` takes raw
    // bytes, so the error comes only when `text` decodes them.
    file.write(QByteArray("ok \xC3\x28 broken", 12));
    EXPECT_THROW(syncWait(file.text()), FormatError);
}

TEST(ProtectedFile, TakesTheStoreFileKeyAndReadsFilesOfEarlierVersions)
{
    try {
        ProtectedFile::at(nullptr, u"/tmp/x"_s);
        ADD_FAILURE() << "expected a state error";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), u"Device storage is not ready"_s);
    }

    // A device key of bytes 0..31; the fixture was sealed under the file key it gives.
    TestPlugins plugins;
    QByteArray deviceKey;
    for (int i = 0; i < 32; ++i)
        deviceKey.append(char(i));
    // Must be stored before `create` runs, so that the store starts from this known key. The entry
    // is held as base64 text.
    plugins.secureStorage->entries.insert(u"tivalo_hive_key_v1_main"_s, QString::fromLatin1(deviceKey.toBase64()));
    QTemporaryDir dir;
    BoxStore boxes;
    auto store = syncWait(ProtectedStore::create(plugins.registry, dir.path(), u"main"_s, boxes));
    const ProtectedFile file = ProtectedFile::at(store.get(), QString::fromUtf8(TIVALO_FIXTURES_DIR) + u"/protected/sealed_with_known_key.tvlf"_s);
    EXPECT_EQ(file.key(), store->fileKey());
    // Passes only while the file key derived from the device key stays the same; a change in the
    // derivation would make files already written unreadable.
    EXPECT_EQ(file.read(), "#EXTM3U\n#EXTINF:-1,Known key fixture\nhttp://example.com/1.ts\n");
}

// Lengths beyond 2 GB do not fit the cipher calls' int: such a file is refused by its size
// before any byte is read, plain or sealed, and a conversion leaves it as it is. The files
// are sparse, so the test writes no gigabytes.
TEST(ProtectedFile, FilesOver2GBAreRefusedClearly)
{
    QTemporaryDir dir;
    // One start is plain text, the other a full 33-byte header cut just before its ciphertext, so
    // both kinds of file meet the size check.
    for (const QByteArray &start : {QByteArray("#EXTM3U\n"), ProtectedFile::seal("x", kKey).left(33)}) {
        const QString path = dir.filePath(u"huge.m3u"_s);
        setContent(path, start);
        // 2,147,483,655 bytes, which is 8 more than the largest 32-bit int.
        const qint64 size = (qint64(1) << 31) + 7;
        {
            // The inner scope closes this handle before the file is opened again below.
            QFile file(path);
            ASSERT_TRUE(file.resize(size));
        }
        const ProtectedFile huge(path, kKey);
        std::vector<std::function<void()>> attempts{[&] { huge.read(); }, [&] { syncWait(huge.text()); }};
        if (!start.startsWith("TVLF"))
            attempts.push_back([&] { huge.protectLegacy(); }); // a sealed file needs no conversion
        for (const auto &attempt : attempts) {
            try {
                attempt();
                ADD_FAILURE() << "a file over 2 GB was taken";
            } catch (const FileError &e) {
                EXPECT_TRUE(QString::fromUtf8(e.what()).contains(u"too large"_s)) << e.what();
            }
        }
        EXPECT_EQ(QFileInfo(path).size(), size);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.read(start.size()), start);
    }
}

// A text written piece by piece reads back whole, by `read` and by ranges; a writer dropped
// before its commit leaves the old file and no temporary file behind.
TEST(ProtectedFile, WriterSealsPieceByPieceAndAppearsOnlyOnCommit)
{
    QTemporaryDir dir;
    const ProtectedFile file(dir.filePath(u"list.m3u"_s), kKey);
    file.write(kPlaylist);

    QByteArray text;
    for (int i = 0; i < 40'000; ++i)
        text += "#EXTINF:-1,Kanal " + QByteArray::number(i) + "\nhttp://h/" + QByteArray::number(i) + ".ts\n";
    // The slices below reach 1,048,583 bytes into the text and would be out of range on a shorter
    // one. The loop builds 1,617,780 bytes.
    ASSERT_GT(text.size(), (1 << 20) + 7);
    {
        // Destroyed at the end of this scope without a commit. The first piece of 7 bytes leaves a
        // block unfinished, so later pieces must continue inside it, and the empty piece must
        // change nothing.
        ProtectedFile::Writer writer(file);
        writer.append(text.first(7));
        writer.append(QByteArrayView());
        writer.append(text.sliced(7, 1 << 20)); // more than one sealing step at once
        writer.append(text.sliced(7 + (1 << 20)));
        EXPECT_EQ(file.read(), kPlaylist); // nothing shows before the commit
    }
    EXPECT_EQ(file.read(), kPlaylist);
    EXPECT_TRUE(temporaries(dir.path()).isEmpty());

    ProtectedFile::Writer writer(file);
    // 100,003 is 3 more than a multiple of 16, so the piece boundaries shift through the blocks.
    // The text takes 17 appends, the last one of 17,732 bytes.
    for (qsizetype at = 0; at < text.size(); at += 100'003)
        writer.append(text.sliced(at, std::min<qsizetype>(100'003, text.size() - at)));
    writer.commit();
    EXPECT_EQ(file.read(), text);
    EXPECT_EQ(readByRanges(file, 4096), text);
    // The overhead stays at 33 bytes however many pieces were appended, so the result has the same
    // form as a file from `write`.
    EXPECT_EQ(fileContent(file.path()).size(), text.size() + 33);
    EXPECT_TRUE(temporaries(dir.path()).isEmpty());
}
