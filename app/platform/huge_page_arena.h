#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>

// Large buffers that ask the kernel for transparent huge pages.
//
// The first touch of a fresh 4 KiB page costs a fault, and on a virtual machine each fault
// costs microseconds: a catalogue of 200,000 items touches about 180 MiB, some 46,000 faults.
// A 2 MiB page is one fault for 512 of them. The kernel gives such pages to anonymous memory
// that asks for them (madvise MADV_HUGEPAGE, the default mode of most distributions) when a
// whole 2 MiB-aligned page lies inside the region; so the blocks here start on a 2 MiB
// boundary and ask for their whole pages. Where huge pages are off, or a block is smaller
// than one huge page, a block is an ordinary allocation: nothing else changes.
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

// Room for `count` elements in `vector`, asking for huge pages on it before any element is
// built there.
template <typename Vector>
void reserve(Vector &vector, std::size_t count)
{
    vector.reserve(count);
    adviseWholePages(vector.data(), vector.capacity() * sizeof(typename Vector::value_type));
}

// `length` uninitialised UTF-16 units (and the terminating zero after them). From one huge
// page on, and unless `mode` is `never`, the text starts on a 2 MiB boundary and its whole
// pages are advised; the untouched room before the boundary costs address space, not memory.
QString textBlock(qsizetype length, Mode mode = systemMode());

// `size` uninitialised bytes, and `spare` more allocated past them (a parser's padding);
// laid out as textBlock lays out texts.
QByteArray byteBlock(qsizetype size, qsizetype spare = 0, Mode mode = systemMode());

} // namespace HugePageArena
