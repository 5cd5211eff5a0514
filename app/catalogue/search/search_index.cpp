#include "catalogue/search/search_index.h"

#include "metadata/tmdb_text.h"

#include <QtEndian>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The byte-shuffle forms of the automaton's pass are built for processors beyond the build's
// baseline and chosen at run time.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TIVALO_SHUFFLE_SCAN 1
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <limits>

void SlotTexts::append(QByteArrayView text)
{
    // A NUL inside a name would end its entry early; it never takes part in a match.
    const qsizetype begin = m_block.size();
    m_block.append(text.data(), text.size());
    if (text.contains('\0'))
        std::replace(m_block.begin() + begin, m_block.end(), '\0', ' ');
    m_ends.push_back(quint32(m_block.size()));
    m_block.append('\0');
}

void SlotTexts::append(QByteArrayView text, int slot)
{
    append(text);
    m_slots.push_back(quint32(slot));
}

void SlotTexts::squeeze()
{
    m_block.squeeze();
    m_ends.shrink_to_fit();
    m_slots.shrink_to_fit();
}

qsizetype SlotTexts::memoryBytes() const
{
    return m_block.capacity() + qsizetype(m_ends.capacity() * sizeof(quint32))
        + qsizetype(m_slots.capacity() * sizeof(quint32)) + qsizetype(m_gramCounts.capacity() * sizeof(quint16));
}

void SlotTexts::markContaining(QByteArrayView needle, std::vector<char> &marks) const
{
    if (needle.isEmpty() || m_ends.empty())
        return;
    const char *base = m_block.constData();
    const size_t size = size_t(m_block.size());
    const size_t length = size_t(needle.size());
    size_t entry = 0;
    // Marks the entry that holds a hit at `position` (hits come in order, so it is found by
    // walking forward) and answers where the search goes on: one hit per entry is enough.
    const auto markAt = [&](size_t position) {
        while (m_ends[entry] < position)
            ++entry;
        marks[size_t(slotOf(entry))] = 1;
        return size_t(m_ends[entry++]) + 1;
    };
    size_t at = 0;
#if defined(__SSE2__)
    if (length >= 2) {
        // The needle's first and last bytes compared at sixteen positions at once; only a
        // position where both agree is compared whole.
        const __m128i first = _mm_set1_epi8(needle[0]);
        const __m128i last = _mm_set1_epi8(needle[qsizetype(length) - 1]);
        const char *rest = needle.data() + 1;
        const size_t restLength = length - 2;
        while (at + length - 1 + 16 <= size) {
            const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i *>(base + at));
            const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i *>(base + at + length - 1));
            auto candidates = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(starts, first),
                                                                        _mm_cmpeq_epi8(ends, last))));
            size_t next = at + 16;
            while (candidates) {
                const size_t position = at + size_t(std::countr_zero(candidates));
                if (std::memcmp(base + position + 1, rest, restLength) == 0) {
                    next = markAt(position);
                    break;
                }
                candidates &= candidates - 1;
            }
            at = next;
        }
    }
#endif
    while (at < size) {
        const void *hit = memmem(base + at, size - at, needle.data(), length);
        if (!hit)
            break;
        at = markAt(size_t(static_cast<const char *>(hit) - base));
    }
}

namespace {

// The filter slot of a pattern's (or a position's) first three bytes.
inline quint32 gramSlot(quint32 threeBytes)
{
    return (threeBytes * 2654435761u) >> 16;
}

// The automaton's run over one block: from a position where a pattern may begin, it reads on
// until it finds a pattern (the entry is marked, the run resumes after the entry's NUL) or
// falls back to the start state (no pattern is under way there: the run resumes after it).
struct AutomatonRun {
    const unsigned char *bytes;
    size_t size;
    const qint32 *next;
    const unsigned char *classOf;
    const std::vector<quint32> &ends;
    const std::vector<quint32> &entrySlots;
    std::vector<char> &marks;
    size_t entry = 0;

    // Marks the entry that holds `at` and answers the position of its NUL.
    size_t mark(size_t at)
    {
        while (ends[entry] < at)
            ++entry;
        marks[entrySlots.empty() ? entry : size_t(entrySlots[entry])] = 1;
        return size_t(ends[entry++]);
    }

    // Where the search goes on after a run from `at`; `size` when the block is read.
    size_t runFrom(size_t at)
    {
        qint32 state = 0;
        size_t p = at;
        for (; p < size; ++p) {
            state = next[size_t(state) + classOf[bytes[p]]];
            if (state <= 0)
                break;
        }
        if (p == size)
            return size;
        return state < 0 ? mark(p) + 1 : p + 1;
    }
};

#if defined(TIVALO_SHUFFLE_SCAN)
// The shuffle forms' view of a pattern set (MultiPattern's tables).
struct MultiPatternGroups {
    int fingerprint;
    const unsigned char (*lowHalf)[16];
    const unsigned char (*highHalf)[16];
    const std::vector<MultiPattern::ShortPattern> *groups;
    unsigned longGroups;
};

// Tries every position of `candidates` (bit i: position at + i; `groups[i]` its groups) in
// order, past the positions a match or a run has passed. A position whose groups hold only
// patterns of up to eight bytes is compared with them directly; another runs the automaton.
// Answers where the next window begins, or `size`.
__attribute__((always_inline)) inline size_t tryCandidates(AutomatonRun &run, const MultiPatternGroups &patterns,
                                                           size_t at, quint64 candidates, const unsigned char *groups,
                                                           size_t window)
{
    const size_t resume = at + window;
    while (candidates) {
        const size_t offset = size_t(std::countr_zero(candidates));
        const size_t from = at + offset;
        const unsigned inGroups = groups[offset];
        size_t after;
        if (!(inGroups & patterns.longGroups) && from + 8 <= run.size) {
            quint64 word;
            std::memcpy(&word, run.bytes + from, sizeof word);
            bool found = false;
            for (unsigned left = inGroups; left && !found; left &= left - 1) {
                for (const auto &pattern : patterns.groups[std::countr_zero(left)]) {
                    if (((word ^ pattern.bytes) & pattern.mask) == 0) {
                        found = true;
                        break;
                    }
                }
            }
            if (!found) {
                candidates &= candidates - 1;
                continue;
            }
            after = run.mark(from) + 1;
        } else {
            after = run.runFrom(from);
        }
        if (after >= resume)
            return after;
        candidates &= ~quint64(0) << (after - at);
    }
    return resume;
}

// Sixteen positions at once: each of the fingerprint's bytes is split into its halves, and
// each half looks its groups up in a table by a byte shuffle. Answers where the byte-by-byte
// pass goes on (near the end of the block), or `size`.
template <int Fingerprint>
__attribute__((target("ssse3"))) size_t shuffleScan16(const MultiPatternGroups &patterns, AutomatonRun &run,
                                                      size_t at)
{
    const __m128i halfMask = _mm_set1_epi8(0x0F);
    __m128i low[3];
    __m128i high[3];
    for (int i = 0; i < Fingerprint; ++i) {
        low[i] = _mm_load_si128(reinterpret_cast<const __m128i *>(patterns.lowHalf[i]));
        high[i] = _mm_load_si128(reinterpret_cast<const __m128i *>(patterns.highHalf[i]));
    }
    const size_t size = run.size;
    const size_t reach = size_t(Fingerprint) - 1 + 16;
    while (at + reach <= size) {
        __m128i groups = _mm_set1_epi8(-1);
        for (int i = 0; i < Fingerprint; ++i) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(run.bytes + at + size_t(i)));
            const __m128i lo = _mm_shuffle_epi8(low[i], _mm_and_si128(v, halfMask));
            const __m128i hi = _mm_shuffle_epi8(high[i], _mm_and_si128(_mm_srli_epi16(v, 4), halfMask));
            groups = _mm_and_si128(groups, _mm_and_si128(lo, hi));
        }
        const auto none = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(groups, _mm_setzero_si128())));
        const quint64 candidates = quint64(~none & 0xFFFFu);
        if (!candidates) {
            at += 16;
            continue;
        }
        alignas(16) unsigned char groupsAt[16];
        _mm_store_si128(reinterpret_cast<__m128i *>(groupsAt), groups);
        at = tryCandidates(run, patterns, at, candidates, groupsAt, 16);
    }
    return at;
}

// The same by thirty-two positions (the tables repeated in both halves of the register).
template <int Fingerprint>
__attribute__((target("avx2"))) size_t shuffleScan32(const MultiPatternGroups &patterns, AutomatonRun &run,
                                                     size_t at)
{
    const __m256i halfMask = _mm256_set1_epi8(0x0F);
    __m256i low[3];
    __m256i high[3];
    for (int i = 0; i < Fingerprint; ++i) {
        low[i] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(patterns.lowHalf[i])));
        high[i] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(patterns.highHalf[i])));
    }
    const size_t size = run.size;
    const size_t reach = size_t(Fingerprint) - 1 + 32;
    while (at + reach <= size) {
        __m256i groups = _mm256_set1_epi8(-1);
        for (int i = 0; i < Fingerprint; ++i) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(run.bytes + at + size_t(i)));
            const __m256i lo = _mm256_shuffle_epi8(low[i], _mm256_and_si256(v, halfMask));
            const __m256i hi = _mm256_shuffle_epi8(high[i], _mm256_and_si256(_mm256_srli_epi16(v, 4), halfMask));
            groups = _mm256_and_si256(groups, _mm256_and_si256(lo, hi));
        }
        const auto none = quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(groups, _mm256_setzero_si256())));
        const quint64 candidates = quint64(~none);
        if (!candidates) {
            at += 32;
            continue;
        }
        alignas(32) unsigned char groupsAt[32];
        _mm256_store_si256(reinterpret_cast<__m256i *>(groupsAt), groups);
        at = tryCandidates(run, patterns, at, candidates, groupsAt, 32);
    }
    return at;
}
#endif

} // namespace

std::vector<SlotTexts::ScanForm> SlotTexts::scanForms()
{
    std::vector<ScanForm> forms{ScanForm::Scalar};
#if defined(TIVALO_SHUFFLE_SCAN)
    if (__builtin_cpu_supports("ssse3"))
        forms.push_back(ScanForm::Shuffle16);
    if (__builtin_cpu_supports("avx2"))
        forms.push_back(ScanForm::Shuffle32);
#endif
    return forms;
}

void SlotTexts::markContainingAny(const MultiPattern &patterns, std::vector<char> &marks) const
{
    static const ScanForm fastest = scanForms().back();
    markContainingAny(patterns, marks, fastest);
}

void SlotTexts::markContainingAny(const MultiPattern &patterns, std::vector<char> &marks, ScanForm form) const
{
    if (patterns.isEmpty() || m_ends.empty())
        return;
    const auto *bytes = reinterpret_cast<const unsigned char *>(m_block.constData());
    const size_t size = size_t(m_block.size());
    // Entries of the table are the next state times the class count (so no multiplication
    // per byte), negative when the state ends a pattern.
    const quint64 *grams = patterns.m_gramFilter.empty() ? nullptr : patterns.m_gramFilter.data();
    const quint32 gramMask = patterns.m_gramMask;
    AutomatonRun run{bytes, size, patterns.m_next.data(), patterns.m_classOf, m_ends, m_slots, marks};
    const qint32 *next = run.next;
    const unsigned char *classOf = run.classOf;
    const unsigned char *starts = patterns.m_startsPattern;
    size_t at = 0;
#if defined(TIVALO_SHUFFLE_SCAN)
    const MultiPatternGroups groups{patterns.m_fingerprint, patterns.m_lowHalf, patterns.m_highHalf,
                                    patterns.m_groupPatterns, patterns.m_longGroups};
    // The fingerprint's length as a constant, so that its tables stay in registers.
    if (form == ScanForm::Shuffle32) {
        at = groups.fingerprint == 3   ? shuffleScan32<3>(groups, run, at)
            : groups.fingerprint == 2 ? shuffleScan32<2>(groups, run, at)
                                      : shuffleScan32<1>(groups, run, at);
    } else if (form == ScanForm::Shuffle16) {
        at = groups.fingerprint == 3   ? shuffleScan16<3>(groups, run, at)
            : groups.fingerprint == 2 ? shuffleScan16<2>(groups, run, at)
                                      : shuffleScan16<1>(groups, run, at);
    }
    if (at >= size)
        return;
#else
    Q_UNUSED(form);
#endif
    if (grams && size >= 4) {
        // Every pattern is at least three bytes long: positions whose first bytes begin
        // no pattern are passed over by a test of one bit each, with no chain of table reads;
        // the automaton runs from a candidate until it finds a pattern or falls back to the
        // start (then no pattern is under way, and the filter takes over again).
        const size_t last = size - 4;
        while (at <= last) {
            quint32 word;
            std::memcpy(&word, bytes + at, sizeof word);
            const quint32 slot = gramSlot(qFromLittleEndian(word) & gramMask);
            at = grams[slot >> 6] & (quint64(1) << (slot & 63)) ? run.runFrom(at) : at + 1;
        }
    }
    qint32 state = 0;
    for (; at < size; ++at) {
        if (state == 0) {
            // At the start state only a byte that begins some pattern leads anywhere.
            while (at < size && !starts[bytes[at]])
                ++at;
            if (at == size)
                break;
        }
        state = next[size_t(state) + classOf[bytes[at]]];
        if (state >= 0)
            continue;
        at = run.mark(at); // the NUL: the loop steps past it
        state = 0;
    }
}

void SlotTexts::countGrams()
{
    m_gramCounts.assign(size_t(1) << 16, 0);
    const auto *bytes = reinterpret_cast<const unsigned char *>(m_block.constData());
    const size_t size = size_t(m_block.size());
    for (size_t at = 0; at + 4 <= size; ++at) {
        quint32 word;
        std::memcpy(&word, bytes + at, sizeof word);
        quint16 &count = m_gramCounts[gramSlot(qFromLittleEndian(word))];
        if (count != 0xFFFF)
            ++count;
    }
}

void SlotTexts::markContainingAny(const SampledPatterns &patterns, std::vector<char> &marks) const
{
    if (patterns.isEmpty() || m_ends.empty() || m_block.size() < 4)
        return;
    const auto *bytes = reinterpret_cast<const unsigned char *>(m_block.constData());
    const size_t size = size_t(m_block.size());
    const size_t last = size - 4;
    const size_t stride = size_t(patterns.m_stride);
    const quint64 *filter = patterns.m_filter.data();
    const auto anchorsBegin = patterns.m_anchors.begin();
    const auto anchorsEnd = patterns.m_anchors.end();
    const quint32 *firstAnchor = patterns.m_firstAnchor.data();
    size_t at = 0;
    while (at <= last) {
        quint32 word;
        std::memcpy(&word, bytes + at, sizeof word);
        word = qFromLittleEndian(word);
        const quint32 slot = gramSlot(word);
        if (!(filter[slot >> 6] & (quint64(1) << (slot & 63)))) {
            at += stride;
            continue;
        }
        // The patterns anchored on this gram, each tried where it would begin.
        size_t resume = at + stride;
        auto anchor = anchorsBegin + qptrdiff(firstAnchor[slot]);
        for (; anchor != anchorsEnd && anchor->slot == slot; ++anchor) {
            if (anchor->gram != word || anchor->offset > at)
                continue;
            const QByteArray &pattern = patterns.m_patterns[anchor->pattern];
            const size_t begin = at - anchor->offset;
            const size_t length = size_t(pattern.size());
            // A pattern holds no NUL, so a match never runs over the end of an entry.
            if (begin + length > size || std::memcmp(bytes + begin, pattern.constData(), length) != 0)
                continue;
            const auto entry = size_t(std::lower_bound(m_ends.begin(), m_ends.end(), quint32(begin)) - m_ends.begin());
            marks[size_t(slotOf(entry))] = 1;
            resume = size_t(m_ends[entry]) + 1; // one hit per entry is enough
            break;
        }
        at = resume;
    }
}

bool SampledPatterns::suits(const std::vector<QByteArray> &patterns)
{
    return std::all_of(patterns.begin(), patterns.end(),
                       [](const QByteArray &p) { return p.size() >= 4 && p.size() <= 0xFFFF && !p.contains('\0'); });
}

SampledPatterns::SampledPatterns(const std::vector<QByteArray> &given, const std::vector<quint16> &counts)
{
    if (!suits(given))
        return;
    m_patterns = given;
    std::sort(m_patterns.begin(), m_patterns.end());
    m_patterns.erase(std::unique(m_patterns.begin(), m_patterns.end()), m_patterns.end());
    if (m_patterns.empty() || m_patterns.size() > 0xFFFF) {
        m_patterns.clear();
        return;
    }
    qsizetype shortest = m_patterns.front().size();
    for (const QByteArray &pattern : m_patterns)
        shortest = std::min(shortest, pattern.size());
    constexpr int kMaxStride = 8;
    m_stride = int(std::min<qsizetype>(kMaxStride, shortest - 3));
    m_filter.assign(size_t(1) << 10, 0);
    const auto gramAt = [](const QByteArray &pattern, qsizetype offset) {
        quint32 word;
        std::memcpy(&word, pattern.constData() + offset, sizeof word);
        return qFromLittleEndian(word);
    };
    for (size_t p = 0; p < m_patterns.size(); ++p) {
        const QByteArray &pattern = m_patterns[p];
        const qsizetype windows = pattern.size() - 3;
        for (qsizetype first = 0; first < m_stride; ++first) {
            // The rarest gram among the offsets of this class.
            qsizetype best = first;
            quint32 bestCount = std::numeric_limits<quint32>::max();
            for (qsizetype offset = first; offset < windows; offset += m_stride) {
                const quint32 count = counts.empty() ? 0 : counts[gramSlot(gramAt(pattern, offset))];
                if (count < bestCount) {
                    bestCount = count;
                    best = offset;
                }
            }
            const quint32 gram = gramAt(pattern, best);
            const auto slot = quint16(gramSlot(gram));
            m_filter[slot >> 6] |= quint64(1) << (slot & 63);
            m_anchors.push_back({gram, quint16(p), quint16(best), slot});
        }
    }
    std::sort(m_anchors.begin(), m_anchors.end(), [](const Anchor &a, const Anchor &b) { return a.slot < b.slot; });
    m_firstAnchor.resize(size_t(1) << 16);
    for (size_t i = m_anchors.size(); i > 0; --i)
        m_firstAnchor[m_anchors[i - 1].slot] = quint32(i - 1);
}

MultiPattern::MultiPattern(const std::vector<QByteArray> &given)
{
    // The lower-cased and folded forms of a text are mostly the same: each pattern once.
    std::vector<QByteArray> patterns = given;
    std::sort(patterns.begin(), patterns.end());
    patterns.erase(std::unique(patterns.begin(), patterns.end()), patterns.end());
    // Byte classes: one per byte that occurs in a pattern, class 0 for all others.
    for (const QByteArray &pattern : patterns) {
        for (char c : pattern) {
            const auto b = static_cast<unsigned char>(c);
            if (b != 0 && m_classOf[b] == 0)
                m_classOf[b] = static_cast<unsigned char>(m_classes++);
        }
    }
    // The trie, then the failure links turned into a full transition table (breadth first).
    m_next.assign(size_t(m_classes), -1);
    m_accepts.assign(1, 0);
    for (const QByteArray &pattern : patterns) {
        if (pattern.isEmpty() || pattern.contains('\0'))
            continue;
        m_empty = false;
        qint32 state = 0;
        for (char c : pattern) {
            const size_t at = size_t(state) * size_t(m_classes) + m_classOf[static_cast<unsigned char>(c)];
            if (m_next[at] < 0) {
                m_next[at] = qint32(m_accepts.size());
                m_accepts.push_back(0);
                m_next.resize(m_next.size() + size_t(m_classes), -1);
            }
            state = m_next[at];
        }
        m_accepts[size_t(state)] = 1;
    }
    std::vector<qint32> fail(m_accepts.size(), 0);
    std::deque<qint32> queue;
    for (int c = 0; c < m_classes; ++c) {
        qint32 &target = m_next[size_t(c)];
        if (target < 0) {
            target = 0;
        } else {
            fail[size_t(target)] = 0;
            queue.push_back(target);
        }
    }
    while (!queue.empty()) {
        const qint32 state = queue.front();
        queue.pop_front();
        if (m_accepts[size_t(fail[size_t(state)])])
            m_accepts[size_t(state)] = 1;
        for (int c = 0; c < m_classes; ++c) {
            const size_t at = size_t(state) * size_t(m_classes) + size_t(c);
            const qint32 viaFail = m_next[size_t(fail[size_t(state)]) * size_t(m_classes) + size_t(c)];
            if (m_next[at] < 0) {
                m_next[at] = viaFail;
            } else {
                fail[size_t(m_next[at])] = viaFail;
                queue.push_back(m_next[at]);
            }
        }
    }
    // The scan's form: each entry the target's row offset, negated (minus one) when the
    // target ends a pattern; a matching scan restarts from the start state anyway.
    for (qint32 &target : m_next) {
        const qint32 offset = target * m_classes;
        target = m_accepts[size_t(target)] ? -1 - offset : offset;
    }
    for (int b = 1; b < 256; ++b)
        m_startsPattern[b] = m_classOf[b] != 0 && m_next[m_classOf[b]] != 0 ? 1 : 0;
    // The shuffle forms' groups: sorted patterns cut into eight runs, so that the patterns of
    // a group share their first bytes and the group's halves match few other bytes.
    std::vector<const QByteArray *> searched;
    for (const QByteArray &pattern : patterns) {
        if (!pattern.isEmpty() && !pattern.contains('\0'))
            searched.push_back(&pattern);
    }
    if (!searched.empty()) {
        qsizetype shortestSearched = searched.front()->size();
        for (const QByteArray *pattern : searched)
            shortestSearched = std::min(shortestSearched, pattern->size());
        m_fingerprint = int(std::min<qsizetype>(3, shortestSearched));
        for (size_t k = 0; k < searched.size(); ++k) {
            const QByteArray &pattern = *searched[k];
            const size_t group = k * 8 / searched.size();
            const auto groupBit = static_cast<unsigned char>(1u << group);
            for (int i = 0; i < m_fingerprint; ++i) {
                const auto b = static_cast<unsigned char>(pattern.at(i));
                m_lowHalf[i][b & 0x0F] |= groupBit;
                m_highHalf[i][b >> 4] |= groupBit;
            }
            if (pattern.size() > 8) {
                m_longGroups |= groupBit;
                continue;
            }
            unsigned char bytes[8] = {};
            unsigned char mask[8] = {};
            std::memcpy(bytes, pattern.constData(), size_t(pattern.size()));
            std::memset(mask, 0xFF, size_t(pattern.size()));
            ShortPattern word{};
            std::memcpy(&word.bytes, bytes, sizeof bytes);
            std::memcpy(&word.mask, mask, sizeof mask);
            m_groupPatterns[group].push_back(word);
        }
    }
    // The filter of the patterns' first three bytes (four when every pattern has as many,
    // which passes over more positions), when every pattern is long enough for it.
    qsizetype shortest = patterns.empty() ? 0 : patterns.front().size();
    for (const QByteArray &pattern : patterns)
        shortest = std::min(shortest, pattern.size());
    if (shortest >= 3) {
        m_gramMask = shortest >= 4 ? 0xFFFFFFFFu : 0xFFFFFFu;
        m_gramFilter.assign(size_t(1) << 10, 0);
        for (const QByteArray &pattern : patterns) {
            const auto *b = reinterpret_cast<const unsigned char *>(pattern.constData());
            const quint32 first = quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16
                | (shortest >= 4 ? quint32(b[3]) << 24 : 0u);
            const quint32 slot = gramSlot(first);
            m_gramFilter[slot >> 6] |= quint64(1) << (slot & 63);
        }
    }
}

namespace {

bool isPlainAsciiName(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

QByteArray withoutNonAlnum(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c.isLetterOrNumber())
            out.append(c);
    }
    return out.toUtf8();
}

} // namespace

QByteArray SearchIndex::lowerForm(QStringView text)
{
    return text.toString().toLower().toUtf8();
}

QByteArray SearchIndex::foldedForm(QStringView text)
{
    return TmdbText::foldTr(TmdbText::trLower(text)).toUtf8();
}

QByteArray SearchIndex::alnumForm(QStringView text)
{
    return withoutNonAlnum(text.toString().toLower());
}

QByteArray SearchIndex::cheapForm(QStringView text)
{
    return TmdbText::cheapKey(text).toUtf8();
}

SearchIndex SearchIndex::build(const ChannelList &channels, const SeriesList &series)
{
    SearchIndex index;
    index.m_channelCount = channels ? int(channels->size()) : 0;
    index.m_seriesCount = series ? int(series->size()) : 0;
    QByteArray lower;
    QByteArray alnum;
    int slot = 0;
    index.m_groupOfSlot.reserve(size_t(index.m_channelCount) + size_t(index.m_seriesCount));
    QHash<QString, quint32> numberOfGroup;
    const auto numberGroup = [&](const QString &group) {
        // A playlist lists a category's items together: most items take their neighbour's number.
        if (!index.m_groupOfSlot.empty() && index.m_groups[index.m_groupOfSlot.back()] == group) {
            index.m_groupOfSlot.push_back(index.m_groupOfSlot.back());
            return;
        }
        quint32 &number = numberOfGroup[group];
        if (number == 0) {
            index.m_groups.push_back(group);
            number = quint32(index.m_groups.size()); // one past, so that 0 says "not seen yet"
        }
        index.m_groupOfSlot.push_back(number - 1);
    };
    const auto add = [&](const QString &name) {
        if (isPlainAsciiName(name)) {
            // Plain ASCII, most of a playlist: every form is the ASCII lower case ("I" goes to
            // "ı" and folds back to "i"), written without building strings.
            lower.resize(name.size());
            alnum.resize(0);
            for (qsizetype i = 0; i < name.size(); ++i) {
                char c = char(name.at(i).unicode());
                if (c >= 'A' && c <= 'Z')
                    c = char(c + ('a' - 'A'));
                lower[i] = c;
                if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
                    alnum.append(c);
            }
            index.m_lower.append(lower);
            index.m_alnum.append(alnum);
        } else {
            const QByteArray lowerText = lowerForm(name);
            const QByteArray foldedText = foldedForm(name);
            const QByteArray alnumText = alnumForm(name);
            const QByteArray cheapText = cheapForm(name);
            index.m_lower.append(lowerText);
            index.m_alnum.append(alnumText);
            if (foldedText != lowerText)
                index.m_foldedApart.append(foldedText, slot);
            if (cheapText != alnumText)
                index.m_cheapApart.append(cheapText, slot);
        }
        ++slot;
    };
    if (channels) {
        for (const M3UChannel &item : *channels) {
            numberGroup(item.group());
            if (item.type() == StreamType::live || item.type() == StreamType::movie) {
                add(item.name());
            } else {
                index.m_lower.append({});
                index.m_alnum.append({});
                ++slot;
            }
        }
    }
    if (series) {
        for (const TVSeries &item : *series) {
            numberGroup(item.group());
            add(item.name());
        }
    }
    index.m_lower.squeeze();
    index.m_foldedApart.squeeze();
    index.m_alnum.squeeze();
    index.m_cheapApart.squeeze();
    index.m_lower.countGrams();
    index.m_alnum.countGrams();
    return index;
}

qsizetype SearchIndex::memoryBytes() const
{
    // The category names are the catalogue's own texts, shared, not copied.
    const qsizetype groupBytes = qsizetype(m_groupOfSlot.capacity() * sizeof(quint32) + m_groups.capacity() * sizeof(QString));
    return m_lower.memoryBytes() + m_foldedApart.memoryBytes() + m_alnum.memoryBytes() + m_cheapApart.memoryBytes()
        + groupBytes;
}

void SearchIndex::markNames(QByteArrayView lower, QByteArrayView folded, std::vector<char> &marks) const
{
    m_lower.markContaining(lower, marks);
    if (folded.isEmpty())
        return;
    // Where an item's folded form equals its lower case, the folded query is sought there.
    if (folded != lower)
        m_lower.markContaining(folded, marks);
    m_foldedApart.markContaining(folded, marks);
}

void SearchIndex::markAlternatives(const std::vector<QByteArray> &plain, const std::vector<QByteArray> &compact,
                                   std::vector<char> &marks) const
{
    // Patterns of four bytes and more are found by the sampled filter; a set with a shorter
    // one goes through the automaton.
    const auto markIn = [&marks](const std::vector<QByteArray> &patterns, const SlotTexts &main, const SlotTexts &apart) {
        if (patterns.empty())
            return;
        if (SampledPatterns::suits(patterns)) {
            const SampledPatterns sampled(patterns, main.gramCounts());
            main.markContainingAny(sampled, marks);
            apart.markContainingAny(sampled, marks);
        } else {
            const MultiPattern automaton(patterns);
            main.markContainingAny(automaton, marks);
            apart.markContainingAny(automaton, marks);
        }
    };
    markIn(plain, m_lower, m_foldedApart);
    markIn(compact, m_alnum, m_cheapApart);
}
