/*
 * Checks the stepping and number rules of channel zapping as plain functions, then the digit entry
 * that collects key presses over time. The entry's cases agree with the growth rule tested before
 * them: a number that can take no further digit is committed on the press itself, while any other
 * waits for more. Time moves here by ManualScheduler::advance, so no case really sleeps.
 */
#include "screens/player/channel_number_entry.h"
#include "screens/player/channel_zapping.h"

#include "platform/clock.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// In C++ the remainder of -1 by 10 is -1, so a live step back from index 0 needs the length added
// to land on 9. Without wrapping, the result may be -1 or the length itself, and a caller must
// check it before indexing.
TEST(ChannelZapping, StepsWrapOnLiveChannelsOnly)
{
    struct Case {
        int current, delta, length;
        bool live;
        std::optional<int> target;
    };
    const Case cases[] = {
        {9, 1, 10, true, 0},  // past the last: the first
        {0, -1, 10, true, 9}, // before the first: the tenth
        {4, 1, 10, true, 5},
        {0, 1, 1, true, 0}, // a one-channel list zaps to itself
        {2, 1, 3, false, 3}, // no wrap for episodes: outside the list
        {0, -1, 3, false, -1},
        {0, 1, 0, true, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ChannelZapping::zapTarget(c.current, c.delta, c.length, c.live), c.target)
            << c.current << " " << c.delta << " " << c.length;
}

// One more digit makes the number at least ten times as large, so a buffer grows while that
// product fits the count: 25 of 250 gives 250 and waits, 26 gives 260 and does not. Four digits
// are the limit, which stops 1234 although 12340 is below 99999.
TEST(ChannelZapping, ABufferWaitsWhileAnotherDigitCouldNameAChannel)
{
    struct Case {
        QString buffer;
        int count;
        bool grows;
    };
    const Case cases[] = {
        {u"3"_s, 50, true},      {u"7"_s, 50, false},     {u"73"_s, 100, false}, {u"73"_s, 730, true},
        {u"2"_s, 250, true},     {u"25"_s, 250, true},    {u"26"_s, 250, false}, {u"123"_s, 1500, true},
        {u"1234"_s, 99999, false}, {u"0"_s, 1, true},     {u"00"_s, 1, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ChannelZapping::canGrow(c.buffer, c.count), c.grows) << c.buffer.toStdString() << "/" << c.count;
}

// Typed numbers count from 1, list indexes from 0. The kind tells which list the index belongs to:
// InList points into the player's list, FromCatalogue into the catalogue.
TEST(ChannelZapping, ANumberResolvesInTheCatalogueThenThePlayersList)
{
    const QStringList catalogue{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
    const QStringList own{u"c"_s, u"a"_s};
    using T = ChannelZapping::NumberTarget;
    struct Case {
        QString digits;
        QStringList catalogue, own;
        T::Kind kind;
        int index;
    };
    const Case cases[] = {
        {u"1"_s, catalogue, own, T::InList, 1},        // "a" is in the player's list at 1
        {u"4"_s, catalogue, own, T::FromCatalogue, 3}, // "d" is not: the list becomes the catalogue's
        {u"5"_s, catalogue, own, T::NoChannel, -1},
        {u"0"_s, catalogue, own, T::NoChannel, -1},
        {u"0000"_s, catalogue, own, T::NoChannel, -1},
        {u"2"_s, {}, own, T::InList, 1}, // no catalogue list: positions in the player's list
        {u"3"_s, {}, own, T::NoChannel, -1},
    };
    for (const Case &c : cases) {
        const T target = ChannelZapping::resolveNumber(c.digits, c.catalogue, c.own);
        EXPECT_EQ(target.kind, c.kind) << c.digits.toStdString();
        EXPECT_EQ(target.index, c.index) << c.digits.toStdString();
    }
}

TEST(ChannelNumberEntry, CommitsWhenNoFurtherDigitCouldFitOrAfterTheWait)
{
    struct Case {
        int count;
        QList<int> digits;
        qint64 waitAfterLastMs; // 0: committed at once
        QString committed;
    };
    const Case cases[] = {
        {50, {3}, 1500, u"3"_s},
        {50, {7}, 0, u"7"_s},
        {100, {7, 3}, 0, u"73"_s},
        {730, {7, 3}, 1500, u"73"_s},
        {1500, {1, 2, 3, 4}, 0, u"1234"_s},
    };
    for (const Case &c : cases) {
        ManualClock clock;
        ManualScheduler scheduler(clock);
        ChannelNumberEntry entry(scheduler, [&] { return c.count; });
        QSignalSpy committed(&entry, &ChannelNumberEntry::committed);
        for (int d : c.digits) {
            entry.press(d);
            scheduler.advance(500); // within the wait: the buffer keeps growing
        }
        if (c.waitAfterLastMs == 0) {
            // An ASSERT rather than an EXPECT, because at(0) below needs a recorded signal.
            ASSERT_EQ(committed.size(), 1) << c.count;
        } else {
            EXPECT_TRUE(committed.isEmpty()) << c.count;
            EXPECT_EQ(entry.buffer(), c.committed);
            // The loop has already let 500 ms pass since the last digit, so 1000 ms more completes
            // the 1500 ms wait.
            scheduler.advance(c.waitAfterLastMs - 500);
            ASSERT_EQ(committed.size(), 1) << c.count;
        }
        EXPECT_EQ(committed.at(0).at(0).toString(), c.committed);
        EXPECT_TRUE(entry.buffer().isEmpty());
    }
}

// With 500 channels a 4 could still become 40, so the digit is pending when the cancel arrives.
// The 5000 ms then outlast the wait, so a timer left running would show up as a commit.
TEST(ChannelNumberEntry, CancelDropsTheDigitsWithoutCommitting)
{
    ManualClock clock;
    ManualScheduler scheduler(clock);
    ChannelNumberEntry entry(scheduler, [] { return 500; });
    QSignalSpy committed(&entry, &ChannelNumberEntry::committed);
    entry.press(4);
    entry.cancel();
    scheduler.advance(5000);
    EXPECT_TRUE(committed.isEmpty());
    EXPECT_TRUE(entry.buffer().isEmpty());
}
