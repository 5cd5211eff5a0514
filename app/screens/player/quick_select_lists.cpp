/*
 * Feeds the two columns of the quick-select panel to their views as list models: show() takes new
 * contents, and the view then pulls single values through data(). The category model resets only
 * when names or counts differ, while the row model resets at every show(). In a live list, row and
 * item index are the same number; in an episode list, season headers sit between the items, so the
 * two must be translated. Programme lookups are kept per row until the next show(), whereas
 * channel numbers and watch progress are asked of the sources at each read.
 */
#include "screens/player/quick_select_lists.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "metadata/image_file_cache.h"
#include "metadata/metadata_resolver.h"

#include <algorithm>

using namespace Qt::StringLiterals;

int QuickSelectCategoryList::rowCount(const QModelIndex &parent) const
{
    // A flat list has no children, so a valid parent answers 0, as Qt expects of list models.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant QuickSelectCategoryList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row &row = m_rows[size_t(index.row())];
    switch (role) {
    case NameRole: return row.name;
    case CountRole: return row.count;
    case ActiveRole: return index.row() == m_active;
    default: return {};
    }
}

QHash<int, QByteArray> QuickSelectCategoryList::roleNames() const
{
    return {{NameRole, "name"}, {CountRole, "count"}, {ActiveRole, "active"}};
}

void QuickSelectCategoryList::show(const QuickSelect::Categories &categories)
{
    // Sizes are compared first, so the loop can index both lists with the same i. Counts matter as
    // well as names: a category that gained one channel leads to a full reset.
    bool same = categories.list.size() == m_rows.size();
    for (size_t i = 0; same && i < m_rows.size(); ++i)
        same = m_rows[i].name == categories.list[i].name && m_rows[i].count == int(categories.list[i].channels.size());
    if (same) {
        // Only the active row moved: the view keeps its rows and scroll position.
        const int before = m_active;
        m_active = categories.active;
        // The row that lost the flag and the one that gained it are both announced: going from 2
        // to 5 signals rows 2 and 5. An index of -1 on either side is dropped by the range check.
        for (const int row : {before, m_active}) {
            if (row >= 0 && row < int(m_rows.size()))
                emit dataChanged(index(row), index(row), {ActiveRole});
        }
        return;
    }
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(categories.list.size());
    for (const QuickSelect::Category &category : categories.list)
        m_rows.push_back({category.name, int(category.channels.size())});
    // Set inside the reset, so a view that rereads after endResetModel() finds the flag and the
    // rows in step.
    m_active = categories.active;
    endResetModel();
}

int QuickSelectRowList::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // Episode rows include the season headers, so this count can be larger than the number of
    // items.
    return m_live ? int(m_items.size()) : int(m_episodeRows.size());
}

QHash<int, QByteArray> QuickSelectRowList::roleNames() const
{
    return {{KindRole, "kind"},
            {RowHeightRole, "rowHeight"},
            {ItemIndexRole, "itemIndex"},
            {CurrentRole, "current"},
            {TitleRole, "title"},
            {ImageRole, "image"},
            {NumberRole, "number"},
            {ProgrammeTitleRole, "programmeTitle"},
            {ProgrammeProgressRole, "programmeProgress"},
            {SeasonRole, "season"},
            {NumberLabelRole, "numberLabel"},
            {EpisodeNameRole, "episodeName"},
            {ProgressRole, "progress"},
            {WatchedRole, "watched"},
            {TrailingRole, "trailing"},
            {TrailingAccentRole, "trailingAccent"}};
}

void QuickSelectRowList::show(QList<M3UChannel> items, bool live, int current, qint64 nowMs)
{
    beginResetModel();
    m_items = std::move(items);
    m_live = live;
    m_current = current;
    m_nowMs = nowMs;
    // Built from m_items because `items` has been moved from by now.
    m_episodeRows = live ? QList<QuickSelect::Row>() : QuickSelect::rows(m_items);
    // One flag and one empty answer per channel row. Episode lists get none, which makes
    // programmeOf() answer none for their rows.
    m_asked.assign(live ? size_t(m_items.size()) : 0, 0);
    m_programmes.assign(m_asked.size(), std::nullopt);
    endResetModel();
}

int QuickSelectRowList::rowOfItem(int itemIndex) const
{
    if (itemIndex < 0 || itemIndex >= m_items.size())
        return -1;
    if (m_live)
        return itemIndex;
    // Headers push the items down, so the row is found by its stored index: with a header in row
    // 0, item 0 sits in row 1.
    for (int row = 0; row < m_episodeRows.size(); ++row) {
        if (m_episodeRows[row].index == itemIndex)
            return row;
    }
    return -1;
}

int QuickSelectRowList::itemOfRowIndex(int row) const
{
    if (row < 0 || row >= rowCount())
        return -1;
    return m_live ? row : m_episodeRows[row].index;
}

const M3UChannel *QuickSelectRowList::itemOfRow(int row) const
{
    // A header's index lies outside m_items, so it yields null, and data() takes null to mean a
    // header. The pointer leads into m_items and holds only until the next show().
    const int item = m_live ? row : m_episodeRows.value(row, QuickSelect::Row{}).index;
    return item >= 0 && item < m_items.size() ? &m_items[item] : nullptr;
}

std::optional<QuickSelectRowList::OnAir> QuickSelectRowList::onAir(const QList<EpgProgram> &programmes, qint64 nowMs)
{
    for (const EpgProgram &programme : programmes) {
        // With the oldest first, a programme that starts after now means no later one can be on
        // air, so a gap in the guide answers none.
        if (programme.startMs > nowMs)
            return std::nullopt;
        // The end is exclusive: a programme ending exactly at nowMs is over, and the next one may
        // start at that same moment.
        if (programme.endMs <= nowMs)
            continue;
        OnAir result{programme.title, -1};
        // Whole seconds, as the guide gives them.
        const qint64 start = programme.startMs / 1000;
        const qint64 end = programme.endMs / 1000;
        // A programme from 1000 s to 4600 s, read at 1900 s, gives 900 / 3600 = 0.25. One whose
        // whole seconds coincide keeps -1, which also avoids a division by zero.
        if (end - start >= 1)
            result.progress = std::clamp(double(nowMs / 1000 - start) / double(end - start), 0.0, 1.0);
        return result;
    }
    return std::nullopt;
}

const std::optional<QuickSelectRowList::OnAir> &QuickSelectRowList::programmeOf(int row) const
{
    // The function returns a reference, so rows without a slot need an empty value that outlives
    // the call.
    static const std::optional<OnAir> none;
    if (row < 0 || size_t(row) >= m_asked.size())
        return none;
    if (!m_asked[size_t(row)]) {
        // Marked before the lookup, so an empty answer is remembered too. The title and progress
        // roles share this one answer, and show() clears it.
        m_asked[size_t(row)] = 1;
        if (m_sources.guide) {
            const M3UChannel &channel = m_items[row];
            m_programmes[size_t(row)] = onAir(m_sources.guide->programsForChannel(channel.name(), channel.tvgId()), m_nowMs);
        }
    }
    return m_programmes[size_t(row)];
}

QVariant QuickSelectRowList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    const M3UChannel *item = itemOfRow(row);
    if (!item) {
        // A season header.
        const QuickSelect::Row &header = m_episodeRows[row];
        switch (role) {
        case KindRole: return u"header"_s;
        case RowHeightRole: return QuickSelect::kHeaderRowHeight;
        case ItemIndexRole: return -1;
        case SeasonRole: return header.season;
        case TitleRole: return l10n().season(header.season).toUpper();
        case CurrentRole: return false;
        default: return {};
        }
    }
    // Past the header branch `item` is not null, so the roles below can use it without a check.
    const int itemIndex = m_live ? row : m_episodeRows[row].index;
    if (m_live) {
        switch (role) {
        case KindRole: return u"channel"_s;
        case RowHeightRole: return QuickSelect::kChannelRowHeight;
        case ItemIndexRole: return itemIndex;
        case CurrentRole: return itemIndex == m_current;
        case TitleRole: return item->name();
        case ImageRole: return ImageCacheSource::forUrl(item->logo());
        case NumberRole: {
            const int number = m_sources.numberOf ? m_sources.numberOf(*item) : 0;
            // Numbers of zero or below become empty text, which the view reads as no number.
            return number > 0 ? QString::number(number) : QString();
        }
        case ProgrammeTitleRole: {
            const auto &programme = programmeOf(row);
            return programme ? programme->title : QString();
        }
        case ProgrammeProgressRole: {
            const auto &programme = programmeOf(row);
            return programme ? programme->progress : -1.0;
        }
        default: return {};
        }
    }

    const auto progressOf = [&] {
        // Both values must be at least 1 ms, so an unknown length gives 0 and is never divided by.
        // A position of 540000 in 1200000 gives 0.45, and a position past the end is held at 1.
        const auto [position, length] = m_sources.progressOf ? m_sources.progressOf(*item) : std::pair<qint64, qint64>{};
        const double progress =
            position >= 1 && length >= 1 ? std::clamp(double(position) / double(length), 0.0, 1.0) : 0.0;
        return std::tuple{position, length, progress};
    };
    switch (role) {
    case KindRole: return u"episode"_s;
    case RowHeightRole: return QuickSelect::kEpisodeRowHeight;
    case ItemIndexRole: return itemIndex;
    case CurrentRole: return itemIndex == m_current;
    case TitleRole: return item->name();
    case ImageRole: {
        // Without a stills service the item's own still, else its logo.
        if (item->type() == StreamType::series) {
            const std::optional<QString> still = item->stillUrl();
            if (still && !still->isEmpty())
                return ImageCacheSource::forUrl(*still);
        }
        return ImageCacheSource::forUrl(item->logo());
    }
    case NumberLabelRole: {
        const IPTVMetadata meta = MetadataResolver::resolve(item->name());
        if (meta.episode)
            return l10n().episode2(*meta.episode);
        return MetadataResolver::humanizeEpisode(item->name());
    }
    case EpisodeNameRole: return QString(); // episode titles come with a stills service
    case ProgressRole: {
        const auto [position, length, progress] = progressOf();
        // From 0.9 on the bar is drawn full: 0.92 becomes 1.0, while 0.85 stays as it is. The
        // watched flag and the trailing text use the same limit and must change along with it.
        return progress >= 0.9 ? 1.0 : progress;
    }
    case WatchedRole: return std::get<2>(progressOf()) >= 0.9;
    case TrailingRole:
    case TrailingAccentRole: {
        const auto [position, length, progress] = progressOf();
        const bool watched = progress >= 0.9;
        // Answered before the watched check, so a finished item still reports the accent although
        // its trailing text is empty.
        if (role == TrailingAccentRole)
            return progress > 0;
        if (watched)
            return QString();
        const std::optional<QuickSelect::Trailing> trailing =
            QuickSelect::trailing(item->duration().value_or(QString()), position, length, watched);
        if (!trailing)
            return QString();
        // Only this key has the "left" wording; any other key is shown through min() with its
        // value unchanged.
        if (trailing->key == u"minutesLeft"_s)
            return l10n().minutesLeft(trailing->value.toLongLong());
        return l10n().min(trailing->value);
    }
    default: return {};
    }
}
