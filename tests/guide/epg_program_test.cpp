/*
 * Checks which programme NowNext::of calls current, and which next, at instants inside, between
 * and outside three programmes.
 */
#include "guide/epg_program.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(NowNext, PicksTheProgrammeThatSpansNow)
{
    // Each end is the next start, so 100 belongs to B: starts count, ends do not.
    const QList<EpgProgram> guide{{u"A"_s, {}, 0, 100}, {u"B"_s, {}, 100, 200}, {u"C"_s, {}, 200, 300}};
    struct Case {
        qint64 now;
        QString current;
        QString next; // empty: none
    };
    const Case cases[] = {
        {50, u"A"_s, u"B"_s},   {100, u"B"_s, u"C"_s}, {250, u"C"_s, {}},
        {999, u"A"_s, u"B"_s}, // nothing spans now: the first entry
        {-5, u"A"_s, u"B"_s},
    };
    for (const Case &c : cases) {
        const NowNext::Pair pair = NowNext::of(guide, c.now);
        ASSERT_TRUE(pair.now) << c.now;
        EXPECT_EQ(pair.now->title, c.current) << c.now;
        // A missing next compares as an empty title.
        EXPECT_EQ(pair.next ? pair.next->title : QString(), c.next) << c.now;
    }
    EXPECT_EQ(NowNext::of({}, 50), NowNext::Pair{});
}
