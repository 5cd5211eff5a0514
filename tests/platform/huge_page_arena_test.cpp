#include "platform/huge_page_arena.h"

#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <sys/mman.h>
#include <vector>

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
    // A page and a half: its last page, filled in part, is a whole huge page of the block.
    const qsizetype partLength = qsizetype(3 * kHugePageBytes / 2 / sizeof(char16_t));
    const QString part = HugePageArena::textBlock(partLength, Mode::madvise);
    EXPECT_TRUE(onHugePageBoundary(part.constData()));
    const QList<int> list = HugePageArena::list<int>(qsizetype(3 * kHugePageBytes / 2 / sizeof(int)), Mode::madvise);
    EXPECT_TRUE(onHugePageBoundary(list.constData()));

    if (HugePageArena::systemMode() != Mode::madvise)
        GTEST_SKIP() << "the system's huge pages are not in madvise mode: only the layout is checked";
    EXPECT_TRUE(hugePageEligible(advised.constData()));
    EXPECT_TRUE(hugePageEligible(advised.constData() + large - 1));
    EXPECT_FALSE(hugePageEligible(off.constData() + large / 2));
    EXPECT_TRUE(hugePageEligible(part.constData() + partLength - 1));
    EXPECT_TRUE(hugePageEligible(list.constData() + 3 * kHugePageBytes / 2 / sizeof(int) - 1));
}

// A list of any size and mode holds what is appended, keeps its room through `clear` (so a
// refill does not allocate) and copies and grows as any list.
TEST(HugePageArena, ListsKeepTheirRoomAndBehaveAsLists)
{
    struct Case {
        qsizetype capacity;
        Mode mode;
    };
    const qsizetype half = qsizetype(kHugePageBytes / 2 / sizeof(qint64));
    const Case cases[] = {{0, Mode::madvise}, {10, Mode::madvise}, {half - 1, Mode::madvise}, {half, Mode::madvise},
                          {3 * half, Mode::madvise}, {3 * half, Mode::never}, {3 * half, Mode::always}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << ", mode " << int(c.mode));
        QList<qint64> list = HugePageArena::list<qint64>(c.capacity, c.mode);
        EXPECT_TRUE(list.isEmpty());
        const qint64 *const start = list.constData();
        for (qsizetype i = 0; i < c.capacity; ++i)
            list.append(i * 7);
        ASSERT_EQ(list.size(), c.capacity);
        if (c.capacity > 0) {
            EXPECT_EQ(list.constData(), start) << "filled within its room";
        }
        for (qsizetype i = 0; i < c.capacity; i += 997)
            ASSERT_EQ(list[i], i * 7);
        if (c.capacity > 0) {
            list.clear();
            list.append(1);
            EXPECT_EQ(list.constData(), start) << "refilled within its room";
        }
        const QList<qint64> copy = list;
        for (int i = 0; i < 100; ++i)
            list.append(-i); // past the room and detaching from the copy
        EXPECT_EQ(list.first(copy.size()), copy);
        EXPECT_EQ(list.last(), -99);
    }
}

// The untouched end of a block goes back to the system page by page: what lies before it
// keeps its contents, a released page reads as zeros, and a range inside one page gives
// back nothing.
TEST(HugePageArena, ReleasingTheUnusedEndKeepsWhatLiesBeforeIt)
{
    const qsizetype size = qsizetype(3 * kHugePageBytes);
    QByteArray block = HugePageArena::byteBlock(size, 0, Mode::madvise);
    char *const data = block.data();
    std::memset(data, 'x', size_t(size));
    const qsizetype used = qsizetype(kHugePageBytes) + 1234;
    const std::size_t released = HugePageArena::releaseUnused(data + used, size_t(size - used));
    // Whole 4 KiB pages from the first boundary after the used part to the block's end.
    const qsizetype firstReleased = (used + 4095) / 4096 * 4096;
    EXPECT_EQ(released, size_t(size - firstReleased));
    EXPECT_EQ(QByteArrayView(data, used), QByteArray(used, 'x'));
    EXPECT_EQ(QByteArrayView(data + used, firstReleased - used), QByteArray(firstReleased - used, 'x'));
    EXPECT_EQ(QByteArrayView(data + firstReleased, size - firstReleased), QByteArray(size - firstReleased, '\0'));
    EXPECT_EQ(HugePageArena::releaseUnused(data + 10, 100), 0u);
    EXPECT_EQ(HugePageArena::releaseUnused(nullptr, 1 << 20), 0u);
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
        // Making pages huge at once takes the same whole pages, or none where the kernel cannot.
        const std::size_t collapsed = HugePageArena::collapseWholePages(c.begin, c.bytes, c.mode);
        EXPECT_TRUE(collapsed == 0 || collapsed == c.advised) << collapsed;
        if (c.advised == 0) {
            EXPECT_EQ(collapsed, 0u);
        }
    }
    // What was written before stays.
    std::memset(boundary, 'y', kHugePageBytes);
    HugePageArena::collapseWholePages(boundary, kHugePageBytes, Mode::madvise);
    EXPECT_EQ(QByteArrayView(boundary, qsizetype(kHugePageBytes)), QByteArray(qsizetype(kHugePageBytes), 'y'));
}

// A reserved vector holds its elements as any vector. From half a huge page on its room is
// rounded up so that the C library's block spans whole huge pages: where that block is a
// mapping of its own starting on a huge-page boundary (glibc and Linux do this), the page of
// the first elements asks for huge pages too, not only the whole pages after it.
TEST(HugePageArena, ReservedVectorsAskForHugePagesFromTheirFirstElement)
{
    struct Item {
        char bytes[176];
    };
    const std::size_t large = 3 * kHugePageBytes / sizeof(Item) + 123;
    {
        // First, while the C library still maps every large block on its own.
        std::vector<Item> items;
        HugePageArena::reserve(items, large);
        const std::size_t bytes = items.capacity() * sizeof(Item) + HugePageArena::kMappedBlockOverhead;
        const std::size_t shortBy = (kHugePageBytes - bytes % kHugePageBytes) % kHugePageBytes;
        EXPECT_LT(shortBy, sizeof(Item)) << "the block falls short of whole huge pages by less than an element";
        if (HugePageArena::systemMode() == Mode::madvise) {
            EXPECT_TRUE(hugePageEligible(items.data() + items.capacity() / 2));
            const auto offset = reinterpret_cast<std::uintptr_t>(items.data()) % kHugePageBytes;
            if (offset <= HugePageArena::kMappedBlockOverhead) {
                EXPECT_TRUE(hugePageEligible(items.data()));
            } else {
                std::printf("the block does not start on a huge-page boundary here: its first page is not checked\n");
            }
        }
    }

    for (const std::size_t count : {std::size_t(0), std::size_t(10), kHugePageBytes / 2 / sizeof(Item) - 1, large}) {
        SCOPED_TRACE(count);
        std::vector<Item> items;
        HugePageArena::reserve(items, count);
        ASSERT_GE(items.capacity(), count);
        const Item *const start = items.data();
        const std::size_t room = items.capacity();
        for (std::size_t i = 0; i < room; ++i) {
            items.emplace_back();
            std::memset(items.back().bytes, int(i % 251), sizeof(Item));
        }
        EXPECT_EQ(items.data(), start) << "filled within its room";
        for (std::size_t i = 0; i < room; i += 1013)
            ASSERT_EQ(items[i].bytes[100], char(i % 251));
    }
}

// Lists carved from one slab share its block and keep it alive; a list that no longer fits
// gets room from the heap, a copy gets room of its own, and a moved list takes its room
// along. Holds for a slab of whole huge pages, one under half a huge page, and without
// huge pages.
TEST(HugePageArena, SlabListsShareOneBlockAndOutliveItsMaker)
{
    using Refs = std::vector<const int *, HugePageArena::SlabAllocator<const int *>>;
    struct Case {
        std::size_t lists;
        std::size_t each;
        Mode mode;
    };
    const Case cases[] = {{3, 10, Mode::madvise},
                          {300, 2000, Mode::madvise},
                          {300, 2000, Mode::never},
                          {2, kHugePageBytes / sizeof(int *), Mode::always}};
    const int target[4] = {1, 2, 3, 4};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.lists << " lists of " << c.each << ", mode " << int(c.mode));
        std::vector<Refs> lists;
        std::weak_ptr<HugePageArena::Slab> watch;
        {
            auto slab = std::make_shared<HugePageArena::Slab>(c.lists * c.each * sizeof(int *), c.mode);
            watch = slab;
            for (std::size_t i = 0; i < c.lists; ++i) {
                Refs list{HugePageArena::SlabAllocator<const int *>(slab)};
                list.reserve(c.each);
                EXPECT_TRUE(slab->owns(list.data())) << "list " << i;
                for (std::size_t j = 0; j < c.each; ++j)
                    list.push_back(&target[(i + j) % 4]);
                lists.push_back(std::move(list));
            }
            EXPECT_EQ(slab->left(), 0u);
            EXPECT_TRUE(slab->owns(lists.back().data())) << "moved along with its room";

            Refs past{HugePageArena::SlabAllocator<const int *>(slab)};
            past.push_back(&target[0]); // the slab is full: from the heap
            EXPECT_FALSE(slab->owns(past.data()));
            const Refs copy = lists.front();
            EXPECT_FALSE(slab->owns(copy.data())) << "a copy has room of its own";
            EXPECT_EQ(copy, lists.front());
            lists.front().push_back(&target[3]); // grows out of the slab into the heap
            EXPECT_FALSE(slab->owns(lists.front().data()));
            EXPECT_EQ(lists.front().size(), c.each + 1);
        }
        EXPECT_FALSE(watch.expired()) << "the lists keep their block";
        for (std::size_t i = 0; i < c.lists; ++i) {
            ASSERT_EQ(lists[i].size(), i == 0 ? c.each + 1 : c.each);
            for (std::size_t j = 0; j < c.each; j += 97)
                ASSERT_EQ(lists[i][j], &target[(i + j) % 4]) << i << ", " << j;
        }
        lists.clear();
        EXPECT_TRUE(watch.expired()) << "freed with its last list";
    }
}

// A slab hands out aligned room until it is used up, never more than it was made with.
TEST(HugePageArena, SlabRoomIsAlignedAndBounded)
{
    HugePageArena::Slab slab(64, Mode::never);
    void *first = slab.allocate(3, 1);
    ASSERT_NE(first, nullptr);
    void *second = slab.allocate(8, 8);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(second) % 8, 0u);
    EXPECT_TRUE(slab.owns(first));
    EXPECT_TRUE(slab.owns(second));
    EXPECT_EQ(slab.allocate(64, 8), nullptr) << "past its room";
    EXPECT_EQ(slab.allocate(0, 8), nullptr);
    EXPECT_NE(slab.allocate(slab.left(), 1), nullptr);
    EXPECT_EQ(slab.left(), 0u);
    EXPECT_EQ(slab.allocate(1, 1), nullptr);
    int outside = 0;
    EXPECT_FALSE(slab.owns(&outside));
    HugePageArena::Slab empty(0);
    EXPECT_EQ(empty.allocate(8, 8), nullptr);
}

// Only a huge page that already holds some of its small pages is collapsed, and what they hold
// is kept: an untouched page is left to its first fault, a block in mode `never` is left alone.
TEST(HugePageArena, CollapsesOnlyPartlyResidentHugePages)
{
    const std::size_t bytes = 3 * kHugePageBytes;
    void *const mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    const auto at = reinterpret_cast<std::uintptr_t>(mapping);
    char *const touched = reinterpret_cast<char *>((at + kHugePageBytes - 1) & ~std::uintptr_t(kHugePageBytes - 1));
    char *const untouched = touched + kHugePageBytes;
    touched[0] = 'a';
    touched[4096 * 7] = 'b';
    EXPECT_EQ(HugePageArena::collapsePartlyResident(touched, 2 * kHugePageBytes, Mode::never), 0u);
    const std::size_t collapsed = HugePageArena::collapsePartlyResident(touched, 2 * kHugePageBytes, Mode::madvise);
    // Kernels before 6.1 cannot collapse on request: then nothing changes.
    EXPECT_TRUE(collapsed == 0 || collapsed == kHugePageBytes) << collapsed;
    EXPECT_EQ(touched[0], 'a');
    EXPECT_EQ(touched[4096 * 7], 'b');
    EXPECT_EQ(touched[4096 * 8], 0);
    unsigned char resident[kHugePageBytes / 4096];
    ASSERT_EQ(mincore(untouched, kHugePageBytes, resident), 0);
    EXPECT_EQ(std::count_if(std::begin(resident), std::end(resident), [](unsigned char f) { return (f & 1) != 0; }), 0)
        << "an untouched huge page stays untouched";
    EXPECT_EQ(HugePageArena::collapsePartlyResident(nullptr, kHugePageBytes, Mode::madvise), 0u);
    munmap(mapping, bytes);
}
