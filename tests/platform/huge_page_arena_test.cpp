#include "platform/huge_page_arena.h"

#include <QFile>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

using HugePageArena::kHugePageBytes;
using HugePageArena::Mode;

namespace {

bool onHugePageBoundary(const void *p)
{
    return reinterpret_cast<std::uintptr_t>(p) % kHugePageBytes == 0;
}

// Whether the kernel would back the mapping holding `address` with huge pages, as
// /proc/self/smaps says of it ("THPeligible: 1").
bool hugePageEligible(const void *address)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return false;
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const qsizetype dash = line.indexOf('-');
        const qsizetype space = line.indexOf(' ');
        // A mapping's line starts with its range in lower-case hex; its fields with a capital.
        const bool range = !line.isEmpty() && ((line[0] >= '0' && line[0] <= '9') || (line[0] >= 'a' && line[0] <= 'f'));
        if (range && dash > 0 && space > dash) {
            const auto start = std::strtoull(line.first(dash).constData(), nullptr, 16);
            const auto end = std::strtoull(line.sliced(dash + 1, space - dash - 1).constData(), nullptr, 16);
            inside = at >= start && at < end;
        } else if (inside && line.startsWith("THPeligible:")) {
            return line.sliced(12).trimmed() == "1";
        }
    }
    return false;
}

} // namespace

// Every block, huge or not, is an ordinary text: the whole length is there to write, the
// terminating zero follows, and growing or copying it keeps what was written.
TEST(HugePageArena, BlocksOfEverySizeAndModeAreOrdinaryTexts)
{
    struct Case {
        qsizetype length;
        Mode mode;
    };
    const qsizetype huge = qsizetype(3 * kHugePageBytes / sizeof(char16_t));
    const Case cases[] = {{0, Mode::madvise}, {1, Mode::madvise}, {1000, Mode::madvise}, {1000, Mode::never},
                          {huge, Mode::madvise}, {huge, Mode::never}, {huge, Mode::always}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << ", mode " << int(c.mode));
        QString block = HugePageArena::textBlock(c.length, c.mode);
        ASSERT_EQ(block.size(), c.length);
        char16_t *data = reinterpret_cast<char16_t *>(block.data());
        for (qsizetype i = 0; i < c.length; ++i)
            data[i] = char16_t(u'a' + i % 26);
        EXPECT_EQ(block.constData()[c.length], QChar(0));
        const QString copy = block;
        block.append(QString(5000, u'z')); // grows past the allocation, detaching from the copy
        ASSERT_EQ(block.size(), c.length + 5000);
        EXPECT_EQ(QStringView(block).first(c.length), copy);
        EXPECT_EQ(QStringView(block).sliced(c.length), QString(5000, u'z'));
        for (qsizetype i = 0; i < c.length; i += 4097)
            ASSERT_EQ(copy[i], QChar(char16_t(u'a' + i % 26)));
    }
}

TEST(HugePageArena, ByteBlocksKeepTheirSpareRoomBehindTheEnd)
{
    for (const qsizetype size : {qsizetype(100), qsizetype(5 * kHugePageBytes)}) {
        SCOPED_TRACE(size);
        QByteArray block = HugePageArena::byteBlock(size, 64, Mode::madvise);
        ASSERT_EQ(block.size(), size);
        EXPECT_GE(block.capacity(), size + 64);
        // A parser reads past the end into the padding: it must be writable memory of the block.
        std::memset(block.data(), 'x', size_t(size) + 64);
        block.data()[size] = 0;
        EXPECT_EQ(block.count('x'), size);
    }
}

// From one huge page on, a block starts on a huge-page boundary and its memory asks for huge
// pages; a block made where huge pages are off is left as it is.
TEST(HugePageArena, LargeBlocksStartOnAHugePageAndAskForHugePages)
{
    const qsizetype large = qsizetype(4 * kHugePageBytes);
    const QByteArray advised = HugePageArena::byteBlock(large, 0, Mode::madvise);
    EXPECT_TRUE(onHugePageBoundary(advised.constData()));

    const QByteArray off = HugePageArena::byteBlock(large, 0, Mode::never);

    if (HugePageArena::systemMode() != Mode::madvise)
        GTEST_SKIP() << "the system's huge pages are not in madvise mode: only the layout is checked";
    EXPECT_TRUE(hugePageEligible(advised.constData()));
    EXPECT_TRUE(hugePageEligible(advised.constData() + large - 1));
    EXPECT_FALSE(hugePageEligible(off.constData() + large / 2));
}

TEST(HugePageArena, AdvisesOnlyWholeHugePagesInsideTheRange)
{
    const qsizetype bytes = qsizetype(4 * kHugePageBytes);
    QByteArray block = HugePageArena::byteBlock(bytes, 0, Mode::never);
    char *const base = block.data();
    char *const boundary = reinterpret_cast<char *>(
        (reinterpret_cast<std::uintptr_t>(base) + kHugePageBytes - 1) & ~std::uintptr_t(kHugePageBytes - 1));
    struct Case {
        const char *what;
        char *begin;
        std::size_t bytes;
        Mode mode;
        std::size_t advised;
    };
    const Case cases[] = {
        {"one page exactly", boundary, kHugePageBytes, Mode::madvise, kHugePageBytes},
        {"one byte short of a page", boundary, kHugePageBytes - 1, Mode::madvise, 0},
        {"a page and a half from a boundary", boundary, kHugePageBytes * 3 / 2, Mode::madvise, kHugePageBytes},
        {"starting one byte past a boundary", boundary + 1, 2 * kHugePageBytes, Mode::madvise, kHugePageBytes},
        {"huge pages off", boundary, 2 * kHugePageBytes, Mode::never, 0},
        {"nothing", nullptr, kHugePageBytes, Mode::madvise, 0},
    };
    // A kernel without transparent huge pages refuses every request.
    const bool kernelHasThem = QFile::exists(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t advised = HugePageArena::adviseWholePages(c.begin, c.bytes, c.mode);
        EXPECT_EQ(advised, kernelHasThem ? c.advised : 0);
    }
}
