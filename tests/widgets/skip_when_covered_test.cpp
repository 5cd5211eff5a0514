/*
 * Checks a holder that follows its source while uncovered, keeps its last value while covered, and
 * takes the current source when uncovered again. A holder that has no value yet accepts its first
 * source even while covered, and only then starts to hold.
 */
#include "widgets/skip_when_covered.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(SkipWhenCovered, KeepsTheLastValueWhileCoveredAndRefreshesOnReturn)
{
    SkipWhenCovered skip;
    QSignalSpy rebuilt(&skip, &SkipWhenCovered::valueChanged);
    skip.setSource(QStringList{QStringLiteral("row 1")});
    EXPECT_EQ(skip.value().toStringList(), QStringList{QStringLiteral("row 1")});

    skip.setCovered(true); // a detail page is pushed over the page
    skip.setSource(QStringList{QStringLiteral("row 1"), QStringLiteral("row 2")});
    // The two-row list is never shown: on return only this latest source counts, so the signal
    // count goes from 1 to 2, not 3.
    skip.setSource(QStringList{QStringLiteral("row 3")});
    EXPECT_EQ(skip.value().toStringList(), QStringList{QStringLiteral("row 1")});
    EXPECT_EQ(rebuilt.count(), 1);

    skip.setCovered(false); // popped: built fresh from the current source
    EXPECT_EQ(skip.value().toStringList(), QStringList{QStringLiteral("row 3")});
    EXPECT_EQ(rebuilt.count(), 2);
}

TEST(SkipWhenCovered, BuildsOnceEvenWhenCoveredFromTheStart)
{
    SkipWhenCovered skip;
    skip.setCovered(true);
    skip.setSource(42);
    EXPECT_EQ(skip.value().toInt(), 42);
    skip.setSource(43);
    EXPECT_EQ(skip.value().toInt(), 42);
}
