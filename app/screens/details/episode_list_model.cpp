/*
 * Keeps a row count and passes reads on to the callback given at construction, so a change here is
 * a new count, signals that make views read again, or both. The callback must already answer for
 * the new contents when a change method is called, because views may read rows while the signals
 * run.
 */
#include "screens/details/episode_list_model.h"

#include <algorithm>

EpisodeListModel::EpisodeListModel(Field field, QObject *parent) : QAbstractListModel(parent), m_field(std::move(field))
{
}

int EpisodeListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_count; }

QVariant EpisodeListModel::data(const QModelIndex &index, int role) const
{
    // Calling an empty std::function would throw, so a missing callback reads as no data.
    if (!index.isValid() || index.row() < 0 || index.row() >= m_count || !m_field)
        return {};
    return m_field(index.row(), role);
}

QHash<int, QByteArray> EpisodeListModel::roleNames() const
{
    return {{PositionRole, "position"}, {NumberRole, "number"},       {LabelRole, "label"},
            {TitleRole, "title"},       {TitleLineRole, "titleLine"}, {SubtitleRole, "subtitle"},
            {OverviewRole, "overview"}, {PlotRole, "plot"},           {DurationRole, "durationText"},
            {ImageRole, "image"},       {ProgressRole, "progress"},   {ShowsBarRole, "showsBar"},
            {WatchedRole, "watched"},   {StartedRole, "started"},     {NameRole, "name"},
            {DownloadStateRole, "downloadState"}, {DownloadProgressRole, "downloadProgress"}};
}

void EpisodeListModel::reset(int count)
{
    beginResetModel();
    // Compared before m_count is overwritten; the signal waits until the reset has closed.
    const bool countMoved = count != m_count;
    m_count = count;
    endResetModel();
    if (countMoved)
        emit countChanged();
}

void EpisodeListModel::replace(int count)
{
    count = std::max(0, count);
    const int old = m_count;
    if (count < old) {
        // Going from 10 rows to 6 removes 6 to 9. The count has to change between the begin and
        // end calls, or views see a wrong size.
        beginRemoveRows({}, count, old - 1);
        m_count = count;
        endRemoveRows();
    } else if (count > old) {
        beginInsertRows({}, old, count - 1);
        m_count = count;
        endInsertRows();
    }
    // Only rows present before and after need a redraw; added ones are read fresh.
    const int kept = std::min(old, count);
    if (kept > 0)
        emit dataChanged(index(0), index(kept - 1));
    if (count != old)
        emit countChanged();
}

void EpisodeListModel::refresh()
{
    if (m_count > 0)
        emit dataChanged(index(0), index(m_count - 1));
}

void EpisodeListModel::refreshRoles(const QList<int> &roles)
{
    if (m_count > 0)
        emit dataChanged(index(0), index(m_count - 1), roles);
}
