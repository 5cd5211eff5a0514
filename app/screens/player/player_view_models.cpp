/*
 * Turns the player's raw state into the texts, flags and numbers that QML shows. Inputs arrive as
 * properties, and their change signals make QML run the getters again, so most results are
 * computed on each read rather than stored. Names are parsed through MetadataResolver, wording
 * comes from l10n() and number formats from PlayerFormat. Seeking goes the other way: the progress
 * model emits requests and waits for the new position to come back as an input. The live row and
 * the next-episode card also need a time source, which they pick up in componentComplete() unless
 * a constructor supplied one.
 */
#include "screens/player/player_view_models.h"

#include "app_context.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "metadata/metadata_resolver.h"
#include "playback/media_format_info.h"
#include "platform/clock.h"
#include "screens/player/player_formats.h"

#include <QCborArray>
#include <QKeyEvent>
#include <QLocale>

namespace {

// Shared by the title, the subtitle and the TMDB line, so that nested joins look like one row.
const QString kDot = QStringLiteral(" · ");

} // namespace

// ---- TitleBlockViewModel

TitleBlockViewModel::TitleBlockViewModel(QObject *parent) : QObject(parent) {}

// A series name is reduced to its series title, then to the parsed title, then to the raw name if
// both come out empty. Live channel 7 named "News" gives "7 · News"; a number below 1 adds no
// prefix.
QString TitleBlockViewModel::title() const
{
    QString text;
    if (m_series) {
        const IPTVMetadata meta = MetadataResolver::resolve(m_name);
        text = meta.seriesTitle.value_or(meta.title);
        if (text.isEmpty())
            text = m_name;
    } else {
        text = MetadataResolver::humanizeEpisode(m_name);
    }
    if (m_live && m_liveNumber >= 1)
        text = QString::number(m_liveNumber) + kDot + text;
    return text;
}

QString TitleBlockViewModel::plainTitle() const { return MetadataResolver::humanizeEpisode(m_name); }

QString TitleBlockViewModel::subtitle() const
{
    if (m_miniPlayer)
        return {};
    QString text;
    if (m_series) {
        const IPTVMetadata meta = MetadataResolver::resolve(m_name);
        // Both numbers are needed; a name with only a season adds nothing here.
        if (meta.season && meta.episode)
            text = l10n().seasonEpisode(*meta.season, *meta.episode);
    }
    // The metadata line is left out for live items even when one is set. The separator appears
    // only when there is a season and episode text before it.
    if (!m_live && !m_metaLine.isEmpty())
        text = text.isEmpty() ? m_metaLine : text + kDot + m_metaLine;
    return text;
}

QString FormatBadgeViewModel::kind() const
{
    switch (badgeClassOf(m_text)) {
    case FormatBadgeClass::accent: return QStringLiteral("accent");
    case FormatBadgeClass::resolution: return QStringLiteral("resolution");
    case FormatBadgeClass::other: break;
    }
    return QStringLiteral("other");
}

bool TitleBlockViewModel::badgesShown() const { return !m_miniPlayer && !m_live && !m_badges.isEmpty(); }

QString TitleBlockViewModel::panelButton() const
{
    // Series is tested before live, here and in panelTooltip(), so the button and its tooltip
    // agree if both flags are set.
    if (m_series)
        return QStringLiteral("episodes");
    if (m_live)
        return QStringLiteral("channels");
    return {};
}

QString TitleBlockViewModel::panelTooltip() const
{
    if (m_series)
        return l10n().episodes();
    if (m_live)
        return l10n().channels2();
    return {};
}

std::optional<QString> TitleBlockViewModel::tmdbMetaLine(const TmdbContent &record, bool movie)
{
    QStringList parts;
    const std::optional<QString> date = record.releaseDate() ? record.releaseDate() : record.firstAirDate();
    // Takes the year from the front of the date, "2021-05-04" giving "2021"; anything shorter than
    // four characters is dropped.
    if (date && date->size() >= 4)
        parts << date->left(4);
    const qint64 runtime = record.runtime().value_or(0);
    // The runtime is in minutes: 125 becomes 2 hours and 5 minutes. A missing runtime counts as 0
    // and adds no part.
    if (movie && runtime > 0)
        parts << l10n().durationHm(runtime / 60, runtime % 60);
    if (const std::optional<QList<TmdbGenre>> &genres = record.genres()) {
        QStringList names;
        for (const TmdbGenre &genre : *genres) {
            const QString &name = genre.name;
            if (!name.isEmpty())
                names << name;
            // Counts the names kept, not the genres visited, so an empty name does not use up one
            // of the two places.
            if (names.size() == 2)
                break;
        }
        if (!names.isEmpty())
            parts << names.join(QStringLiteral(", "));
    }
    const double vote = record.voteAverage().value_or(0.0);
    if (vote > 0)
        parts << QStringLiteral("★ ") + QString::number(vote, 'f', 1);
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(kDot);
}

void TitleBlockViewModel::refreshMetaLine(int mappedCount, const std::function<std::optional<TmdbContent>()> &record)
{
    if (mappedCount == m_metaCount)
        return;
    // Stored before the lookup, so a record that was not found is remembered too and is not asked
    // for again until the count changes or startItem() runs.
    m_metaCount = mappedCount;
    const std::optional<TmdbContent> found = record();
    // A missing record and a record without usable facts both give an empty line, which clears the
    // previous one.
    const QString line = found ? tmdbMetaLine(*found, !m_series && !m_live).value_or(QString()) : QString();
    if (line != m_metaLine) {
        m_metaLine = line;
        emit inputsChanged();
    }
}

void TitleBlockViewModel::startItem()
{
    // No map has a size of -1, so the next refreshMetaLine() does a lookup even if the map has not
    // changed since the last item.
    m_metaCount = -1;
    if (!m_metaLine.isEmpty()) {
        m_metaLine.clear();
        emit inputsChanged();
    }
}

// ---- ControlsViewModel

ControlsViewModel::ControlsViewModel(QObject *parent) : QObject(parent) {}

QString ControlsViewModel::fullScreenTooltip() const
{
    return m_fullScreen ? l10n().exitFullscreen() : l10n().fullscreen();
}

QString ControlsViewModel::previousTooltip() const
{
    return m_series ? l10n().previousEpisode() : l10n().previousChannel();
}

QString ControlsViewModel::nextTooltip() const { return m_series ? l10n().nextEpisode() : l10n().nextChannel(); }

// ---- ProgressViewModel

ProgressViewModel::ProgressViewModel(QObject *parent) : QObject(parent) {}

// An unknown duration gives a range of 0 to 1, so the slider never has an empty range.
double ProgressViewModel::sliderMaximum() const { return m_durationMs > 0 ? double(m_durationMs) : 1.0; }

// Keeps the handle inside the range while position and duration arrive separately: position 5000
// with duration 0 gives 1.
double ProgressViewModel::sliderValue() const { return std::clamp(double(m_positionMs), 0.0, sliderMaximum()); }

QString ProgressViewModel::positionText() const { return PlayerFormat::duration(qint64(m_positionMs)); }

QString ProgressViewModel::remainingText() const { return PlayerFormat::remaining(qint64(m_positionMs), qint64(m_durationMs)); }

QString ProgressViewModel::forwardEffectLabel() const { return l10n().sec(m_seekForwardSec); }

QString ProgressViewModel::backwardEffectLabel() const { return l10n().sec(m_seekBackwardSec); }

void ProgressViewModel::seekToSlider(double value)
{
    emit seekRequested(PlayerFormat::safeSeekTarget(qint64(value), qint64(m_durationMs)));
    emit interacted();
}

// Other keys return false before the repeat count is touched, so the caller can pass them on.
bool ProgressViewModel::handleKey(int qtKey, bool repeat)
{
    bool forward;
    if (qtKey == Qt::Key_Right || qtKey == Qt::Key_AudioForward)
        forward = true;
    else if (qtKey == Qt::Key_Left || qtKey == Qt::Key_AudioRewind)
        forward = false;
    else
        return false;
    // A fresh press starts at 0 and each auto-repeat adds one; seekStepMinutes() turns that count
    // into the step size.
    m_repeatCount = repeat ? m_repeatCount + 1 : 0;
    const qint64 step = qint64(PlayerFormat::seekStepMinutes(m_repeatCount)) * 60'000;
    // Steps from the position the slider shows, not the raw one. With a duration of 600000 and a
    // position of 610000, one minute back asks for 540000.
    const qint64 shown = qint64(sliderValue());
    emit seekRequested(PlayerFormat::safeSeekTarget(forward ? shown + step : shown - step, qint64(m_durationMs)));
    emit seekEffectRequested(forward);
    emit interacted();
    return true;
}

void ProgressViewModel::seekToLive()
{
    // Without a known duration there is no end to seek to, so only the resume is requested.
    if (m_durationMs > 0)
        emit seekRequested(qint64(m_durationMs));
    emit resumeRequested();
    emit interacted();
}

// ---- LiveInfoViewModel

// The time-dependent texts depend on the programme too: a new programme redraws them.
LiveInfoViewModel::LiveInfoViewModel(QObject *parent) : QObject(parent)
{
    connect(this, &LiveInfoViewModel::inputsChanged, this, &LiveInfoViewModel::timeChanged);
}

// With a scheduler given here, componentComplete() returns early and the tick starts from
// setActive(). The scheduler is not owned and must outlive this object, since the destructor still
// cancels on it.
LiveInfoViewModel::LiveInfoViewModel(Scheduler &scheduler, QObject *parent) : LiveInfoViewModel(parent)
{
    m_scheduler = &scheduler;
}

LiveInfoViewModel::~LiveInfoViewModel()
{
    if (m_scheduler)
        m_scheduler->cancel(m_tick);
}

void LiveInfoViewModel::componentComplete()
{
    if (m_scheduler)
        return;
    AppContext *context = AppContext::of(this);
    m_scheduler = context ? &context->scheduler() : &Scheduler::system();
    // QML may set active before this point, when restartTick() has no scheduler and does nothing;
    // this call starts the tick that was held back.
    restartTick();
}

void LiveInfoViewModel::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    emit inputsChanged();
    restartTick();
}

void LiveInfoViewModel::restartTick()
{
    if (!m_scheduler)
        return;
    // Cancelling first keeps at most one tick running, and also stops it when the row becomes
    // inactive.
    m_scheduler->cancel(m_tick);
    m_tick = 0;
    if (m_active) {
        // Refreshes the time texts at once, as the first periodic call comes only after kRedrawMs.
        emit timeChanged();
        m_tick = m_scheduler->periodic(kRedrawMs, this, [this] { emit timeChanged(); });
    }
}

qint64 LiveInfoViewModel::nowMs() const
{
    return m_scheduler ? m_scheduler->clock().epochMs() : QDateTime::currentMSecsSinceEpoch();
}

QString LiveInfoViewModel::channelNumber() const
{
    // Falls back to the place in the list, counted from one: index 4 without a live number shows
    // "5".
    return QString::number(m_liveNumber >= 1 ? m_liveNumber : m_currentIndex + 1);
}

QString LiveInfoViewModel::channelName() const { return MetadataResolver::humanizeEpisode(m_name).toUpper(); }

QString LiveInfoViewModel::titleText() const
{
    // Depends on valid start and end times, not on the title: a title without both times is not
    // shown.
    return hasProgramme() ? m_currentTitle : l10n().noProgramInfo();
}

QString LiveInfoViewModel::startText() const
{
    return hasProgramme() ? PlayerFormat::clockTime(m_currentStart) : QString();
}

QString LiveInfoViewModel::endText() const
{
    return hasProgramme() ? PlayerFormat::clockTime(m_currentEnd) : QString();
}

int LiveInfoViewModel::minutesLeft() const
{
    return hasProgramme() ? PlayerFormat::minutesLeft(nowMs(), m_currentEnd.toMSecsSinceEpoch()) : 0;
}

QString LiveInfoViewModel::minutesLeftText() const
{
    return hasProgramme() ? l10n().minutesLeft(minutesLeft()) : QString();
}

double LiveInfoViewModel::fraction() const
{
    // -1 means no bar, which keeps it apart from 0, a programme that has just begun.
    if (!hasProgramme())
        return -1;
    return PlayerFormat::programmeFraction(m_currentStart.toMSecsSinceEpoch(), m_currentEnd.toMSecsSinceEpoch(), nowMs())
        .value_or(-1);
}

QString LiveInfoViewModel::nextLabel() const { return PlayerFormat::nextLabel(l10n().next(QString())); }

QString LiveInfoViewModel::nextStartText() const
{
    return hasNext() ? PlayerFormat::clockTime(m_nextStart) : QString();
}

QString LiveInfoViewModel::clockText() const
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs());
    // The language changes the weekday and month names, while the pattern below fixes their order.
    const QLocale locale(m_languageCode.isEmpty() ? QStringLiteral("en") : m_languageCode);
    // The medium form: abbreviated weekday, abbreviated month and day.
    const QString date = locale.toString(now.date(), QStringLiteral("ddd, MMM d"));
    return date + QStringLiteral("  ") + PlayerFormat::clockTime(now);
}

// ---- NextEpisodeCardViewModel

NextEpisodeCardViewModel::NextEpisodeCardViewModel(QObject *parent) : QObject(parent) {}

NextEpisodeCardViewModel::NextEpisodeCardViewModel(const Clock &clock, QObject *parent)
    : QObject(parent), m_clock(&clock)
{
}

void NextEpisodeCardViewModel::componentComplete()
{
    if (m_clock)
        return;
    AppContext *context = AppContext::of(this);
    m_clock = context ? &context->scheduler().clock() : &Clock::system();
    const qint64 deadline = m_deadlineMs;
    // Clearing the stored value gets the same deadline past the equality check in setDeadlineMs(),
    // so the ring is measured again with the chosen clock. A deadline of 0 still returns early
    // there.
    m_deadlineMs = 0;
    setDeadlineMs(double(deadline));
}

void NextEpisodeCardViewModel::setDeadlineMs(double deadlineValue)
{
    const qint64 deadline = qint64(deadlineValue);
    if (deadline == m_deadlineMs)
        return;
    m_deadlineMs = deadline;
    // The ring belongs to this deadline: it starts now and runs out at the deadline; a
    // deadline already past draws none.
    const qint64 now = m_clock ? m_clock->epochMs() : QDateTime::currentMSecsSinceEpoch();
    // Fixed when the deadline is set, not on each read: a deadline of 50000 set at 40000 gives a
    // ring of 10000 ms.
    m_ringDurationMs = deadline > now ? deadline - now : 0;
    emit inputsChanged();
    emit ringChanged();
}

std::optional<QString> NextEpisodeCardViewModel::seasonEpisodeLine(const QString &name)
{
    const IPTVMetadata meta = MetadataResolver::resolve(name);
    if (!meta.season || !meta.episode)
        return std::nullopt;
    return l10n().seasonEpisode(*meta.season, *meta.episode);
}

// Uses the same translation as the next button's tooltip in ControlsViewModel, so rewording it
// changes both.
QString NextEpisodeCardViewModel::eyebrow() const { return l10n().nextEpisode().toUpper(); }

QString NextEpisodeCardViewModel::mainLine() const
{
    if (m_nextName.isEmpty())
        return {};
    return seasonEpisodeLine(m_nextName).value_or(MetadataResolver::humanizeEpisode(m_nextName));
}

QString NextEpisodeCardViewModel::secondLine() const
{
    // Without season and episode numbers mainLine() already shows the readable name, so this line
    // stays empty rather than repeat it.
    if (m_nextName.isEmpty() || !seasonEpisodeLine(m_nextName))
        return {};
    return PlayerFormat::episodeTailTitle(m_nextName).value_or(MetadataResolver::humanizeEpisode(m_nextName));
}

// The episode still is preferred; the logo stands in when there is none, and the result is empty
// when both are.
QString NextEpisodeCardViewModel::pictureUrl() const { return m_stillUrl.isEmpty() ? m_logoUrl : m_stillUrl; }

double NextEpisodeCardViewModel::minWidth() const { return PlayerFormat::kNextEpisodeCardMinWidth; }

double NextEpisodeCardViewModel::maxWidth() const { return PlayerFormat::nextEpisodeCardMaxWidth(m_screenWidth); }
