#pragma once

#include "catalogue/channel.h"
#include "playback/player_launch_gate.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <memory>
#include <qcoro/qcorotask.h>

class Clock;
class Navigator;
class OneShot;
class QQuickItem;

// The one way screens open the player screen. A double click or a repeated remote press
// opens one player (PlayerLaunchGate); every player page fades in from black in 150 ms and
// out to black in 180 ms (the page stack reads the two durations). The launcher follows its
// page through the navigator's route observer, so it knows when the player has left, and
// then gives the keyboard focus back to the control that opened it (a card played from the
// keyboard or the remote is where the next press starts).
class PlayerLauncher : public QObject {
    Q_OBJECT
public:
    static constexpr int kOpenTransitionMs = 150;
    static constexpr int kCloseTransitionMs = 180;
    static constexpr const char *kPlayerPage = "qrc:/qt/qml/Tivalo/screens/player/PlayerScreen.qml";

    PlayerLauncher(Navigator &navigator, const Clock &clock, QObject *parent = nullptr);
    ~PlayerLauncher() override;

    // Pushes the player page with its inputs. Completes with false at once when refused,
    // else with true once the player page has left the navigator.
    QCoro::Task<bool> push(QVariantMap properties, QString page = QString::fromLatin1(kPlayerPage));
    // The same without waiting for the page to leave: whether the push was accepted.
    Q_INVOKABLE bool open(const QVariantMap &properties);
    // The last accepted player page is still on the navigator (or on its way there).
    bool isPlayerActive() const;

    // The player page's properties to play `channels` from `index`: "channels" (the items in
    // their stored JSON form, plus "stillUrl" where set), "initialIndex" and, when given,
    // "fallbackSources" (other sources of the first item) and "pendingChannels" (a fuller
    // list the player adopts once it arrives).
    static QVariantMap pageProperties(const QList<M3UChannel> &channels, int index,
                                      const QList<M3UChannel> &fallbackSources = {},
                                      QObject *pendingChannels = nullptr);
    // The items of such a list; entries that do not read are left out.
    static QList<M3UChannel> channelsOf(const QVariantList &list);

private:
    bool start(const QVariantMap &properties, const QString &page);
    void returnFocus();
    void giveFocusBack();

private slots:
    void stackBusyChanged();

private:

    Navigator &m_navigator;
    PlayerLaunchGate m_gate;
    bool m_awaitingPage = false;  // pushed, not yet seen on the stack
    QPointer<QObject> m_page;     // the last accepted player page while it is on the stack
    QPointer<QQuickItem> m_opener; // what had the keyboard focus when the page was pushed
    QPointer<QQuickItem> m_focusTo; // the opener, while the page stack still moves
    std::unique_ptr<OneShot> m_left;
};
