#include "catalogue/shown_library.h"

namespace {

bool groupShown(const TextSet &hidden, const QString &group)
{
    return !hidden || hidden->isEmpty() || !hidden->contains(group);
}

// The answer for the previous group text, since a catalogue lists a category's items
// together: one hash look-up per category instead of one per item.
class GroupTest {
public:
    explicit GroupTest(const TextSet &hidden) : m_hidden(hidden) {}
    bool shown(const QString &group)
    {
        if (!m_hidden || m_hidden->isEmpty())
            return true;
        if (m_hasLast && m_last.constData() == group.constData() && m_last.size() == group.size())
            return m_answer;
        m_hasLast = true;
        m_last = group;
        m_answer = !m_hidden->contains(group);
        return m_answer;
    }

private:
    const TextSet &m_hidden;
    QString m_last;
    bool m_hasLast = false;
    bool m_answer = true;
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
        return now && held.lock() == now;
    };
    return memo.valid && same(memo.list, list) && same(memo.hidden, hidden);
}

const std::vector<int> &ShownLibrary::moviePositions(const ChannelState &state)
{
    if (holds(m_movies, state.allChannels, state.hiddenGroups))
        return m_movies.positions;
    ++m_computed;
    m_movies = Memo{state.allChannels, state.hiddenGroups, {}, true};
    if (state.allChannels) {
        GroupTest test(state.hiddenGroups);
        const std::vector<M3UChannel> &items = *state.allChannels;
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].type() == StreamType::movie && test.shown(items[i].group()))
                m_movies.positions.push_back(int(i));
    }
    return m_movies.positions;
}

const std::vector<int> &ShownLibrary::seriesPositions(const ChannelState &state)
{
    if (holds(m_series, state.allSeries, state.hiddenGroups))
        return m_series.positions;
    ++m_computed;
    m_series = Memo{state.allSeries, state.hiddenGroups, {}, true};
    if (state.allSeries) {
        GroupTest test(state.hiddenGroups);
        const std::vector<TVSeries> &items = *state.allSeries;
        for (size_t i = 0; i < items.size(); ++i)
            if (test.shown(items[i].group()))
                m_series.positions.push_back(int(i));
    }
    return m_series.positions;
}
