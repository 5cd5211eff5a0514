/*
 * Feeds a RouteObserver whole page stacks and checks both its answers about coverage and the exact
 * order of its signals. Record turns each signal into a text as it arrives, so one list comparison
 * at the end covers all the updates together.
 */
#include "ui/route_observer.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Records what the observer announces, as "event:page" texts.
struct Record : QObject {
    QStringList events;
    explicit Record(RouteObserver &observer)
    {
        // The inner lambda keeps just the pointer to the text, which is enough because string
        // literals live as long as the program.
        auto add = [this](const char *what) {
            return [this, what](QObject *page) { events << QString::fromLatin1(what) + u':' + page->objectName(); };
        };
        connect(&observer, &RouteObserver::didPush, this, add("push"));
        connect(&observer, &RouteObserver::didPop, this, add("pop"));
        connect(&observer, &RouteObserver::didPushNext, this, add("covered"));
        connect(&observer, &RouteObserver::didPopNext, this, add("uncovered"));
    }
};

QObject *page(QObject &owner, const QString &name)
{
    auto *created = new QObject(&owner);
    created->setObjectName(name);
    return created;
}
} // namespace

TEST(RouteObserver, TellsPagesWhenTheyAreCoveredAndUncovered)
{
    QObject owner;
    QObject *home = page(owner, u"home"_s);
    QObject *detail = page(owner, u"detail"_s);
    QObject *gate = page(owner, u"gate"_s);
    RouteObserver observer;
    Record record(observer);

    observer.update({home});
    observer.update({home, detail});
    EXPECT_TRUE(observer.isCovered(home));
    EXPECT_FALSE(observer.isCovered(detail));
    observer.update({home});
    EXPECT_FALSE(observer.isCovered(home));
    // Replacing the whole stack pops every page and pushes the new one.
    observer.update({home, detail});
    observer.update({gate});

    // The last three entries come from the replacement: pages leave from the top down, and home
    // gets no "uncovered" in between because it is leaving too.
    EXPECT_EQ(record.events, (QStringList{u"push:home"_s, u"covered:home"_s, u"push:detail"_s, u"pop:detail"_s,
                                          u"uncovered:home"_s, u"covered:home"_s, u"push:detail"_s, u"pop:detail"_s,
                                          u"pop:home"_s, u"push:gate"_s}));
}
