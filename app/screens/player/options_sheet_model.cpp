/*
 * Builds the rows of the player's options sheet from the session's current state and carries out
 * the row the user activates. The open page decides what rows() returns, and activate() builds the
 * same list again to find out what an index means. Session and statistics signals go through
 * refresh(), which announces a change only when the visible content differs from the remembered
 * copy. Opening, closing and changing page store that copy first and then announce the change
 * themselves.
 */
#include "screens/player/options_sheet_model.h"

#include "catalogue/m3u/local_playlist_service.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "platform/log.h"
#include "playback/player_session.h"
#include "screens/player/stats_model.h"

using namespace Qt::StringLiterals;

namespace {
// openOn() accepts only these names. The speed and substyle entries are also the keys of their
// rows on the main page, so activate() can pass such a key straight to goTo().
const QStringList kSheetPages{u"main"_s, u"audio"_s, u"subtitle"_s, u"speed"_s, u"substyle"_s};

QVariantMap mainRow(const QString &key, const QString &icon, const QString &label, const QString &value)
{
    return QVariantMap{{u"key"_s, key}, {u"icon"_s, icon}, {u"label"_s, label}, {u"value"_s, value},
                       {u"autofocus"_s, false}};
}

QVariantMap choiceRow(const QString &key, const QString &label, bool selected)
{
    return QVariantMap{{u"key"_s, key}, {u"label"_s, label}, {u"selected"_s, selected}, {u"autofocus"_s, false}};
}

// The first selected row takes the focus, else the first row.
void markFocus(QVariantList &rows)
{
    if (rows.isEmpty())
        return;
    qsizetype focused = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i].toMap().value(u"selected"_s).toBool()) {
            focused = i;
            break;
        }
    }
    // The list holds each map by value inside a QVariant, so the row is copied out, changed and
    // stored back.
    QVariantMap row = rows[focused].toMap();
    row[u"autofocus"_s] = true;
    rows[focused] = row;
}
} // namespace

OptionsSheetModel::OptionsSheetModel(PlayerSession &session, StatsModel *stats, Setup setup, QObject *parent)
    : QObject(parent), m_session(&session), m_stats(stats), m_setup(std::move(setup))
{
    connect(&session, &PlayerSession::playbackOptionsChanged, this, &OptionsSheetModel::refresh);
    connect(&session, &PlayerSession::subtitleStyleChanged, this, &OptionsSheetModel::refresh);
    connect(&session, &PlayerSession::tracksChanged, this, &OptionsSheetModel::refresh);
    connect(&session, &PlayerSession::changed, this, &OptionsSheetModel::refresh);
    if (stats)
        connect(stats, &StatsModel::shownChanged, this, &OptionsSheetModel::refresh);
    // Gives refresh() a first state to compare with, so a signal that alters nothing visible stays
    // silent.
    remember();
}

// Must run after the page is set, since both values depend on it. Without it, the next session
// signal would compare against the previous page's rows and announce a change that was already
// announced.
void OptionsSheetModel::remember()
{
    m_shownRows = rows();
    m_shownUnavailable = isUnavailable();
}

void OptionsSheetModel::refresh()
{
    const QVariantList now = rows();
    const bool unavailable = isUnavailable();
    // Unavailability is compared as well because the rows alone may not show it: an audio page
    // without tracks and an unavailable one are both empty.
    if (now == m_shownRows && unavailable == m_shownUnavailable)
        return;
    m_shownRows = now;
    m_shownUnavailable = unavailable;
    emit changed();
}

QString OptionsSheetModel::speedText(double speed)
{
    // The 'g' format drops trailing zeros, so 1 becomes "1" and then "1.0x", while 1.25 stays
    // "1.25x".
    QString text = QString::number(speed, 'g', 6);
    if (!text.contains(u'.'))
        text += u".0"_s;
    return text + u'x';
}

QString OptionsSheetModel::title() const
{
    const AppLocalizations &t = l10n();
    if (m_page == u"audio")
        return t.audio();
    if (m_page == u"subtitle")
        return t.subtitles();
    if (m_page == u"speed")
        return t.playbackSpeed();
    if (m_page == u"substyle")
        return t.subtitleStyle();
    return t.settings();
}

bool OptionsSheetModel::isUnavailable() const
{
    // Track choice is offered only with the mpv engine. Without a session the page does not count
    // as unavailable, just as having no rows.
    return (m_page == u"audio" || m_page == u"subtitle") && m_session && m_session->engine() != PlayerEngine::mpv;
}

bool OptionsSheetModel::isEmpty() const
{
    // The substyle page never has rows here, so an empty list there does not mean there is nothing
    // to show.
    return !isUnavailable() && rows().isEmpty() && m_page != u"substyle";
}

QVariantList OptionsSheetModel::rows() const
{
    QVariantList rows;
    if (!m_session)
        return rows;
    const AppLocalizations &t = l10n();
    if (m_page == u"audio" || m_page == u"subtitle") {
        if (isUnavailable())
            return rows;
        const bool audio = m_page == u"audio";
        const QList<PlayerTrack> tracks = audio ? m_session->audioChoices() : m_session->subtitleChoices();
        // Without a player, the automatic track counts as the current one, so its row is ticked if
        // the choices include it.
        const PlayerTrack current = m_session->player()
            ? (audio ? m_session->player()->currentTracks().audio : m_session->player()->currentTracks().subtitle)
            : PlayerTrack::automatic();
        for (const PlayerTrack &track : tracks)
            rows.append(choiceRow(track.id, trackLabelOf(track), track == current));
        // Runs before the file row is added, so that row takes the focus only when there are no
        // subtitle tracks at all.
        markFocus(rows);
        if (!audio) {
            QVariantMap file = choiceRow(u"file"_s, t.openSubtitleFile(), false);
            file[u"icon"_s] = u"folder_open"_s;
            file[u"autofocus"_s] = rows.isEmpty();
            rows.append(file);
        }
        return rows;
    }
    if (m_page == u"speed") {
        // Rows keep the order of playbackSpeeds(), because activate() picks the speed by row index
        // and not by key.
        for (const double speed : PlayerSession::playbackSpeeds()) {
            const QString label = speed == 1.0 ? speedText(speed) + u" (Normal)"_s : speedText(speed);
            rows.append(choiceRow(QString::number(speed), label, speed == m_session->playbackRate()));
        }
        // The first row asks for the focus before the selected one does, and wins.
        QVariantMap first = rows.first().toMap();
        first[u"autofocus"_s] = true;
        rows.first() = first;
        return rows;
    }
    if (m_page == u"substyle")
        return rows;
    if (!m_session->isLive())
        rows.append(mainRow(u"speed"_s, u"speed"_s, t.playbackSpeed(), speedText(m_session->playbackRate())));
    rows.append(mainRow(u"substyle"_s, u"closed_caption"_s, t.subtitleStyle(),
                        QString::number(m_session->subtitleStyle().sizePercent) + u'%'));
    const std::optional<int> sleep = m_session->sleepTimerMinutes();
    rows.append(mainRow(u"sleep"_s, sleep ? u"bedtime"_s : u"bedtime_off"_s, t.sleepTimer(),
                        sleep ? t.min(QString::number(*sleep)) : t.off()));
    rows.append(mainRow(u"stats"_s, u"equalizer"_s, t.playbackStats(),
                        m_stats && m_stats->shown() ? t.on() : t.off()));
    // The speed row takes the focus; without it (a live item), the sleep-timer row does.
    const qsizetype focused = m_session->isLive() ? 1 : 0;
    QVariantMap row = rows.at(focused).toMap();
    row[u"autofocus"_s] = true;
    rows[focused] = row;
    return rows;
}

void OptionsSheetModel::openOn(const QString &page)
{
    // An unknown page name opens the main page.
    m_page = kSheetPages.contains(page) ? page : u"main"_s;
    m_open = true;
    // Keeps the hide timer from running while the sheet is open; close() starts it again.
    if (m_session)
        m_session->cancelHideTimer();
    remember();
    emit changed();
}

void OptionsSheetModel::close()
{
    // A second close does nothing, so it neither announces a change nor restarts the hide timer.
    if (!m_open)
        return;
    m_open = false;
    m_page = u"main"_s;
    remember();
    emit changed();
    if (m_session)
        m_session->startHideTimer();
}

void OptionsSheetModel::back()
{
    goTo(u"main"_s);
}

void OptionsSheetModel::goTo(const QString &page)
{
    m_page = page;
    remember();
    emit changed();
}

// The index is checked against freshly built rows, so one left over from a longer list is ignored.
// On an unavailable page the list is empty and nothing can be activated.
void OptionsSheetModel::activate(int index)
{
    const QVariantList shown = rows();
    if (!m_session || index < 0 || index >= shown.size())
        return;
    const QString key = shown.at(index).toMap().value(u"key"_s).toString();
    if (m_page == u"main") {
        if (key == u"speed" || key == u"substyle")
            goTo(key);
        else if (key == u"sleep")
            m_session->cycleSleepTimer();
        else if (key == u"stats" && m_stats)
            m_stats->toggle();
        return;
    }
    if (m_page == u"speed") {
        m_session->chooseSpeed(PlayerSession::playbackSpeeds().value(index, 1.0));
        close();
        return;
    }
    if (m_page == u"audio" || m_page == u"subtitle") {
        // The file row is recognised by its key, since its index lies just past the last track.
        if (key == u"file") {
            startDetached(pickSubtitleFile(), u"Player: "_s);
            return;
        }
        const QList<PlayerTrack> tracks = m_page == u"audio" ? m_session->audioChoices() : m_session->subtitleChoices();
        // Tracks come first in the rows, so a row index is also a track index. The list is fetched
        // again here, hence the bounds check; the sheet closes either way.
        if (index < tracks.size()) {
            if (m_page == u"audio")
                m_session->chooseAudioTrack(tracks.at(index));
            else
                m_session->chooseSubtitleTrack(tracks.at(index));
        }
        close();
    }
}

// Closes the sheet first, then waits for the picker and for the session to load the file. Either
// wait can outlast the sheet or the playback, so the state is checked again after each one.
QCoro::Task<void> OptionsSheetModel::pickSubtitleFile()
{
    close();
    if (!m_setup.filePicker)
        co_return;
    // Becomes null if the model is destroyed during a wait. It has to be tested before any member
    // is read, which is why it comes first in each condition below.
    QPointer<OptionsSheetModel> self(this);
    std::optional<QString> path;
    try {
        path = co_await m_setup.filePicker->pickFile(QStringList() << u"srt"_s << u"ass"_s << u"vtt"_s);
    } catch (const std::exception &error) {
        logLine(u"Subtitle file pick error: "_s + QString::fromUtf8(error.what()));
        path.reset();
        if (self && m_setup.toast)
            m_setup.toast(false, u"subtitles"_s, u"couldNotLoadTheFile"_s);
        co_return;
    }
    if (!self || !path || path->isEmpty() || !m_session || m_session->isClosing())
        co_return; // cancelled: no toast
    const bool loaded = co_await m_session->addSubtitleFile(*path);
    // If the player screen is gone by the time loading ends, the result is dropped without a
    // toast.
    if (!self || !m_session || !m_session->isMounted() || !m_setup.toast)
        co_return;
    if (loaded)
        m_setup.toast(true, u"subtitles"_s, u"subtitleFileLoaded"_s);
    else
        m_setup.toast(false, u"subtitles"_s, u"couldNotLoadTheFile"_s);
}
