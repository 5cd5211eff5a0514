/*
 * Drives the reminder service with a clock and a scheduler moved by hand, recorded notifications
 * and a real settings box in a temporary directory. Scheduling writes an entry to the box and arms
 * a timer, and advancing the scheduler lets the pop-up appear two minutes before the programme
 * starts. After a restart, init has to run to arm the stored entries again. The tests look at
 * three places for the outcome: the stored map, the armed timers and the notifications shown or
 * cancelled.
 */
#include "guide/reminder_service.h"

#include "platform/clock.h"
#include "platform/log.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/in_memory_plugins.h"
#include "support/sync_wait.h"

#include <QCborMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kReminderNow = 1'700'000'000'000;

class ReminderServiceTest : public ::testing::Test {
protected:
    // The box store needs its home before a box can be opened, and the service is made last, once
    // the box it reads is there.
    void SetUp() override
    {
        boxes.setHome(dir.path());
        settings = syncWait(boxes.openBox(Storage::Boxes::settings.name));
        service = make();
    }

    // Builds a service on the fixture's shared parts, so a second one sees the same stored entries
    // and the same clock. A test can pass its own zone lookup to make it fail.
    std::unique_ptr<ReminderService> make(std::function<QTimeZone()> zone = [] { return QTimeZone::systemTimeZone(); })
    {
        ReminderService::Dependencies deps;
        deps.plugins = &plugins.registry;
        deps.clock = &clock;
        deps.scheduler = &scheduler;
        // Looks the box up in the fixture at each call instead of holding a copy, which ties the
        // service to the life of the fixture.
        deps.settingsBox = [this] { return settings; };
        deps.localZone = std::move(zone);
        return std::make_unique<ReminderService>(std::move(deps));
    }

    bool schedule(const QString &id, qint64 startMs, const QString &title = u"News"_s)
    {
        return syncWait(service->scheduleReminder(u"Alpha"_s, id, startMs, title));
    }
    // Reads the saved map from the box, keyed by reminder id, so tests check what was persisted
    // and not the service's own memory.
    QCborMap stored() const { return settings->get(Storage::Settings::epgReminders.name).toMap(); }
    // Runs the scheduler up to `ms` from now, letting the notification calls complete.
    void advance(qint64 ms)
    {
        // The order matters: the timers run first, then the event loop delivers what they queued.
        // With 0 ms, only what is already due runs.
        scheduler.advance(ms);
        QCoreApplication::processEvents();
    }
    bool shownFor(const QString &id) const
    {
        return plugins.notifications->shown.contains(ReminderService::notificationId(id));
    }

    QTemporaryDir dir;
    TestPlugins plugins;
    BoxStore boxes;
    std::shared_ptr<Box> settings;
    ManualClock clock{kReminderNow};
    ManualScheduler scheduler{clock};
    // Declared last so that it is destroyed first, while the plugins, clock and scheduler it
    // points to still exist.
    std::unique_ptr<ReminderService> service;
};

} // namespace

TEST(ReminderIds, AreTheChannelAndTheStartAndHashToAStableNumber)
{
    EXPECT_EQ(ReminderService::reminderId(u"Alpha"_s, u"abc.tr"_s, 1'700'000'000'000), u"abc.tr_1700000000000"_s);
    // Only a missing channel id falls back to the channel's name.
    EXPECT_EQ(ReminderService::reminderId(u"Alpha"_s, std::nullopt, 5), u"Alpha_5"_s);
    EXPECT_EQ(ReminderService::reminderId(u"Alpha"_s, u""_s, 5), u"_5"_s); // an empty id stays
    EXPECT_EQ(ReminderService::notificationId(u"abc"_s), 0x2d131f5b);
}

TEST_F(ReminderServiceTest, FiresTwoMinutesAheadAndRefusesLaterAsks)
{
    // The earliest start still accepted: its moment, 120'000 ms before, is exactly now. A start
    // 119'000 ms ahead would have been due a second ago and is refused.
    const qint64 start = kReminderNow + 120'000;
    LogCapture log;
    EXPECT_FALSE(schedule(u"a_late"_s, kReminderNow + 119'000));
    EXPECT_TRUE(log.lines().isEmpty()); // refused quietly
    EXPECT_FALSE(service->isReminderSet(u"a_late"_s));

    ASSERT_TRUE(schedule(u"a_1"_s, start));
    EXPECT_TRUE(service->isReminderSet(u"a_1"_s));
    EXPECT_EQ(stored().value(u"a_1"_s).toMap().value(u"start"_s).toInteger(), start);
    advance(0);
    const auto shown = plugins.notifications->shown.value(ReminderService::notificationId(u"a_1"_s));
    EXPECT_EQ(shown.title, u"Alpha — Starting Soon"_s);
    EXPECT_EQ(shown.body, u"News is starting soon"_s);
}

TEST_F(ReminderServiceTest, TheSameIdReplacesTheEntryAndTheTimer)
{
    ASSERT_TRUE(schedule(u"a_1"_s, kReminderNow + 600'000, u"First"_s));
    ASSERT_TRUE(schedule(u"a_1"_s, kReminderNow + 900'000, u"Second"_s));
    EXPECT_EQ(stored().size(), 1);
    EXPECT_EQ(stored().value(u"a_1"_s).toMap().value(u"start"_s).toInteger(), kReminderNow + 900'000);
    // 480'000 ms in is the moment of the first timer, which must be gone. Another 300'000 ms reach
    // 780'000, which is 900'000 less the two minutes.
    advance(600'000 - 120'000);
    EXPECT_FALSE(shownFor(u"a_1"_s));
    advance(300'000);
    EXPECT_EQ(plugins.notifications->shown.value(ReminderService::notificationId(u"a_1"_s)).body,
              u"Second is starting soon"_s);
    // One call in all: replacing a reminder neither shows the old one nor sends a cancel for it.
    EXPECT_EQ(plugins.notifications->calls.size(), 1);
}

TEST_F(ReminderServiceTest, ReadsStoredEntriesAsTheyCome)
{
    // A real start is cut toward zero; a text entry never expires and counts as set.
    syncWait(settings->put(Storage::Settings::epgReminders.name,
                           QCborMap{{u"real"_s, QCborMap{{u"start"_s, double(kReminderNow) + 0.9}}},
                                    {u"text"_s, u"whatever"_s},
                                    {u"later"_s, QCborMap{{u"start"_s, kReminderNow + 60'000}}}}));
    // Reading is more lenient than scheduling: "later" starts in 60 s, too soon for a new request,
    // yet init arms it. The start of "real" is cut to exactly now, which already counts as begun.
    syncWait(service->init());
    EXPECT_FALSE(service->isReminderSet(u"real"_s)); // begun: pruned
    EXPECT_TRUE(service->isReminderSet(u"text"_s));
    EXPECT_TRUE(service->isReminderSet(u"later"_s));
    EXPECT_TRUE(service->isArmed(u"later"_s));
    // Its moment passed while the program was closed, its programme has not begun: it fires now.
    advance(0);
    EXPECT_TRUE(shownFor(u"later"_s));
}

TEST_F(ReminderServiceTest, CancelsUnknownIdsAndKnownOnes)
{
    syncWait(service->cancelReminder(u"nobody"_s));
    // The cancel goes to the notifications even for an id the service does not know, but the box
    // is left unwritten.
    EXPECT_EQ(plugins.notifications->calls, QStringList{u"cancel %1"_s.arg(ReminderService::notificationId(u"nobody"_s))});
    EXPECT_FALSE(settings->contains(Storage::Settings::epgReminders.name)); // nothing saved

    ASSERT_TRUE(schedule(u"a_1"_s, kReminderNow + 600'000));
    syncWait(service->cancelReminder(u"a_1"_s));
    EXPECT_FALSE(service->isReminderSet(u"a_1"_s));
    // Runs past the 480'000 ms at which the cancelled reminder would have fired.
    advance(600'000);
    EXPECT_FALSE(shownFor(u"a_1"_s));
    // A failing pop-up service still forgets the reminder.
    ASSERT_TRUE(schedule(u"a_2"_s, kReminderNow + 1'200'000));
    // Switched on only after the reminder is stored, so that the failure meets the cancel alone.
    plugins.notifications->failing = true;
    syncWait(service->cancelReminder(u"a_2"_s));
    EXPECT_FALSE(service->isReminderSet(u"a_2"_s));
}

TEST_F(ReminderServiceTest, AFailedLookupOfTheZoneStillFiresAtTheSameInstant)
{
    LogCapture log;
    // An invalid zone stands for the failed lookup, and the service falls back to UTC. The start
    // is an instant and not a wall-clock time, so the pop-up still comes at 300'000 - 120'000 =
    // 180'000 ms, and not a millisecond sooner.
    service = make([] { return QTimeZone(); });
    ASSERT_TRUE(schedule(u"a_1"_s, kReminderNow + 300'000));
    EXPECT_TRUE(log.contains(u"ReminderService timezone init error"_s));
    EXPECT_EQ(service->zone(), QTimeZone::utc());
    advance(179'999);
    EXPECT_FALSE(shownFor(u"a_1"_s));
    advance(1);
    EXPECT_TRUE(shownFor(u"a_1"_s));
}

TEST_F(ReminderServiceTest, AFailedWriteAnswersFalseAndArmsNothing)
{
    // With the box closed the write fails. The timer depends on a successful write, so no reminder
    // can fire that a restart would not know of.
    syncWait(settings->close());
    EXPECT_FALSE(schedule(u"a_1"_s, kReminderNow + 600'000));
    EXPECT_FALSE(service->isArmed(u"a_1"_s));
    advance(600'000);
    EXPECT_TRUE(plugins.notifications->calls.isEmpty());
}

TEST_F(ReminderServiceTest, ARestartArmsTheStoredRemindersAgain)
{
    ASSERT_TRUE(schedule(u"a_1"_s, kReminderNow + 600'000, u"Match"_s));
    // The old service goes before the new one is made, so a pop-up seen later can come only from
    // the timer that init arms.
    service.reset(); // the program closes: its timers go with it
    EXPECT_EQ(scheduler.pendingCount(), 0);
    service = make();
    syncWait(service->init());
    // 480'000 ms is the start less two minutes. The title in the pop-up has to come from the
    // stored entry, since the new service was never told it.
    advance(480'000);
    EXPECT_EQ(plugins.notifications->shown.value(ReminderService::notificationId(u"a_1"_s)).body,
              u"Match is starting soon"_s);
}
