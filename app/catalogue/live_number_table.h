#pragma once

#include "catalogue/channel.h"
#include "platform/huge_page_arena.h"

#include <QList>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The numbers of a catalogue's live channels: item key to channel number, number n belonging
// to the n-th channel of the ordered list the table was made from (which it keeps alive).
//
// It is published with every catalogue and asked once per shown channel, so it is made once
// at its size: an open-addressing table of positions in that list, at most half full, each
// slot a position and the key's hash. For 120,000 channels that is one 2 MiB block on a huge
// page instead of a hash node and a key per channel spread over the heap.
class LiveNumberTable {
public:
    using Channels = std::shared_ptr<const std::vector<const M3UChannel *, HugePageArena::SlabAllocator<const M3UChannel *>>>;

    LiveNumberTable() = default; // no numbers

    // Numbers `channels` 1, 2, 3, ... in their order; each key is meant to come once. One that
    // comes again keeps the number of its first place, and the later place's number is left
    // to no channel.
    explicit LiveNumberTable(Channels channels);

    bool isEmpty() const { return m_count == 0; }
    qsizetype size() const { return m_count; }

    // The number of the channel with item key `key`, if it has one.
    std::optional<int> find(QStringView key) const;
    int value(QStringView key, int fallback = 0) const { return find(key).value_or(fallback); }
    bool contains(QStringView key) const { return find(key).has_value(); }

private:
    struct Slot {
        uint32_t position; // in m_channels; kEmpty when the slot is free
        uint32_t hash;     // the key's hash, so that most probes never touch the channel
    };
    static constexpr uint32_t kEmpty = UINT32_MAX;

    Channels m_channels;
    QList<Slot> m_slots;
    size_t m_seed = 0;
    qsizetype m_count = 0;
};
