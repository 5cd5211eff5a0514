/*
 * Drives the player screen's view models through their properties and checks the texts, flags and
 * signals they derive, with no player behind them. Inputs go in by setProperty under a property's
 * name and results come back mostly through plain getters, so a renamed property shows up here as
 * a wrong value, not as a compile error. Seeking and resuming are seen as signals caught by
 * QSignalSpy, which has to exist before the call it watches. Where time matters the tests use a
 * ManualClock, and time passes only when they advance it.
 */
#include "screens/player/player_view_models.h"

#include "platform/clock.h"

#include <QCborArray>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The id is put in here so that the cases list only the facts they are about. The parsed result is
// dereferenced at once, so the fields given must make a record that reads.
TmdbContent record(const QCborMap &fields)
{
    QCborMap json = fields;
    json.insert(u"id"_s, 7);
    return *TmdbContent::fromJson(json);
}

// Ids follow the position: the size is taken before each append, which gives 1, 2, 3.
QCborArray genres(std::initializer_list<QString> names)
{
    QCborArray list;
    for (const QString &n : names)
        list.append(QCborMap{{u"id"_s, list.size() + 1}, {u"name"_s, n}}); // a genre without id does not read
    return list;
}

} // namespace

// A marker such as S01E02 is cut from a series title and leads the subtitle, with the meta line
// after it; a name without a marker stays whole. A live item gets its number in front unless it is
// 0, and has no subtitle even where a meta line of 2017 is set. Movies get no panel button.
TEST(TitleBlockViewModel, TitleAndSubtitleByKind)
{
    struct Case {
        const char *what;
        QString name;
        bool live, series, mini;
        qint64 number;
        QString meta, title, subtitle, panel;
    };
    const Case cases[] = {
        {"movie without facts", u"Inception 2010"_s, false, false, false, 0, {}, u"Inception 2010"_s, {}, {}},
        {"movie with facts", u"Inception"_s, false, false, false, 0, u"2010 · 2h 28m"_s, u"Inception"_s, u"2010 · 2h 28m"_s, {}},
        {"episode", u"Dark S01E02"_s, false, true, false, 0, u"2017"_s, u"Dark"_s, u"Season 1 · Episode 2 · 2017"_s, u"episodes"_s},
        {"episode without marker", u"Dark Pilot"_s, false, true, false, 0, u"2017"_s, u"Dark Pilot"_s, u"2017"_s, u"episodes"_s},
        {"small window drops the subtitle", u"Dark S01E02"_s, false, true, true, 0, u"2017"_s, u"Dark"_s, {}, u"episodes"_s},
        {"numbered channel", u"News HD"_s, true, false, false, 12, u"2017"_s, u"12 · News HD"_s, {}, u"channels"_s},
        {"channel without number", u"News HD"_s, true, false, false, 0, {}, u"News HD"_s, {}, u"channels"_s},
    };
    for (const Case &c : cases) {
        // Each case gets a fresh view model, so no property carries over from the row before.
        TitleBlockViewModel vm;
        vm.setProperty("name", c.name);
        vm.setProperty("live", c.live);
        vm.setProperty("series", c.series);
        vm.setProperty("miniPlayer", c.mini);
        vm.setProperty("liveNumber", c.number);
        vm.setProperty("metaLine", c.meta);
        EXPECT_EQ(vm.title(), c.title) << c.what;
        EXPECT_EQ(vm.subtitle(), c.subtitle) << c.what;
        EXPECT_EQ(vm.panelButton(), c.panel) << c.what;
        EXPECT_EQ(vm.sideInset(), 54) << c.what;
    }
}

// The line joins the facts it has and skips the others. In the first case 135 minutes become 2h
// 15m, three genres are cut to two and 8.36 is rounded to 8.4. An episode takes its year from
// first_air_date and drops the runtime. When no fact is usable the result is nullopt, not an empty
// string.
TEST(TitleBlockViewModel, TmdbFactsLine)
{
    struct Case {
        const char *what;
        QCborMap fields;
        bool movie;
        std::optional<QString> line;
    };
    const Case cases[] = {
        {"everything", {{u"release_date"_s, u"2010-07-16"_s}, {u"runtime"_s, 135}, {u"genres"_s, genres({u"Action"_s, u"Sci-Fi"_s, u"Drama"_s})}, {u"vote_average"_s, 8.36}},
         true, u"2010 · 2h 15m · Action, Sci-Fi · ★ 8.4"_s},
        {"no runtime on an episode", {{u"first_air_date"_s, u"2017-12-01"_s}, {u"runtime"_s, 135}}, false, u"2017"_s},
        {"short date, zero vote", {{u"release_date"_s, u"201"_s}, {u"vote_average"_s, 0}}, true, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TitleBlockViewModel::tmdbMetaLine(record(c.fields), c.movie), c.line) << c.what;
}

// The size passed in is the only sign of change: the source is asked when it differs from the size
// seen last, whatever the content now says.
TEST(TitleBlockViewModel, MetaLineIsRemadeOnlyWhenTheMapChangesSize)
{
    TitleBlockViewModel vm;
    int asked = 0;
    QCborMap fields{{u"release_date"_s, u"1999"_s}};
    // The fields are captured by reference, so a later insert shows up in the next answer. The
    // counter tells a kept line from one remade with the same text.
    const auto source = [&]() -> std::optional<TmdbContent> {
        ++asked;
        return record(fields);
    };
    vm.refreshMetaLine(10, source);
    EXPECT_EQ(vm.property("metaLine").toString(), u"1999"_s);
    fields.insert(u"release_date"_s, u"2001"_s); // new content, same size: kept
    vm.refreshMetaLine(10, source);
    EXPECT_EQ(vm.property("metaLine").toString(), u"1999"_s);
    vm.refreshMetaLine(11, source);
    EXPECT_EQ(vm.property("metaLine").toString(), u"2001"_s);
    // Three refreshes, two questions: the second call with size 10 never reached the source.
    EXPECT_EQ(asked, 2);
    // A new item drops the line and the remembered size together. If the size stayed, the
    // unchanged 11 below would leave the new item without a line.
    vm.startItem();
    EXPECT_TRUE(vm.property("metaLine").toString().isEmpty());
    vm.refreshMetaLine(11, source);
    EXPECT_EQ(asked, 3);
}

// The spinner has three causes: buffering, reconnecting, or no first frame yet. The playing look
// follows the playing flag once a frame is there, but is also on during opening, when that flag is
// still false.
TEST(ControlsViewModel, SpinnerAndIconRules)
{
    struct Case {
        bool playing, buffering, reconnecting, firstFrame;
        bool playingLook, spinner;
    };
    const Case cases[] = {
        {false, false, false, false, true, true}, // still opening: pause icon and spinner
        {true, false, false, true, true, false},
        {false, false, false, true, false, false}, // paused
        {true, true, false, true, true, true},
        {false, false, true, true, false, true},
    };
    for (const Case &c : cases) {
        ControlsViewModel vm;
        vm.setProperty("playing", c.playing);
        vm.setProperty("buffering", c.buffering);
        vm.setProperty("reconnecting", c.reconnecting);
        vm.setProperty("firstFrameReady", c.firstFrame);
        EXPECT_EQ(vm.playingLook(), c.playingLook) << c.playing << c.buffering << c.reconnecting << c.firstFrame;
        EXPECT_EQ(vm.spinnerShown(), c.spinner) << c.playing << c.buffering << c.reconnecting << c.firstFrame;
    }
}

// One view model is carried through all the steps, so their order matters. Of three items, index 1
// still has a follower; index 2 is the last, which turns next off and leaves previous on.
TEST(ControlsViewModel, ButtonsFollowTheItemAndTheWindow)
{
    ControlsViewModel vm;
    vm.setProperty("series", true);
    vm.setProperty("listLength", 3);
    vm.setProperty("currentIndex", 1);
    EXPECT_TRUE(vm.nextEpisodeShown());
    EXPECT_TRUE(vm.seekButtonsShown());
    vm.setProperty("currentIndex", 2);
    EXPECT_FALSE(vm.nextEpisodeShown());
    EXPECT_FALSE(vm.nextEnabled());
    EXPECT_TRUE(vm.previousEnabled());
    EXPECT_EQ(vm.nextTooltip(), u"Next Episode"_s);
    vm.setProperty("series", false);
    vm.setProperty("live", true);
    EXPECT_FALSE(vm.seekButtonsShown());
    EXPECT_EQ(vm.previousTooltip(), u"Previous channel"_s);
    EXPECT_EQ(vm.fullScreenTooltip(), u"Fullscreen"_s);
    vm.setProperty("fullScreen", true);
    EXPECT_EQ(vm.fullScreenTooltip(), u"Exit Fullscreen"_s);
    vm.setProperty("miniPlayer", true);
    EXPECT_FALSE(vm.buttonRowShown());
}

// The step grows by a minute every eight events: event 8 moves two minutes, event 32 five. The 34
// events cover 8 + 16 + 24 + 32 + 10 = 90 minutes, inside the two-hour duration, so the end never
// cuts a step short.
TEST(ProgressViewModel, HeldArrowOnTheBarSeeksInGrowingSteps)
{
    ProgressViewModel vm;
    vm.setProperty("durationMs", 7'200'000);
    QSignalSpy seek(&vm, &ProgressViewModel::seekRequested);
    QSignalSpy effect(&vm, &ProgressViewModel::seekEffectRequested);
    qint64 position = 0;
    QList<qint64> steps;
    for (int event = 0; event < 34; ++event) {
        // Nothing plays here, so each target is fed back as the position and the next step is
        // measured from it.
        vm.setProperty("positionMs", position);
        // The first event is the press, the others are auto-repeats; the second argument tells
        // them apart and the growth depends on it.
        ASSERT_TRUE(vm.handleKey(Qt::Key_Right, event > 0));
        const qint64 target = seek.last().at(0).toLongLong();
        steps << (target - position) / 60'000;
        position = target;
    }
    EXPECT_EQ(steps.mid(0, 8), QList<qint64>(8, 1));
    EXPECT_EQ(steps[8], 2);
    EXPECT_EQ(steps[16], 3);
    EXPECT_EQ(steps[24], 4);
    EXPECT_EQ(steps[32], 5);
    EXPECT_TRUE(effect.last().at(0).toBool());
    EXPECT_FALSE(vm.handleKey(Qt::Key_Up, false));
    // A fresh press starts at one minute again.
    vm.setProperty("positionMs", position);
    vm.handleKey(Qt::Key_Left, false);
    EXPECT_EQ(seek.last().at(0).toLongLong(), position - 60'000);
}

TEST(ProgressViewModel, SliderAndLabels)
{
    ProgressViewModel vm;
    // With no duration the maximum is 1, so the slider still has a range.
    EXPECT_EQ(vm.sliderMaximum(), 1.0);
    QSignalSpy seek(&vm, &ProgressViewModel::seekRequested);
    vm.seekToSlider(0.7);
    EXPECT_EQ(seek.last().at(0).toLongLong(), 0); // duration unknown: the start
    vm.setProperty("durationMs", 3'600'000);
    vm.setProperty("positionMs", 3'599'000);
    // 3,599 of 3,600 seconds are played, which leaves one second for the remaining text.
    EXPECT_EQ(vm.positionText(), u"59:59"_s);
    EXPECT_EQ(vm.remainingText(), u"-00:01"_s);
    vm.setProperty("seekForwardSeconds", 30);
    EXPECT_EQ(vm.forwardEffectLabel(), u"30 sec"_s);
}

// Each call asks to resume, but a seek is asked for only once a duration is known, because the end
// is its target. That makes two resumes and one seek.
TEST(ProgressViewModel, BackToLiveSeeksToTheEndAndResumes)
{
    ProgressViewModel vm;
    vm.setProperty("playing", false);
    EXPECT_TRUE(vm.backToLiveShown());
    QSignalSpy seek(&vm, &ProgressViewModel::seekRequested);
    QSignalSpy resume(&vm, &ProgressViewModel::resumeRequested);
    vm.seekToLive(); // no duration: resume only
    EXPECT_TRUE(seek.isEmpty());
    vm.setProperty("durationMs", 95'000);
    vm.seekToLive();
    EXPECT_EQ(seek.last().at(0).toLongLong(), 95'000);
    EXPECT_EQ(resume.size(), 2);
    vm.setProperty("playing", true);
    EXPECT_FALSE(vm.backToLiveShown());
}

TEST(LiveInfoViewModel, NowAndNextFromTheGuide)
{
    // The start is 20:30 local time and the guide times below are local too, so the expected texts
    // do not depend on the machine's time zone.
    ManualClock clock(QDateTime(QDate(2026, 12, 14), QTime(20, 30)).toMSecsSinceEpoch());
    ManualScheduler scheduler(clock);
    LiveInfoViewModel vm(scheduler);
    vm.setProperty("name", u"News S01E01"_s);
    vm.setProperty("currentIndex", 0);
    EXPECT_EQ(vm.channelNumber(), u"1"_s); // no catalogue number: position + 1
    EXPECT_EQ(vm.channelName(), u"NEWS 1. SEZON 1. BÖLÜM"_s);
    EXPECT_EQ(vm.titleText(), u"No program info"_s);
    EXPECT_FALSE(vm.hasProgramme());
    // Without a programme the fraction is negative, which keeps "no bar" apart from a bar at its
    // start.
    EXPECT_LT(vm.fraction(), 0);

    vm.setProperty("liveNumber", 42);
    vm.setProperty("currentTitle", u"Evening News"_s);
    vm.setProperty("currentStart", QDateTime(QDate(2026, 12, 14), QTime(20, 0)));
    vm.setProperty("currentEnd", QDateTime(QDate(2026, 12, 14), QTime(21, 0)));
    vm.setProperty("nextTitle", u"Film"_s);
    vm.setProperty("nextStart", QDateTime(QDate(2026, 12, 14), QTime(21, 0)));
    EXPECT_EQ(vm.channelNumber(), u"42"_s);
    EXPECT_EQ(vm.startText(), u"20:00"_s);
    EXPECT_EQ(vm.endText(), u"21:00"_s);
    EXPECT_EQ(vm.minutesLeftText(), u"30 min left"_s);
    EXPECT_DOUBLE_EQ(vm.fraction(), 0.5);
    EXPECT_EQ(vm.nextLabel(), u"NEXT"_s);
    EXPECT_EQ(vm.nextStartText(), u"21:00"_s);

    // While shown the bar advances every 20 s.
    vm.setActive(true);
    // Made after setActive, so only the timer's ticks are counted: 60,000 / 20,000 = 3.
    QSignalSpy ticks(&vm, &LiveInfoViewModel::timeChanged);
    scheduler.advance(60'000);
    EXPECT_EQ(ticks.size(), 3);
    EXPECT_EQ(vm.minutesLeftText(), u"29 min left"_s);
    vm.setActive(false);
    const qsizetype stopped = ticks.size();
    scheduler.advance(60'000);
    EXPECT_EQ(ticks.size(), stopped);
    // Two advances of a minute lead to 20:32. The text is right although the ticks have stopped,
    // so it does not depend on them.
    EXPECT_TRUE(vm.clockText().endsWith(u"  20:32"_s));
}

// The text after the marker is the second line. Without such text the readable form of the whole
// name takes its place, and without a marker the name is the main line and the second stays empty.
TEST(NextEpisodeCardViewModel, TextsOfTheCard)
{
    struct Case {
        QString name;
        QString main, second;
    };
    const Case cases[] = {
        {u"Show S01E02 - The Pilot"_s, u"Season 1 · Episode 2"_s, u"The Pilot"_s},
        {u"Show S01E02"_s, u"Season 1 · Episode 2"_s, u"Show 1. Sezon 2. Bölüm"_s},
        {u"Show Pilot"_s, u"Show Pilot"_s, {}},
    };
    ManualClock clock;
    for (const Case &c : cases) {
        NextEpisodeCardViewModel vm(clock);
        vm.setProperty("nextName", c.name);
        EXPECT_EQ(vm.mainLine(), c.main) << c.name.toStdString();
        EXPECT_EQ(vm.secondLine(), c.second) << c.name.toStdString();
        EXPECT_EQ(vm.eyebrow(), u"NEXT EPISODE"_s);
    }
}

// The still wins over the logo, and with neither the address is empty.
TEST(NextEpisodeCardViewModel, PictureHighlightAndRing)
{
    ManualClock clock;
    NextEpisodeCardViewModel vm(clock);
    EXPECT_TRUE(vm.pictureUrl().isEmpty());
    vm.setProperty("logoUrl", u"http://logo"_s);
    EXPECT_EQ(vm.pictureUrl(), u"http://logo"_s);
    vm.setProperty("stillUrl", u"http://still"_s);
    EXPECT_EQ(vm.pictureUrl(), u"http://still"_s);

    vm.setProperty("tvMode", true);
    EXPECT_FALSE(vm.highlighted()); // controls shown
    vm.setProperty("controlsVisible", false);
    EXPECT_TRUE(vm.highlighted());

    vm.setDeadlineMs(clock.epochMs() - 1); // already past: no ring
    EXPECT_FALSE(vm.ringShown());
    vm.setDeadlineMs(clock.epochMs() + 5000);
    EXPECT_EQ(vm.ringDurationMs(), 5000);
    clock.advance(2000);
    // Two seconds on, the same instant is 3,000 ms away. The ring keeps the 5,000 it began with;
    // taking the new distance would start it again halfway.
    vm.setDeadlineMs(clock.epochMs() + 3000); // the same deadline: the ring keeps running
    EXPECT_EQ(vm.ringDurationMs(), 5000);
}
