#include "catalogue/search_index.h"

#include "metadata/tmdb_text.h"

#include <QtEndian>

#if defined(__SSE2__)
#include <emmintrin.h>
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

} // namespace

void SlotTexts::markContainingAny(const MultiPattern &patterns, std::vector<char> &marks) const
{
    if (patterns.isEmpty() || m_ends.empty())
        return;
    const auto *bytes = reinterpret_cast<const unsigned char *>(m_block.constData());
    const size_t size = size_t(m_block.size());
    // Entries of the table are the next state times the class count (so no multiplication
    // per byte), negative when the state ends a pattern.
    const qint32 *next = patterns.m_next.data();
    const unsigned char *classOf = patterns.m_classOf;
    const unsigned char *starts = patterns.m_startsPattern;
    const quint64 *grams = patterns.m_gramFilter.empty() ? nullptr : patterns.m_gramFilter.data();
    const quint32 gramMask = patterns.m_gramMask;
    size_t entry = 0;
    // Marks the entry that holds `at` and answers the position of its NUL.
    const auto mark = [&](size_t at) {
        while (m_ends[entry] < at)
            ++entry;
        marks[size_t(slotOf(entry))] = 1;
        return size_t(m_ends[entry++]);
    };
    size_t at = 0;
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
            if (!(grams[slot >> 6] & (quint64(1) << (slot & 63)))) {
                ++at;
                continue;
            }
            qint32 state = 0;
            size_t p = at;
            for (; p < size; ++p) {
                state = next[size_t(state) + classOf[bytes[p]]];
                if (state <= 0)
                    break;
            }
            if (p == size)
                return;
            at = state < 0 ? mark(p) + 1 : p + 1;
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
        at = mark(at); // the NUL: the loop steps past it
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
