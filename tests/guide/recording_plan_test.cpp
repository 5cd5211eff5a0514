// The scheduled-recording record: its stored form and the rules plans are checked by.
#include "guide/recording_plan.h"

#include <QCborMap>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
const QDateTime kPlanStart = QDateTime(QDate(2026, 12, 15), QTime(20, 0), Qt::UTC);

RecordingPlan planAt(const QDateTime &start, qint64 lengthMs)
{
    RecordingPlan plan;
    plan.id = u"p"_s;
    plan.name = u"News"_s;
    plan.url = u"http://h/live/u/p/1.ts"_s;
    plan.status = u"scheduled"_s;
    plan.start = start;
    plan.end = start.addMSecs(lengthMs);
    plan.maxBytes = RecordingPlan::kMinBytes;
    return plan;
}
} // namespace

TEST(RecordingPlan, StoredFormReadsBackAndRefusesGaps)
{
    const RecordingPlan plan = planAt(kPlanStart, 3600'000);
    const QCborMap map = plan.toJson();
    EXPECT_EQ(map.value(u"start"_s).toString(), u"2026-12-15T20:00:00.000Z"_s);
    EXPECT_EQ(RecordingPlan::fromJson(map), plan);
    EXPECT_EQ(plan.toJson(u"missed"_s).value(u"status"_s).toString(), u"missed"_s);
    EXPECT_EQ(plan.status, u"scheduled"_s);
    for (const char *key : {"id", "name", "url", "logo", "status", "start", "end", "maxBytes"}) {
        QCborMap broken = map;
        broken.remove(QString::fromLatin1(key));
        EXPECT_FALSE(RecordingPlan::fromJson(broken)) << key;
    }
    QCborMap wrongKind = map;
    wrongKind.insert(u"maxBytes"_s, u"64"_s);
    EXPECT_FALSE(RecordingPlan::fromJson(wrongKind));
}

TEST(RecordingPlan, StatesAtTimesAroundTheStart)
{
    const RecordingPlan plan = planAt(kPlanStart, 3600'000);
    struct Case {
        qint64 offsetMs; // from the start
        QString state;
    };
    const QList<Case> cases = {
        {-1, u"scheduled"_s}, {0, u"due"_s}, {30'000, u"due"_s}, {60'000, u"due"_s},
        {60'001, u"missed"_s}, {120'000, u"missed"_s}, {3600'000, u"missed"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(plan.stateAt(kPlanStart.addMSecs(c.offsetMs)), c.state) << c.offsetMs;
    RecordingPlan done = plan;
    done.status = u"completed"_s;
    EXPECT_EQ(done.stateAt(kPlanStart), u"completed"_s);
}

TEST(RecordingPlan, ValidityAndOverlaps)
{
    const QDateTime before = kPlanStart.addSecs(-60);
    struct Case {
        const char *name;
        RecordingPlan plan;
        bool valid;
    };
    RecordingPlan hls = planAt(kPlanStart, 1000);
    hls.url = u"http://h/live/u/p/1.m3u8"_s;
    RecordingPlan small = planAt(kPlanStart, 1000);
    small.maxBytes = RecordingPlan::kMinBytes - 1;
    RecordingPlan big = planAt(kPlanStart, 1000);
    big.maxBytes = RecordingPlan::kMaxBytes + 1;
    RecordingPlan upper = planAt(kPlanStart, 1000);
    upper.url = u"HTTPS://h/LIVE.TS"_s;
    const QList<Case> cases = {
        {"twelve hours", planAt(kPlanStart, RecordingPlan::kMaxLengthMs), true},
        {"twelve hours and a millisecond", planAt(kPlanStart, RecordingPlan::kMaxLengthMs + 1), false},
        {"ends before it starts", planAt(kPlanStart, -1), false},
        {"already over", planAt(kPlanStart.addSecs(-3600), 1000), false},
        {"an hls address", hls, false},
        {"under 64 MiB", small, false},
        {"over 8 GiB", big, false},
        {"upper-case scheme and path", upper, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.plan.valid(before), c.valid) << c.name;

    const RecordingPlan first = planAt(kPlanStart, 3600'000);
    EXPECT_FALSE(first.overlaps(planAt(kPlanStart.addSecs(3600), 60'000))) << "touching";
    EXPECT_TRUE(first.overlaps(planAt(kPlanStart.addSecs(3599), 60'000)));
    EXPECT_FALSE(planAt(kPlanStart.addSecs(-60), 60'000).overlaps(first)) << "touching before";
}
