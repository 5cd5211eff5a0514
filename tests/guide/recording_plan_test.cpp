// The scheduled-recording record: its stored form, its id and the rules plans are checked by.
#include "guide/recording_plan.h"

#include <QCborMap>
#include <QCryptographicHash>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
// Plan times and lengths are in microseconds, so lengths given in seconds are multiplied by this.
constexpr qint64 kSecondUs = 1'000'000;
// 2026-12-15T20:00:00Z
const qint64 kPlanStartUs = QDateTime(QDate(2026, 12, 15), QTime(20, 0), QTimeZone::utc()).toMSecsSinceEpoch() * 1000;

// Builds a plan with the smallest permitted size and a .ts address, so that a test can spoil one
// property at a time. The length is simply added to the start; zero or a negative value gives a
// plan that ends at or before its start, which the validity cases use.
RecordingPlan planFrom(qint64 startUs, qint64 lengthUs)
{
    RecordingPlan plan;
    plan.id = u"p"_s;
    plan.name = u"News"_s;
    plan.url = u"http://h/live/u/p/1.ts"_s;
    plan.status = u"scheduled"_s;
    plan.start = startUs;
    plan.end = startUs + lengthUs;
    plan.maxBytes = RecordingPlan::kMinBytes;
    return plan;
}
} // namespace

TEST(RecordingPlan, StoredFormReadsBackAndRefusesGaps)
{
    const RecordingPlan plan = planFrom(kPlanStartUs, 3600 * kSecondUs);
    const QCborMap map = plan.toJson();
    // The comparison covers the order of the keys as well as their names. The logo is written even
    // though planFrom never sets one.
    EXPECT_EQ(map.keys(), (QList<QCborValue>{u"id"_s, u"name"_s, u"url"_s, u"logo"_s, u"start"_s, u"end"_s,
                                             u"maxBytes"_s, u"status"_s}));
    EXPECT_EQ(map.value(u"start"_s).toString(), u"2026-12-15T20:00:00.000Z"_s);
    EXPECT_EQ(map.value(u"end"_s).toString(), u"2026-12-15T21:00:00.000Z"_s);
    EXPECT_EQ(RecordingPlan::fromJson(map), plan);
    // The status passed in goes into the written map only; the plan itself keeps "scheduled".
    EXPECT_EQ(plan.toJson(u"missed"_s).value(u"status"_s).toString(), u"missed"_s);
    EXPECT_EQ(plan.status, u"scheduled"_s);
    // Each key is removed from a fresh copy of the full map, so exactly one is missing at a time.
    // Even the logo, which is empty here, has to be present for the map to be read.
    for (const char *key : {"id", "name", "url", "logo", "status", "start", "end", "maxBytes"}) {
        QCborMap broken = map;
        broken.remove(QString::fromLatin1(key));
        EXPECT_FALSE(RecordingPlan::fromJson(broken)) << key;
    }
    // The size has to be stored as a number; text holding digits is refused, not converted.
    QCborMap wrongKind = map;
    wrongKind.insert(u"maxBytes"_s, u"64"_s);
    EXPECT_FALSE(RecordingPlan::fromJson(wrongKind));
}

TEST(RecordingPlan, InstantsKeepTheirMicrosecondsThroughTheStoredText)
{
    struct Case {
        qint64 us;
        QString text;
    };
    // The fraction has three digits when the instant falls on a whole millisecond and six
    // otherwise: 120'000 µs gives .120, while 123'456 µs gives .123456. Before 1970 the time is
    // rounded down to the earlier second, so -1 becomes 23:59:59 plus 999999 µs, not a negative
    // fraction.
    const QList<Case> cases = {
        {kPlanStartUs, u"2026-12-15T20:00:00.000Z"_s},
        {kPlanStartUs + 1, u"2026-12-15T20:00:00.000001Z"_s},
        {kPlanStartUs + 123'456, u"2026-12-15T20:00:00.123456Z"_s},
        {kPlanStartUs + 120'000, u"2026-12-15T20:00:00.120Z"_s},
        {-1, u"1969-12-31T23:59:59.999999Z"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RecordingPlan::utcText(c.us), c.text);
        EXPECT_EQ(RecordingPlan::parseUtcText(c.text), c.us) << c.text.toStdString();
        // The same instant also goes through a whole plan, whose end one hour later carries the
        // same fraction.
        RecordingPlan plan = planFrom(c.us, 3600 * kSecondUs);
        EXPECT_EQ(RecordingPlan::fromJson(plan.toJson()), plan) << c.text.toStdString();
    }
    // Other spellings of the same instant; a time without a zone or a broken one is refused.
    struct Read {
        const char *text;
        std::optional<qint64> us;
    };
    // An offset is taken off to reach UTC, so 21:00 at +01:00 is 20:00Z, and the seconds may be
    // left out. Digits past the sixth are cut, not rounded: .1234567 reads as 123'456 µs. A point
    // without digits, a day the month lacks and text after the zone are all refused.
    const QList<Read> reads = {
        {"2026-12-15T21:00:00.000+01:00", kPlanStartUs},
        {"2026-12-15T21:00:00+0100", kPlanStartUs},
        {"2026-12-15 20:00Z", kPlanStartUs},
        {"2026-12-15T20:00:00.1234567Z", kPlanStartUs + 123'456},
        {"2026-12-15T20:00:00.000", std::nullopt},
        {"2026-02-30T20:00:00.000Z", std::nullopt},
        {"2026-12-15T20:00:00.Z", std::nullopt},
        {"2026-12-15T20:00:00.000Zjunk", std::nullopt},
        {"", std::nullopt},
    };
    for (const Read &r : reads)
        EXPECT_EQ(RecordingPlan::parseUtcText(QString::fromLatin1(r.text)), r.us) << r.text;
}

TEST(RecordingPlan, IdentityHashesTheStreamAndTheStartAsStored)
{
    const QString url = u"http://h/live/u/p/1.ts"_s;
    // Works out the expected id independently: SHA-256 over the UTF-8 text, written as 64 hex
    // digits. The text is the address, a slash and the start in its stored form, so changing how
    // instants are written would also change the ids.
    const auto sha = [](const QString &text) {
        return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
    };
    EXPECT_EQ(RecordingPlan::identity(url, kPlanStartUs), sha(url + u"/2026-12-15T20:00:00.000Z"_s));
    // Seven microseconds are enough to give the same stream another id, because the stored text
    // keeps them.
    EXPECT_EQ(RecordingPlan::identity(url, kPlanStartUs + 7), sha(url + u"/2026-12-15T20:00:00.000007Z"_s));
    EXPECT_EQ(RecordingPlan::identity(url, kPlanStartUs).size(), 64);
}

TEST(RecordingPlan, StatesAtTimesAroundTheStart)
{
    const RecordingPlan plan = planFrom(kPlanStartUs, 3600 * kSecondUs);
    const RecordingPlan shortPlan = planFrom(kPlanStartUs, 30 * kSecondUs);
    struct Case {
        const char *name;
        // A reference, so the plans named in the table have to stay alive while it is used.
        const RecordingPlan &plan;
        qint64 offsetUs; // from the start
        QString state;
    };
    // A plan is due from its start up to and including the grace period, and missed one
    // microsecond later. The end counts as already over and wins over the grace: the 30 s plan is
    // missed at 30 s, though 60 s have not passed.
    const std::vector<Case> cases = {
        {"a microsecond before", plan, -1, u"scheduled"_s},
        {"at the start", plan, 0, u"due"_s},
        {"60 s in", plan, RecordingPlan::kStartGraceUs, u"due"_s},
        {"60 s and a microsecond in", plan, RecordingPlan::kStartGraceUs + 1, u"missed"_s},
        {"at the end", plan, 3600 * kSecondUs, u"missed"_s},
        {"at the end within the first minute", shortPlan, 30 * kSecondUs, u"missed"_s},
        {"just before that end", shortPlan, 30 * kSecondUs - 1, u"due"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.plan.stateAt(kPlanStartUs + c.offsetUs), c.state) << c.name;
    // A stored "failed" is final: the clock changes it neither before the start, at it, nor at the
    // end.
    RecordingPlan failed = plan;
    failed.status = u"failed"_s;
    for (qint64 offset : {-kSecondUs, qint64(0), 3600 * kSecondUs})
        EXPECT_EQ(failed.stateAt(kPlanStartUs + offset), u"failed"_s);
}

TEST(RecordingPlan, StreamsItCanRecord)
{
    struct Case {
        const char *url;
        bool supported;
    };
    // The scheme must be http or https, a host is required and the path must end in .ts, all in
    // either case. The query and the fragment are left out of the ending, so "1.ts?token=abc#frag"
    // passes while "1.ts.m3u8" does not.
    const QList<Case> cases = {
        {"http://h/live/u/p/1.ts", true},
        {"HTTPS://H/LIVE/U/P/1.TS", true},
        {"http://h/live/u/p/1.ts?token=abc#frag", true},
        {"http://h/live/u/p/1.ts.m3u8", false},
        {"http://h/live/u/p/1.m3u8", false},
        {"http://h/live/u/p/1", false},
        {"http:///live/1.ts", false},
        {"/live/1.ts", false},
        {"rtmp://h/live/1.ts", false},
        {"file:///tmp/1.ts", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RecordingPlan::supports(QString::fromLatin1(c.url)), c.supported) << c.url;
}

TEST(RecordingPlan, ValidityAndOverlaps)
{
    // The time of the check, one minute ahead of the usual start. A plan is judged by whether its
    // end lies after this moment, not its start.
    const qint64 before = kPlanStartUs - 60 * kSecondUs;
    struct Case {
        const char *name;
        RecordingPlan plan;
        bool valid;
    };
    // One second of length is well within the limits, so only the size can decide these cases.
    const auto sized = [](qint64 bytes) {
        RecordingPlan plan = planFrom(kPlanStartUs, kSecondUs);
        plan.maxBytes = bytes;
        return plan;
    };
    RecordingPlan hls = planFrom(kPlanStartUs, kSecondUs);
    hls.url = u"http://h/live/u/p/1.m3u8"_s;
    // Both size limits and the longest length are themselves permitted, and one unit beyond is
    // refused. "Already over" ends 3599 s before the usual start, earlier than the check at 60 s
    // before it; the plan that began a while ago ends an hour after that start and is still valid.
    QList<Case> cases = {
        {"twelve hours", planFrom(kPlanStartUs, RecordingPlan::kMaxLengthUs), true},
        {"twelve hours and a microsecond", planFrom(kPlanStartUs, RecordingPlan::kMaxLengthUs + 1), false},
        {"ends as it starts", planFrom(kPlanStartUs, 0), false},
        {"ends before it starts", planFrom(kPlanStartUs, -1), false},
        {"already over", planFrom(kPlanStartUs - 3600 * kSecondUs, kSecondUs), false},
        {"began a while ago, ends later", planFrom(kPlanStartUs - 3600 * kSecondUs, 7200 * kSecondUs), true},
        {"an hls address", hls, false},
        {"64 MiB", sized(RecordingPlan::kMinBytes), true},
        {"a byte under 64 MiB", sized(RecordingPlan::kMinBytes - 1), false},
        {"8 GiB", sized(RecordingPlan::kMaxBytes), true},
        {"a byte over 8 GiB", sized(RecordingPlan::kMaxBytes + 1), false},
    };
    // The largest of these, 8 GiB, sits exactly on the upper limit.
    for (qint64 gib : {1, 2, 4, 8})
        cases.append({"a size the dialog offers", sized(gib * RecordingPlan::kGiB), true});
    for (const Case &c : cases)
        EXPECT_EQ(c.plan.valid(before), c.valid) << c.name;

    // The end is not part of a plan, so two recordings may follow each other directly. A shared
    // microsecond is already an overlap, whichever of the two comes first.
    const RecordingPlan first = planFrom(kPlanStartUs, 3600 * kSecondUs);
    EXPECT_FALSE(first.overlaps(planFrom(kPlanStartUs + 3600 * kSecondUs, 60 * kSecondUs))) << "touching after";
    EXPECT_TRUE(first.overlaps(planFrom(kPlanStartUs + 3600 * kSecondUs - 1, 60 * kSecondUs)));
    EXPECT_FALSE(planFrom(kPlanStartUs - 60 * kSecondUs, 60 * kSecondUs).overlaps(first)) << "touching before";
    EXPECT_TRUE(planFrom(kPlanStartUs - 60 * kSecondUs, 60 * kSecondUs + 1).overlaps(first));
}

TEST(RecordingPlan, LocalTextIsTheZonesWallClock)
{
    // Berlin is one hour ahead of UTC in December, so 20:00Z shows as 21:00. The fraction follows
    // the stored form, three digits or six, but no zone is written.
    const QTimeZone berlin("Europe/Berlin");
    EXPECT_EQ(RecordingPlan::localText(kPlanStartUs, berlin), u"2026-12-15 21:00:00.000"_s);
    EXPECT_EQ(RecordingPlan::localText(kPlanStartUs + 5, berlin), u"2026-12-15 21:00:00.000005"_s);
}
