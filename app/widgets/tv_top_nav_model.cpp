/*
 * Turns arrow keys and clicks on the navigation bar into requests that its owner carries out. A
 * sideways key moves the focus index and, on a pill of another tab, starts a timer that later
 * emits tabSelected; activate emits at once. The model does not change the current tab itself when
 * it emits: the owner is expected to call setCurrentTab. Pills, their ids, labels and icons come
 * from one fixed table, whose order sets the bar indices.
 */
#include "widgets/tv_top_nav_model.h"

#include "l10n/app_locale.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/clock.h"

using namespace Qt::StringLiterals;

namespace {
struct Tab {
    QString id;
    QString icon; // a glyph of the bundled icon font
    // A member function pointer instead of a text, so the label is looked up in the current
    // language at each call.
    QString (AppLocalizations::*label)() const;
    bool iconOnly;
};

const QList<Tab> &tabs()
{
    // The order here is the order of the pills, and kItemCount must match it: one profile button,
    // six tabs, search and settings make 9. The ids are compared as strings and stay the same in
    // every language; only the labels are translated.
    static const QList<Tab> table = {
        {u"Ev"_s, u"\ue88a"_s, &AppLocalizations::home, false},               // house
        {u"Canlı TV"_s, u"\ue639"_s, &AppLocalizations::liveTv, false},       // live TV
        {u"Filmler"_s, u"\ue02c"_s, &AppLocalizations::movies, false},        // film
        {u"Diziler"_s, u"\ue333"_s, &AppLocalizations::series, false},        // TV set
        {u"Favoriler"_s, u"\ue866"_s, &AppLocalizations::myList2, true},      // bookmark
        {u"İndirilenler"_s, u"\uf090"_s, &AppLocalizations::downloads, true}, // download arrow
    };
    return table;
}

constexpr int kProfileIndex = 0;
constexpr int kFirstPillIndex = 1;

} // namespace

TvTopNavModel::TvTopNavModel(QObject *parent) : TvTopNavModel(Clock::system(), Scheduler::system(), parent) {}

TvTopNavModel::TvTopNavModel(const Clock &clock, Scheduler &scheduler, QObject *parent)
    : QObject(parent), m_scheduler(scheduler), m_greeting(greetingFor(clock.nowLocal().time().hour()))
{
    // A language change alters only the texts; the greeting kind stays as chosen from the local
    // hour above.
    connect(AppLocale::notifier(), &AppLocale::effectiveChanged, this, &TvTopNavModel::textsChanged);
}

// The pending callback uses this model, so it is cancelled before the model goes.
TvTopNavModel::~TvTopNavModel() { cancelPendingSwitch(); }

void TvTopNavModel::setCurrentTab(const QString &tab)
{
    if (m_currentTab == tab)
        return;
    m_currentTab = tab;
    emit currentTabChanged();
}

void TvTopNavModel::setFocusIndex(int index)
{
    // An index outside the bar counts as no focus.
    if (index < -1 || index >= kItemCount)
        index = -1;
    if (m_focusIndex == index)
        return;
    m_focusIndex = index;
    emit focusIndexChanged();
}

QStringList TvTopNavModel::tabIds()
{
    QStringList ids;
    for (const Tab &tab : tabs())
        ids.append(tab.id);
    return ids;
}

QStringList TvTopNavModel::tabLabels()
{
    QStringList labels;
    for (const Tab &tab : tabs())
        labels.append((l10n().*tab.label)());
    return labels;
}

TvTopNavModel::Greeting TvTopNavModel::greetingFor(int hour)
{
    // Each limit belongs to the later period: hour 5 is Night, 6 Morning, 12 Afternoon and 18
    // Evening.
    if (hour < 6)
        return Greeting::Night;
    if (hour < 12)
        return Greeting::Morning;
    if (hour < 18)
        return Greeting::Afternoon;
    return Greeting::Evening;
}

QString TvTopNavModel::greeting() const
{
    switch (m_greeting) {
    case Greeting::Night:
        return l10n().goodNight();
    case Greeting::Morning:
        return l10n().goodMorning();
    case Greeting::Afternoon:
        return l10n().goodAfternoon();
    case Greeting::Evening:
        return l10n().goodEvening();
    }
    return {};
}

QString TvTopNavModel::searchLabel() { return l10n().search(); }

QString TvTopNavModel::settingsLabel() { return l10n().settings(); }

bool TvTopNavModel::isPillIndex(int index) { return index >= kFirstPillIndex && index < kFirstPillIndex + tabs().size(); }

// The table position shifted past the profile button: the third tab, at position 2, has bar index
// 3. An unknown id gives -1.
int TvTopNavModel::pillIndexOf(const QString &tabId)
{
    for (int i = 0; i < tabs().size(); ++i) {
        if (tabs().at(i).id == tabId)
            return kFirstPillIndex + i;
    }
    return -1;
}

QString TvTopNavModel::labelFor(const QString &tabId)
{
    for (const Tab &tab : tabs()) {
        if (tab.id == tabId)
            return (l10n().*tab.label)();
    }
    // An unknown id is returned as its own label, whereas iconFor gives an empty string and
    // iconOnly gives false.
    return tabId;
}

QString TvTopNavModel::iconFor(const QString &tabId)
{
    for (const Tab &tab : tabs()) {
        if (tab.id == tabId)
            return tab.icon;
    }
    return {};
}

bool TvTopNavModel::iconOnly(const QString &tabId)
{
    for (const Tab &tab : tabs()) {
        if (tab.id == tabId)
            return tab.iconOnly;
    }
    return false;
}

void TvTopNavModel::cancelPendingSwitch()
{
    if (m_tabTimer)
        m_scheduler.cancel(m_tabTimer);
    m_tabTimer = 0;
}

bool TvTopNavModel::handleNavKey(int key)
{
    const bool sideways = key == Qt::Key_Left || key == Qt::Key_Right;
    // Any key other than left or right, arrow up included, drops a pending tab switch.
    if (!sideways)
        cancelPendingSwitch();
    if (key == Qt::Key_Up)
        return true;
    // Without a focused item there is nothing to move from, so the key is left to the caller.
    if (!sideways || m_focusIndex < 0)
        return false;
    const int target = m_focusIndex + (key == Qt::Key_Right ? 1 : -1);
    if (target < 0 || target >= kItemCount)
        return true; // the bar does not wrap around
    // The view may report the new focus back while this signal runs; setFocusIndex then finds the
    // index already set and emits nothing more. If it does not, the index is still recorded for
    // the next key press.
    emit focusRequested(target);
    setFocusIndex(target);
    if (isPillIndex(target)) {
        // Right from index 2 gives target 3, which is table position 2, the movies tab.
        const QString id = tabs().at(target - kFirstPillIndex).id;
        // Each pill reached restarts the wait, so running quickly across several pills selects
        // only the one rested on.
        cancelPendingSwitch();
        if (id != m_currentTab) {
            m_tabTimer = m_scheduler.singleShot(kRestToSwitchMs, this, [this, id] {
                m_tabTimer = 0;
                // Checked again because the current tab may have changed during the wait.
                if (id != m_currentTab)
                    emit tabSelected(id);
            });
        }
    }
    return true;
}

void TvTopNavModel::activate(int index)
{
    // Search and settings are counted from the end of the bar, at 7 and 8. An index outside the
    // bar, such as -1, does nothing.
    if (isPillIndex(index))
        emit tabSelected(tabs().at(index - kFirstPillIndex).id);
    else if (index == kProfileIndex)
        emit profileRequested();
    else if (index == kItemCount - 2)
        emit searchRequested();
    else if (index == kItemCount - 1)
        emit settingsRequested();
}

void TvTopNavModel::focusSelected()
{
    const int index = pillIndexOf(m_currentTab);
    // Only asks; focusIndex changes when the view reports the focus.
    emit focusRequested(index < 0 ? kFirstPillIndex : index);
}
