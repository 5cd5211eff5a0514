#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

// Large buffers that ask the kernel for transparent huge pages.
//
// The first touch of a fresh 4 KiB page costs a fault, and on a virtual machine each fault
// costs microseconds: a catalogue of 200,000 items touches about 180 MiB, some 46,000 faults.
// A 2 MiB page is one fault for 512 of them. The kernel gives such pages to anonymous memory
// that asks for them (madvise MADV_HUGEPAGE, the default mode of most distributions) when a
// whole 2 MiB-aligned page lies inside the region; so the blocks here start on a 2 MiB
// boundary and ask for their whole pages. Where huge pages are off, or a block is smaller
// than half a huge page, a block is an ordinary allocation: nothing else changes.
//
// The blocks are ordinary QString and QByteArray values (Qt frees them as usual), so texts
// that point into a block keep it alive like any implicitly shared text.
namespace HugePageArena {

inline constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;

// What the system does with memory that asks for huge pages: `never` gives none, `madvise`
// gives them to regions that ask, `always` to every region large enough.
enum class Mode { never, madvise, always };

// The mode of /sys/kernel/mm/transparent_hugepage/enabled, read once; `never` where the
// kernel has no transparent huge pages.
Mode systemMode();

// Asks for huge pages on every whole 2 MiB-aligned page inside [begin, begin + bytes).
// Returns the bytes asked for: 0 in mode `never`, when no whole page lies inside, or when
// the kernel refuses (it then keeps its small pages; nothing else changes).
std::size_t adviseWholePages(void *begin, std::size_t bytes, Mode mode = systemMode());

// Makes every whole 2 MiB-aligned page inside [begin, begin + bytes) a huge page at once,
// copying what ordinary pages already hold there (MADV_COLLAPSE): for a region the C library
// wrote its bookkeeping into before it could be advised, where the kernel would otherwise
// keep the small pages of that first page and fault in the rest of it one by one. Returns the
// bytes made huge: 0 in mode `never`, or where the kernel cannot (it keeps what it has).
std::size_t collapseWholePages(void *begin, std::size_t bytes, Mode mode = systemMode());

// Makes each whole 2 MiB-aligned page inside [begin, begin + bytes) that already holds some,
// but not all, of its small pages a huge page at once (collapseWholePages). Memory the C library
// hands out again can keep small pages from its earlier use; the kernel cannot put a huge page
// where small ones are, so filling the rest would fault it in 4 KiB at a time. Returns the bytes
// made huge.
std::size_t collapsePartlyResident(void *begin, std::size_t bytes, Mode mode = systemMode());

// Gives the memory of every whole 4 KiB page inside [begin, begin + bytes) back to the system
// (MADV_DONTNEED): for the unused end of a block whose owner will never touch it, where a huge
// page filled in part would otherwise stay resident whole. The pages read as zeros if touched
// again. Returns the bytes given back.
std::size_t releaseUnused(void *begin, std::size_t bytes);

// The bytes the C library keeps in front of a large block it maps on its own (glibc: the
// chunk's header, with the request rounded to 16 bytes).
inline constexpr std::size_t kMappedBlockOverhead = 32;

// Room for `count` elements in `vector`, asking for huge pages on it before any element is
// built there. From half a huge page on the room is rounded up so that the block the C
// library maps for it spans whole huge pages; Linux starts such a mapping on a huge-page
// boundary, and the page holding its header and first elements is then made huge too (its
// header was written before the advice), instead of up to 2 MiB of ordinary pages in front
// of the first boundary. Elsewhere (a block from the heap, another C library or kernel) only
// the whole pages inside are asked for.
template <typename Vector>
void reserve(Vector &vector, std::size_t count)
{
    using T = typename Vector::value_type;
    if (count * sizeof(T) >= kHugePageBytes / 2) {
        const std::size_t pages = (count * sizeof(T) + kMappedBlockOverhead + kHugePageBytes - 1) / kHugePageBytes;
        count = std::max(count, (pages * kHugePageBytes - kMappedBlockOverhead) / sizeof(T));
    }
    vector.reserve(count);
    const auto data = reinterpret_cast<std::uintptr_t>(vector.data());
    std::uintptr_t begin = data & ~std::uintptr_t(kHugePageBytes - 1);
    if (data - begin > kMappedBlockOverhead)
        begin = data; // not the start of a mapping: the bytes in front belong to others
    const std::size_t bytes = data + vector.capacity() * sizeof(T) - begin;
    if (adviseWholePages(reinterpret_cast<void *>(begin), bytes) > 0 && begin != data)
        collapseWholePages(reinterpret_cast<void *>(begin), std::min(bytes, kHugePageBytes));
}

// An empty list with room for `capacity` elements. From half a huge page on, and unless `mode`
// is `never`, its first element starts on a 2 MiB boundary and its room is rounded up to whole
// huge pages, all advised: filling it takes a fault per 2 MiB, and the unused end of its last
// page is freed with the list. Below that it is an ordinary list. Elements go in at its end
// (append, emplaceBack); `clear` keeps the room for `capacity` elements for the next filling.
template <typename T>
QList<T> list(qsizetype capacity, Mode mode = systemMode())
{
    const auto bytes = std::size_t(capacity) * sizeof(T);
    if (mode == Mode::never || bytes < kHugePageBytes / 2) {
        QList<T> items;
        items.reserve(capacity);
        return items;
    }
    const std::size_t pages = (bytes + kHugePageBytes - 1) / kHugePageBytes;
    const auto room = qsizetype((pages * kHugePageBytes) / sizeof(T));
    // A huge page of slack in front, so that a 2 MiB boundary lies inside the allocation.
    const auto slack = qsizetype(kHugePageBytes / sizeof(T)) + 1;
    auto [header, start] = QTypedArrayData<T>::allocate(room + slack);
    if (!header)
        qBadAlloc();
    const auto at = reinterpret_cast<std::uintptr_t>(start);
    T *aligned = reinterpret_cast<T *>((at + kHugePageBytes - 1) & ~std::uintptr_t(kHugePageBytes - 1));
    adviseWholePages(aligned, pages * kHugePageBytes, mode);
    collapsePartlyResident(aligned, pages * kHugePageBytes, mode);
    return QList<T>(QArrayDataPointer<T>(header, aligned, 0));
}

// `length` uninitialised UTF-16 units (and the terminating zero after them). From half a huge
// page on, and unless `mode` is `never`, the text starts on a 2 MiB boundary and its room is
// rounded up to whole huge pages, all advised (a page of which a part is filled is then one
// fault, not one per 4 KiB); the untouched room before the boundary and after the end costs
// address space, not memory.
QString textBlock(qsizetype length, Mode mode = systemMode());

// `size` uninitialised bytes, and `spare` more allocated past them (a parser's padding);
// laid out as textBlock lays out texts.
QByteArray byteBlock(qsizetype size, qsizetype spare = 0, Mode mode = systemMode());

// One block shared by many small lists of one owner, each list's room carved from it in turn
// (a bump allocation). Lists from the heap each touch fresh 4 KiB pages of their own; lists
// carved from one block, sized once from counts known before they are filled, fill whole huge
// pages of it. The block is laid out as byteBlock lays out bytes (so where huge pages are off,
// or the block is small, it is one ordinary allocation). Room given out returns with the block,
// never on its own. Not thread-safe: one thread carves, and the lists are read by any.
class Slab {
public:
    explicit Slab(std::size_t bytes, Mode mode = systemMode());

    // `bytes` of room aligned to `alignment` (a power of two up to 16), or null once the block
    // has no such room left.
    void *allocate(std::size_t bytes, std::size_t alignment);
    // Whether `p` lies in the block.
    bool owns(const void *p) const;
    std::size_t left() const { return m_left; }

private:
    QByteArray m_block;
    char *m_next = nullptr;
    std::size_t m_left = 0;
};

// A standard allocator that carves from a shared Slab, which every container using it keeps
// alive; without a slab, or once it is full, it allocates from the heap like std::allocator.
// A copied container gets room of its own from the heap (it may outlive nothing but itself);
// a moved one takes its room and its slab along.
template <typename T>
class SlabAllocator {
public:
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;

    SlabAllocator() noexcept = default;
    explicit SlabAllocator(std::shared_ptr<Slab> slab) noexcept : m_slab(std::move(slab)) {}
    template <typename U>
    SlabAllocator(const SlabAllocator<U> &other) noexcept : m_slab(other.slab())
    {
    }

    T *allocate(std::size_t count)
    {
        if (m_slab) {
            if (void *room = m_slab->allocate(count * sizeof(T), alignof(T)))
                return static_cast<T *>(room);
        }
        return std::allocator<T>().allocate(count);
    }
    void deallocate(T *p, std::size_t count) noexcept
    {
        if (m_slab && m_slab->owns(p))
            return;
        std::allocator<T>().deallocate(p, count);
    }
    SlabAllocator select_on_container_copy_construction() const noexcept { return {}; }

    const std::shared_ptr<Slab> &slab() const noexcept { return m_slab; }

    template <typename U>
    bool operator==(const SlabAllocator<U> &other) const noexcept
    {
        return m_slab == other.slab();
    }

private:
    std::shared_ptr<Slab> m_slab;
};

} // namespace HugePageArena
