/*
 * Scans the catalogue's movie and series lists for titles whose group is not hidden, and keeps for
 * each list the positions found, a group number beside each position, and the group texts those
 * numbers index. The position methods do the scan and refill the memo when the list or hidden set
 * has changed; the group getters run them first and then read the same memo. The returned
 * references point into that memo, so a later recomputation changes what they show.
 */
#include "catalogue/shown_library.h"

#include <QHash>

namespace {

// A null set hides nothing, just like an empty one; it is tested first because the other two tests
// dereference it.
bool groupShown(const TextSet &hidden, const QString &group)
{
    return !hidden || hidden->isEmpty() || !hidden->contains(group);
}

// Numbers the group texts of a list as it is scanned, and says whether each group is
// shown. A catalogue usually lists a category's items together: the previous text is
// checked first, then one hash look-up per item at most, and the hidden set is asked once
// per group.
class GroupNumbers {
public:
    // `names` must come in empty: an id is the size of `names` at insertion, and it also indexes
    // `m_shown`, which starts empty.
    GroupNumbers(const TextSet &hidden, QStringList &names) : m_hidden(hidden), m_names(names) {}
    int idOf(const QString &group)
    {
        // Compares storage address and length, not characters; an equal text stored elsewhere
        // falls through to the hash and still gets its old id.
        if (m_last && m_last->constData() == group.constData() && m_last->size() == group.size())
            return m_lastId;
        auto it = m_ids.constFind(group);
        if (it == m_ids.constEnd()) {
            it = m_ids.insert(group, int(m_names.size()));
            m_names.append(group);
            m_shown.push_back(groupShown(m_hidden, group));
        }
        // Only the address is kept, so the caller's string must still exist at the next call.
        m_last = &group;
        m_lastId = it.value();
        return m_lastId;
    }
    bool shown(int id) const { return m_shown[size_t(id)]; }

private:
    const TextSet &m_hidden;
    QStringList &m_names;
    QHash<QString, int> m_ids;
    std::vector<bool> m_shown;
    const QString *m_last = nullptr;
    int m_lastId = -1;
};

} // namespace

bool ShownLibrary::isShown(const ChannelState &state, const M3UChannel &item)
{
    return groupShown(state.hiddenGroups, item.group());
}

bool ShownLibrary::isShown(const ChannelState &state, const TVSeries &series)
{
    return groupShown(state.hiddenGroups, series.group());
}

bool ShownLibrary::holds(const Memo &memo, const std::shared_ptr<const void> &list, const std::shared_ptr<const void> &hidden)
{
    const auto same = [](const std::weak_ptr<const void> &held, const std::shared_ptr<const void> &now) {
        // Locking an expired pointer gives null, so a new list at a freed list's address is not
        // taken for the old one. A null `now` never matches, so a null list or hidden set means a
        // fresh scan on each call.
        return now && held.lock() == now;
    };
    return memo.valid && same(memo.list, list) && same(memo.hidden, hidden);
}

const std::vector<int> &ShownLibrary::moviePositions(const ChannelState &state)
{
    if (holds(m_movies, state.allChannels, state.hiddenGroups))
        return m_movies.positions;
    ++m_computed;
    m_movies = Memo{state.allChannels, state.hiddenGroups, {}, {}, {}, true};
    if (state.allChannels) {
        GroupNumbers numbers(state.hiddenGroups, m_movies.groupNames);
        const std::vector<M3UChannel> &items = *state.allChannels;
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].type() != StreamType::movie)
                continue;
            // Hidden groups are numbered too: movies in groups A, B (hidden), C give the names A,
            // B, C, but the groups 0, 2.
            const int group = numbers.idOf(items[i].group());
            if (numbers.shown(group)) {
                m_movies.positions.push_back(int(i));
                m_movies.groups.push_back(group);
            }
        }
    }
    return m_movies.positions;
}

const std::vector<int> &ShownLibrary::seriesPositions(const ChannelState &state)
{
    if (holds(m_series, state.allSeries, state.hiddenGroups))
        return m_series.positions;
    ++m_computed;
    m_series = Memo{state.allSeries, state.hiddenGroups, {}, {}, {}, true};
    if (state.allSeries) {
        GroupNumbers numbers(state.hiddenGroups, m_series.groupNames);
        const std::vector<TVSeries> &items = *state.allSeries;
        for (size_t i = 0; i < items.size(); ++i) {
            const int group = numbers.idOf(items[i].group());
            if (numbers.shown(group)) {
                m_series.positions.push_back(int(i));
                m_series.groups.push_back(group);
            }
        }
    }
    return m_series.positions;
}

const std::vector<int> &ShownLibrary::movieGroups(const ChannelState &state)
{
    // Brings the memo up to date for `state` before its groups are read.
    moviePositions(state);
    return m_movies.groups;
}

const QStringList &ShownLibrary::movieGroupNames(const ChannelState &state)
{
    moviePositions(state);
    return m_movies.groupNames;
}

const std::vector<int> &ShownLibrary::seriesGroups(const ChannelState &state)
{
    seriesPositions(state);
    return m_series.groups;
}

const QStringList &ShownLibrary::seriesGroupNames(const ChannelState &state)
{
    seriesPositions(state);
    return m_series.groupNames;
}
