/*
 * Compares each reported page list with the one before and signals the difference, first for pages
 * that left, then for the old and new top.
 */
#include "ui/route_observer.h"

RouteObserver::RouteObserver(QObject *parent) : QObject(parent) {}

void RouteObserver::update(const QList<QObject *> &pages)
{
    QList<QObject *> before;
    for (const QPointer<QObject> &page : m_pages)
        before.append(page.data());
    QObject *oldTop = before.isEmpty() ? nullptr : before.last();
    QObject *newTop = pages.isEmpty() ? nullptr : pages.last();

    // Stored before the signals go out, so a slot calling isCovered sees the new stack.
    m_pages.clear();
    for (QObject *page : pages)
        m_pages.append(page);

    // Pages that left, top first, as a stack unwinds.
    for (auto it = before.crbegin(); it != before.crend(); ++it) {
        if (*it && !pages.contains(*it))
            emit didPop(*it);
    }
    if (newTop == oldTop)
        return;
    if (oldTop && pages.contains(oldTop))
        emit didPushNext(oldTop);
    if (!newTop)
        return;
    // From [A, B] to [A], B gets didPop and A gets didPopNext.
    if (before.contains(newTop))
        emit didPopNext(newTop);
    else
        emit didPush(newTop);
}

bool RouteObserver::isCovered(QObject *page) const
{
    for (qsizetype i = 0; i + 1 < m_pages.size(); ++i) {
        if (m_pages[i] == page)
            return true;
    }
    return false;
}
