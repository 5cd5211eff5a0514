#pragma once

#include "guide/epg_guide_store.h"
#include "guide/epg_program.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// The guide of several sources seen as one: per channel id the programmes of the first source
// that has any for it, whole (a later source's list is never mixed in), and the display names
// all sources give that id. The sources' stores are shared, not copied. Immutable once made.
class EpgGuide {
public:
    static constexpr int kMaxChannels = 5000;

    // Merges in source order; a channel id new to the merge is taken only while fewer than
    // `maxChannels` ids are merged.
    static std::shared_ptr<const EpgGuide> merge(const std::vector<std::shared_ptr<const EpgGuideStore>> &sources,
                                                 int maxChannels = kMaxChannels);

    bool isEmpty() const { return m_ids.isEmpty(); }
    qsizetype channelCount() const { return m_ids.size(); }
    qsizetype programmeCount() const { return m_programmeCount; }
    // Channel ids in merge order.
    const QStringList &channelIds() const { return m_ids; }
    bool contains(const QString &channelId) const { return m_byId.contains(channelId); }
    // Display names of merged channels, in merge order of the ids that have names.
    const QList<std::pair<QString, QStringList>> &displayNames() const { return m_names; }

    // Where a channel's programmes lie, and its place in channelIds(); null store when the id
    // is not merged.
    struct Channel {
        const EpgGuideStore *store = nullptr;
        int index = -1;
        int ordinal = -1;
    };
    Channel channel(const QString &channelId) const;
    Channel channelAt(qsizetype ordinal) const { return m_channels[size_t(ordinal)]; }
    QList<EpgProgram> programmes(const QString &channelId) const;

    // The local calendar days the start or end of any programme touches (in the zone of the
    // process). Walks every programme: made once per guide, off the UI thread.
    QSet<QDate> localDays() const;

private:
    std::vector<std::shared_ptr<const EpgGuideStore>> m_sources;
    QStringList m_ids;
    std::vector<Channel> m_channels; // in the order of m_ids
    QHash<QString, Channel> m_byId;
    QList<std::pair<QString, QStringList>> m_names;
    qsizetype m_programmeCount = 0;
};
