/*
 * Collects playback readings into label and value rows for a QML panel. toggle() starts a periodic
 * refresh on the session's scheduler; each refresh() awaits a read from the player, stores the
 * answer if it differs and signals rowsChanged, and rows() then builds the list anew from the
 * stored values plus the session's format and recovery state. The session is held weakly, so the
 * methods test it before use.
 */
#include "screens/player/stats_model.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/clock.h"
#include "playback/player_session.h"
#include "playback/session_stream_recovery.h"

using namespace Qt::StringLiterals;

namespace {
QVariantMap statsLine(const QString &label, const QString &value)
{
    return QVariantMap{{u"label"_s, label}, {u"value"_s, value}};
}
} // namespace

StatsModel::StatsModel(PlayerSession &session, QObject *parent) : QObject(parent), m_session(&session)
{
    connect(&session, &PlayerSession::formatInfoChanged, this, &StatsModel::rowsChanged);
    // Stall and freeze facts are reached through SessionStreamRecovery; with another recovery type
    // the cast gives null and nothing is connected.
    if (auto *recovery = dynamic_cast<SessionStreamRecovery *>(&session.recovery())) {
        auto *routine = const_cast<StreamRecovery *>(&recovery->routine());
        connect(routine, &StreamRecovery::rebufferStatsChanged, this, &StatsModel::rowsChanged);
        connect(routine, &StreamRecovery::lastFreezeLabelChanged, this, &StatsModel::rowsChanged);
    }
}

StatsModel::~StatsModel()
{
    if (m_timer && m_session)
        m_session->scheduler().cancel(m_timer);
}

bool StatsModel::canRefresh() const
{
    return m_shown && m_session && !m_session->isClosing() && m_session->isMounted();
}

void StatsModel::toggle()
{
    m_shown = !m_shown;
    emit shownChanged();
    if (!m_session)
        return;
    if (m_timer)
        m_session->scheduler().cancel(m_timer);
    // Zero means no timer is running, which the destructor relies on to skip the cancel.
    m_timer = 0;
    if (!m_shown)
        return;
    refresh();
    m_timer = m_session->scheduler().periodic(kRefreshMs, this, [this] { refresh(); });
}

QCoro::Task<void> StatsModel::refresh()
{
    if (!canRefresh() || m_session->engine() != PlayerEngine::mpv || !m_session->player())
        co_return;
    // The model can be destroyed during the await, so self must be tested before a member is read
    // afterwards.
    QPointer<StatsModel> self(this);
    // If refresh 1 is still waiting when refresh 2 is applied, m_applied is 2 and answer 1 fails
    // the number test below.
    const quint64 number = ++m_issued;
    PlaybackStats::Values values = co_await PlaybackStats::read(*m_session->player());
    // A slower, older answer never overwrites a newer one.
    if (!self || !canRefresh() || number < m_applied)
        co_return;
    m_applied = number;
    if (values != m_values) {
        m_values = std::move(values);
        emit rowsChanged();
    }
}

QVariantList StatsModel::rows() const
{
    const auto value = [this](const QString &key) {
        for (const auto &[k, v] : m_values) {
            if (k == key)
                return v;
        }
        // A key that has not been read, as before the first refresh, shows as not available.
        return PlaybackStats::kNotAvailable;
    };
    const AppLocalizations &t = l10n();
    QVariantList lines{
        statsLine(t.resolution(), value(u"resolution"_s)),
        statsLine(t.fps(), value(u"fps"_s)),
        statsLine(t.bitrate(), value(u"bitrate"_s)),
        statsLine(t.droppedFrames(), value(u"dropped"_s)),
        statsLine(t.videoCodec(), value(u"videoCodec"_s)),
        statsLine(t.audioCodec(), value(u"audioCodec"_s)),
    };
    if (m_session && m_session->formatInfo()) {
        lines.append(statsLine(u"HDR"_s, m_session->formatInfo()->hdrSummary()));
        lines.append(statsLine(t.audio(), m_session->formatInfo()->audioSummary()));
    }
    lines.append(statsLine(t.buffer(), value(u"cache"_s)));
    // Without a SessionStreamRecovery the stalls keep their default values and the rebuffer line
    // still appears, while the freeze line is left out.
    StreamRecovery::RebufferStats stalls;
    std::optional<QString> freeze;
    if (m_session) {
        if (const auto *recovery = dynamic_cast<const SessionStreamRecovery *>(&m_session->recovery())) {
            stalls = recovery->routine().rebufferStats();
            freeze = recovery->routine().lastFreezeLabel();
        }
    }
    lines.append(statsLine(t.rebufferStats(), PlaybackStats::rebufferSummary(stalls.count, stalls.lastMs, stalls.totalMs)));
    if (freeze && !freeze->isEmpty())
        lines.append(statsLine(t.lastVideoFreeze(), *freeze));
    return lines;
}
