/*
 * Runs the quick-select panel over a player session: opening prepares the categories, fills the
 * two list models and tells the session, while closing keeps the rows in place until a timer marks
 * the panel hidden. In a live session with categories, the shown list is one category's channels;
 * otherwise it is the session's own list, and finding the current item and playing a chosen one
 * follow the same split. State changes end in changed(), which makes QML reread the properties.
 * Both timers belong to the session's scheduler, and the session is held by a QPointer because it
 * may be destroyed first.
 */
#include "screens/player/quick_select_model.h"

#include "catalogue/history_key.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "playback/player_session.h"
#include "storage/box_store.h"

using namespace Qt::StringLiterals;

QuickSelectModel::QuickSelectModel(PlayerSession &session, Prepare prepare, bool tvMode, QObject *parent)
    : QObject(parent), m_session(&session), m_prepare(std::move(prepare)), m_tvMode(tvMode),
      m_categoryList(new QuickSelectCategoryList(this)), m_rowList(new QuickSelectRowList(this))
{
    QuickSelectRowList::Sources sources;
    sources.guide = session.services().guide;
    // Reads m_numberOf at each call, so setNumbering() can follow the construction.
    sources.numberOf = [this](const M3UChannel &channel) { return m_numberOf ? m_numberOf(channel) : 0; };
    // Holds its own weak pointer, so a row read after the session is gone answers 0 for both
    // values.
    sources.progressOf = [session = QPointer<PlayerSession>(&session)](const M3UChannel &item) {
        std::pair<qint64, qint64> progress{0, 0};
        if (!session)
            return progress;
        const PlayerSession::Services &services = session->services();
        if (!services.history || !services.durations)
            return progress;
        try {
            // The key joins profile and URL, so progress belongs to the current profile. The same
            // key finds the position in one box and the length in the other.
            const QString key = HistoryKey::of(session->currentProfileId(), item.url());
            // Accepts whole numbers and doubles, cutting off the fraction; a value of any other
            // type counts as 0.
            const auto whole = [](const QCborValue &value) {
                return value.isInteger() ? value.toInteger() : value.isDouble() ? qint64(value.toDouble()) : 0;
            };
            // The pair is assigned only after both reads succeed, so a failure in the second does
            // not leave a position without its length.
            progress = {whole(services.history->get(key)), whole(services.durations->get(key))};
        } catch (const std::exception &) {
            // An unreadable record counts as never played.
        }
        return progress;
    };
    m_rowList->setSources(std::move(sources));
}

void QuickSelectModel::setNumbering(std::function<int(const M3UChannel &)> numberOf)
{
    m_numberOf = std::move(numberOf);
}

QuickSelectModel::~QuickSelectModel()
{
    // The timer callbacks use this object, so none may stay scheduled after it is destroyed.
    cancel(m_closeTimer);
    cancel(m_focusTimer);
}

void QuickSelectModel::cancel(quint64 &timer)
{
    // A handle of 0 means no timer. It is set back to 0 even when the session is gone, so
    // cancelling again does nothing.
    if (timer && m_session)
        m_session->scheduler().cancel(timer);
    timer = 0;
}

bool QuickSelectModel::categoryMode() const
{
    // A live session without categories, as after a failed preparation, counts as a plain list and
    // shows the session's own channels.
    return m_session && m_session->isLive() && !m_categories.list.empty();
}

QVariantList QuickSelectModel::categoryRows() const
{
    QVariantList rows;
    if (!categoryMode())
        return rows;
    for (int i = 0; i < int(m_categories.list.size()); ++i) {
        const QuickSelect::Category &category = m_categories.list[size_t(i)];
        rows.append(QVariantMap{{u"name"_s, category.name},
                                {u"count"_s, int(category.channels.size())},
                                {u"active"_s, i == m_categories.active}});
    }
    return rows;
}

QString QuickSelectModel::activeCategory() const
{
    if (m_categories.active < 0 || m_categories.active >= int(m_categories.list.size()))
        return {};
    return m_categories.list[size_t(m_categories.active)].name;
}

QList<M3UChannel> QuickSelectModel::visibleList() const
{
    if (!m_session)
        return {};
    if (!categoryMode())
        return m_session->channels();
    // With no active category the first one is shown. currentIndexInList() and
    // orderShownCategory() follow the same rule, so the index, the order and the list all concern
    // one category.
    const int shown = m_categories.active >= 0 ? m_categories.active : 0;
    QList<M3UChannel> list;
    const auto &channels = m_categories.list[size_t(shown)].channels;
    list.reserve(qsizetype(channels.size()));
    // The categories hold pointers; copying the channels here lets the row list keep them after
    // the categories are prepared anew.
    for (const M3UChannel *channel : channels)
        list.append(*channel);
    return list;
}

int QuickSelectModel::currentIndexInList() const
{
    if (!m_session)
        return -1;
    if (!categoryMode())
        return m_session->currentIndex();
    const std::optional<M3UChannel> current = m_session->currentItem();
    if (!current)
        return -1;
    const int shown = m_categories.active >= 0 ? m_categories.active : 0;
    const auto &channels = m_categories.list[size_t(shown)].channels;
    for (size_t i = 0; i < channels.size(); ++i) {
        // Matched by URL, and the first match wins. If the playing channel is not in the shown
        // category the answer is -1, which makes the scroll request go to the top.
        if (channels[i]->url() == current->url())
            return int(i);
    }
    return -1;
}

void QuickSelectModel::toggle()
{
    if (m_open)
        closePanel();
    else
        openPanel();
}

void QuickSelectModel::openPanel()
{
    if (!m_session)
        return;
    // Drops the hiding left over from a recent close when the panel is quickly reopened.
    cancel(m_closeTimer);
    // Prepared at every opening, so the lists follow the catalogue, favourites and history.
    prepareCategories();
    m_open = true;
    m_hidden = false;
    m_session->setQuickSelectOpen(true);
    // The models are filled before the signals go out, so the scroll request refers to rows that
    // exist already.
    refreshLists();
    emit changed();
    emit scrollToRowRequested(currentIndexInList());
}

void QuickSelectModel::closePanel()
{
    // A repeated close stops here and so does not restart the hide timer.
    if (!m_open || !m_session)
        return;
    m_open = false;
    // A category that only had the focus must not be chosen once the panel is closing.
    cancel(m_focusTimer);
    m_session->setQuickSelectOpen(false);
    emit changed();
    hideLater();
}

void QuickSelectModel::prepareAhead()
{
    if (!m_session || m_open || !m_hidden)
        return;
    // From here m_hidden turns false while m_open stays false, and the session is not told of an
    // open panel. hideLater() then takes the rows off again unless the panel is opened first.
    prepareCategories();
    m_hidden = false;
    refreshLists();
    emit changed();
    hideLater();
}

void QuickSelectModel::prepareCategories()
{
    if (!m_session->isLive() || !m_prepare)
        return;
    try {
        const std::optional<M3UChannel> current = m_session->currentItem();
        m_categories = m_prepare(m_session->channels(), current ? current->url() : QString());
        // When an orderChannels function is given, every category starts as not yet ordered;
        // without one, all count as done. Ordering is thus put off until a category is shown.
        m_ordered.assign(m_categories.list.size(), !m_categories.orderChannels);
        orderShownCategory();
    } catch (const std::exception &error) {
        logLine(u"QuickSelect kategori hazırlığı atlandı: "_s + QString::fromUtf8(error.what()));
        // Emptying the categories turns categoryMode() off, so the panel still opens, with the
        // session's own list.
        m_categories = {};
        m_ordered.clear();
    }
}

void QuickSelectModel::hideLater()
{
    cancel(m_closeTimer);
    // Any earlier hide was cancelled above, so the wait counts from the latest call. The callback
    // clears its handle first, so cancel() is not later given a timer that has fired.
    m_closeTimer = m_session->scheduler().singleShot(kHideAfterCloseMs, this, [this] {
        m_closeTimer = 0;
        if (!m_open) {
            m_hidden = true;
            emit changed();
        }
    });
}

void QuickSelectModel::chooseCategory(const QString &name)
{
    for (int i = 0; i < int(m_categories.list.size()); ++i) {
        if (m_categories.list[size_t(i)].name != name)
            continue;
        if (i == m_categories.active)
            return; // the list stays where it is
        // The order of these steps matters: orderShownCategory() works on the active category, and
        // refreshLists() copies its channels, so sorting afterwards would not reach the rows.
        m_categories.active = i;
        orderShownCategory();
        refreshLists();
        emit changed();
        emit scrollToRowRequested(currentIndexInList());
        return;
    }
}

void QuickSelectModel::categoryFocused(const QString &name)
{
    if (!m_tvMode || !m_session)
        return;
    cancel(m_focusTimer);
    // Each focus move restarts the wait, so only a row the focus rests on is chosen: with A
    // focused at 0 ms and B at 100 ms, just B is chosen, at 250 ms.
    m_focusTimer = m_session->scheduler().singleShot(kTvFocusSelectMs, this, [this, name] {
        m_focusTimer = 0;
        if (m_open)
            chooseCategory(name);
    });
}

void QuickSelectModel::categoryFocusLeft()
{
    cancel(m_focusTimer);
}

void QuickSelectModel::chooseRow(int index)
{
    if (!m_session)
        return;
    // In category mode the index counts within the shown category, so that list is passed along
    // with it; otherwise it already refers to the session's own list.
    if (categoryMode())
        m_session->playFromList(visibleList(), index);
    else
        m_session->changeChannel(index);
    closePanel();
}

void QuickSelectModel::refreshLists()
{
    // Outside category mode an empty set is shown, which clears rows left from an earlier opening.
    m_categoryList->show(categoryMode() ? m_categories : QuickSelect::Categories{});
    if (!m_session)
        return;
    // The time is taken once per refresh, so all programme rows are worked out for the same
    // moment.
    m_rowList->show(visibleList(), m_session->isLive(), currentIndexInList(),
                    m_session->scheduler().clock().epochMs());
}

QString QuickSelectModel::title() const
{
    return m_session && m_session->isLive() ? l10n().channels() : l10n().episodes();
}

QString QuickSelectModel::subtitle() const
{
    if (!m_session || m_session->isLive())
        return {};
    const std::optional<M3UChannel> current = m_session->currentItem();
    return current ? current->group() : QString();
}

QList<int> QuickSelectModel::seasons() const
{
    if (!m_session || m_session->isLive())
        return {};
    const QList<int> all = QuickSelect::seasons(m_session->channels());
    return all.size() >= 2 ? all : QList<int>();
}

int QuickSelectModel::currentSeason() const
{
    if (!m_session || m_session->isLive())
        return 0;
    const std::optional<M3UChannel> current = m_session->currentItem();
    return current ? QuickSelect::seasonOf(*current) : 0;
}

int QuickSelectModel::focusRow() const
{
    // Turns the item index into a model row, which differs where headers come before it. In an
    // empty list both lookups give -1.
    const int row = m_rowList->rowOfItem(currentIndexInList());
    if (row >= 0)
        return row;
    // None playing here: the first item row.
    return m_rowList->rowOfItem(0);
}

double QuickSelectModel::panelWidth(double windowWidth) const
{
    return QuickSelect::panelWidth(m_tvMode, windowWidth);
}

double QuickSelectModel::offsetFor(int itemIndex, double visibleHeight) const
{
    // Uses the row list's own state rather than the session's, so the offset fits the rows now on
    // display.
    return QuickSelect::offsetFor(m_rowList->live(), m_rowList->episodeRows(), itemIndex, visibleHeight);
}

double QuickSelectModel::seasonOffset(int season) const
{
    return QuickSelect::seasonOffset(m_rowList->episodeRows(), season);
}

int QuickSelectModel::rowAfter(int row, int delta) const
{
    if (delta == 0)
        return -1;
    const int count = m_rowList->rowCount();
    // Only the sign of `delta` counts, so 3 moves like 1. With headers in rows 0 and 4, going down
    // from row 3 gives 5, and going up from row 1 gives -1.
    for (int next = row + (delta > 0 ? 1 : -1); next >= 0 && next < count; next += delta > 0 ? 1 : -1) {
        if (m_rowList->itemOfRowIndex(next) >= 0)
            return next;
    }
    return -1;
}

void QuickSelectModel::orderShownCategory()
{
    if (m_categories.list.empty())
        return;
    const size_t shown = size_t(m_categories.active >= 0 ? m_categories.active : 0);
    if (shown >= m_ordered.size() || m_ordered[shown] || !m_categories.orderChannels)
        return;
    // Marked before the call, so an ordering that throws is not tried again until the categories
    // are next prepared.
    m_ordered[shown] = true;
    try {
        m_categories.orderChannels(m_categories.list[shown]);
    } catch (const std::exception &error) {
        // The category keeps the catalogue's order.
        logLine(u"QuickSelect: saved channel order skipped: "_s + QString::fromUtf8(error.what()));
    }
}
