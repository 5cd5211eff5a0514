// The guide screen's view-model on a manual clock, in a pinned zone, over a guide that holds
// a real store: load states, days, the filter memo, the tick, rows and search.
#include "screens/guide/epg_grid_model.h"

#include "catalogue/notifier/channel_provider.h"
#include "guide/epg_guide_store.h"
#include "l10n/app_locale.h"
#include "platform/async/one_shot.h"
#include "platform/clock.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QTimeZone kGuideZone("Europe/Berlin");
const QDate kGuideToday(2026, 3, 27); // a Friday; summer time begins on the Sunday

qint64 guideAt(const QDate &date, int hour, int minute, int second = 0)
{
    return QDateTime(date, QTime(hour, minute, second), kGuideZone).toMSecsSinceEpoch();
}

// The guide as a store the way the service keeps it: programmes per guide id (the channel's
// tvg id), searched by the real title search. `gate`, when set, holds each load until it
// completes.
class StoreGuide : public EpgGridGuide {
public:
    EpgGuideStoreBuilder builder;
    std::shared_ptr<const EpgGuideStore> store = EpgGuideStoreBuilder().build();
    std::shared_ptr<OneShot> gate;
    int loads = 0;
    int searches = 0;
    QStringList lastSources;
    mutable QHash<QString, int> reads; // programme lists read, by guide id

    void add(const char *channel, qint64 startMs, qint64 endMs, const char *title)
    {
        builder.addProgramme(channel, startMs, endMs, title, "");
    }
    void seal() { store = builder.build(); }

    QCoro::Task<void> load(QStringList sources, bool) override
    {
        ++loads;
        lastSources = sources;
        if (const std::shared_ptr<OneShot> held = gate)
            co_await held->wait();
    }
    bool hasData() const override { return !store->isEmpty(); }
    QSet<QDate> coveredDays() const override
    {
        QSet<QDate> days;
        for (int c = 0; c < store->channelCount(); ++c) {
            for (qsizetype i = 0; i < store->programmeCount(c); ++i) {
                days.insert(EpgGrid::localDate(store->programmeAt(c, i).startMs, kGuideZone));
                days.insert(EpgGrid::localDate(store->programmeAt(c, i).endMs, kGuideZone));
            }
        }
        return days;
    }
    QList<EpgProgram> programsForChannel(const QString &, const std::optional<QString> &tvgId) const override
    {
        if (tvgId)
            ++reads[*tvgId];
        return tvgId ? store->programmes(*tvgId) : QList<EpgProgram>();
    }
    QList<EpgTitleSearch::Hit> searchTitles(const QList<std::pair<QString, std::optional<QString>>> &channels,
                                            const QString &query, int cap) const override
    {
        ++const_cast<StoreGuide *>(this)->searches;
        QList<EpgTitleSearch::Channel> targets;
        for (const auto &[name, tvgId] : channels) {
            const int index = tvgId ? store->indexOf(*tvgId) : -1;
            targets.append({index >= 0 ? store.get() : nullptr, index, 0});
        }
        return EpgTitleSearch::find(targets, EpgTitleSearch::needleOf(query), cap);
    }
};

M3UChannel guideChannel(const QString &name, const QString &group, StreamType type = StreamType::live)
{
    M3UChannel::Fields f;
    f.name = name;
    f.url = u"http://127.0.0.1:9/live/u/p/"_s + name + u".ts"_s;
    f.group = group;
    f.type = type;
    f.tvgId = name;
    return M3UChannel(f);
}

struct GuideScreen {
    ManualClock clock{guideAt(kGuideToday, 20, 0)};
    ManualScheduler scheduler{clock};
    ChannelNotifier catalogue{ChannelNotifier::Dependencies{}};
    StoreGuide guide;
    QStringList sources{u"http://guide.example/xmltv.xml"_s};
    std::vector<std::pair<QList<M3UChannel>, int>> plays;
    QStringList toasts;
    std::unique_ptr<EpgGridModel> model;

    GuideScreen() { AppLocale::init(u"en"_s); }

    ChannelList publish(const std::vector<M3UChannel> &channels, const QSet<QString> &hidden = {},
                        ChannelList reuse = {})
    {
        ChannelList list = reuse ? reuse : ChannelList(std::make_shared<std::vector<M3UChannel>>(channels));
        ChannelState::Changes changes;
        changes.isLoading = false;
        changes.allChannels = list;
        changes.hiddenGroups = std::make_shared<const QSet<QString>>(hidden);
        catalogue.publish(changes);
        return list;
    }

    EpgGridModel &make(const QString &group = {})
    {
        EpgGridModel::Dependencies deps;
        deps.guide = &guide;
        deps.scheduler = &scheduler;
        deps.zone = kGuideZone;
        deps.channels = &catalogue;
        deps.sources = [this](const ChannelState &) { return sources; };
        deps.play = [this](QList<M3UChannel> list, int index) { plays.emplace_back(std::move(list), index); };
        deps.showInfo = [this](const QString &title, const QString &message) { toasts.append(title + u": "_s + message); };
        deps.isReminderSet = [](const QString &) { return true; };
        model = std::make_unique<EpgGridModel>(deps);
        if (!group.isEmpty())
            model->setGroupFilter(group);
        return *model;
    }
};

QStringList dayLabels(const EpgGridModel &model)
{
    QStringList labels;
    for (const QVariant &day : model.days())
        labels.append(day.toMap().value(u"label"_s).toString());
    return labels;
}

} // namespace

TEST(EpgGridModel, PassesThroughItsStatesInTheOrderTheBodyTestsThem)
{
    struct Case {
        const char *name;
        bool sources;
        bool data;
        std::vector<M3UChannel> channels;
        QString group;
        EpgGridModel::Status status;
    };
    const std::vector<M3UChannel> live = {guideChannel(u"One"_s, u"News"_s)};
    const std::vector<M3UChannel> movies = {guideChannel(u"Film"_s, u"Cinema"_s, StreamType::movie)};
    const QList<Case> cases = {
        {"no sources", false, true, live, {}, EpgGridModel::NoSources},
        {"no data", true, false, live, {}, EpgGridModel::NoData},
        {"no live channel", true, true, movies, {}, EpgGridModel::NoChannels},
        {"a group of movies only", true, true, movies, u"Cinema"_s, EpgGridModel::NoChannels},
        {"a group that matches nothing", true, true, live, u"Sport"_s, EpgGridModel::NoChannels},
        {"the grid", true, true, live, {}, EpgGridModel::Grid},
        {"the grid of one group", true, true, live, u"News"_s, EpgGridModel::Grid},
    };
    for (const Case &c : cases) {
        GuideScreen screen;
        if (!c.sources)
            screen.sources.clear();
        if (c.data) {
            screen.guide.add("One", guideAt(kGuideToday, 19, 0), guideAt(kGuideToday, 21, 0), "Evening");
            screen.guide.seal();
        }
        screen.publish(c.channels);
        EpgGridModel &model = screen.make(c.group);
        EXPECT_EQ(model.status(), c.status) << c.name;
        EXPECT_EQ(screen.guide.loads, c.sources ? 1 : 0) << c.name << ": nothing is loaded without sources";
    }
}

TEST(EpgGridModel, EveryLoadPassesThroughLoadingAndKeepsTheHighlight)
{
    GuideScreen screen;
    screen.guide.add("One", guideAt(kGuideToday, 19, 0), guideAt(kGuideToday, 21, 0), "Evening");
    screen.guide.seal();
    screen.publish({guideChannel(u"One"_s, u"News"_s)});
    screen.guide.gate = std::make_shared<OneShot>();
    EpgGridModel &model = screen.make();
    EXPECT_EQ(model.status(), EpgGridModel::Loading);
    EXPECT_TRUE(model.panel().isEmpty());
    screen.guide.gate->complete();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.status() == EpgGridModel::Grid; }, 10'000));
    ASSERT_TRUE(model.focused());
    EXPECT_EQ(model.focused()->second.title, u"Evening"_s);

    screen.guide.gate = std::make_shared<OneShot>();
    model.reload(true);
    EXPECT_EQ(model.status(), EpgGridModel::Loading);
    model.reload(true);
    EXPECT_EQ(screen.guide.loads, 2) << "no second load while one runs";
    screen.guide.gate->complete();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.status() == EpgGridModel::Grid; }, 10'000));
    EXPECT_EQ(model.panel().value(u"title"_s).toString(), u"Evening"_s);
    EXPECT_EQ(model.panel().value(u"timeLine"_s).toString(), u"19:00 – 21:00 · 60 min left"_s);
}

TEST(EpgGridModel, OffersCoveredDaysAndFallsBackToToday)
{
    GuideScreen screen;
    screen.guide.add("One", guideAt(kGuideToday.addDays(-1), 10, 0), guideAt(kGuideToday.addDays(-1), 11, 0), "Old");
    screen.guide.add("One", guideAt(kGuideToday.addDays(1), 10, 0), guideAt(kGuideToday.addDays(1), 11, 0), "Soon");
    screen.guide.seal();
    screen.publish({guideChannel(u"One"_s, u"News"_s)});
    EpgGridModel &model = screen.make();
    model.setHorizontal(0, 800);
    EXPECT_EQ(dayLabels(model), (QStringList{u"Yesterday"_s, u"Today"_s, u"Tomorrow"_s}));
    EXPECT_EQ(model.selectedDayIndex(), 1);

    QSignalSpy scrolls(&model, &EpgGridModel::scrollToX);
    model.selectDay(2);
    EXPECT_EQ(model.selectedDay(), kGuideToday.addDays(1));
    ASSERT_EQ(scrolls.size(), 1);
    EXPECT_EQ(scrolls.takeFirst().at(0).toDouble(), 0) << "another day opens at its midnight";
    EXPECT_EQ(model.nowX(), -1) << "no now line on another day";
    // Saturday's day (29 March) is 23 hours long.
    screen.guide.add("One", guideAt(QDate(2026, 3, 29), 10, 0), guideAt(QDate(2026, 3, 29), 11, 0), "Sunday");
    screen.guide.seal();
    model.reload(true);
    EXPECT_EQ(dayLabels(model), (QStringList{u"Today"_s, u"Sun 29.03"_s})) << "tomorrow is no longer covered";
    EXPECT_EQ(model.selectedDay(), kGuideToday);
    model.selectDay(1);
    EXPECT_DOUBLE_EQ(model.dayWidth(), 5060);
    EXPECT_EQ(model.marks().size(), 46);

    model.jumpToNow();
    EXPECT_EQ(model.selectedDay(), kGuideToday);
    ASSERT_FALSE(scrolls.isEmpty());
    // 20:00 is 4,400 px in; now stands one half-hour column from the left edge.
    EXPECT_DOUBLE_EQ(scrolls.last().at(0).toDouble(), 4400 - 110);
}

TEST(EpgGridModel, SeedsTheHighlightFromTheFirst24ChannelsOnly)
{
    for (const int onAir : {23, 24}) {
        GuideScreen screen;
        std::vector<M3UChannel> channels;
        for (int i = 0; i < 25; ++i) {
            const QString name = u"C%1"_s.arg(i);
            channels.push_back(guideChannel(name, u"All"_s));
            const QByteArray id = name.toUtf8();
            const bool current = i == onAir;
            screen.guide.builder.addProgramme(id.toStdString(), guideAt(kGuideToday, current ? 19 : 6, 0),
                                              guideAt(kGuideToday, current ? 21 : 7, 0), "Show", "");
        }
        screen.guide.seal();
        screen.publish(channels);
        EpgGridModel &model = screen.make();
        if (onAir == 24)
            EXPECT_FALSE(model.focused()) << "the 25th channel's programme seeds nothing";
        else
            EXPECT_EQ(model.focused()->first, 23);
    }
}

TEST(EpgGridModel, AGroupJustHiddenLeavesTheGuideAtOnce)
{
    GuideScreen screen;
    screen.guide.add("One", guideAt(kGuideToday, 19, 0), guideAt(kGuideToday, 21, 0), "Evening");
    screen.guide.seal();
    const ChannelList list = screen.publish({guideChannel(u"One"_s, u"News"_s), guideChannel(u"Two"_s, u"Sport"_s)});
    EpgGridModel &model = screen.make();
    EXPECT_EQ(model.channelsModel()->rowCount(), 2);
    screen.publish({}, {u"Sport"_s}, list); // the same list, one more hidden group
    ASSERT_EQ(model.shownChannels().size(), 1u);
    EXPECT_EQ(model.shownChannels().front()->name(), u"One"_s);
    EXPECT_EQ(model.channelsModel()->rowCount(), 1);
    screen.publish({}, {u"Sport"_s, u"News"_s}, list);
    EXPECT_EQ(model.status(), EpgGridModel::NoChannels);
}

TEST(EpgGridModel, TheMinuteTickMovesTheNowLineAndThePanel)
{
    GuideScreen screen;
    screen.guide.add("One", guideAt(kGuideToday, 19, 0), guideAt(kGuideToday, 21, 0), "Evening");
    screen.guide.seal();
    screen.publish({guideChannel(u"One"_s, u"News"_s)});
    screen.clock.advance(30'000); // the tick keeps the screen's own phase, not the minute's
    EpgGridModel &model = screen.make();
    EXPECT_DOUBLE_EQ(model.nowX(), 4400);
    QSignalSpy ticks(&model, &EpgGridModel::nowChanged);
    QSignalSpy panels(&model, &EpgGridModel::panelChanged);
    QSignalSpy rows(&model, &EpgGridModel::rowsChanged);
    screen.scheduler.advance(59'999);
    EXPECT_EQ(ticks.size(), 0);
    screen.scheduler.advance(1);
    EXPECT_EQ(ticks.size(), 1);
    EXPECT_EQ(panels.size(), 1);
    EXPECT_EQ(rows.size(), 0) << "the tick rebuilds no row";
    EXPECT_NEAR(model.nowX(), 4400 + 110.0 / 30, 1e-9);
    EXPECT_EQ(model.nowText(), u"20:01"_s);
    EXPECT_EQ(model.panel().value(u"timeLine"_s).toString(), u"19:00 – 21:00 · 58 min left"_s);
    screen.scheduler.advance(600'000);
    EXPECT_EQ(ticks.size(), 11);
}

TEST(EpgGridModel, RowsHoldTheBlocksOfTheirWindowWithTheirFlags)
{
    GuideScreen screen;
    // A past, the current and a future programme, and one of one minute that is never drawn.
    screen.guide.add("One", guideAt(kGuideToday, 0, 0), guideAt(kGuideToday, 6, 0), "Night");
    screen.guide.add("One", guideAt(kGuideToday, 6, 0), guideAt(kGuideToday, 6, 1), "Blip");
    screen.guide.add("One", guideAt(kGuideToday, 19, 0), guideAt(kGuideToday, 21, 0), "Evening");
    screen.guide.add("One", guideAt(kGuideToday, 23, 0), guideAt(kGuideToday.addDays(1), 1, 0), "Late");
    screen.guide.seal();
    screen.publish({guideChannel(u"One"_s, u"News"_s), guideChannel(u"Empty"_s, u"News"_s)});
    EpgGridModel &model = screen.make();
    model.setHorizontal(2500, 1000); // page 2: [1,000, 4,000]
    EpgRowModel *row = model.rowAt(0);
    ASSERT_TRUE(row);
    QAbstractItemModelTester tester(row, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto titles = [row] {
        QStringList out;
        for (int i = 0; i < row->shownCount(); ++i)
            out.append(row->data(row->index(i), EpgRowModel::TitleRole).toString());
        return out;
    };
    EXPECT_EQ(titles(), QStringList{u"Night"_s}) << "Night reaches 1,320; Evening starts at 4,180";
    model.setHorizontal(4300, 1000); // page 4: [3,000, 6,000]
    EXPECT_EQ(titles(), (QStringList{u"Evening"_s, u"Late"_s}));
    const QList<EpgRowModel::Block> blocks = row->shown();
    EXPECT_TRUE(blocks[0].current);
    EXPECT_FALSE(blocks[0].bell) << "no bell on the current programme";
    EXPECT_TRUE(blocks[1].bell);
    EXPECT_DOUBLE_EQ(blocks[1].geometry.left, 5060);
    EXPECT_DOUBLE_EQ(blocks[1].geometry.right(), 5280) << "clipped at the day's end";
    model.setHorizontal(0, 1000);
    ASSERT_EQ(row->shownCount(), 1);
    EXPECT_TRUE(row->data(row->index(0), EpgRowModel::PastRole).toBool());
    EXPECT_FALSE(row->data(row->index(0), EpgRowModel::BellRole).toBool()) << "a past block never rings";
    EXPECT_EQ(row->data(row->index(0), EpgRowModel::TimeRole).toString(), u"00:00 - 06:00"_s);
    EXPECT_DOUBLE_EQ(row->progressAt(blocks[0].programme, double(screen.clock.epochMs())), 0.5);

    EpgRowModel *empty = model.rowAt(1);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(model.rowAt(2), nullptr);
    QAbstractItemModelTester channels(model.channelsModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
}

// Moving across the day, a row keeps the views of the blocks that stay in its window: the
// views of the blocks that leave turn spare, the blocks that come take spare views, a view
// is added only when none is spare and none is ever taken away, never the whole row anew;
// the row always shows exactly the blocks its window touches, the spares hidden after them.
TEST(EpgGridModel, PageMovesAddAndTakeBlocksAtTheEnds)
{
    GuideScreen screen;
    for (int hour = 0; hour < 24; ++hour) {
        screen.guide.add("One", guideAt(kGuideToday, hour, 0), guideAt(kGuideToday, hour, 59),
                         ("Hour " + std::to_string(hour)).c_str());
    }
    screen.guide.seal();
    screen.publish({guideChannel(u"One"_s, u"News"_s)});
    EpgGridModel &model = screen.make();
    model.setHorizontal(0, 1000);
    EpgRowModel *row = model.rowAt(0);
    ASSERT_TRUE(row);
    QAbstractItemModelTester tester(row, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(row, &QAbstractItemModel::modelReset);
    QSignalSpy removals(row, &QAbstractItemModel::rowsRemoved);
    const EpgGrid::Day day = model.currentDay();
    const auto expected = [&](double offset) {
        const EpgGrid::Window window = EpgGrid::windowOf(EpgGrid::pageOf(offset, 1000), 1000);
        QStringList out;
        for (const EpgProgram &p : row->programmes()) {
            if (window.holds(EpgGrid::blockOf(p.startMs, p.endMs, day)))
                out.append(p.title);
        }
        return out;
    };
    const auto titles = [row] {
        QStringList out;
        for (int i = 0; i < row->rowCount(); ++i) {
            const bool spare = row->data(row->index(i), EpgRowModel::SpareRole).toBool();
            EXPECT_EQ(spare, i >= row->shownCount()) << "the spares stand after the shown blocks";
            EXPECT_EQ(row->data(row->index(i), EpgRowModel::ProgrammeRole).toInt() < 0, spare);
            if (!spare)
                out.append(row->data(row->index(i), EpgRowModel::TitleRole).toString());
        }
        return out;
    };
    // Forward through the day a page at a time, then back in larger steps, twice: the second
    // time the row has views enough for every window.
    QList<double> offsets;
    for (double x = 0; x <= day.width(); x += 500)
        offsets.append(x);
    for (double x = day.width(); x >= 0; x -= 1500)
        offsets.append(x);
    QSignalSpy insertions(row, &QAbstractItemModel::rowsInserted);
    for (int round = 0; round < 2; ++round) {
        if (round == 1)
            insertions.clear();
        for (const double offset : offsets) {
            model.setHorizontal(offset, 1000);
            EXPECT_EQ(titles(), expected(offset)) << offset;
        }
    }
    EXPECT_EQ(insertions.size(), 0) << "the second round shows every window in the views the first made";
    EXPECT_EQ(resets.size(), 0) << "overlapping windows never reset the row";
    EXPECT_EQ(removals.size(), 0) << "a row never gives views back";
    // A jump to a window that shares no block with the shown one shows the row afresh, in
    // the views it has.
    model.setHorizontal(0, 1000);
    model.setHorizontal(day.width(), 1000);
    EXPECT_EQ(titles(), expected(day.width()));
    EXPECT_EQ(resets.size() + removals.size() + insertions.size(), 0);
}

QStringList rowTitles(const EpgRowModel *row)
{
    QStringList out;
    for (int i = 0; i < row->shownCount(); ++i)
        out.append(row->data(row->index(i), EpgRowModel::TitleRole).toString());
    return out;
}

// A day switch keeps the views: the rows the views hold are filled again in place (their
// blocks' views show the new day's programmes, only the surplus is added or taken away),
// the channel column is not reset, and the header's marks change only on a day of another
// length. Friday and Saturday have 24 hours, Sunday 23 (summer time begins).
TEST(EpgGridModel, ADaySwitchFillsTheHeldRowsInPlace)
{
    GuideScreen screen;
    const QDate saturday = kGuideToday.addDays(1);
    const QDate sunday = kGuideToday.addDays(2);
    // One: three shows on Friday, five on Saturday, one on Sunday. Two: Friday only.
    for (int hour : {0, 2, 4})
        screen.guide.add("One", guideAt(kGuideToday, hour, 0), guideAt(kGuideToday, hour + 2, 0),
                         ("Fri " + std::to_string(hour)).c_str());
    for (int hour : {0, 1, 2, 3, 4})
        screen.guide.add("One", guideAt(saturday, hour, 0), guideAt(saturday, hour + 1, 0),
                         ("Sat " + std::to_string(hour)).c_str());
    screen.guide.add("One", guideAt(sunday, 4, 0), guideAt(sunday, 5, 0), "Sun 4");
    screen.guide.add("Two", guideAt(kGuideToday, 1, 0), guideAt(kGuideToday, 3, 0), "Two Fri");
    screen.guide.seal();
    screen.publish({guideChannel(u"One"_s, u"News"_s), guideChannel(u"Two"_s, u"News"_s)});
    EpgGridModel &model = screen.make();
    model.setHorizontal(0, 1000); // [-1,000, 2,000]: up to 05:27 on a day of 24 hours
    ASSERT_EQ(model.dayDates(), (QList<QDate>{kGuideToday, saturday, sunday}));

    QAbstractItemModelTester channels(model.channelsModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy columnResets(model.channelsModel(), &QAbstractItemModel::modelReset);
    EpgRowModel *one = model.holdRow(0);
    EpgRowModel *two = model.holdRow(1);
    ASSERT_TRUE(one && two);
    QAbstractItemModelTester oneTester(one, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester twoTester(two, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy oneResets(one, &QAbstractItemModel::modelReset);
    QSignalSpy twoResets(two, &QAbstractItemModel::modelReset);
    QSignalSpy twoEmpty(two, &EpgRowModel::emptyChanged);
    QSignalSpy marks(&model, &EpgGridModel::marksChanged);
    QSignalSpy days(&model, &EpgGridModel::daysChanged);
    EXPECT_EQ(model.rowAt(0), one) << "the row a view holds is the channel's row";
    EXPECT_EQ(rowTitles(one), (QStringList{u"Fri 0"_s, u"Fri 2"_s, u"Fri 4"_s}));

    QSignalSpy oneRemovals(one, &QAbstractItemModel::rowsRemoved);
    QSignalSpy oneInsertions(one, &QAbstractItemModel::rowsInserted);
    struct Step {
        int day;
        QStringList one;
        QStringList two;
        bool twoEmpty;
        int marks;    // marksChanged so far
        int oneViews; // One's block views, shown and spare
    };
    // Another day opens at its midnight (page 0), today at now (20:00, page 4: [3,000, 6,000]),
    // and the rows are filled for the page the view scrolls to. One's views grow to five on
    // Saturday and stay five: Sunday and Friday evening leave them spare, Saturday again
    // shows its blocks in them.
    const QList<Step> steps = {
        {1, {u"Sat 0"_s, u"Sat 1"_s, u"Sat 2"_s, u"Sat 3"_s, u"Sat 4"_s}, {}, true, 0, 5},
        {2, {u"Sun 4"_s}, {}, true, 1, 5},
        {0, {}, {}, false, 2, 5},
        {1, {u"Sat 0"_s, u"Sat 1"_s, u"Sat 2"_s, u"Sat 3"_s, u"Sat 4"_s}, {}, true, 2, 5},
    };
    for (const Step &step : steps) {
        model.selectDay(step.day);
        EXPECT_EQ(model.page(), step.day == 0 ? 4 : 0) << step.day;
        EXPECT_EQ(rowTitles(one), step.one) << step.day;
        EXPECT_EQ(rowTitles(two), step.two) << step.day;
        EXPECT_EQ(two->empty(), step.twoEmpty) << step.day;
        EXPECT_EQ(marks.size(), step.marks) << step.day;
        EXPECT_EQ(one->rowCount(), step.oneViews) << step.day;
    }
    EXPECT_EQ(oneInsertions.size(), 1) << "two views added once, for Saturday";
    EXPECT_EQ(oneRemovals.size(), 0);
    EXPECT_EQ(one->data(one->index(0), EpgRowModel::TimeRole).toString(), u"00:00 - 01:00"_s);
    EXPECT_DOUBLE_EQ(one->data(one->index(4), EpgRowModel::LeftRole).toDouble(), 880);
    EXPECT_EQ(oneResets.size(), 0);
    EXPECT_EQ(twoResets.size(), 0);
    EXPECT_EQ(twoEmpty.size(), 3);
    EXPECT_EQ(columnResets.size(), 0) << "the channels did not change";
    EXPECT_EQ(days.size(), 0) << "the chips stay; only the selection moves";
    EXPECT_EQ(model.heldRows(), (QList<EpgRowModel *>{one, two}));

    // A row out of sight is filled after the view's next frame, or at once when it comes
    // into sight first.
    model.setVertical(60, 59); // only Two's row in sight
    model.selectDay(2);
    EXPECT_EQ(rowTitles(one).size(), 5) << "still Saturday's";
    EXPECT_TRUE(model.staleRows());
    model.fillStaleRows();
    EXPECT_FALSE(model.staleRows());
    EXPECT_EQ(rowTitles(one), QStringList{u"Sun 4"_s});
    model.selectDay(1);
    EXPECT_EQ(rowTitles(one), QStringList{u"Sun 4"_s});
    model.setVertical(0, 120);
    EXPECT_FALSE(model.staleRows());
    EXPECT_EQ(rowTitles(one).size(), 5);

    // A row put aside with its view is not filled until the view comes back.
    model.parkRow(one);
    model.selectDay(2);
    EXPECT_EQ(rowTitles(one).size(), 5) << "still Saturday's";
    ASSERT_TRUE(model.rowAt(0));
    EXPECT_NE(model.rowAt(0), one);
    EXPECT_EQ(rowTitles(model.rowAt(0)), QStringList{u"Sun 4"_s});
    model.moveRow(one, 0);
    EXPECT_EQ(rowTitles(one), QStringList{u"Sun 4"_s});
    // A view reused for another channel takes its row along, filled in place.
    model.moveRow(one, 1);
    EXPECT_EQ(one->channel(), 1);
    EXPECT_TRUE(one->empty());
    model.releaseRow(one);
    model.releaseRow(two);
    EXPECT_TRUE(model.heldRows().isEmpty());
}

// A view reused down a long list keeps the programmes of the channels it showed last only:
// the ones it passed long ago are read from the guide again, and a day switch after the pass
// has only those few lists to let go.
TEST(EpgGridModel, APassDownTheChannelsKeepsTheProgrammesOfTheLastOnesOnly)
{
    GuideScreen screen;
    const QDate saturday = kGuideToday.addDays(1);
    constexpr int kChannels = 200;
    std::vector<M3UChannel> channels;
    for (int n = 0; n < kChannels; ++n) {
        const std::string id = "C" + std::to_string(n);
        screen.guide.add(id.c_str(), guideAt(kGuideToday, 19, 0), guideAt(kGuideToday, 21, 0), ("Fri " + id).c_str());
        screen.guide.add(id.c_str(), guideAt(saturday, 0, 0), guideAt(saturday, 2, 0), ("Sat " + id).c_str());
        channels.push_back(guideChannel(QString::fromStdString(id), u"News"_s));
    }
    screen.guide.seal();
    screen.publish(channels);
    EpgGridModel &model = screen.make();
    model.setHorizontal(4000, 1000);
    EpgRowModel *row = model.holdRow(0);
    ASSERT_TRUE(row);
    QAbstractItemModelTester tester(row, QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (int n = 1; n < kChannels; ++n) {
        model.parkRow(row);
        model.moveRow(row, n);
    }
    EXPECT_EQ(rowTitles(row), QStringList{u"Fri C199"_s});
    screen.guide.reads.clear();

    struct Case {
        int channel;
        int reads; // of that channel's programmes, on coming back to it the same day
    };
    const QList<Case> cases = {{kChannels - 1, 0}, {kChannels - 2, 0}, {0, 1}, {1, 1}};
    for (const Case &c : cases) {
        const QString id = u"C"_s + QString::number(c.channel);
        model.parkRow(row);
        model.moveRow(row, c.channel);
        EXPECT_EQ(rowTitles(row), QStringList{u"Fri "_s + id}) << c.channel;
        EXPECT_EQ(screen.guide.reads.value(id), c.reads) << c.channel;
    }
    // The day switch after the pass shows the channel's next day from the programmes kept.
    screen.guide.reads.clear();
    model.selectDay(int(model.dayDates().indexOf(saturday)));
    EXPECT_EQ(rowTitles(row), QStringList{u"Sat C1"_s});
    EXPECT_EQ(screen.guide.reads.value(u"C1"_s), 0);
    model.releaseRow(row);
}

// A catalogue that publishes the same channels again (a new list, a group hidden that none
// of them is in) keeps the column's views and the rows; other channels reset the column and
// fill the held rows for their new channels.
TEST(EpgGridModel, EqualChannelsKeepTheColumnAndTheRows)
{
    GuideScreen screen;
    screen.guide.add("One", guideAt(kGuideToday, 19, 0), guideAt(kGuideToday, 21, 0), "Evening");
    screen.guide.add("Two", guideAt(kGuideToday, 19, 0), guideAt(kGuideToday, 21, 0), "Match");
    screen.guide.seal();
    screen.publish({guideChannel(u"One"_s, u"News"_s), guideChannel(u"Two"_s, u"Sport"_s)});
    EpgGridModel &model = screen.make();
    model.setHorizontal(4000, 1000);
    EpgRowModel *row = model.holdRow(1);
    ASSERT_TRUE(row);
    QAbstractItemModelTester tester(row, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester column(model.channelsModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(model.channelsModel(), &QAbstractItemModel::modelReset);
    QSignalSpy refills(&model, &EpgGridModel::rowsChanged);

    screen.publish({guideChannel(u"One"_s, u"News"_s), guideChannel(u"Two"_s, u"Sport"_s)}, {u"Film"_s});
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(refills.size(), 0);
    EXPECT_EQ(rowTitles(row), QStringList{u"Match"_s});

    screen.publish({guideChannel(u"Two"_s, u"Sport"_s), guideChannel(u"One"_s, u"News"_s)});
    EXPECT_EQ(resets.size(), 1);
    EXPECT_EQ(rowTitles(row), QStringList{u"Evening"_s}) << "the second place now shows One";
    model.releaseRow(row);
}

// In Arabic the day label is a right-to-left word: the panel's and the details' lines start
// left to right and mark their time range so, or the range after the word would show its
// end first. English lines carry no marks.
TEST(EpgGridModel, TimeRangesReadLeftToRightAfterArabicWords)
{
    const QChar mark(0x200E);
    for (const QString &language : {u"ar"_s, u"en"_s}) {
        GuideScreen screen;
        AppLocale::init(language);
        screen.guide.add("One", guideAt(kGuideToday, 19, 0), guideAt(kGuideToday, 21, 0), "Evening");
        screen.guide.add("One", guideAt(kGuideToday, 21, 0), guideAt(kGuideToday, 22, 0), "Late");
        screen.guide.seal();
        screen.publish({guideChannel(u"One"_s, u"News"_s)});
        EpgGridModel &model = screen.make();
        model.openDetails(0, 1);
        const QString details = model.details().value(u"line"_s).toString();
        const QString panel = model.panel().value(u"timeLine"_s).toString();
        const bool arabic = language == u"ar"_s;
        EXPECT_EQ(details.startsWith(mark), arabic) << details.toStdString();
        EXPECT_EQ(details.contains(QString(mark) + u"21:00 - 22:00"_s), arabic) << details.toStdString();
        EXPECT_EQ(panel.startsWith(QString(mark) + u"19:00 – 21:00"_s), arabic) << panel.toStdString();
        EXPECT_TRUE(details.endsWith(u"21:00 - 22:00"_s));
    }
    AppLocale::init(u"en"_s);
}

TEST(EpgGridModel, SearchSettlesOncePerPauseAndStopsWithTheScreen)
{
    GuideScreen screen;
    for (int i = 0; i < 250; ++i)
        screen.guide.builder.addProgramme("One", guideAt(kGuideToday, 0, 0) + i * 60'000LL * 5,
                                          guideAt(kGuideToday, 0, 5) + i * 60'000LL * 5, "Match " + std::to_string(i), "");
    screen.guide.add("Two", guideAt(kGuideToday, 0, 0) - 60'000, guideAt(kGuideToday, 0, 30), "Match first");
    screen.guide.add("Two", guideAt(kGuideToday, 12, 0), guideAt(kGuideToday, 13, 0), "Noon <img src=x>");
    screen.guide.seal();
    screen.publish({guideChannel(u"One"_s, u"News"_s), guideChannel(u"Two"_s, u"News"_s)});
    EpgGridModel &model = screen.make();
    QAbstractItemModelTester tester(model.resultsModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.openSearch();
    EXPECT_EQ(model.searchState(), EpgGridModel::SearchPrompt);
    for (const QString &text : {u"m"_s, u"ma"_s, u"MATCH"_s}) {
        model.setSearchText(text);
        screen.scheduler.advance(299);
    }
    EXPECT_EQ(screen.guide.searches, 0);
    screen.scheduler.advance(1);
    EXPECT_EQ(screen.guide.searches, 1) << "typing within 300 ms searches once";
    EXPECT_EQ(model.searchQuery(), u"MATCH"_s);
    ASSERT_EQ(model.searchHits().size(), 200) << "the first 200 of the first channel";
    for (const EpgGridModel::SearchHit &hit : model.searchHits())
        EXPECT_EQ(hit.channel, 0) << "not the earlier 'Match first' of the second channel";
    EXPECT_EQ(model.resultsModel()->rowCount(), 200);
    EXPECT_EQ(model.resultsModel()->data(model.resultsModel()->index(0), EpgSearchResultsModel::LineRole).toString(),
              u"One • Today 00:00-00:05"_s);

    model.setSearchText(u"   "_s);
    screen.scheduler.advance(300);
    EXPECT_EQ(model.searchState(), EpgGridModel::SearchPrompt) << "spaces only: the prompt, not 'no results'";
    model.setSearchText(u"  img "_s);
    screen.scheduler.advance(300);
    ASSERT_EQ(model.searchHits().size(), 1);
    EXPECT_EQ(model.searchHits().first().program.title, u"Noon <img src=x>"_s);
    model.setSearchText(u"nothing like it"_s);
    screen.scheduler.advance(300);
    EXPECT_EQ(model.searchState(), EpgGridModel::SearchNothing);

    model.setSearchText(u"match"_s);
    screen.scheduler.advance(100);
    const int before = screen.guide.searches;
    model.closeSearch();
    screen.scheduler.advance(1000);
    EXPECT_EQ(screen.guide.searches, before) << "closing within the pause cancels the search";
    EXPECT_FALSE(model.searchOpen());
    EXPECT_EQ(model.resultsModel()->rowCount(), 0);

    model.openSearch();
    model.setSearchText(u"match"_s);
    screen.model.reset(); // the screen closes within the pause
    screen.scheduler.advance(1000);
    EXPECT_EQ(screen.guide.searches, before);
}

TEST(EpgGridModel, PickingAResultPlaysOrBringsTheGridToIt)
{
    GuideScreen screen;
    screen.guide.add("One", guideAt(kGuideToday, 19, 0), guideAt(kGuideToday, 21, 0), "Live show");
    screen.guide.add("Two", guideAt(kGuideToday.addDays(1), 0, 10), guideAt(kGuideToday.addDays(1), 1, 0), "Early show");
    screen.guide.add("Two", guideAt(kGuideToday.addDays(1), 20, 0), guideAt(kGuideToday.addDays(1), 21, 0), "Late show");
    screen.guide.add("Two", guideAt(kGuideToday.addDays(9), 20, 0), guideAt(kGuideToday.addDays(9), 21, 0), "Far show");
    screen.guide.seal();
    screen.publish({guideChannel(u"One"_s, u"News"_s), guideChannel(u"Two"_s, u"News"_s)});
    EpgGridModel &model = screen.make();
    model.setHorizontal(0, 800);
    QSignalSpy xs(&model, &EpgGridModel::scrollToX);
    QSignalSpy ys(&model, &EpgGridModel::scrollToY);
    const auto pick = [&](const QString &query) {
        model.openSearch();
        model.setSearchText(query);
        screen.scheduler.advance(300);
        ASSERT_EQ(model.searchHits().size(), 1) << query.toStdString();
        model.activateResult(0);
        EXPECT_FALSE(model.searchOpen());
    };

    pick(u"live"_s);
    ASSERT_EQ(screen.plays.size(), 1u);
    EXPECT_EQ(screen.plays[0].first.size(), 2) << "the player gets the whole list";
    EXPECT_EQ(screen.plays[0].second, 0);
    EXPECT_TRUE(xs.isEmpty());

    pick(u"early"_s);
    EXPECT_EQ(model.selectedDay(), kGuideToday.addDays(1));
    EXPECT_DOUBLE_EQ(xs.takeLast().at(0).toDouble(), 0) << "00:10 scrolls to 0, not below";
    EXPECT_DOUBLE_EQ(ys.takeLast().at(0).toDouble(), 60);
    EXPECT_EQ(screen.toasts.last(), u"TV Guide: Jumped to Two • Early show"_s);

    pick(u"late"_s);
    EXPECT_DOUBLE_EQ(xs.takeLast().at(0).toDouble(), 4400 - 110);

    model.selectDay(0);
    pick(u"far"_s);
    EXPECT_EQ(model.selectedDay(), kGuideToday) << "a day that is not offered leaves the selected day";
    EXPECT_DOUBLE_EQ(xs.takeLast().at(0).toDouble(), 4400 - 110) << "but still scrolls to its time of day";
    EXPECT_EQ(screen.plays.size(), 1u);
}

// The catalogue publishes another list while the results are shown: a picked result still
// plays or shows the channel it was found on, wherever that channel now stands, and one
// whose channel left the guide does nothing.
TEST(EpgGridModel, APickedResultFollowsItsChannelIntoANewList)
{
    const M3UChannel one = guideChannel(u"One"_s, u"News"_s);
    const M3UChannel two = guideChannel(u"Two"_s, u"News"_s);
    const M3UChannel three = guideChannel(u"Three"_s, u"News"_s);
    struct Case {
        const char *name;
        bool onAir; // picks Three's programme on air, else One's of tonight
        std::vector<M3UChannel> after;
        int expectedIndex; // the channel's place in the new list; -1: it is gone
    };
    const QList<Case> cases = {
        {"on air, another channel at its place", true, {three, two, one}, 0},
        {"on air, beyond the end of the new list", true, {three, one}, 0},
        {"on air, gone", true, {one}, -1},
        {"later, moved down", false, {three, one}, 1},
        {"later, gone", false, {two}, -1},
        {"later, no channel left", false, {}, -1},
    };
    // A case ends at its first failed assertion, the others still run.
    const auto pick = [&](const Case &c) {
        GuideScreen screen;
        screen.guide.add("Three", guideAt(kGuideToday, 19, 0), guideAt(kGuideToday, 21, 0), "Live show");
        screen.guide.add("One", guideAt(kGuideToday, 22, 0), guideAt(kGuideToday, 23, 0), "Late show");
        screen.guide.seal();
        screen.publish({one, two, three});
        EpgGridModel &model = screen.make();
        QSignalSpy ys(&model, &EpgGridModel::scrollToY);
        model.openSearch();
        model.setSearchText(c.onAir ? u"live"_s : u"late"_s);
        screen.scheduler.advance(300);
        ASSERT_EQ(model.searchHits().size(), 1);

        screen.publish(c.after);
        model.activateResult(0);
        if (c.expectedIndex < 0) {
            EXPECT_TRUE(model.searchOpen()) << "the result stays, and nothing happens";
            EXPECT_TRUE(screen.plays.empty());
            EXPECT_TRUE(ys.isEmpty());
            EXPECT_TRUE(screen.toasts.isEmpty());
        } else if (c.onAir) {
            ASSERT_EQ(screen.plays.size(), 1u);
            EXPECT_EQ(screen.plays[0].second, c.expectedIndex);
            EXPECT_EQ(screen.plays[0].first.value(screen.plays[0].second).name(), u"Three"_s);
        } else {
            EXPECT_TRUE(screen.plays.empty());
            ASSERT_EQ(ys.size(), 1);
            EXPECT_DOUBLE_EQ(ys.first().at(0).toDouble(), c.expectedIndex * 60.0) << "the channel's row now";
            EXPECT_EQ(screen.toasts.value(0), u"TV Guide: Jumped to One • Late show"_s);
        }
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pick(c);
    }
}

// The details of a programme on air, left open while the catalogue publishes another list:
// Play plays that programme's channel where it now stands, or nothing when it is gone.
TEST(EpgGridModel, DetailsPlayFollowsItsChannelIntoANewList)
{
    const M3UChannel one = guideChannel(u"One"_s, u"News"_s);
    const M3UChannel two = guideChannel(u"Two"_s, u"News"_s);
    const M3UChannel three = guideChannel(u"Three"_s, u"News"_s);
    const std::vector<std::pair<std::vector<M3UChannel>, int>> cases = {
        {{three, two, one}, 0}, {{one, three}, 1}, {{one}, -1}, {{}, -1}};
    for (const auto &[after, expected] : cases) {
        SCOPED_TRACE(after.size());
        GuideScreen screen;
        screen.guide.add("Three", guideAt(kGuideToday, 19, 0), guideAt(kGuideToday, 21, 0), "Live show");
        screen.guide.seal();
        screen.publish({one, two, three});
        EpgGridModel &model = screen.make();
        model.openDetails(2, 0);
        ASSERT_TRUE(model.details().value(u"play"_s).toBool());
        screen.publish(after);
        model.detailsPlay();
        if (expected < 0) {
            EXPECT_TRUE(screen.plays.empty());
            continue;
        }
        ASSERT_EQ(screen.plays.size(), 1u);
        EXPECT_EQ(screen.plays[0].second, expected);
        EXPECT_EQ(screen.plays[0].first.value(expected).name(), u"Three"_s);
    }
}

TEST(EpgGridModel, AConfirmedAdjustmentRereadsTheProgrammesAndClearsTheHighlight)
{
    GuideScreen screen;
    screen.guide.add("One", guideAt(kGuideToday, 19, 0), guideAt(kGuideToday, 21, 0), "Evening");
    screen.guide.seal();
    screen.publish({guideChannel(u"One"_s, u"News"_s)});
    EpgGridModel &model = screen.make();
    ASSERT_TRUE(model.focused());
    QSignalSpy asks(&model, &EpgGridModel::adjustmentRequested);
    model.requestAdjustment(0);
    ASSERT_EQ(asks.size(), 1);
    EXPECT_EQ(asks.first().at(0).toString(), u"One"_s);
    EXPECT_EQ(asks.first().at(1).toString(), u"One"_s);
    EXPECT_EQ(model.rowAt(0)->programmes().first().title, u"Evening"_s);

    // The corrected channel now reads another guide channel's programmes.
    screen.guide.add("One", guideAt(kGuideToday, 18, 0), guideAt(kGuideToday, 22, 0), "Corrected");
    screen.guide.seal();
    model.adjustmentSaved();
    EXPECT_FALSE(model.focused());
    EXPECT_TRUE(model.panel().isEmpty());
    EXPECT_EQ(model.rowAt(0)->programmes().first().title, u"Corrected"_s);
}
