#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// Tells screens when another page covers them or leaves them: the navigator's one
// observer. The root view reports the navigator's pages, bottom first, after every
// change; the observer compares them with the pages it saw before and announces, for
// each page, what happened to it. Screens that react to being covered (the dashboard
// pauses its rows under a pushed page) listen for their own page.
class RouteObserver : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the route observer belongs to the navigator")

public:
    explicit RouteObserver(QObject *parent = nullptr);

    // The navigator's pages now, bottom first.
    Q_INVOKABLE void update(const QList<QObject *> &pages);

    Q_INVOKABLE bool isCovered(QObject *page) const;
    int depth() const { return int(m_pages.size()); }

signals:
    void didPush(QObject *page);     // the page came onto the stack and is on top
    void didPop(QObject *page);      // the page left the stack
    void didPushNext(QObject *page); // another page now covers this one
    void didPopNext(QObject *page);  // the page above went away; this one is on top again

private:
    QList<QPointer<QObject>> m_pages;
};
