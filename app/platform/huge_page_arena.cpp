#include "platform/huge_page_arena.h"

#include <QFile>
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <sys/mman.h>

namespace HugePageArena {
namespace {

Mode readSystemMode()
{
    // The file reads like "always [madvise] never": the mode in brackets is the one in force.
    QFile file(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    if (!file.open(QIODevice::ReadOnly))
        return Mode::never;
    const QByteArray text = file.readAll();
    if (text.contains("[always]"))
        return Mode::always;
    if (text.contains("[madvise]"))
        return Mode::madvise;
    return Mode::never;
}

// A block of `count` elements whose first element lies on a 2 MiB boundary: allocated with a
// huge page of room in front, its data pointer set past that room as a string that has been
// prepended to would have it. Qt reads the room in front as free space at the beginning, so
// growing, copying or freeing the block behaves as for any other block.
template <typename Block, typename Unit>
Block alignedBlock(qsizetype count, qsizetype spare, Mode mode)
{
    const qsizetype bytes = (count + spare + 1) * qsizetype(sizeof(Unit));
    if (mode == Mode::never || bytes < qsizetype(kHugePageBytes / 2)) {
        Block block(count + spare, Qt::Uninitialized);
        block.resize(count); // keeps the allocation: the spare room stays behind the end
        return block;
    }
    const qsizetype room = qsizetype(kHugePageBytes / sizeof(Unit));
    // The huge pages cover the room the caller fills; the terminating zero of a block that
    // fills whole pages lies just past them, in an ordinary page. Counting it in would give
    // such a block a further huge page, backed whole by the kernel for that one zero.
    const std::size_t filled = std::size_t(count + spare) * sizeof(Unit);
    const auto pages = std::max<std::size_t>(1, (filled + kHugePageBytes - 1) / kHugePageBytes);
    auto [header, start] = QTypedArrayData<Unit>::allocate(qsizetype(pages) * room + room + 1);
    if (!header)
        qBadAlloc();
    const auto at = reinterpret_cast<std::uintptr_t>(start);
    auto *aligned = reinterpret_cast<Unit *>((at + kHugePageBytes - 1) & ~std::uintptr_t(kHugePageBytes - 1));
    adviseWholePages(aligned, pages * kHugePageBytes, mode);
    collapsePartlyResident(aligned, pages * kHugePageBytes, mode);
    aligned[count] = Unit(0);
    return Block(typename Block::DataPointer(header, aligned, count));
}

} // namespace

Mode systemMode()
{
    static const Mode mode = readSystemMode();
    return mode;
}

namespace {
// The whole huge pages inside [begin, begin + bytes): [first, last), empty where none lies inside.
struct WholePages {
    std::uintptr_t first = 0;
    std::uintptr_t last = 0;
};
WholePages wholePagesInside(void *begin, std::size_t bytes)
{
    const auto at = reinterpret_cast<std::uintptr_t>(begin);
    return {(at + kHugePageBytes - 1) & ~std::uintptr_t(kHugePageBytes - 1),
            (at + bytes) & ~std::uintptr_t(kHugePageBytes - 1)};
}

// Gives `advice` for the whole huge pages inside [begin, begin + bytes): the bytes of the
// region it covers, 0 where none lies inside or the kernel refused.
std::size_t adviseInside(void *begin, std::size_t bytes, Mode mode, int advice)
{
    if (mode == Mode::never || !begin)
        return 0;
    const auto [first, last] = wholePagesInside(begin, bytes);
    if (last <= first)
        return 0;
    if (madvise(reinterpret_cast<void *>(first), last - first, advice) != 0)
        return 0;
    return last - first;
}
} // namespace

std::size_t adviseWholePages(void *begin, std::size_t bytes, Mode mode)
{
    // In mode `always` the kernel gives huge pages unasked; asking does no harm, and a
    // kernel built without them answers EINVAL, which leaves the memory as it was.
    return adviseInside(begin, bytes, mode, MADV_HUGEPAGE);
}

std::size_t collapseWholePages(void *begin, std::size_t bytes, Mode mode)
{
#ifndef MADV_COLLAPSE
    constexpr int MADV_COLLAPSE = 25; // Linux 6.1
#endif
    // Older kernels answer EINVAL, and a busy one may find no free huge page: the small pages
    // stay, nothing else changes.
    return adviseInside(begin, bytes, mode, MADV_COLLAPSE);
}

std::size_t collapsePartlyResident(void *begin, std::size_t bytes, Mode mode)
{
    constexpr std::size_t kSmallPages = kHugePageBytes / 4096;
    if (mode == Mode::never || !begin)
        return 0;
    const auto [first, last] = wholePagesInside(begin, bytes);
    std::size_t collapsed = 0;
    unsigned char resident[kSmallPages];
    for (std::uintptr_t page = first; page < last; page += kHugePageBytes) {
        if (mincore(reinterpret_cast<void *>(page), kHugePageBytes, resident) != 0)
            continue;
        const auto count = std::size_t(std::count_if(std::begin(resident), std::end(resident),
                                                     [](unsigned char flags) { return (flags & 1) != 0; }));
        if (count > 0 && count < kSmallPages)
            collapsed += collapseWholePages(reinterpret_cast<void *>(page), kHugePageBytes, mode);
    }
    return collapsed;
}

std::size_t releaseUnused(void *begin, std::size_t bytes)
{
    constexpr std::uintptr_t kPage = 4096;
    if (!begin)
        return 0;
    const auto at = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = (at + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t last = (at + bytes) & ~(kPage - 1);
    if (last <= first)
        return 0;
    if (madvise(reinterpret_cast<void *>(first), last - first, MADV_DONTNEED) != 0)
        return 0;
    return last - first;
}

QString textBlock(qsizetype length, Mode mode)
{
    return alignedBlock<QString, char16_t>(length, 0, mode);
}

QByteArray byteBlock(qsizetype size, qsizetype spare, Mode mode)
{
    return alignedBlock<QByteArray, char>(size, spare, mode);
}

Slab::Slab(std::size_t bytes, Mode mode) : m_block(byteBlock(qsizetype(bytes), 0, mode))
{
    m_next = m_block.data();
    m_left = bytes;
}

void *Slab::allocate(std::size_t bytes, std::size_t alignment)
{
    const auto at = reinterpret_cast<std::uintptr_t>(m_next);
    const std::size_t skip = ((at + alignment - 1) & ~std::uintptr_t(alignment - 1)) - at;
    if (bytes == 0 || skip + bytes > m_left)
        return nullptr;
    char *room = m_next + skip;
    m_next = room + bytes;
    m_left -= skip + bytes;
    return room;
}

bool Slab::owns(const void *p) const
{
    const auto *at = static_cast<const char *>(p);
    return !m_block.isEmpty() && at >= m_block.constData() && at < m_block.constData() + m_block.size();
}

} // namespace HugePageArena
