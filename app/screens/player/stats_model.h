#pragma once

#include "playback/playback_stats.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

class PlayerSession;

// The stats panel in the top-left corner of the player: switched on and off from the
// options sheet; while on, libmpv's facts are read at once and then every second on the
// session's scheduler. Only the newest refresh is shown: one that finishes after a later one
// (or after the panel was switched off, or once the session closes) is dropped. Switching the
// panel off keeps the last values, so switching it on again shows them at once.
class StatsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the player page")
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged FINAL)
    // [{label, value}] in the panel's order; the HDR and audio lines only with format facts,
    // the last-freeze line only when the session holds one.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged FINAL)

public:
    static constexpr qint64 kRefreshMs = 1'000;

    explicit StatsModel(PlayerSession &session, QObject *parent = nullptr);
    ~StatsModel() override;

    bool shown() const { return m_shown; }
    QVariantList rows() const;
    const PlaybackStats::Values &values() const { return m_values; }

    Q_INVOKABLE void toggle();
    // One refresh: completes when the values were replaced or the answer was dropped.
    QCoro::Task<void> refresh();

signals:
    void shownChanged();
    void rowsChanged();

private:
    bool canRefresh() const;

    QPointer<PlayerSession> m_session;
    bool m_shown = false;
    quint64 m_timer = 0;
    quint64 m_issued = 0;  // refreshes started
    quint64 m_applied = 0; // the newest refresh whose answer is shown
    PlaybackStats::Values m_values;
};
