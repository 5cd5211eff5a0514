#pragma once

#include "catalogue/channel_state.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <vector>

// Per-item texts laid end to end in one UTF-8 block, each followed by a NUL byte, so that one
// pass of a substring search over the block finds every item whose text contains a needle.
// An item is a slot number; `slots` is empty when entry i is slot i.
class SlotTexts {
public:
    void append(QByteArrayView text);            // the next slot's text
    void append(QByteArrayView text, int slot);  // sparse: only some slots have a text
    void squeeze();

    bool isEmpty() const { return m_ends.empty(); }
    qsizetype memoryBytes() const;

    // Sets marks[slot] for every slot whose text contains `needle` (not empty).
    void markContaining(QByteArrayView needle, std::vector<char> &marks) const;
    // How the automaton's pass finds the places where a pattern may begin: one position at a
    // time, or sixteen (SSSE3) or thirty-two (AVX2) at once by byte shuffles of the patterns'
    // first bytes. Every form marks the same slots.
    enum class ScanForm { Scalar, Shuffle16, Shuffle32 };
    // The forms this processor runs, the fastest last.
    static std::vector<ScanForm> scanForms();

    // Sets marks[slot] for every slot whose text contains one of the patterns.
    void markContainingAny(const class MultiPattern &patterns, std::vector<char> &marks) const;
    void markContainingAny(const class MultiPattern &patterns, std::vector<char> &marks, ScanForm form) const;
    void markContainingAny(const class SampledPatterns &patterns, std::vector<char> &marks) const;

    // Counts the block's 4-byte grams by filter slot, so that a pattern set can pick the grams
    // of its patterns that the block holds least (see SampledPatterns).
    void countGrams();
    const std::vector<quint16> &gramCounts() const { return m_gramCounts; }

private:
    int slotOf(size_t entry) const { return m_slots.empty() ? int(entry) : int(m_slots[entry]); }

    QByteArray m_block;
    std::vector<quint32> m_ends; // per entry, the offset of its terminating NUL
    std::vector<quint32> m_slots;
    std::vector<quint16> m_gramCounts; // per filter slot, saturating; empty until counted
};

// Patterns of at least four bytes found by looking at every k-th position of a block only,
// k being the shortest pattern's length less three (at most 8): any occurrence of a pattern
// then holds one looked-at position at each of the k offsets modulo k, so each pattern gives
// the filter one 4-byte gram per offset class, the rarest of its class by the block's gram
// counts. A looked-at position whose gram is in the filter is checked against the patterns
// anchored there; most positions cost one bit test and nothing else.
class SampledPatterns {
public:
    // `counts`: SlotTexts::gramCounts() of the block mostly searched (empty: every gram alike).
    SampledPatterns(const std::vector<QByteArray> &patterns, const std::vector<quint16> &counts);

    // False when a pattern is shorter than four bytes or holds a NUL: such sets need the
    // automaton (MultiPattern).
    static bool suits(const std::vector<QByteArray> &patterns);
    bool isEmpty() const { return m_patterns.empty(); }
    int stride() const { return m_stride; }

private:
    friend class SlotTexts;
    struct Anchor {
        quint32 gram;    // the four bytes as a little-endian word
        quint16 pattern; // index in m_patterns
        quint16 offset;  // of the gram in the pattern
        quint16 slot;    // filter slot of the gram
    };
    std::vector<QByteArray> m_patterns;
    int m_stride = 1;
    std::vector<quint64> m_filter;  // one bit per filter slot
    std::vector<Anchor> m_anchors;  // sorted by slot
    // Per filter slot, the index of its first anchor (the others follow it); only read where
    // the filter's bit is set.
    std::vector<quint32> m_firstAnchor;
};

// Several byte patterns found in one pass (an Aho-Corasick automaton over the pattern bytes;
// every other byte, NUL included, leads back to the start).
class MultiPattern {
public:
    explicit MultiPattern(const std::vector<QByteArray> &patterns);
    bool isEmpty() const { return m_empty; }

    // A pattern of up to eight bytes as a word, and the mask of its length.
    struct ShortPattern {
        quint64 bytes;
        quint64 mask;
    };

private:
    friend class SlotTexts;
    int m_classes = 1;
    unsigned char m_classOf[256] = {};
    std::vector<qint32> m_next; // state * m_classes + class
    std::vector<char> m_accepts;
    unsigned char m_startsPattern[256] = {};
    // One bit per slot of the patterns' first three or four bytes; empty when a pattern is
    // shorter than three.
    std::vector<quint64> m_gramFilter;
    quint32 m_gramMask = 0xFFFFFFu;
    // The shuffle forms' tables: the patterns in eight groups; for each of the first
    // m_fingerprint bytes of a pattern (up to three), per value of the byte's low and high
    // half, one bit per group that has a pattern with that half there. A position where the
    // three bytes' bits share a group may begin a pattern of that group.
    int m_fingerprint = 0;
    alignas(16) unsigned char m_lowHalf[3][16] = {};
    alignas(16) unsigned char m_highHalf[3][16] = {};
    // Per group, its patterns of up to eight bytes as words to compare a position's eight
    // bytes with (under a mask of the pattern's length); a group with a longer pattern is
    // left to the automaton (its bit in m_longGroups).
    std::vector<ShortPattern> m_groupPatterns[8];
    unsigned m_longGroups = 0;
    bool m_empty = true;
};

// The forms in which search compares item names, for every item of `allChannels` (live
// channels and movies; other kinds stay empty) followed by every series: the name lower-cased,
// its alphanumeric form (letters and digits only), and, where they differ, the Turkish-aware
// folded forms of both (foldTr of trLower: "İSTANBUL" lower-cases to "i̇stanbul" but folds to
// "istanbul"). Built once per published catalogue in a worker, beside the title index.
class SearchIndex {
public:
    static SearchIndex build(const ChannelList &channels, const SeriesList &series);

    int channelCount() const { return m_channelCount; }
    int seriesCount() const { return m_seriesCount; }
    int slotCount() const { return m_channelCount + m_seriesCount; }
    qsizetype memoryBytes() const;

    // The forms of one text as the index keeps them.
    static QByteArray lowerForm(QStringView text);
    static QByteArray foldedForm(QStringView text);
    static QByteArray alnumForm(QStringView text);   // of the lower-cased text
    static QByteArray cheapForm(QStringView text);   // of the folded text

    // Per slot, the number of its item's category among `groups()`: a test by category (hidden
    // groups, a genre's keywords) is made once per category instead of once per item.
    const std::vector<quint32> &groupOfSlot() const { return m_groupOfSlot; }
    const std::vector<QString> &groups() const { return m_groups; }

    // Marks the slots whose name contains `lower` in lower case or `folded` in folded form.
    void markNames(QByteArrayView lower, QByteArrayView folded, std::vector<char> &marks) const;
    // Marks the slots whose name, lower-cased or folded, contains one of `plain`, or whose
    // alphanumeric or cheap form contains one of `compact`.
    void markAlternatives(const std::vector<QByteArray> &plain, const std::vector<QByteArray> &compact,
                          std::vector<char> &marks) const;

private:
    int m_channelCount = 0;
    int m_seriesCount = 0;
    SlotTexts m_lower;
    SlotTexts m_foldedApart; // only the slots whose folded form differs from the lower one
    SlotTexts m_alnum;
    SlotTexts m_cheapApart;
    std::vector<quint32> m_groupOfSlot;
    std::vector<QString> m_groups;
};
