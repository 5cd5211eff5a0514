/*
 * Drives a TV guide grid: a channel column, a day's programmes as blocks on a time axis, a focus
 * panel, programme details and a title search. Once the dependencies are set, attach starts the
 * clock tick, follows the channel state and starts load, which fetches the guide and then renews
 * days, cached programmes and rows. refreshChannels renews the channel side. Row models belong to
 * this model and are lent to the view through holdRow, moveRow, parkRow and releaseRow. m_page,
 * m_viewportWidth and m_selectedDay decide what a fill shows, so they are set before the rows are
 * filled.
 */
#include "screens/guide/epg_grid_model.h"

#include "app_context.h"
#include "catalogue/notifier/channel_provider.h"
#include "catalogue/xtream/xtream_client_state.h"
#include "catalogue/xtream/xtream_codes_service.h"
#include "guide/epg_hand_off.h"
#include "guide/epg_service.h"
#include "guide/reminder_service.h"
#include "playback/downloads/download_service.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "platform/async/debouncer.h"
#include "platform/clock.h"
#include "storage/settings_provider.h"
#include "system/core_context.h"
#include "ui/navigator.h"
#include "ui/player_launcher.h"
#include "widgets/toast_service.h"

#include <QDateTime>
#include <QQmlEngine>
#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The guide service as the grid reads it.
class ServiceGuide : public EpgGridGuide {
public:
    // Keeps a reference, so the service has to outlive this adapter.
    explicit ServiceGuide(EpgService &service) : m_service(service) {}
    QCoro::Task<void> load(QStringList sources, bool force) override
    {
        return m_service.loadMultiple(std::move(sources), force);
    }
    bool hasData() const override { return m_service.hasData(); }
    QSet<QDate> coveredDays() const override { return m_service.coveredDays(); }
    QList<EpgProgram> programsForChannel(const QString &name, const std::optional<QString> &tvgId) const override
    {
        return m_service.programsForChannel(name, tvgId);
    }
    QList<EpgTitleSearch::Hit> searchTitles(const QList<std::pair<QString, std::optional<QString>>> &channels,
                                            const QString &query, int cap) const override
    {
        return m_service.searchTitles(channels, query, cap);
    }

private:
    EpgService &m_service;
};

// One channel of two catalogue lists: the same name, guide id and address.
bool sameGuideChannel(const M3UChannel &a, const M3UChannel &b)
{
    // A replaced catalogue list holds new objects for the same channels, so identity is a shortcut
    // and the fields decide. Logo, group and number are left out: a change in these alone does not
    // make it another channel.
    return &a == &b || (a.name() == b.name() && a.tvgId() == b.tvgId() && a.url() == b.url());
}

// The zone decides the hour: 0 ms reads "00:00" in UTC and "01:00" one hour east of it.
QString hourMinute(qint64 ms, const QTimeZone &zone)
{
    return QDateTime::fromMSecsSinceEpoch(ms, zone).toString(u"HH:mm"_s);
}

// A line of a day label, a channel name and a time range that holds right-to-left words
// (Arabic) would be read as a right-to-left paragraph, and the range after such a word
// would show its end before its start. The screens lay out left to right: such a line
// starts left to right and its range is marked left to right, so "19:00 - 19:30" reads as
// it does in the rows. Lines without such words stay as they are.
QString guideLeftToRight(const QString &before, const QString &range, const QString &after = {})
{
    // DirR covers letters such as the Hebrew ones and DirAL the Arabic ones. Digits have direction
    // classes of their own, so a text of digits alone does not count as right-to-left.
    const auto rightToLeft = [](const QString &text) {
        return std::any_of(text.begin(), text.end(), [](QChar c) {
            return c.direction() == QChar::DirR || c.direction() == QChar::DirAL;
        });
    };
    if (!rightToLeft(before) && !rightToLeft(after))
        return before + range + after;
    constexpr QChar kLeftToRightMark(0x200E);
    // Without a text before it the range starts the line, so one mark serves both purposes.
    if (before.isEmpty())
        return QString(kLeftToRightMark + range + after);
    return QString(kLeftToRightMark + before + kLeftToRightMark + range + after);
}

} // namespace

// ---- channel column ---------------------------------------------------------------------------

void EpgChannelsModel::setRows(QList<Row> rows)
{
    // The same channels in the same places keep their views: only the cells that show
    // something else (a number, a logo, a catch-up badge) change.
    const bool samePlaces = rows.size() == m_rows.size()
                            && std::equal(rows.begin(), rows.end(), m_rows.begin(), [](const Row &a, const Row &b) {
                                   return a.name == b.name && a.tvgId == b.tvgId;
                               });
    // A reset makes the attached views rebuild their cells, so it is kept for lists in which a
    // name or guide id has changed place.
    if (!samePlaces) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    // Both lists have the same length here, so one index serves both. A row that shows nothing new
    // sends no signal and its cell is left alone.
    for (int i = 0; i < rows.size(); ++i) {
        Row &row = m_rows[i];
        if (row.number == rows[i].number && row.logo == rows[i].logo && row.archive == rows[i].archive)
            continue;
        row = std::move(rows[i]);
        emit dataChanged(index(i), index(i));
    }
}

// A list has no children, so a valid parent gets 0; the other models here follow the same rule.
int EpgChannelsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

// checkIndex refuses an invalid index, one of another model and one out of range, so the access to
// m_rows below stays within bounds.
QVariant EpgChannelsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return row.name;
    case NumberRole:
        return row.number;
    case LogoRole:
        return row.logo;
    case ArchiveRole:
        return row.archive;
    case TvgIdRole:
        return row.tvgId;
    default:
        return {};
    }
}

// The delegates read the cells by these names; a name changed here has to be changed in them too.
QHash<int, QByteArray> EpgChannelsModel::roleNames() const
{
    return {{NameRole, "name"}, {NumberRole, "number"}, {LogoRole, "logo"}, {ArchiveRole, "archive"}, {TvgIdRole, "tvgId"}};
}

// ---- programme rows ---------------------------------------------------------------------------

EpgRowModel::EpgRowModel(const QTimeZone &zone, QObject *parent) : QAbstractListModel(parent), m_zone(zone) {}

// Prepares the blocks but shows none: m_shown is empty, and so is the model, until setWindow is
// called.
EpgRowModel::EpgRowModel(int channel, QList<EpgProgram> programmes, const EpgGrid::Day &day, const QTimeZone &zone,
                         qint64 nowMs, const std::function<bool(const EpgProgram &)> &hasReminder, QObject *parent)
    : QAbstractListModel(parent), m_channel(channel), m_programmes(std::move(programmes)), m_zone(zone)
{
    m_all = blocksOf(m_programmes, day, nowMs, hasReminder);
}

// Block::programme is the index in the full programme list, while blocks that are not drawn are
// left out. The two lists can therefore count differently: with programmes 0, 1 and 2 and the
// first not drawn, block 0 stands for programme 1.
QList<EpgRowModel::Block> EpgRowModel::blocksOf(const QList<EpgProgram> &programmes, const EpgGrid::Day &day,
                                                qint64 nowMs,
                                                const std::function<bool(const EpgProgram &)> &hasReminder) const
{
    QList<Block> blocks;
    blocks.reserve(programmes.size());
    for (int i = 0; i < programmes.size(); ++i) {
        const EpgProgram &p = programmes[i];
        Block block;
        block.programme = i;
        block.geometry = EpgGrid::blockOf(p.startMs, p.endMs, day);
        if (!block.geometry.drawn())
            continue;
        // The end is exclusive: at 20:00 sharp a programme ending then is past and the one
        // starting then is current, so no moment belongs to both.
        block.current = nowMs >= p.startMs && nowMs < p.endMs;
        block.past = p.endMs <= nowMs;
        // The reminder lookup comes last in the chain, so it is made for programmes still to come
        // and skipped when no lookup was given.
        block.bell = !block.current && !block.past && hasReminder && hasReminder(p);
        blocks.append(block);
    }
    return blocks;
}

// Returns indexes into `blocks`, not into the programme list.
QList<int> EpgRowModel::shownIn(const QList<Block> &blocks, const EpgGrid::Window &window)
{
    QList<int> shown;
    for (int i = 0; i < blocks.size(); ++i) {
        if (window.holds(blocks[i].geometry))
            shown.append(i);
    }
    return shown;
}

QString EpgRowModel::timeOf(const EpgProgram &programme) const
{
    return QString(hourMinute(programme.startMs, m_zone) + u" - "_s + hourMinute(programme.endMs, m_zone));
}

// Copies the block and its texts, because a spare has to go on showing them after fill has
// replaced the programmes. Call it while m_shown, m_all and m_programmes still belong together. An
// empty range gives an empty list.
QList<EpgRowModel::Spare> EpgRowModel::spareOf(int from, int to) const
{
    QList<Spare> spares;
    for (int slot = from; slot < to; ++slot) {
        const Block &block = m_all[m_shown[slot]];
        const EpgProgram &p = m_programmes[block.programme];
        spares.append(Spare{block, p.title, timeOf(p)});
    }
    return spares;
}

// The model's rows are the entries of m_shown followed by those of m_spares, and this puts a new
// set of blocks into them without removing a row. `turned` holds copies of the slots that lose
// their block, taken by the caller beforehand.
void EpgRowModel::place(QList<int> shown, QList<Spare> turned)
{
    const int before = int(m_shown.size());
    const int capacity = before + int(m_spares.size());
    const int after = int(shown.size());
    if (after <= capacity) {
        // Slots [after, before) turn spare with what they showed; the spares beyond `after`
        // stay as they are; the changed slots are [0, max(before, after)).
        QList<Spare> spares = std::move(turned);
        // With 5 shown and 2 spares, 3 new blocks give 2 turned plus both old spares, and 6 new
        // blocks use up the first spare and keep the second: 7 rows in either case, so no insert
        // or remove signal is due.
        spares += m_spares.mid(std::max(after, before) - before);
        m_shown = std::move(shown);
        m_spares = std::move(spares);
        if (const int changed = std::max(before, after); changed > 0)
            emit dataChanged(index(0), index(changed - 1));
        return;
    }
    // More blocks than views: every view shows one, the rest are added at the end. The model
    // stays consistent between each begin and end.
    m_spares.clear();
    // With 5 shown, 1 spare and 9 new blocks, rows 0 to 5 take the first six blocks here and rows
    // 6 to 8 are inserted below. m_shown has to count exactly `capacity` until beginInsertRows,
    // since the row count may change just between begin and end.
    m_shown = shown.mid(0, capacity);
    if (capacity > 0)
        emit dataChanged(index(0), index(capacity - 1));
    beginInsertRows({}, capacity, after - 1);
    m_shown = std::move(shown);
    endInsertRows();
}

// Gives the row another channel, day or set of programmes while its views live on.
void EpgRowModel::fill(int channel, QList<EpgProgram> programmes, const EpgGrid::Day &day, qint64 nowMs,
                       const std::function<bool(const EpgProgram &)> &hasReminder, const EpgGrid::Window &window)
{
    // The new blocks are worked out from the arguments before a member changes, since the copies
    // for the spares still have to be read from the old members.
    QList<Block> all = blocksOf(programmes, day, nowMs, hasReminder);
    QList<int> shown = shownIn(all, window);
    const bool wasEmpty = empty();
    const bool channelMoved = channel != m_channel;
    // The views keep their places: the first ones show the new blocks through changed data,
    // the ones left over stay as spares, and views are added only when there are too few.
    QList<Spare> turned = spareOf(std::min(int(shown.size()), int(m_shown.size())), int(m_shown.size()));
    // The signals sent by place make the views call data, which reads m_all and m_programmes, so
    // these have to be the new ones before place runs.
    m_channel = channel;
    m_programmes = std::move(programmes);
    m_all = std::move(all);
    place(std::move(shown), std::move(turned));
    // Sent after the rows are in place, so a listener that reads the model finds the new content.
    if (channelMoved)
        emit channelChanged();
    if (wasEmpty != empty())
        emit emptyChanged();
}

// Shows another part of the same blocks. m_all stays as it is; blocks visible before and after
// keep their views where the two sets overlap. The end of the run is adjusted first, then its
// start.
void EpgRowModel::setWindow(const EpgGrid::Window &window)
{
    QList<int> shown = shownIn(m_all, window);
    if (shown == m_shown)
        return;
    // Blocks lie in start order, so a window's blocks are one run of them (unless programmes
    // overlap). A page change turns the views of the blocks that left at either end into
    // spares and shows the blocks that came in spare views, and the blocks still shown keep
    // their views; anything else is shown afresh in the views the row has.
    const auto isRun = [](const QList<int> &list) {
        // [4, 5, 6] is a run and [4, 6] is not. An empty list is refused as well, which keeps
        // first() and last() below from being called on it.
        for (int i = 1; i < list.size(); ++i) {
            if (list[i] != list[0] + i)
                return false;
        }
        return !list.isEmpty();
    };
    // Both runs must share a block: 2 to 5 and 4 to 8 do, while 2 to 4 and 5 to 7 merely touch and
    // go through place. The steps below count on at least one shown block staying.
    if (isRun(m_shown) && isRun(shown) && shown.first() <= m_shown.last() && m_shown.first() <= shown.last()) {
        const int oldFirst = m_shown.first();
        // The ends are exclusive, so differences between them are counts of blocks.
        const int oldEnd = m_shown.last() + 1;
        const int newFirst = shown.first();
        const int newEnd = shown.last() + 1;
        // The end: the views past the new end turn spare where they stand, or spares show
        // the blocks that came (views are added when the spares run out).
        if (newEnd < oldEnd) {
            const int from = newEnd - oldFirst;
            const int to = int(m_shown.size());
            // With blocks 2 to 6 shown and a new end of 5, `from` is 3, and slots 3 and 4 (blocks
            // 5 and 6) turn spare. They go in front of the older spares because spares start right
            // after the shown slots: each row keeps its position. spareOf has to run before the
            // resize.
            m_spares = spareOf(from, to) + m_spares;
            m_shown.resize(from);
            emit dataChanged(index(from), index(to - 1));
        } else if (newEnd > oldEnd) {
            const int came = newEnd - oldEnd;
            // With an old end of 7, a new end of 10 and 2 spares, blocks 7 and 8 take over the
            // spares and block 9 needs a new row.
            const int reused = std::min(came, int(m_spares.size()));
            const int from = int(m_shown.size());
            if (reused > 0) {
                // The first spares lie directly behind the shown slots. Taking them away and
                // appending as many blocks leaves the row count alone, so changed data is all the
                // view has to hear of.
                m_spares.remove(0, reused);
                for (int i = oldEnd; i < oldEnd + reused; ++i)
                    m_shown.append(i);
                emit dataChanged(index(from), index(from + reused - 1));
            }
            // The spares are used up at this point, so the new rows go in behind the last row of
            // the model.
            if (reused < came) {
                beginInsertRows({}, from + reused, from + came - 1);
                for (int i = oldEnd + reused; i < newEnd; ++i)
                    m_shown.append(i);
                endInsertRows();
            }
        }
        // The start: the views of the blocks that left move behind the spares and turn
        // spare; spares move to the front to show the blocks that came.
        if (newFirst > oldFirst) {
            const int left = newFirst - oldFirst;
            const int last = rowCount();
            // The target is the place behind the last row. A move within one parent must not aim
            // into its own range or directly behind it; the shown block that stays makes `last`
            // greater than `left`.
            beginMoveRows({}, 0, left - 1, {}, last);
            // The copies are taken before the slots are removed, and appended at the end, where
            // the move has put their rows.
            m_spares += spareOf(0, left);
            m_shown.remove(0, left);
            endMoveRows();
            emit dataChanged(index(last - left), index(last - 1));
        } else if (newFirst < oldFirst) {
            const int came = oldFirst - newFirst;
            const int reused = std::min(came, int(m_spares.size()));
            if (reused > 0) {
                const int last = rowCount();
                // The last spares move to the front, so the shown slots and the remaining spares
                // keep their order.
                beginMoveRows({}, last - reused, last - 1, {}, 0);
                m_spares.resize(m_spares.size() - reused);
                // Counts down because each block is put in front: with an old first of 4 and 2
                // reused, 3 goes in, then 2, giving 2, 3, 4.
                for (int i = oldFirst - 1; i >= oldFirst - reused; --i)
                    m_shown.prepend(i);
                endMoveRows();
                emit dataChanged(index(0), index(reused - 1));
            }
            // Blocks without a spare get new rows at the very front. With an old first of 4, a new
            // first of 1 and 2 reused, block 1 is left and becomes row 0.
            if (reused < came) {
                beginInsertRows({}, 0, came - reused - 1);
                for (int i = oldFirst - reused - 1; i >= newFirst; --i)
                    m_shown.prepend(i);
                endInsertRows();
            }
        }
        Q_ASSERT(m_shown == shown);
        return;
    }
    // The slots that both sets have are overwritten with new blocks; the old slots beyond the new
    // count are copied as spares before place drops them.
    QList<Spare> turned = spareOf(int(std::min(shown.size(), m_shown.size())), int(m_shown.size()));
    place(std::move(shown), std::move(turned));
}

QList<EpgRowModel::Block> EpgRowModel::shown() const
{
    QList<Block> blocks;
    for (int i : m_shown)
        blocks.append(m_all[i]);
    return blocks;
}

// Spares count as rows, so their views are kept by the list.
int EpgRowModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size() + m_spares.size());
}

QVariant EpgRowModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // A spare view is hidden and shows what it showed last, so turning spare and back
    // changes as little of the view as can be.
    const Spare *spare = index.row() >= m_shown.size() ? &m_spares[index.row() - m_shown.size()] : nullptr;
    const Block &block = spare ? spare->block : m_all[m_shown[index.row()]];
    // Functions rather than values, so the times are formatted just for the roles that show them.
    const auto title = [&] { return spare ? spare->title : m_programmes[block.programme].title; };
    const auto time = [&] { return spare ? spare->time : timeOf(m_programmes[block.programme]); };
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return title();
    case TimeRole:
        return time();
    case LeftRole:
        return block.geometry.left;
    case WidthRole:
        return block.geometry.width;
    case CurrentRole:
        return block.current;
    case PastRole:
        return block.past;
    case BellRole:
        return block.bell;
    case ProgrammeRole:
        // A spare names no programme. focusProgramme, openDetails and progressAt refuse -1, so a
        // hidden view cannot lead to a programme it showed earlier.
        return spare ? -1 : block.programme;
    case SpareRole:
        return spare != nullptr;
    case LabelRole:
        return QString(title() + u", "_s + time());
    default:
        return {};
    }
}

QHash<int, QByteArray> EpgRowModel::roleNames() const
{
    return {{TitleRole, "title"},     {TimeRole, "time"}, {LeftRole, "blockLeft"}, {WidthRole, "blockWidth"},
            {CurrentRole, "current"}, {PastRole, "past"}, {BellRole, "bell"},      {ProgrammeRole, "programme"},
            {SpareRole, "spare"},     {LabelRole, "label"}};
}

// `programme` is the value of ProgrammeRole, not a row number. The time comes as a double, QML's
// number type, which holds epoch milliseconds exactly. An index out of range gives 0.
double EpgRowModel::progressAt(int programme, double nowMs) const
{
    if (programme < 0 || programme >= m_programmes.size())
        return 0;
    const EpgProgram &p = m_programmes[programme];
    return EpgGrid::progressOf(p.startMs, p.endMs, qint64(nowMs)).fraction;
}

// ---- search results ---------------------------------------------------------------------------

void EpgSearchResultsModel::setRows(QList<Row> rows)
{
    // A new search shares no rows with the last one that would be worth keeping, so the views
    // start afresh.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int EpgSearchResultsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant EpgSearchResultsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return row.title;
    case LineRole:
        return row.line;
    case LogoRole:
        return row.logo;
    case LiveRole:
        return row.live;
    default:
        return {};
    }
}

QHash<int, QByteArray> EpgSearchResultsModel::roleNames() const
{
    return {{TitleRole, "title"}, {LineRole, "line"}, {LogoRole, "logo"}, {LiveRole, "live"}};
}

// ---- the screen -------------------------------------------------------------------------------

EpgGridModel::EpgGridModel(QObject *parent)
    : QObject(parent), m_fromContext(true), m_channelsModel(new EpgChannelsModel(this)),
      m_results(new EpgSearchResultsModel(this))
{
}

// Attaches at once, so the dependencies have to be complete when they are handed over.
EpgGridModel::EpgGridModel(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies)), m_channelsModel(new EpgChannelsModel(this)),
      m_results(new EpgSearchResultsModel(this))
{
    attach();
}

// The tick's callback uses this object, so its timer is cancelled here.
EpgGridModel::~EpgGridModel()
{
    ++m_session;
    if (m_deps.scheduler && m_tickTimer)
        m_deps.scheduler->cancel(m_tickTimer);
}

// Wires the grid to the application's services and then attaches. Without a signed-in user's state
// it returns early: no tick, no search and no load are set up.
void EpgGridModel::componentComplete()
{
    if (!m_fromContext)
        return;
    m_fromContext = false;
    AppContext *context = AppContext::of(this);
    if (!context || !context->hasUserState())
        return;
    CoreContext *core = &context->core();
    auto guide = std::make_shared<ServiceGuide>(core->guide());
    // m_deps.guide is a plain pointer; this member is what keeps the adapter alive as long as the
    // grid.
    m_ownedGuide = guide;
    m_deps.guide = guide.get();
    m_deps.scheduler = &context->scheduler();
    m_deps.channels = &context->channels();
    SettingsNotifier *settings = &context->settings();
    // Asked at each load, so a guide address changed in the settings is used by the next reload.
    m_deps.sources = [settings](const ChannelState &state) {
        return EpgHandOff::sourcesFor(settings->state(), state.discoveredEpgUrl);
    };
    m_deps.isXtream = [settings] {
        const SettingsState &s = settings->state();
        return s.loginType == u"xtream"_s && !s.xtreamServer.isEmpty();
    };
    XtreamClientState *xtream = &core->xtream();
    m_deps.ensureArchiveLoaded = [xtream] { return xtream->ensureArchiveLoaded(); };
    m_deps.archiveDays = [xtream](const QString &streamId) { return xtream->archiveDaysFor(streamId); };
    m_deps.extractStreamId = [](const QString &url) { return XtreamCodesService::extractLiveStreamId(url); };
    ReminderService *reminders = &core->reminders();
    m_deps.isReminderSet = [reminders](const QString &id) { return reminders->isReminderSet(id); };
    m_deps.play = [launcher = QPointer<PlayerLauncher>(context->playerLauncher())](QList<M3UChannel> channels,
                                                                                   int index) {
        if (launcher && !channels.isEmpty())
            launcher->open(PlayerLauncher::pageProperties(channels, index));
    };
    // Held weakly: a message that comes after the toast service has gone is dropped, and without a
    // navigator the toast is given no context.
    QPointer<ToastService> toasts(&context->toasts());
    QPointer<Navigator> nav(context->navigator());
    m_deps.showInfo = [toasts, nav](const QString &title, const QString &message) {
        if (toasts)
            toasts->showInfo(nav ? nav->toastContext() : nullptr, title, message);
    };
    m_deps.showError = [toasts, nav](const QString &title, const QString &message) {
        if (toasts)
            toasts->showError(nav ? nav->toastContext() : nullptr, title, message);
    };
    m_deps.scheduleReminder = [reminders](QString name, QString id, qint64 startMs, QString title) {
        return reminders->scheduleReminder(std::move(name), std::move(id), startMs, std::move(title));
    };
    m_deps.cancelReminder = [reminders](QString id) { return reminders->cancelReminder(std::move(id)); };
    // The captured `core` is read before the first suspension and not after it; `plan` and
    // `service` live in the coroutine's frame, so the stored function may be destroyed while the
    // task waits.
    m_deps.scheduleRecording = [core](RecordingPlan plan) -> QCoro::Task<bool> {
        DownloadService *service = co_await core->downloads();
        if (!service)
            co_return false;
        co_return co_await service->scheduleRecording(std::move(plan));
    };
    // The client is made for the single call from the settings of that moment, so the address
    // follows a changed login.
    m_deps.timeshiftUrl = [settings, xtream](const QString &streamId, qint64 startMs, int minutes) {
        const SettingsState &s = settings->state();
        const XtreamCodesService client(*xtream, s.xtreamServer, s.xtreamUsername, s.xtreamPassword);
        return client.buildTimeshiftUrl(minutes, QDateTime::fromMSecsSinceEpoch(startMs), streamId);
    };
    attach();
}

// The scheduler's clock comes first, so the times read here agree with the clock that runs the
// tick.
qint64 EpgGridModel::clockMs() const
{
    return m_deps.scheduler ? m_deps.scheduler->clock().epochMs() : Clock::system().epochMs();
}

// Shared end of both ways of construction. The channel state is taken before refreshChannels and
// load, which read it, and the column is filled before the load starts. Without a scheduler there
// is neither a tick nor a debouncer, and setSearchText then does nothing.
void EpgGridModel::attach()
{
    m_nowMs = clockMs();
    m_selectedDay = today();
    updateMarks();
    if (m_deps.scheduler) {
        m_debounce = std::make_unique<Debouncer>(*m_deps.scheduler, EpgGrid::kSearchDebounceMs);
        // Not aligned to minute boundaries: the tick comes every 60 s from the screen's opening.
        m_tickTimer = m_deps.scheduler->periodic(EpgGrid::kTickMs, this, [this] { tick(); });
    }
    if (m_deps.channels) {
        m_state = m_deps.channels->state();
        connect(m_deps.channels, &ChannelNotifier::stateChanged, this, [this] {
            m_state = m_deps.channels->state();
            refreshChannels();
        });
    }
    refreshChannels(true);
    startDetached(load(false), u"[EpgGrid] "_s);
}

void EpgGridModel::setGroupFilter(const QString &group)
{
    if (group == m_groupFilter)
        return;
    m_groupFilter = group;
    emit groupFilterChanged();
    // A filter set by QML before componentComplete is just stored; attach reads it with its first
    // refreshChannels.
    if (!m_fromContext)
        refreshChannels();
}

QString EpgGridModel::title() const
{
    return m_groupFilter.isEmpty() ? l10n().tvGuide() : m_groupFilter;
}

void EpgGridModel::reload(bool force)
{
    if (m_status == Loading && m_loading)
        return; // one load at a time: the refresh is disabled meanwhile
    startDetached(load(force), u"[EpgGrid] "_s);
}

// Loads the guide and then brings days, rows, status, scroll position and focus up to date. Each
// run takes a new session number: when run 4 resumes after run 5 has started, it finds m_session
// at 5 and stops, so an older answer cannot overwrite a newer one.
QCoro::Task<void> EpgGridModel::load(bool force)
{
    const quint64 session = ++m_session;
    // Tested before m_session after an await, because m_session can be read just while the object
    // still exists.
    QPointer<EpgGridModel> self(this);
    if (m_deps.isXtream && m_deps.isXtream() && m_deps.ensureArchiveLoaded) {
        co_await m_deps.ensureArchiveLoaded();
        if (!self || session != m_session)
            co_return;
        refreshChannels(true); // the cells' catch-up badges
    }
    // Read after the wait above, so the sources come from the channel state of this moment.
    const QStringList sources = m_deps.sources ? m_deps.sources(m_state) : QStringList();
    if (sources.isEmpty() || !m_deps.guide) {
        m_hasSources = false;
        m_loading = false;
        updateStatus();
        co_return;
    }
    m_hasSources = true;
    m_loading = true;
    // Shows the loading state before the coroutine suspends.
    updateStatus();
    co_await m_deps.guide->load(sources, force);
    if (!self || session != m_session)
        co_return;
    m_nowMs = clockMs();
    // The order counts: computeDays may change the selected day, the cached programmes belong to
    // the old guide data, and refillRows needs both settled. The status changes after that, so the
    // grid appears with filled rows, and scrolling and the first focus come last.
    computeDays();
    forgetProgrammes();
    refillRows();
    m_hasData = m_deps.guide->hasData();
    m_loading = false;
    updateStatus();
    emit nowChanged();
    scrollToNow();
    seedFocus();
}

// The first condition that holds wins, so a grid without channels still reads as loading while a
// load runs. Callers set their flags first; the signal is sent just for a real change.
void EpgGridModel::updateStatus()
{
    Status status = Grid;
    if (m_loading)
        status = Loading;
    else if (!m_hasSources)
        status = NoSources;
    else if (!m_hasData)
        status = NoData;
    else if (m_channels.empty())
        status = NoChannels;
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

// Works out which live channels are shown and updates the column and, if needed, the rows. `force`
// passes the memo by for things it does not cover, such as catch-up days that have just arrived.
void EpgGridModel::refreshChannels(bool force)
{
    const void *list = nullptr;
    std::vector<const M3UChannel *> source;
    // An ordered list that exists but is empty counts as absent, and the full catalogue is used
    // instead.
    if (m_state.orderedLiveChannels && !m_state.orderedLiveChannels->empty()) {
        list = m_state.orderedLiveChannels.get();
    } else if (m_state.allChannels) {
        list = m_state.allChannels.get();
    }
    const QSet<QString> hidden = m_state.hiddenGroups ? *m_state.hiddenGroups : QSet<QString>();
    // An empty filter stands for all groups and is held as no value.
    const std::optional<QString> group =
        m_groupFilter.isEmpty() ? std::nullopt : std::optional<QString>(m_groupFilter);
    // The memo holds while the list, the group and the hidden groups are the same: a group
    // just hidden leaves the guide at once.
    if (!force && m_memoValid && m_memoList == list && m_memoGroup == group && m_memoHidden == hidden)
        return;
    std::vector<const M3UChannel *> shown;
    const auto consider = [&](const M3UChannel *channel) {
        if (channel->type() == StreamType::live && !hidden.contains(channel->group())
            && (!group || channel->group() == *group))
            shown.push_back(channel);
    };
    // Both pointers can be null and would then compare equal; the second test keeps a null list
    // from being read.
    if (list == m_state.orderedLiveChannels.get() && list) {
        for (const M3UChannel *channel : *m_state.orderedLiveChannels)
            consider(channel);
    } else if (list) {
        for (const M3UChannel &channel : *m_state.allChannels)
            consider(&channel);
    }
    m_memoList = list;
    m_memoGroup = group;
    m_memoHidden = hidden;
    m_memoValid = true;
    // The same channels in the same order (a new list of equal channels, a group hidden that
    // none of them is in) keep their rows and their views.
    const bool sameChannels = std::equal(m_channels.begin(), m_channels.end(), shown.begin(), shown.end(),
                                         [](const M3UChannel *a, const M3UChannel *b) { return sameGuideChannel(*a, *b); });
    // The comparison above still read the old channels, which m_kept holds alive. That is why
    // m_kept is replaced after m_channels and not before.
    m_channels = std::move(shown);
    m_kept = m_state; // keeps the pointed-at channels alive

    // The column's rows are made again even for the same channels, because a number, a logo or a
    // catch-up badge may differ; setRows then touches just the cells that changed.
    const bool xtream = m_deps.isXtream && m_deps.isXtream();
    QList<EpgChannelsModel::Row> rows;
    rows.reserve(qsizetype(m_channels.size()));
    for (const M3UChannel *channel : m_channels) {
        const std::optional<qint64> number = m_state.liveNumberOf(*channel);
        rows.append({channel->name(), number ? QString::number(*number) : QString(), channel->logo(),
                     xtream && archiveDaysOf(*channel) > 0, channel->tvgId().value_or(QString())});
    }
    m_channelsModel->setRows(std::move(rows));
    // Rows are bound to channels by index, so a changed list makes them show the wrong programmes
    // until they are filled again.
    if (!sameChannels) {
        forgetProgrammes();
        refillRows();
    }
    updateStatus();
}

// A selected day that is no longer offered, for instance after midnight or with new guide data,
// falls back to today. The marks come last because they depend on the selected day.
void EpgGridModel::computeDays()
{
    const QDate now = today();
    m_days = EpgGrid::offeredDays(now, m_deps.guide ? m_deps.guide->coveredDays() : QSet<QDate>());
    if (!m_days.contains(m_selectedDay))
        m_selectedDay = now;
    emit daysChanged();
    emit selectedDayChanged();
    updateMarks();
}

// The position in this list is the index that selectDay takes.
QVariantList EpgGridModel::days() const
{
    QVariantList days;
    const QDate now = today();
    for (const QDate &day : m_days) {
        days.append(QVariantMap{{u"label"_s, dayLabel(day)},
                                {u"today"_s, day == now}});
    }
    return days;
}

QString EpgGridModel::dayLabel(const QDate &day) const
{
    const AppLocalizations &t = l10n();
    return EpgGrid::dayLabel(day, today(), t.today(), t.tomorrow(), t.yesterday(), t.monTueWedThuFriSat());
}

void EpgGridModel::updateMarks()
{
    QVariantList marks;
    for (const EpgGrid::Mark &mark : EpgGrid::marksOf(currentDay(), m_deps.zone))
        marks.append(QVariantMap{{u"x"_s, mark.x}, {u"label"_s, mark.label}, {u"fullHour"_s, mark.fullHour}});
    // Days of the same length have the same marks: the header keeps its views.
    if (marks == m_marks && dayWidth() == m_marksWidth)
        return;
    // The width is remembered beside the marks: a day with equal marks but another width still has
    // to send the signal.
    m_marks = std::move(marks);
    m_marksWidth = dayWidth();
    emit marksChanged();
}

// -1 means that another day is shown and there is no line for now; scrollToNow tests for it.
double EpgGridModel::nowX() const
{
    if (m_selectedDay != today())
        return -1;
    return EpgGrid::xOf(currentDay(), m_nowMs);
}

QString EpgGridModel::nowText() const
{
    return hourMinute(m_nowMs, m_deps.zone);
}

void EpgGridModel::tick()
{
    m_nowMs = clockMs();
    emit nowChanged();
    // The panel's progress and minutes left are worked out from m_nowMs when it is read, so it has
    // to be read again.
    if (m_focus)
        emit panelChanged();
}

// The second argument is the furthest offset that still fills the view: a day 4800 wide in a
// viewport of 1200 gives 3600.
void EpgGridModel::scrollToNow()
{
    const double x = nowX();
    if (x < 0)
        return;
    emit scrollToX(EpgGrid::scrollTargetFor(x, dayWidth() - m_viewportWidth));
}

void EpgGridModel::selectDay(int index)
{
    if (index < 0 || index >= m_days.size())
        return;
    // The target is measured on the axis of the day asked for, because the selected day changes
    // later, in showDay.
    const QDate day = m_days[index];
    // Today opens at now, another day at its start.
    const double target = day == today() ? EpgGrid::scrollTargetFor(EpgGrid::xOf(EpgGrid::dayOf(day, m_deps.zone), m_nowMs),
                                                                     EpgGrid::dayOf(day, m_deps.zone).width() - m_viewportWidth)
                                         : 0.0;
    // The rows are filled for the page the view is about to show, so the scroll that follows
    // moves none of them again.
    m_page = EpgGrid::pageOf(target, m_viewportWidth);
    showDay(day);
    emit nowChanged();
    emit scrollToX(target);
}

void EpgGridModel::jumpToNow()
{
    m_nowMs = clockMs();
    // The page is set in advance just when showDay is going to fill the rows for it. With today
    // already shown it is left alone: setHorizontal compares with m_page, and has to see the
    // change to move the rows' windows.
    if (m_selectedDay != today()) {
        const EpgGrid::Day day = EpgGrid::dayOf(today(), m_deps.zone);
        m_page = EpgGrid::pageOf(EpgGrid::scrollTargetFor(EpgGrid::xOf(day, m_nowMs), day.width() - m_viewportWidth),
                                 m_viewportWidth);
        showDay(today());
    }
    emit nowChanged();
    scrollToNow();
}

// The day is changed before the marks and the rows, since both are worked out from it.
void EpgGridModel::showDay(const QDate &day)
{
    if (day == m_selectedDay)
        return;
    m_selectedDay = day;
    emit selectedDayChanged();
    updateMarks();
    refillRows();
}

// Rows follow the scroll position by pages, so moving within a page costs nothing. A width of 0 or
// less keeps the last known one. Parked and stale rows are passed over because they get a full
// fill with the window of that time before they are shown.
void EpgGridModel::setHorizontal(double offset, double viewportWidth)
{
    const double width = viewportWidth > 0 ? viewportWidth : m_viewportWidth;
    const int page = EpgGrid::pageOf(offset, width);
    if (page == m_page && width == m_viewportWidth)
        return;
    m_page = page;
    m_viewportWidth = width;
    const EpgGrid::Window window = EpgGrid::windowOf(m_page, m_viewportWidth);
    for (EpgRowModel *row : std::as_const(m_held)) {
        if (!m_parked.contains(row) && !m_stale.contains(row))
            row->setWindow(window);
    }
    for (EpgRowModel *row : std::as_const(m_loose))
        row->setWindow(window);
}

// The list is cleared at once, so the next rowAt makes new rows, while the old objects go later,
// as QML may still be reading them.
void EpgGridModel::dropLooseRows()
{
    for (EpgRowModel *row : std::as_const(m_loose))
        row->deleteLater();
    m_loose.clear();
}

// Brings the rows to the current day, channels and reminders. Parked rows are passed over, as
// moveRow fills them on their return, and loose ones are dropped and made again when asked for.
void EpgGridModel::refillRows()
{
    dropLooseRows();
    // The rows in sight now, the others (in the lists' cache) after the next frame: one
    // frame does not carry the block views of both.
    for (EpgRowModel *row : std::as_const(m_held)) {
        if (m_parked.contains(row))
            continue;
        if (inSight(row->channel())) {
            setStale(row, false);
            fillRow(row, row->channel());
        } else {
            setStale(row, true);
        }
    }
    emit rowsChanged();
}

// The signal is sent when staleRows() changes its answer, not for each row marked.
void EpgGridModel::setStale(EpgRowModel *row, bool stale)
{
    const bool before = staleRows();
    if (stale)
        m_stale.insert(row);
    else
        m_stale.remove(row);
    if (before != staleRows())
        emit staleRowsChanged();
}

void EpgGridModel::fillStaleRows()
{
    if (m_stale.isEmpty())
        return;
    // A few rows a frame, the nearest to the rows in sight first: a frame that follows a day
    // switch carries the rows in sight, and the lists' cache would add as many again.
    QList<EpgRowModel *> stale(m_stale.begin(), m_stale.end());
    // With rows 10 to 20 in sight, rows 7 and 23 are both 3 away and row 15 is 0 away. At equal
    // distance the lower channel goes first, which keeps the order the same from run to run
    // although a set has no order.
    const auto distance = [this](const EpgRowModel *row) {
        const int index = row->channel();
        return index < m_firstInSight ? m_firstInSight - index : std::max(0, index - m_lastInSight);
    };
    std::sort(stale.begin(), stale.end(), [&](const EpgRowModel *a, const EpgRowModel *b) {
        return std::pair(distance(a), a->channel()) < std::pair(distance(b), b->channel());
    });
    // The rows cut off here stay in m_stale and wait for the next call.
    stale.resize(std::min<qsizetype>(stale.size(), kStaleRowsPerFrame));
    for (EpgRowModel *row : std::as_const(stale)) {
        // Taken out directly rather than through setStale, so the signal is sent once, after the
        // loop, when the last stale row is done.
        m_stale.remove(row);
        fillRow(row, row->channel());
    }
    if (m_stale.isEmpty())
        emit staleRowsChanged();
}

void EpgGridModel::setVertical(double offset, double height)
{
    // Row indexes from pixel positions: if rows were 60 high, offset 150 and height 300 would give
    // 2 to 7, rows seen in part included. A view pulled above its top has a negative offset, which
    // counts as row 0. The last index may lie past the last channel.
    m_firstInSight = std::max(0, int(offset / EpgGrid::kRowHeight));
    m_lastInSight = int((offset + std::max(0.0, height)) / EpgGrid::kRowHeight);
    // A row that comes into sight before its turn is filled at once.
    for (EpgRowModel *row : QList<EpgRowModel *>(m_stale.begin(), m_stale.end())) {
        // setStale takes the row out of m_stale, which is why the loop walks a copy.
        if (inSight(row->channel())) {
            setStale(row, false);
            fillRow(row, row->channel());
        }
    }
}

// Fills a row from the current channel list, day, page and width.
void EpgGridModel::fillRow(EpgRowModel *row, int index)
{
    const EpgGrid::Window window = EpgGrid::windowOf(m_page, m_viewportWidth);
    // The list may have become shorter than the row's index. The row is emptied but keeps the
    // index, so a later refill with a longer list finds its channel again.
    if (index < 0 || index >= int(m_channels.size())) {
        row->fill(index, {}, currentDay(), m_nowMs, {}, window);
        return;
    }
    const M3UChannel &channel = *m_channels[size_t(index)];
    const auto hasReminder = [this, &channel](const EpgProgram &p) {
        return m_deps.isReminderSet && m_deps.isReminderSet(reminderIdOf(channel, p));
    };
    row->fill(index, visiblePrograms(channel), currentDay(), m_nowMs, hasReminder, window);
}

// Looks in two caches: m_visible holds the selected day's part and is emptied when the day
// changes, m_channelProgrammes holds a channel's whole list, so a day switch filters again without
// asking the guide.
QList<EpgProgram> EpgGridModel::visiblePrograms(const M3UChannel &channel)
{
    if (m_visibleDay != m_selectedDay) {
        m_visible.clear();
        m_visibleDay = m_selectedDay;
    }
    // Id and name are both in the key because the guide is asked with both. The separator keeps
    // pairs apart that would join to the same text, such as "a" with "bc" and "ab" with "c".
    const QString key = channel.tvgId().value_or(channel.url()) + QChar(0x0001) + channel.name();
    // An empty list is a known answer too, so a channel without programmes that day is not
    // searched again.
    if (const auto known = m_visible.constFind(key); known != m_visible.constEnd())
        return *known;
    if (!m_deps.guide)
        return {};
    QList<EpgProgram> kept;
    const EpgGrid::Day day = currentDay();
    for (const EpgProgram &p : channelProgrammes(key, channel)) {
        // Overlap is enough: a programme from 23:30 to 00:30 is kept on both days, while one that
        // ends exactly at the day's start is not.
        if (p.endMs > day.startMs && p.startMs < day.endMs)
            kept.append(p);
    }
    // Kept as long as the channel's programmes are: a pass through every channel keeps the
    // day lists of the last channels only, so a day switch after it frees a few lists, not
    // one per channel passed.
    m_visible.insert(key, kept);
    return kept;
}

// The reference points into the cache and holds until the cache next changes, so use it up before
// another call. The guide has to be set, which visiblePrograms checks.
const QList<EpgProgram> &EpgGridModel::channelProgrammes(const QString &key, const M3UChannel &channel)
{
    if (const auto known = m_channelProgrammes.constFind(key); known != m_channelProgrammes.constEnd())
        return *known;
    // The oldest goes first: the rows in sight and in the lists' cache are the latest asked.
    if (m_channelProgrammes.size() >= kKeptChannelLists) {
        // The order list and the cache hold the same keys, so there is one to take. A hit does not
        // move a key back, so age counts from the first request. The day list goes along, or it
        // would outlive the list it was made from.
        const QString oldest = m_channelProgrammesOrder.takeFirst();
        m_channelProgrammes.remove(oldest);
        m_visible.remove(oldest);
    }
    m_channelProgrammesOrder.append(key);
    return *m_channelProgrammes.insert(key, m_deps.guide->programsForChannel(channel.name(), channel.tvgId()));
}

// The order list has to go with the cache: left-over keys would later be taken as the oldest and
// remove nothing, and the cache would outgrow its limit.
void EpgGridModel::forgetProgrammes()
{
    m_visible.clear();
    m_channelProgrammes.clear();
    m_channelProgrammesOrder.clear();
}

// Finds the row of a channel: a held one first, then a loose one, else a new loose one. Parked
// rows do not count, since their content may be out of date. Gives null for an index out of range,
// which callers use as their check of the channel.
EpgRowModel *EpgGridModel::rowAt(int index)
{
    if (index < 0 || index >= int(m_channels.size()))
        return nullptr;
    for (EpgRowModel *row : std::as_const(m_held)) {
        if (row->channel() == index && !m_parked.contains(row)) {
            // A stale row may still hold another day's programmes, so it is filled before the
            // caller picks a programme from it by index.
            if (m_stale.contains(row)) {
                setStale(row, false);
                fillRow(row, index);
            }
            return row;
        }
    }
    if (EpgRowModel *row = m_loose.value(index))
        return row;
    auto *row = new EpgRowModel(m_deps.zone, this);
    // Keeps the QML engine from deleting the row; dropLooseRows does that.
    QQmlEngine::setObjectOwnership(row, QQmlEngine::CppOwnership);
    fillRow(row, index);
    m_loose.insert(index, row);
    return row;
}

// Makes a row for a view that keeps it, even if another row already shows the channel. The caller
// moves or parks it as the view is reused and gives it back with releaseRow.
EpgRowModel *EpgGridModel::holdRow(int index)
{
    if (index < 0 || index >= int(m_channels.size()))
        return nullptr;
    auto *row = new EpgRowModel(m_deps.zone, this);
    QQmlEngine::setObjectOwnership(row, QQmlEngine::CppOwnership);
    fillRow(row, index);
    m_held.append(row);
    return row;
}

// Gives a held row to another channel when its view is reused. A pointer that is null or not held
// is ignored.
void EpgGridModel::moveRow(EpgRowModel *row, int index)
{
    if (!row || !m_held.contains(row))
        return;
    // A parked row missed the fills since it was put aside.
    const bool missed = m_parked.remove(row) || m_stale.contains(row);
    // A parked or stale row is filled even at its old index, because it may have missed a change
    // of day, page or channels.
    if (!missed && row->channel() == index)
        return;
    setStale(row, false);
    fillRow(row, index);
}

// Puts a row aside while its view is unused: refills and window changes then pass it over. Its
// stale mark goes too, so fillStaleRows spends no work on it.
void EpgGridModel::parkRow(EpgRowModel *row)
{
    if (row && m_held.contains(row)) {
        m_parked.insert(row);
        setStale(row, false);
    }
}

// The sets hold plain pointers, so the row has to leave them before it is deleted. A second
// release finds nothing in m_held and does nothing.
void EpgGridModel::releaseRow(EpgRowModel *row)
{
    if (!row || !m_held.removeOne(row))
        return;
    m_parked.remove(row);
    setStale(row, false);
    row->deleteLater();
}

// The start is part of the id, so a programme that moves to another time counts as another
// reminder.
QString EpgGridModel::reminderIdOf(const M3UChannel &channel, const EpgProgram &program) const
{
    return ReminderService::reminderId(channel.name(), channel.tvgId(), program.startMs);
}

std::optional<QString> EpgGridModel::streamIdOf(const M3UChannel &channel)
{
    if (const std::optional<QString> id = channel.streamId())
        return id;
    const auto known = m_streamIds.constFind(channel.url());
    // A found entry may itself say that there is no id; that differs from an address not yet
    // examined.
    if (known != m_streamIds.constEnd())
        return *known;
    const std::optional<QString> id = m_deps.extractStreamId ? m_deps.extractStreamId(channel.url()) : std::nullopt;
    m_streamIds.insert(channel.url(), id); // also when absent: each address is examined once
    return id;
}

// 0 stands for no catch-up, also when the stream id is missing or empty. Callers check for an
// Xtream login first.
int EpgGridModel::archiveDaysOf(const M3UChannel &channel)
{
    if (!m_deps.archiveDays)
        return 0;
    const std::optional<QString> id = streamIdOf(channel);
    return id && !id->isEmpty() ? m_deps.archiveDays(*id) : 0;
}

// Copies the channel and the programme, so the panel stays valid when the lists are replaced. The
// index must be in range; callers have checked it.
void EpgGridModel::setFocus(int channel, const EpgProgram &program)
{
    m_focus = Focus{*m_channels[size_t(channel)], channel, program};
    emit panelChanged();
}

// `programme` counts in the row's full programme list, the value that ProgrammeRole gives.
void EpgGridModel::focusProgramme(int channel, int programme)
{
    EpgRowModel *row = rowAt(channel);
    if (!row || programme < 0 || programme >= row->programmes().size())
        return;
    setFocus(channel, row->programmes()[programme]);
}

// Asks the guide and not the row, which may show another day. With nothing on air the focus stays
// where it was.
void EpgGridModel::focusChannel(int channel)
{
    if (channel < 0 || channel >= int(m_channels.size()) || !m_deps.guide)
        return;
    const qint64 now = clockMs();
    const M3UChannel &c = *m_channels[size_t(channel)];
    for (const EpgProgram &p : m_deps.guide->programsForChannel(c.name(), c.tvgId())) {
        if (p.startMs <= now && now < p.endMs) {
            setFocus(channel, p);
            return;
        }
    }
}

void EpgGridModel::clearFocus()
{
    if (!m_focus)
        return;
    m_focus.reset();
    emit panelChanged();
}

void EpgGridModel::requestAdjustment(int channel)
{
    if (channel < 0 || channel >= int(m_channels.size()))
        return;
    const M3UChannel &c = *m_channels[size_t(channel)];
    emit adjustmentRequested(c.name(), c.tvgId().value_or(QString()));
}

// The cached lists still have the times from before the adjustment, so they go before the rows are
// filled. The focus holds a copy of a programme with such times and is cleared as well.
void EpgGridModel::adjustmentSaved()
{
    forgetProgrammes();
    refillRows();
    clearFocus();
}

// Picks a first focus after a load: the first programme on air among the first kSeedChannels
// channels. An existing focus is kept, so a reload does not take away the user's choice.
void EpgGridModel::seedFocus()
{
    if (m_focus || !m_deps.guide)
        return;
    const qint64 now = clockMs();
    const int count = std::min<int>(EpgGrid::kSeedChannels, int(m_channels.size()));
    for (int i = 0; i < count; ++i) {
        const M3UChannel &c = *m_channels[size_t(i)];
        for (const EpgProgram &p : m_deps.guide->programsForChannel(c.name(), c.tvgId())) {
            if (p.startMs <= now && now < p.endMs) {
                setFocus(i, p);
                return;
            }
        }
    }
}

std::optional<std::pair<int, EpgProgram>> EpgGridModel::focused() const
{
    if (!m_focus)
        return std::nullopt;
    return std::pair<int, EpgProgram>{m_focus->channelIndex, m_focus->program};
}

QVariantMap EpgGridModel::panel() const
{
    if (!m_focus)
        return {};
    const M3UChannel &channel = m_focus->channel;
    const EpgProgram &p = m_focus->program;
    // m_kept is the state that the shown channels came from, so the number agrees with the column.
    const std::optional<qint64> number = m_kept.liveNumberOf(channel);
    const QString channelLine = number ? QString::number(*number) + u" · "_s + channel.name() : channel.name();
    const EpgGrid::Progress progress = EpgGrid::progressOf(p.startMs, p.endMs, m_nowMs);
    const QString range = hourMinute(p.startMs, m_deps.zone) + u" – "_s + hourMinute(p.endMs, m_deps.zone);
    // A running programme shows its minutes left; another one shows its day, as the hours alone
    // would not tell which day is meant.
    const QString timeLine =
        progress.live ? guideLeftToRight({}, range, u" · "_s + l10n().minutesLeft(progress.minutesLeft))
                      : guideLeftToRight(dayLabel(EpgGrid::localDate(p.startMs, m_deps.zone)) + u" · "_s, range);
    // `key` stays the same through the minute ticks and changes with the programme.
    return {{u"key"_s, QString(p.channelId + u'_' + QString::number(p.startMs))},
            {u"channelLine"_s, channelLine},
            {u"logo"_s, channel.logo()},
            {u"title"_s, p.title},
            {u"description"_s, p.description},
            {u"timeLine"_s, timeLine},
            {u"live"_s, progress.live},
            {u"progress"_s, progress.fraction}};
}

// ---- programme details ------------------------------------------------------------------------

void EpgGridModel::openDetails(int channel, int programme)
{
    EpgRowModel *row = rowAt(channel);
    if (!row || programme < 0 || programme >= row->programmes().size())
        return;
    // The details hold copies, and the offer is worked out once, at opening: the buttons and the
    // action methods go by that offer until the details are closed.
    Details details;
    details.channel = *m_channels[size_t(channel)];
    details.channelIndex = channel;
    details.program = row->programmes()[programme];
    const qint64 now = clockMs();
    const bool xtream = m_deps.isXtream && m_deps.isXtream();
    const bool recordable = m_deps.scheduleRecording && RecordingPlan::supports(details.channel.url());
    // Without an Xtream login the catch-up days count as 0, whatever the address looks like.
    details.offer = EpgGrid::offerFor(details.program.startMs, details.program.endMs, now, recordable,
                                      xtream ? archiveDaysOf(details.channel) : 0);
    details.reminderId = reminderIdOf(details.channel, details.program);
    m_details = std::move(details);
    emit detailsChanged();
}

void EpgGridModel::closeDetails()
{
    if (!m_details)
        return;
    m_details.reset();
    emit detailsChanged();
}

// The reminder state is looked up at each read, so after a toggle the signal alone brings the bell
// up to date.
QVariantMap EpgGridModel::details() const
{
    if (!m_details)
        return {};
    const EpgProgram &p = m_details->program;
    const QString line = guideLeftToRight(dayLabel(EpgGrid::localDate(p.startMs, m_deps.zone)) + u" • "_s,
                                          hourMinute(p.startMs, m_deps.zone) + u" - "_s + hourMinute(p.endMs, m_deps.zone));
    return {{u"title"_s, p.title},
            {u"line"_s, line},
            {u"description"_s, p.description},
            {u"channel"_s, m_details->channel.name()},
            {u"onAir"_s, m_details->offer.onAir},
            {u"bell"_s, m_details->offer.bell},
            {u"reminderSet"_s, m_deps.isReminderSet && m_deps.isReminderSet(m_details->reminderId)},
            {u"record"_s, m_details->offer.record},
            {u"play"_s, m_details->offer.play},
            {u"watchFromStart"_s, m_details->offer.watchFromStart},
            {u"recordingRange"_s, QString(RecordingPlan::localText(RecordingPlan::fromMs(p.startMs), m_deps.zone) + u" — "_s
                                              + RecordingPlan::localText(RecordingPlan::fromMs(p.endMs), m_deps.zone))}};
}

void EpgGridModel::detailsPlay()
{
    if (!m_details || !m_details->offer.play)
        return;
    // The list may have been replaced while the details were open: the channel is found
    // again where it now stands, and nothing plays when it is gone.
    const int index = placeOf(m_details->channel, m_details->channelIndex);
    // The place was looked up before this call because closing resets m_details.
    closeDetails();
    if (index >= 0)
        playChannel(index);
}

// Keeps the channel's ids, group, logo and live type and changes just name and address, so "News"
// and "Headlines" give "News • Headlines".
M3UChannel EpgGridModel::catchUpItem(const M3UChannel &channel, const EpgProgram &program, const QString &url)
{
    M3UChannel::Fields f;
    f.name = channel.name() + u" • "_s + program.title;
    f.url = url;
    f.logo = channel.logo();
    f.group = channel.group();
    f.streamId = channel.streamId();
    f.categoryId = channel.categoryId();
    f.tvgId = channel.tvgId();
    f.type = StreamType::live;
    return M3UChannel(f);
}

void EpgGridModel::detailsWatchFromStart()
{
    if (!m_details || !m_details->offer.watchFromStart)
        return;
    // A copy, because closing resets m_details while the values are needed below.
    const Details details = *m_details;
    closeDetails();
    const std::optional<QString> streamId = streamIdOf(details.channel);
    if (!streamId || streamId->isEmpty() || !m_deps.timeshiftUrl || !m_deps.play)
        return;
    // The length is that of the programme from start to end, not the time elapsed until now.
    const int minutes = EpgGrid::catchUpMinutes(details.program.startMs, details.program.endMs);
    const QString url = m_deps.timeshiftUrl(*streamId, details.program.startMs, minutes);
    m_deps.play({catchUpItem(details.channel, details.program, url)}, 0);
}

void EpgGridModel::detailsToggleReminder()
{
    if (!m_details || !m_details->offer.bell)
        return;
    // The coroutine takes its own copy of the details, since the user may close them or open
    // others while it waits.
    startDetached(toggleReminder(*m_details), u"[EpgGrid] "_s);
}

// Sets or cancels the reminder, depending on its state when the call starts.
QCoro::Task<void> EpgGridModel::toggleReminder(Details details)
{
    QPointer<EpgGridModel> self(this);
    if (m_deps.isReminderSet && m_deps.isReminderSet(details.reminderId)) {
        if (m_deps.cancelReminder)
            co_await m_deps.cancelReminder(details.reminderId);
    } else if (m_deps.scheduleReminder) {
        const bool set = co_await m_deps.scheduleReminder(details.channel.name(), details.reminderId,
                                                          details.program.startMs, details.program.title);
        if (!self)
            co_return;
        // A refused reminder is reported while details are still open; after they are closed
        // nothing is said.
        if (!set && m_details && m_deps.showInfo)
            m_deps.showInfo(l10n().tvGuide(), l10n().programStartsTooSoonReminderNot());
    }
    // Needed here for the cancel branch, which has waited without a test of its own.
    if (!self)
        co_return;
    // The bell and the rows' bells show the new state.
    emit detailsChanged();
    refillRows();
}

// Turns a programme into a recording plan, with its times converted by fromMs and its size limit
// given in GiB.
RecordingPlan EpgGridModel::planFor(const M3UChannel &channel, const EpgProgram &program, qint64 nowMs, int gib)
{
    RecordingPlan plan;
    const qint64 start = RecordingPlan::fromMs(program.startMs);
    const qint64 now = RecordingPlan::fromMs(nowMs);
    plan.id = RecordingPlan::identity(channel.url(), start); // the programme's own start
    plan.name = channel.name() + u" — "_s + program.title;
    plan.url = channel.url();
    plan.logo = channel.logo();
    plan.status = u"scheduled"_s;
    // A programme already running is recorded from now on, while its id keeps the original start:
    // with start 1000, now 1600 and end 4600 the plan runs from 1600 to 4600 under the id for
    // 1000. Pressing record again later therefore gives the same id.
    plan.start = start < now ? now : start;
    plan.end = RecordingPlan::fromMs(program.endMs);
    // Widened before the multiplication, as 2 GiB in bytes already exceeds a 32-bit int.
    plan.maxBytes = qint64(gib) * RecordingPlan::kGiB;
    return plan;
}

void EpgGridModel::detailsRecord(int gib)
{
    if (!m_details || !m_details->offer.record)
        return;
    const Details details = *m_details;
    closeDetails();
    startDetached(record(details, gib), u"[EpgGrid] "_s);
}

// `details` comes by value because the model's own copy has been reset. The details are closed by
// the time the plan is stored, so the outcome is shown as a toast.
QCoro::Task<void> EpgGridModel::record(Details details, int gib)
{
    QPointer<EpgGridModel> self(this);
    const RecordingPlan plan = planFor(details.channel, details.program, clockMs(), gib);
    const bool stored = co_await m_deps.scheduleRecording(plan);
    if (!self)
        co_return;
    if (stored) {
        if (m_deps.showInfo)
            m_deps.showInfo(l10n().scheduleRecording(), l10n().recordingPlanned());
    } else if (m_deps.showError) {
        m_deps.showError(l10n().error(), l10n().recordingScheduleFailed());
    }
}

// ---- search -----------------------------------------------------------------------------------

int EpgGridModel::searchState() const
{
    // m_searchQuery is the query last run, not the text being typed, so the state does not change
    // before the debounce ends.
    if (m_searchQuery.isEmpty())
        return SearchPrompt;
    return m_hits.isEmpty() ? SearchNothing : SearchResults;
}

void EpgGridModel::openSearch()
{
    m_searchOpen = true;
    m_searchQuery.clear();
    m_hits.clear();
    m_results->setRows({});
    emit searchChanged();
}

void EpgGridModel::closeSearch()
{
    // A search still waiting would otherwise run after closing and fill the results again.
    if (m_debounce)
        m_debounce->cancel();
    m_searchOpen = false;
    m_searchQuery.clear();
    m_hits.clear();
    m_results->setRows({});
    emit searchChanged();
}

void EpgGridModel::setSearchText(const QString &text)
{
    if (!m_debounce)
        return;
    // Until the pause ends the results of the previous query stay.
    m_debounce->call([this, text] { runSearch(text.trimmed()); });
}

// Runs a query that has been trimmed; an empty one clears the results and leads back to the
// prompt.
void EpgGridModel::runSearch(const QString &query)
{
    m_searchQuery = query;
    m_hits.clear();
    if (!query.isEmpty() && m_deps.guide) {
        // Has the same order as m_channels, so the channel index in a hit can be used in
        // m_channels directly.
        QList<std::pair<QString, std::optional<QString>>> channels;
        channels.reserve(qsizetype(m_channels.size()));
        for (const M3UChannel *channel : m_channels)
            channels.append({channel->name(), channel->tvgId()});
        for (EpgTitleSearch::Hit &hit : m_deps.guide->searchTitles(channels, query, EpgGrid::kSearchCap))
            m_hits.append(SearchHit{hit.channel, *m_channels[size_t(hit.channel)], std::move(hit.program)});
        // Sorted by start across channels; hits with the same start keep the order in which the
        // guide gave them.
        std::stable_sort(m_hits.begin(), m_hits.end(),
                         [](const SearchHit &a, const SearchHit &b) { return a.program.startMs < b.program.startMs; });
    }
    const qint64 now = clockMs();
    QList<EpgSearchResultsModel::Row> rows;
    rows.reserve(m_hits.size());
    for (const SearchHit &hit : std::as_const(m_hits)) {
        const M3UChannel &channel = hit.item;
        const EpgProgram &p = hit.program;
        const QString line =
            guideLeftToRight(channel.name() + u" • "_s + dayLabel(EpgGrid::localDate(p.startMs, m_deps.zone)) + u' ',
                             hourMinute(p.startMs, m_deps.zone) + u'-' + hourMinute(p.endMs, m_deps.zone));
        // On air as of this search; activateResult asks the clock again.
        rows.append({p.title, line, channel.logo(), p.startMs <= now && now < p.endMs});
    }
    m_results->setRows(std::move(rows));
    emit searchChanged();
}

void EpgGridModel::activateResult(int index)
{
    if (index < 0 || index >= m_hits.size())
        return;
    // A copy, because closeSearch empties m_hits while the hit is still used below.
    const SearchHit hit = m_hits[index];
    // The channel list may have changed since the search ran; a channel no longer shown
    // has no row to go to nor a place in the list to play from.
    const int channel = placeOf(hit.item, hit.channel);
    if (channel < 0)
        return;
    const qint64 now = clockMs();
    // Judged by the present time, as the programme may have begun or ended since the results were
    // listed.
    const bool onAir = hit.program.startMs <= now && now < hit.program.endMs;
    closeSearch();
    if (onAir) {
        playChannel(channel);
        return;
    }
    const QDate day = EpgGrid::localDate(hit.program.startMs, m_deps.zone);
    // The programme's start one half-hour column from the left, on its own day's axis.
    const double x = EpgGrid::xOf(EpgGrid::dayOf(day, m_deps.zone), hit.program.startMs);
    if (m_days.contains(day) && day != m_selectedDay) {
        // The page comes before showDay, which fills the rows for it.
        m_page = EpgGrid::pageOf(
            EpgGrid::scrollTargetFor(x, EpgGrid::dayOf(day, m_deps.zone).width() - m_viewportWidth), m_viewportWidth);
        showDay(day);
        emit nowChanged();
    }
    // Read after showDay, so dayWidth() is that of the day now shown.
    emit scrollToX(EpgGrid::scrollTargetFor(x, dayWidth() - m_viewportWidth));
    emit scrollToY(double(channel) * EpgGrid::kRowHeight);
    if (m_deps.showInfo)
        m_deps.showInfo(l10n().tvGuide(), l10n().jumpedTo(QVariant(hit.item.name()), QVariant(hit.program.title)));
}

// Tries the remembered place first, then searches the list. Where a channel is listed twice, say
// at 3 and 9, a hint of 9 finds the one meant and not the first. -1 means that the channel is no
// longer shown.
int EpgGridModel::placeOf(const M3UChannel &channel, int hint) const
{
    if (hint >= 0 && hint < int(m_channels.size()) && sameGuideChannel(*m_channels[size_t(hint)], channel))
        return hint;
    const auto found = std::find_if(m_channels.begin(), m_channels.end(),
                                    [&channel](const M3UChannel *shown) { return sameGuideChannel(*shown, channel); });
    return found == m_channels.end() ? -1 : int(found - m_channels.begin());
}

// Hands over the whole shown list as copies in the same order, so `channel` is the right index in
// it too and a later change of the grid's list does not reach the copies.
void EpgGridModel::playChannel(int channel)
{
    if (channel < 0 || channel >= int(m_channels.size()) || !m_deps.play)
        return;
    QList<M3UChannel> list;
    list.reserve(qsizetype(m_channels.size()));
    for (const M3UChannel *c : m_channels)
        list.append(*c);
    m_deps.play(std::move(list), channel);
}
