/*
 * Builds an open-addressing hash table from channel keys to their places in a list, and looks keys
 * up in it. The constructor fills it once; find repeats the same seed, mask and linear probing, so
 * the two must change together. Slots hold positions, not keys, so a matching hash is confirmed by
 * reading the key through the shared list.
 */
#include "catalogue/live_number_table.h"

#include "platform/huge_page_arena.h"

#include <QHashFunctions>
#include <limits>

LiveNumberTable::LiveNumberTable(Channels channels)
    : m_channels(std::move(channels)), m_seed(QHashSeed::globalSeed())
{
    if (!m_channels || m_channels->empty())
        return;
    const auto &list = *m_channels;
    // Positions are 32-bit and number a channel from 1 in an int.
    if (list.size() >= size_t(std::numeric_limits<int>::max()))
        qBadAlloc();
    // A power of two lets a mask replace the modulo: 20 channels need 40 slots and get 64. At
    // least half the slots stay empty, which is what ends the probe loops here and in find.
    size_t capacity = 16;
    while (capacity < list.size() * 2)
        capacity *= 2;
    m_slots = HugePageArena::list<Slot>(qsizetype(capacity));
    m_slots.resize(qsizetype(capacity), Slot{kEmpty, 0});
    Slot *const table = m_slots.data();
    const size_t mask = capacity - 1;
    for (uint32_t position = 0; position < uint32_t(list.size()); ++position) {
        const QString &key = list[position]->key();
        const size_t hash = qHash(QStringView(key), m_seed);
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot &slot = table[at];
            if (slot.position == kEmpty) {
                slot = Slot{position, uint32_t(hash)};
                ++m_count;
                break;
            }
            if (slot.hash == uint32_t(hash) && list[slot.position]->key() == key)
                break; // numbered at its first place already
        }
    }
}

std::optional<int> LiveNumberTable::find(QStringView key) const
{
    if (m_count == 0)
        return std::nullopt;
    const auto &list = *m_channels;
    const size_t mask = size_t(m_slots.size()) - 1;
    const size_t hash = qHash(key, m_seed);
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot &slot = m_slots[qsizetype(at)];
        if (slot.position == kEmpty)
            return std::nullopt;
        if (slot.hash == uint32_t(hash) && QStringView(list[slot.position]->key()) == key)
            return int(slot.position) + 1;
    }
}
