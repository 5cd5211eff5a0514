#include "ui/player_launcher.h"

#include "platform/async/one_shot.h"
#include "ui/navigator.h"
#include "ui/route_observer.h"

#include <QCborMap>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QQuickItem>
#include <QQuickWindow>

using namespace Qt::StringLiterals;

namespace {
QVariantList launcherForm(const QList<M3UChannel> &channels)
{
    QVariantList list;
    list.reserve(channels.size());
    for (const M3UChannel &channel : channels) {
        QVariantMap map = channel.toJson().toVariantMap();
        if (const std::optional<QString> still = channel.stillUrl())
            map.insert(u"stillUrl"_s, *still);
        list.append(map);
    }
    return list;
}
} // namespace

PlayerLauncher::PlayerLauncher(Navigator &navigator, const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_navigator(navigator)
    , m_gate(clock)
{
    RouteObserver *observer = navigator.routeObserver();
    connect(observer, &RouteObserver::didPush, this, [this](QObject *page) {
        if (!m_awaitingPage)
            return;
        m_awaitingPage = false;
        m_page = page;
    });
    connect(observer, &RouteObserver::didPop, this, [this](QObject *page) {
        if (!page || page != m_page)
            return;
        m_page.clear();
        returnFocus();
        if (m_left)
            m_left->complete();
    });
}

PlayerLauncher::~PlayerLauncher() = default;

bool PlayerLauncher::isPlayerActive() const
{
    return m_awaitingPage || !m_page.isNull();
}

bool PlayerLauncher::start(const QVariantMap &properties, const QString &page)
{
    if (!m_gate.mayPush(isPlayerActive()))
        return false;
    // The page stack may report the new page before the push returns: the launcher must
    // already be waiting for it, or it never sees the page come (and so never sees it
    // leave, and refuses every later push).
    m_awaitingPage = true;
    m_page.clear();
    QQuickItem *view = m_navigator.element();
    m_opener = view && view->window() ? view->window()->activeFocusItem() : nullptr;
    if (!m_navigator.pushFaded(page, properties, kOpenTransitionMs, kCloseTransitionMs)) {
        m_awaitingPage = false;
        return false;
    }
    m_gate.accepted();
    m_left = std::make_unique<OneShot>();
    return true;
}

void PlayerLauncher::returnFocus()
{
    m_focusTo = m_opener;
    m_opener.clear();
    // The page stack shows the page that comes back, and focuses it, only after it has
    // reported the pop: the control gets the focus back once that is done.
    if (m_focusTo)
        QMetaObject::invokeMethod(this, &PlayerLauncher::giveFocusBack, Qt::QueuedConnection);
}

void PlayerLauncher::stackBusyChanged()
{
    giveFocusBack();
}

void PlayerLauncher::giveFocusBack()
{
    QQuickItem *opener = m_focusTo.data();
    if (!opener || !opener->window() || !opener->isEnabled()) {
        m_focusTo.clear(); // a control that went with its page is not given the focus
        return;
    }
    QQuickItem *view = m_navigator.element();
    if (!opener->isVisible() || (view && view->property("busy").toBool())) {
        // Still on its way back: once it shows and the stack rests.
        connect(opener, &QQuickItem::visibleChanged, this, &PlayerLauncher::stackBusyChanged, Qt::UniqueConnection);
        if (view) {
            const QMetaProperty busy = view->metaObject()->property(view->metaObject()->indexOfProperty("busy"));
            const QMetaMethod settled = metaObject()->method(metaObject()->indexOfSlot("stackBusyChanged()"));
            if (busy.hasNotifySignal())
                connect(view, busy.notifySignal(), this, settled, Qt::UniqueConnection);
        }
        return;
    }
    m_focusTo.clear();
    disconnect(opener, &QQuickItem::visibleChanged, this, &PlayerLauncher::stackBusyChanged);
    opener->forceActiveFocus(Qt::OtherFocusReason);
}

bool PlayerLauncher::open(const QVariantMap &properties)
{
    return start(properties, QString::fromLatin1(kPlayerPage));
}

QCoro::Task<bool> PlayerLauncher::push(QVariantMap properties, QString page)
{
    if (!start(properties, page))
        co_return false;
    QPointer<PlayerLauncher> self(this);
    // The waiter is released when the page leaves, or with false when a newer push
    // replaced the signal (which cannot happen while this page is active).
    const OneShot *left = m_left.get();
    co_await left->wait();
    co_return true;
}

QVariantMap PlayerLauncher::pageProperties(const QList<M3UChannel> &channels, int index,
                                           const QList<M3UChannel> &fallbackSources, QObject *pendingChannels)
{
    QVariantMap properties{{u"channels"_s, launcherForm(channels)}, {u"initialIndex"_s, index}};
    if (!fallbackSources.isEmpty())
        properties.insert(u"fallbackSources"_s, launcherForm(fallbackSources));
    if (pendingChannels)
        properties.insert(u"pendingChannels"_s, QVariant::fromValue(pendingChannels));
    return properties;
}

QList<M3UChannel> PlayerLauncher::channelsOf(const QVariantList &list)
{
    QList<M3UChannel> channels;
    channels.reserve(list.size());
    for (const QVariant &entry : list) {
        QVariantMap map = entry.toMap();
        // A trip through QML may turn whole numbers (the type, the channel number) into
        // doubles; the stored form has them as integers.
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (it->typeId() == QMetaType::Double) {
                const double value = it->toDouble();
                if (value == double(qint64(value)))
                    *it = qint64(value);
            }
        }
        std::optional<M3UChannel> channel = M3UChannel::fromJson(QCborMap::fromVariantMap(map));
        if (!channel)
            continue;
        const QString still = map.value(u"stillUrl"_s).toString();
        channels.append(still.isEmpty() ? *channel : channel->copyWith(still));
    }
    return channels;
}
