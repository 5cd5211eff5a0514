/*
 * Builds one lookup over several guide stores and answers queries from it. The merge runs in two
 * passes: the first settles which store owns each channel id, the second gathers names for the ids
 * that won a place, so it has to come after. Queries then go from id to a store pointer and an
 * index inside that store, and read the programmes from there.
 */
#include "guide/epg_guide.h"

#include <QDateTime>

std::shared_ptr<const EpgGuide> EpgGuide::merge(const std::vector<std::shared_ptr<const EpgGuideStore>> &sources,
                                                int maxChannels)
{
    auto guide = std::make_shared<EpgGuide>();
    for (const std::shared_ptr<const EpgGuideStore> &source : sources) {
        if (!source || source->isEmpty())
            continue;
        bool used = false;
        for (int c = 0; c < source->channelCount(); ++c) {
            const QString &id = source->channelId(c);
            // An id without programmes here stays unclaimed, so a later source can still supply
            // it.
            if (source->programmeCount(c) == 0 || guide->m_byId.contains(id))
                continue;
            if (guide->m_ids.size() >= maxChannels)
                break;
            // The raw store pointer stays valid because a source that gave a channel is also kept
            // in m_sources.
            const Channel channel{source.get(), c, int(guide->m_ids.size())};
            guide->m_byId.insert(id, channel);
            guide->m_channels.push_back(channel);
            guide->m_ids.append(id);
            guide->m_programmeCount += source->programmeCount(c);
            used = true;
        }
        if (used)
            guide->m_sources.push_back(source);
    }
    // Names of every source, only for merged ids, each name once, first appearance first.
    QHash<QString, qsizetype> nameSlot;
    for (const std::shared_ptr<const EpgGuideStore> &source : sources) {
        // A source that won no channel still adds its names here.
        if (!source)
            continue;
        for (const auto &[id, names] : source->displayNames()) {
            if (!guide->m_byId.contains(id))
                continue;
            auto slot = nameSlot.constFind(id);
            if (slot == nameSlot.constEnd()) {
                // Holds a position, not a reference, since appending to m_names may move its
                // elements.
                slot = nameSlot.insert(id, guide->m_names.size());
                guide->m_names.append({id, {}});
            }
            QStringList &merged = guide->m_names[*slot].second;
            for (const QString &name : names) {
                if (!merged.contains(name))
                    merged.append(name);
            }
        }
    }
    return guide;
}

EpgGuide::Channel EpgGuide::channel(const QString &channelId) const { return m_byId.value(channelId); }

QList<EpgProgram> EpgGuide::programmes(const QString &channelId) const
{
    const Channel c = channel(channelId);
    if (!c.store)
        return {};
    QList<EpgProgram> list;
    const qsizetype count = c.store->programmeCount(c.index);
    list.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        list.append(c.store->programme(c.index, i));
    return list;
}

QSet<QDate> EpgGuide::localDays() const
{
    // Every zone offset is a whole number of quarter hours, so one conversion per quarter hour
    // met stands for all the instants in it: a large guide has millions of times but a few
    // hundred quarters.
    constexpr qint64 kQuarterMs = 15 * 60 * 1000;
    QHash<qint64, QDate> dayOfQuarter;
    QSet<QDate> days;
    auto note = [&](qint64 ms) {
        // Rounds down for times before 1970 too: -1 ms gives quarter -1, where plain division
        // would give 0 and so mix it with the quarter after the epoch.
        const qint64 quarter = ms >= 0 ? ms / kQuarterMs : -((-ms + kQuarterMs - 1) / kQuarterMs);
        auto found = dayOfQuarter.constFind(quarter);
        if (found == dayOfQuarter.constEnd()) {
            const QDate day = QDateTime::fromMSecsSinceEpoch(quarter * kQuarterMs).date();
            found = dayOfQuarter.insert(quarter, day);
            days.insert(day);
        }
    };
    for (const QString &id : m_ids) {
        // The store can't be null here, as merge puts each id into m_ids and m_byId together.
        const Channel c = m_byId.value(id);
        for (qsizetype i = 0; i < c.store->programmeCount(c.index); ++i) {
            const EpgGuideStore::Programme &p = c.store->programmeAt(c.index, i);
            note(p.startMs);
            note(p.endMs);
        }
    }
    return days;
}
