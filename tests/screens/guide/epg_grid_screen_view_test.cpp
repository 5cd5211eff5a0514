// The guide screen as QML draws it over its view-model: it loads without warnings in every
// state, guide titles stay plain text, and the arrows move through chips, cells and blocks.
#include "catalogue/notifier/channel_provider.h"
#include "guide/epg_guide_store.h"
#include "l10n/app_locale.h"
#include "platform/clock.h"
#include "screens/guide/epg_grid_model.h"
#include "support/http_test_server.h"
#include "support/qml_scene.h"
#include "support/rich_text_probe.h"
#include "support/test_app_context.h"

#include <QBuffer>
#include <QImage>
#include <QQmlContext>
#include <QRegularExpression>
#include <functional>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The zone and date are fixed, so positions and labels do not depend on the machine's clock or
// zone.
const QTimeZone kViewZone("Europe/Istanbul");
const QDate kViewToday(2026, 6, 10);

// The offset moves the calendar date before the time is resolved, so viewAt(0, 0, 1) is tomorrow's
// local midnight.
qint64 viewAt(int hour, int minute, int dayOffset = 0)
{
    return QDateTime(kViewToday.addDays(dayOffset), QTime(hour, minute), kViewZone).toMSecsSinceEpoch();
}

// A guide that answers from a store the test puts in. Nothing is downloaded: what the model sees
// changes when the test swaps the store and reloads.
class ViewGuide : public EpgGridGuide {
public:
    // Left public and replaceable: the empty states further down put an empty store here and later
    // the filled one back.
    std::shared_ptr<const EpgGuideStore> store;
    // Finishes without doing anything, so a reload leaves the store as the test set it.
    QCoro::Task<void> load(QStringList, bool) override { co_return; }
    // No store and a store without programmes both count as having no data.
    bool hasData() const override { return store && !store->isEmpty(); }
    // With just these two days covered, today is day 0 and tomorrow day 1, the numbers the test
    // passes to selectDay.
    QSet<QDate> coveredDays() const override { return {kViewToday, kViewToday.addDays(1)}; }
    // Programmes are found by guide id alone and the channel's name is ignored. Without an id or a
    // store the list is empty.
    QList<EpgProgram> programsForChannel(const QString &, const std::optional<QString> &tvgId) const override
    {
        return store && tvgId ? store->programmes(*tvgId) : QList<EpgProgram>();
    }
    QList<EpgTitleSearch::Hit> searchTitles(const QList<std::pair<QString, std::optional<QString>>> &channels,
                                            const QString &query, int cap) const override
    {
        // Every channel gets a target, even one the guide does not know, so a target's position
        // stays equal to its channel's position in the list passed in.
        QList<EpgTitleSearch::Channel> targets;
        for (const auto &[name, tvgId] : channels) {
            // The index -1 stands for a channel without an id or unknown to the store, and its
            // target then carries no store either.
            const int index = tvgId ? store->indexOf(*tvgId) : -1;
            targets.append({index >= 0 ? store.get() : nullptr, index, 0});
        }
        // The typed text is turned into a needle first, because find takes the needle and not the
        // raw query.
        return EpgTitleSearch::find(targets, EpgTitleSearch::needleOf(query), cap);
    }
};

// The tvgId ties the channel to its programmes, so it has to equal the id they were added under.
// One that matches none, such as "E", gives a row without programmes.
M3UChannel viewChannel(const QString &name, const QString &tvgId)
{
    M3UChannel::Fields f;
    f.name = name;
    f.url = u"http://127.0.0.1:9/live/u/p/"_s + tvgId + u".ts"_s;
    f.group = u"News"_s;
    f.tvgId = tvgId;
    return M3UChannel(f);
}

} // namespace

TEST(EpgGridScreenView, LoadsInEveryStateWithGuideTextsAsPlainText)
{
    AppLocale::init(u"en"_s);
    // This server has no routes and is here to be left alone: a request to it would mean that
    // markup in a name or title had been rendered.
    HttpTestServer pictures;
    const QString host = pictures.url().toString(QUrl::StripTrailingSlash);
    TestAppContext app({u"Ann"_s});
    // 20:00 is the start of slot 40 below, so the programme with the markup title is the one
    // running.
    ManualClock clock(viewAt(20, 0));
    // Time moves only when the test advances this scheduler, so the pause before a search needs no
    // real waiting.
    ManualScheduler scheduler(clock);
    ChannelNotifier catalogue{ChannelNotifier::Dependencies{}};
    const QString hostile = markupName(host, u"Film"_s);
    EpgGuideStoreBuilder builder;
    const QByteArray title = hostile.toUtf8();
    // Each of the 30 channels gets 48 half-hour programmes today and 48 tomorrow; 1'800'000 ms is
    // half an hour. Slot 40 starts at 40 * 30 minutes = 20:00 and carries the markup title, so a
    // search for "film" has one hit per channel.
    for (int channel = 0; channel < 30; ++channel) {
        const std::string id = "C" + std::to_string(channel);
        for (int slot = 0; slot < 48; ++slot) {
            builder.addProgramme(id, viewAt(0, 0) + slot * 1'800'000LL, viewAt(0, 30) + slot * 1'800'000LL,
                                 slot == 40 ? std::string_view(title.constData(), size_t(title.size())) : "Show",
                                 "A description");
            builder.addProgramme(id, viewAt(0, 0, 1) + slot * 1'800'000LL, viewAt(0, 30, 1) + slot * 1'800'000LL,
                                 "Next day", "A description");
        }
    }
    ViewGuide guide;
    guide.store = builder.build();
    auto channels = std::make_shared<std::vector<M3UChannel>>();
    for (int channel = 0; channel < 30; ++channel)
        channels->push_back(viewChannel(channel == 0 ? hostile : u"C%1"_s.arg(channel), u"C%1"_s.arg(channel)));
    // The second row: a channel the guide has nothing for.
    constexpr int kEmptyRow = 1;
    // Inserting moves the later channels down by one: C0 stays in row 0, the empty channel is row
    // 1 and C1 becomes row 2, which makes 31 rows. Code that goes from a row to a channel must use
    // this list, not the number in the name.
    channels->insert(channels->begin() + kEmptyRow, viewChannel(u"Empty"_s, u"E"_s));
    ChannelState::Changes changes;
    changes.isLoading = false;
    changes.allChannels = channels;
    // The channels are published before the model is built, so the model can report the grid state
    // right after its construction.
    catalogue.publish(changes);

    EpgGridModel::Dependencies deps;
    deps.guide = &guide;
    deps.scheduler = &scheduler;
    deps.zone = kViewZone;
    deps.channels = &catalogue;
    QStringList sources{u"http://guide.example/xmltv.xml"_s};
    // The list is captured by reference, so clearing or refilling it later is what the model sees
    // on its next reload.
    deps.sources = [&sources](const ChannelState &) { return sources; };
    EpgGridModel model(deps);
    ASSERT_EQ(model.status(), EpgGridModel::Grid);

    // Without this variable the path is empty and no pictures are saved. The checks run either
    // way.
    const QString shots = qEnvironmentVariable("TIVALO_GUIDE_SHOTS");
    // Shots in another language or in TV mode, for looking at them; the checks hold in both.
    const QString shotLanguage = qEnvironmentVariable("TIVALO_GUIDE_SHOTS_LANG", u"en"_s);
    // The TV switch counts only when pictures are wanted, so an ordinary run keeps its three
    // passes.
    const bool shotTv = !shots.isEmpty() && qEnvironmentVariableIsSet("TIVALO_GUIDE_SHOTS_TV");
    if (!shots.isEmpty())
        AppLocale::init(shotLanguage);
    // The desktop at both sizes and a television: in TV mode the frame lays the screen out on
    // its TV canvas, as the program does, and the arrows must reach the same places there.
    struct Pass {
        QSize size;
        bool tv;
    };
    const QList<Pass> passes = shotTv ? QList<Pass>{{QSize(1280, 720), true}, {QSize(1920, 1080), true}}
                                      : QList<Pass>{{QSize(1280, 720), false}, {QSize(1920, 1080), false},
                                                    {QSize(1920, 1080), true}};
    // Each pass builds a new scene over the same model. It therefore has to leave the model as it
    // found it, with no details, no search and day 0, or the next pass starts from the wrong
    // state.
    for (const auto &[size, tv] : passes) {
        const QString tag = shotLanguage + (tv ? u"_tv"_s : u"_desktop"_s);
        QmlScene scene;
        app.attachTo(*scene.engine());
        // The property has to be in the context before the load, because the QML below binds its
        // guide to that name.
        scene.engine()->rootContext()->setContextProperty(u"testGuide"_s, &model);
        // In the frame every page has: the arrows move focus through the focus kit there.
        const QByteArray tvMode = tv ? "true" : "false";
        QQuickItem *frame = scene.load("import QtQuick\nimport Tivalo\nAppFrame {\ntvMode: " + tvMode
                                       + "\nEpgGridScreen { objectName: \"screen\"; anchors.fill: parent; guide: testGuide; focus: true; tvMode: "
                                       + tvMode + " } }",
                                       size.width(), size.height());
        ASSERT_TRUE(frame) << scene.warnings().join(u'\n').toStdString();
        QQuickItem *root = scene.item(u"screen"_s);
        ASSERT_TRUE(root);
        scene.settle();
        EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
        // Checked again after each new view opens, since details, adjustment and search results
        // create text items of their own.
        EXPECT_TRUE(richTextItems(root).isEmpty()) << richTextItems(root).join(u", "_s).toStdString();
        QQuickItem *rows = scene.item(u"epg_rows"_s);
        ASSERT_TRUE(rows);
        // Position 0 is midnight, so a grid that had not moved to the present hour would fail
        // here.
        EXPECT_GT(rows->property("contentX").toDouble(), 0) << "the rows open at now";
        // It is 20:00: the now pill stands on that mark, which steps aside; the next hour shows.
        ASSERT_TRUE(scene.item(u"epg_mark_20:00"_s) && scene.item(u"epg_mark_21:00"_s));
        EXPECT_FALSE(scene.item(u"epg_mark_20:00"_s)->isVisible());
        EXPECT_TRUE(scene.item(u"epg_mark_21:00"_s)->isVisible());
        if (!shots.isEmpty())
            scene.window()->grabWindow().save(shots + u"/guide_grid_%1_%2.png"_s.arg(tag).arg(size.width()));

        // The arrows: from the "Now" chip down into the channel column, right into the rows.
        QQuickItem *now = scene.item(u"epg_now"_s);
        ASSERT_TRUE(now);
        // Focus is set directly to give the arrow keys a known starting point, and from there only
        // key presses move it.
        now->forceActiveFocus();
        scene.settle();
        // Gives an empty name when nothing has the focus, so a lost focus shows as a failed
        // comparison and not as a null access.
        const auto focusName = [&scene] { return scene.focusItem() ? scene.focusItem()->objectName() : QString(); };
        scene.tap(Qt::Key_Down);
        scene.settle();
        EXPECT_EQ(focusName(), u"epg_cell_0"_s);
        scene.tap(Qt::Key_Right);
        scene.settle();
        EXPECT_EQ(focusName(), u"epg_block"_s);
        // All blocks share one object name, so the name alone does not show that the model
        // followed. The model must have a focused programme too.
        ASSERT_TRUE(model.focused());
        scene.tap(Qt::Key_Return);
        scene.settle();
        EXPECT_FALSE(model.details().isEmpty()) << "OK on a block opens its details";
        // The keyboard goes into the details and, when Back closes them, back to the block.
        EXPECT_TRUE(focusName().startsWith(u"epg_details_"_s)) << focusName().toStdString();
        EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
        EXPECT_TRUE(richTextItems(root).isEmpty()) << richTextItems(root).join(u", "_s).toStdString();
        if (!shots.isEmpty())
            scene.window()->grabWindow().save(shots + u"/guide_details_%1_%2.png"_s.arg(tag).arg(size.width()));
        // Escape serves as the Back key here.
        scene.tap(Qt::Key_Escape);
        scene.settle();
        EXPECT_TRUE(model.details().isEmpty()) << "Back closes the details";
        EXPECT_EQ(focusName(), u"epg_block"_s);

        // A click on a block opens that programme's details (the row takes the click).
        QQuickItem *clicked = scene.focusItem();
        // The click needs a position in the window, while the item's width and height are in its
        // own coordinates.
        const QPointF centre = clicked->mapToScene(QPointF(clicked->width() / 2, clicked->height() / 2));
        // Read before the click, so that the details are compared with what the block showed when
        // it was chosen.
        const QString clickedTitle = clicked->property("title").toString();
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, centre.toPoint());
        scene.settle();
        EXPECT_EQ(model.details().value(u"title"_s).toString(), clickedTitle);
        scene.tap(Qt::Key_Escape);
        scene.settle();
        EXPECT_TRUE(model.details().isEmpty());

        // The channel cell's guide-adjust button opens the adjustment over the grid with the
        // keyboard in it; Back closes it and gives the keyboard back to the button.
        ASSERT_TRUE(scene.item(u"epg_adjust_0"_s));
        scene.item(u"epg_adjust_0"_s)->forceActiveFocus();
        scene.tap(Qt::Key_Return);
        scene.settle();
        QQuickItem *adjustment = scene.item(u"epg_adjustment"_s);
        ASSERT_TRUE(adjustment);
        // The adjustment is judged by its active property, both here and after Back, not by
        // whether the item exists.
        EXPECT_TRUE(adjustment->property("active").toBool());
        EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
        EXPECT_TRUE(richTextItems(root).isEmpty()) << richTextItems(root).join(u", "_s).toStdString();
        if (!shots.isEmpty())
            scene.window()->grabWindow().save(shots + u"/guide_adjustment_%1_%2.png"_s.arg(tag).arg(size.width()));
        // Asserted because the next check would otherwise ask about a null item.
        ASSERT_TRUE(scene.focusItem());
        EXPECT_TRUE(adjustment->isAncestorOf(scene.focusItem())) << focusName().toStdString();
        scene.tap(Qt::Key_Escape);
        scene.settle();
        EXPECT_FALSE(adjustment->property("active").toBool()) << "Back closes the adjustment";
        EXPECT_EQ(focusName(), u"epg_adjust_0"_s);

        // Along the bar: Right from Back reaches the search, not the day chips nearer below
        // it, and Left comes back.
        ASSERT_TRUE(scene.item(u"epg_back"_s));
        scene.item(u"epg_back"_s)->forceActiveFocus();
        scene.settle();
        scene.tap(Qt::Key_Right);
        scene.settle();
        EXPECT_EQ(focusName(), u"epg_search"_s);
        scene.tap(Qt::Key_Left);
        scene.settle();
        EXPECT_EQ(focusName(), u"epg_back"_s);

        // The search button opens the field with the keyboard in it; what is typed there is
        // the query, searched once the typing pauses.
        scene.item(u"epg_search"_s)->forceActiveFocus();
        scene.tap(Qt::Key_Return);
        scene.settle();
        EXPECT_EQ(model.searchState(), EpgGridModel::SearchPrompt);
        EXPECT_EQ(focusName(), u"epg_search_field"_s);
        ASSERT_TRUE(scene.item(u"epg_search_prompt"_s));
        EXPECT_TRUE(scene.item(u"epg_search_prompt"_s)->isVisible());
        if (!shots.isEmpty())
            scene.window()->grabWindow().save(shots + u"/guide_search_prompt_%1_%2.png"_s.arg(tag).arg(size.width()));
        // Sends one key event per character to the window, so the text lands wherever the focus
        // is. That is why the field's focus is checked first.
        const auto type = [&scene](const char *text) {
            for (; *text; ++text)
                QTest::keyClick(scene.window(), *text);
        };
        type("film");
        // The query runs only after a pause in the typing. Advancing the scheduler by 300 ms ends
        // that pause.
        scheduler.advance(300);
        scene.settle();
        // One hit for each channel with programmes: the 20:00 slot. "Show" and "Next day" do not
        // match, and the empty channel adds nothing.
        EXPECT_EQ(model.resultsModel()->rowCount(), 30);
        EXPECT_TRUE(richTextItems(root).isEmpty()) << richTextItems(root).join(u", "_s).toStdString();
        if (!shots.isEmpty())
            scene.window()->grabWindow().save(shots + u"/guide_search_%1_%2.png"_s.arg(tag).arg(size.width()));
        // Selects the old query so that the new text replaces it. Without this the field would
        // hold "filmnothing like it", which the check of its text would catch.
        QTest::keyClick(scene.window(), Qt::Key_A, Qt::ControlModifier);
        type("nothing like it");
        scheduler.advance(300);
        scene.settle();
        EXPECT_EQ(scene.item(u"epg_search_field"_s)->property("text").toString(), u"nothing like it"_s);
        EXPECT_EQ(model.searchState(), EpgGridModel::SearchNothing);
        ASSERT_TRUE(scene.item(u"epg_search_nothing"_s));
        EXPECT_TRUE(scene.item(u"epg_search_nothing"_s)->isVisible());
        if (!shots.isEmpty())
            scene.window()->grabWindow().save(shots + u"/guide_search_none_%1_%2.png"_s.arg(tag).arg(size.width()));
        // Closed through the model, so the day checks that follow work on the grid again.
        model.closeSearch();
        scene.settle();
        EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();

        // Tomorrow's chip: the block views stay and show tomorrow's programmes (its first
        // page holds fewer blocks than today's evening page: the surplus goes), and back.
        const auto shownBlocks = [root] {
            QMap<QQuickItem *, QString> blocks;
            QList<QQuickItem *> open{root};
            while (!open.isEmpty()) {
                QQuickItem *item = open.takeLast();
                if (item->objectName() == u"epg_block"_s && item->isVisible())
                    blocks.insert(item, item->property("title").toString());
                open.append(item->childItems());
            }
            return blocks;
        };
        const QMap<QQuickItem *, QString> today = shownBlocks();
        ASSERT_FALSE(today.isEmpty());
        model.selectDay(1);
        scene.settle();
        // The rows out of sight follow once the next frame is drawn.
        EXPECT_TRUE(QTest::qWaitFor([&model] { return !model.staleRows(); }, 10'000));
        const QMap<QQuickItem *, QString> tomorrow = shownBlocks();
        ASSERT_FALSE(tomorrow.isEmpty());
        // Tomorrow's views have to be a subset of today's: fewer are allowed, a new one is not.
        const QSet<QQuickItem *> todayViews(today.keyBegin(), today.keyEnd());
        EXPECT_TRUE(todayViews.contains(QSet<QQuickItem *>(tomorrow.keyBegin(), tomorrow.keyEnd())))
            << "no block view made anew";
        // All of tomorrow's programmes share one title, so a single leftover from today would make
        // this set larger.
        EXPECT_EQ(QSet<QString>(tomorrow.begin(), tomorrow.end()), QSet<QString>{u"Next day"_s});
        EXPECT_DOUBLE_EQ(rows->property("contentX").toDouble(), 0) << "another day opens at its midnight";
        // At midnight the channel without programmes says so in its row, and only there.
        QList<int> saysNoInfo;
        QList<QQuickItem *> lines{rows};
        // Looks for the visible notes and records the row index of each note's parent. A second
        // row showing the note would make the list longer than the one expected entry.
        while (!lines.isEmpty()) {
            QQuickItem *item = lines.takeLast();
            lines.append(item->childItems());
            if (item->objectName() == u"epg_no_info"_s && item->isVisible())
                saysNoInfo.append(item->parentItem()->property("index").toInt());
        }
        EXPECT_EQ(saysNoInfo, QList<int>{kEmptyRow});
        if (!shots.isEmpty())
            scene.window()->grabWindow().save(shots + u"/guide_tomorrow_%1_%2.png"_s.arg(tag).arg(size.width()));
        model.selectDay(0);
        scene.settle();
        EXPECT_TRUE(QTest::qWaitFor([&model] { return !model.staleRows(); }, 10'000));
        const QMap<QQuickItem *, QString> back = shownBlocks();
        // Going back must show as many blocks with the same titles as before. The views only have
        // to include tomorrow's, since which view shows which programme may change.
        EXPECT_EQ(back.size(), today.size());
        EXPECT_TRUE(QSet<QQuickItem *>(back.keyBegin(), back.keyEnd())
                        .contains(QSet<QQuickItem *>(tomorrow.keyBegin(), tomorrow.keyEnd())));
        EXPECT_EQ(QSet<QString>(back.begin(), back.end()), QSet<QString>(today.begin(), today.end()));

        // Across the day and back: a row's block views that a page leaves behind are kept
        // hidden and show the blocks of the next page, and what shows is exactly the row's
        // blocks, each at its place.
        {
            QQuickItem *line = nullptr;
            // Searches for the view of row 2, which shows C1. Blocks have a row property too but
            // no index, and a missing index reads as 0, so asking for 2 cannot pick a block by
            // mistake.
            QList<QQuickItem *> open{rows};
            while (!open.isEmpty() && !line) {
                QQuickItem *item = open.takeLast();
                open.append(item->childItems());
                if (item->property("index").toInt() == 2 && qvariant_cast<EpgRowModel *>(item->property("row")))
                    line = item;
            }
            ASSERT_TRUE(line);
            auto *row = qvariant_cast<EpgRowModel *>(line->property("row"));
            // The positions go forward through the day, to its full width of 5280, and then back.
            // Views are thus left behind and taken up again in both directions.
            for (const double x : {0.0, 2000.0, 4200.0, 5280.0, 900.0, 0.0}) {
                rows->setProperty("contentX", x);
                scene.settle();
                QStringList drawn;
                int views = 0;
                // A row's block views are its direct children. Hidden ones are counted as views
                // too, but only visible ones go into the drawn list.
                for (QQuickItem *item : line->childItems()) {
                    if (item->objectName() != u"epg_block"_s)
                        continue;
                    ++views;
                    if (item->isVisible())
                        drawn.append(u"%1@%2"_s.arg(item->property("title").toString()).arg(item->x()));
                }
                QStringList expected;
                // The expected entry is built from the row model's own blocks. The view stands 2
                // pixels right of the block's left edge, so that is added before comparing.
                for (const EpgRowModel::Block &block : row->shown())
                    expected.append(u"%1@%2"_s.arg(row->programmes()[block.programme].title).arg(block.geometry.left + 2));
                // Reused views are not in time order among the children, so both lists are sorted
                // and compared by content alone.
                drawn.sort();
                expected.sort();
                EXPECT_EQ(drawn, expected) << x;
                // This count includes the hidden views: there must be exactly one view for each
                // row of the row model, however often the page changed.
                EXPECT_EQ(views, row->rowCount()) << x;
            }
            // Returns to midnight, so the vertical scrolling below starts from a known place.
            rows->setProperty("contentX", 0);
            scene.settle();
        }

        // Down the list and back, the row views are reused: each takes its row along,
        // filled for the channel it now shows.
        for (const double y : {20.0 * 60, 0.0}) {
            // The channel column is scrolled, but the walk below looks in the rows. The check
            // therefore also needs the rows to follow the column.
            scene.item(u"epg_channels"_s)->setProperty("contentY", y);
            scene.settle();
            int checked = 0;
            QList<QQuickItem *> open{rows};
            while (!open.isEmpty()) {
                QQuickItem *item = open.takeLast();
                open.append(item->childItems());
                // A row view (a block has the row too, but no index).
                auto *row = qvariant_cast<EpgRowModel *>(item->property("row"));
                // Skips items without a row model, blocks, and row views kept hidden for later
                // use, whose contents need not match any channel now.
                if (!row || !item->property("index").isValid() || !item->isVisible())
                    continue;
                const int index = item->property("index").toInt();
                // The row model a view carries must be the one for the view's own index. A reused
                // view that kept its former row would fail here.
                EXPECT_EQ(row->channel(), index);
                // The empty channel has no first programme to compare, so it is checked on its own
                // and left out of the count.
                if (index == kEmptyRow) {
                    EXPECT_TRUE(row->empty());
                    continue;
                }
                ASSERT_FALSE(row->programmes().isEmpty());
                // Programmes are matched to the channel by guide id through the list with the
                // inserted channel: row 2 has to hold programmes of "C1".
                EXPECT_EQ(row->programmes().first().channelId, (*channels)[size_t(index)].tvgId().value_or(QString()));
                ++checked;
            }
            // Without a lower limit, a walk that found no rows at all would pass unnoticed.
            EXPECT_GT(checked, 5) << y;
        }
        EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
    }
    // Counted after all passes, so it covers the grid, details, adjustment and search at each
    // size.
    EXPECT_EQ(pictures.requests().size(), 0) << "nothing the markup names is fetched";

    // The empty states, each alone on the screen: no guide source, a guide without
    // programmes (with its retry, which the arrows reach from the bar), no live channel.
    struct Empty {
        // The name is the object name of the item the state shows, and make brings the test's data
        // into that state before the reload.
        const char *name;
        EpgGridModel::Status status;
        std::function<void()> make;
    };
    // Keeps the full store alive while the guide holds an empty one, so the third state can put it
    // back.
    const std::shared_ptr<const EpgGuideStore> filled = guide.store;
    // The order matters, since each entry undoes the one before and then breaks one thing. The
    // second brings the source back and empties the guide, and the third brings the guide back and
    // publishes a list without channels.
    const QList<Empty> empties = {
        {"epg_no_sources", EpgGridModel::NoSources, [&] { sources.clear(); }},
        {"epg_no_data", EpgGridModel::NoData, [&] {
             sources = {u"http://guide.example/xmltv.xml"_s};
             guide.store = EpgGuideStoreBuilder().build();
         }},
        {"epg_no_channels", EpgGridModel::NoChannels, [&] {
             guide.store = filled;
             ChannelState::Changes none;
             none.isLoading = false;
             none.allChannels = std::make_shared<std::vector<M3UChannel>>();
             catalogue.publish(none);
         }},
    };
    for (const Empty &empty : empties) {
        empty.make();
        // The sources and the store are changed behind the model's back, so it has to be told to
        // read them again.
        model.reload(true);
        ASSERT_EQ(model.status(), empty.status) << empty.name;
        for (const auto &[size, tv] : passes) {
            const QString tag = shotLanguage + (tv ? u"_tv"_s : u"_desktop"_s);
            QmlScene scene;
            app.attachTo(*scene.engine());
            scene.engine()->rootContext()->setContextProperty(u"testGuide"_s, &model);
            const QByteArray tvMode = tv ? "true" : "false";
            QQuickItem *root = scene.load("import QtQuick\nimport Tivalo\nAppFrame {\ntvMode: " + tvMode
                                          + "\nEpgGridScreen { anchors.fill: parent; guide: testGuide; tvMode: " + tvMode + " } }",
                                          size.width(), size.height());
            ASSERT_TRUE(root) << scene.warnings().join(u'\n').toStdString();
            scene.settle();
            ASSERT_TRUE(scene.item(QString::fromLatin1(empty.name)));
            EXPECT_TRUE(scene.item(QString::fromLatin1(empty.name))->isVisible()) << empty.name;
            // Of the three states, this is the one whose retry button is tested.
            if (empty.status == EpgGridModel::NoData) {
                ASSERT_TRUE(scene.item(u"epg_back"_s));
                scene.item(u"epg_back"_s)->forceActiveFocus();
                scene.tap(Qt::Key_Down);
                scene.settle();
                QQuickItem *focused = scene.focusItem();
                // The name alone is not enough: the focused button must also lie inside the item
                // of this empty state.
                EXPECT_TRUE(focused && focused->objectName() == u"epg_retry"_s
                            && scene.item(QString::fromLatin1(empty.name))->isAncestorOf(focused))
                    << "Down from the bar reaches Try Again, not "
                    << (focused ? focused->objectName().toStdString() : "nothing");
                if (tv && focused) {
                    EXPECT_TRUE(focused->property("showsFrame").toBool()) << "a TV remote's focus shows on Try Again";
                }
            }
            // The file name takes the state's name without its first four characters, "epg_".
            if (!shots.isEmpty())
                scene.window()->grabWindow().save(shots + u"/guide_empty_%1_%2_%3.png"_s.arg(QString::fromLatin1(empty.name).mid(4), tag).arg(size.width()));
            EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
        }
    }

    // In Arabic the screen still lays out left to right: the title stands by the back button.
    AppLocale::init(u"ar"_s);
    QmlScene arabic;
    app.attachTo(*arabic.engine());
    arabic.engine()->rootContext()->setContextProperty(u"testGuide"_s, &model);
    ASSERT_TRUE(arabic.load("import QtQuick\nimport Tivalo\nAppFrame { EpgGridScreen { anchors.fill: parent; guide: testGuide } }"));
    arabic.settle();
    QQuickItem *heading = arabic.item(u"epg_title"_s);
    ASSERT_TRUE(heading);
    const QString text = heading->property("text").toString();
    // Shows that the heading really holds Arabic letters. With an English text the alignment check
    // would pass without proving anything.
    ASSERT_TRUE(std::any_of(text.begin(), text.end(), [](QChar c) { return c.direction() == QChar::DirAL; }))
        << text.toStdString();
    // The effective alignment is the one left after any mirroring, so it shows what is drawn and
    // not just what was asked for.
    EXPECT_EQ(heading->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignLeft));
    // Goes back to English so that Arabic does not carry over into tests that run later in this
    // process.
    AppLocale::init(u"en"_s);
}

// A channel's logo that cannot be loaded (the server answers 404) leaves the dim television
// icon in its place, as a channel without a logo does, in the channel column, the
// information panel and the search results; a logo that loads shows no icon.
TEST(EpgGridScreenView, ALogoThatFailsToLoadShowsTheTelevisionIcon)
{
    AppLocale::init(u"en"_s);
    HttpTestServer pictures;
    // A small picture of one colour, encoded to PNG in memory, so the test needs no image file.
    QImage picture(QSize(64, 64), QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    pictures.route("GET", u"/good.png"_s, HttpTestResponse{.headers = {{"Content-Type", "image/png"}}, .body = png});
    pictures.route("GET", u"/broken.png"_s, HttpTestResponse{.status = 404});
    TestAppContext app({u"Ann"_s});
    ManualClock clock(viewAt(20, 0));
    ManualScheduler scheduler(clock);
    ChannelNotifier catalogue{ChannelNotifier::Dependencies{}};

    // The fallback flag says whether the television icon is expected in place of this logo.
    struct Logo {
        const char *id;
        QString url;
        bool fallback;
    };
    // One logo loads, one address answers 404 and one channel has no address. The list's order is
    // also the order of the channels, so an index below means the same entry in both.
    const QList<Logo> logos = {
        {"Good", pictures.url(u"/good.png"_s).toString(), false},
        {"Broken", pictures.url(u"/broken.png"_s).toString(), true},
        {"None", QString(), true},
    };
    EpgGuideStoreBuilder builder;
    auto channels = std::make_shared<std::vector<M3UChannel>>();
    for (const Logo &logo : logos) {
        // All three programmes run from 19:00 to 21:00 and so are on at 20:00. Their shared title
        // lets one search find them all.
        builder.addProgramme(logo.id, viewAt(19, 0), viewAt(21, 0), "Film", "");
        M3UChannel::Fields f;
        f.name = QString::fromLatin1(logo.id);
        f.url = u"http://127.0.0.1:9/live/u/p/"_s + f.name + u".ts"_s;
        f.group = u"News"_s;
        f.tvgId = f.name;
        f.logo = logo.url;
        channels->push_back(M3UChannel(f));
    }
    ViewGuide guide;
    guide.store = builder.build();
    ChannelState::Changes changes;
    changes.isLoading = false;
    changes.allChannels = channels;
    catalogue.publish(changes);
    EpgGridModel::Dependencies deps;
    deps.guide = &guide;
    deps.scheduler = &scheduler;
    deps.zone = kViewZone;
    deps.channels = &catalogue;
    deps.sources = [](const ChannelState &) { return QStringList{u"http://guide.example/xmltv.xml"_s}; };
    EpgGridModel model(deps);
    ASSERT_EQ(model.status(), EpgGridModel::Grid);

    QmlScene scene;
    app.attachTo(*scene.engine());
    scene.engine()->rootContext()->setContextProperty(u"testGuide"_s, &model);
    ASSERT_TRUE(scene.load("import QtQuick\nimport Tivalo\nAppFrame { EpgGridScreen { anchors.fill: parent; guide: testGuide } }",
                           1280, 720))
        << scene.warnings().join(u'\n').toStdString();
    scene.settle();
    // Whether an item shows the television icon (in place of a logo).
    const std::function<bool(QQuickItem *)> showsIcon = [&](QQuickItem *item) {
        if (item->inherits("QQuickText") && item->property("text").toString() == u"\ue333"_s && item->isVisible())
            return true;
        const QList<QQuickItem *> children = item->childItems();
        return std::any_of(children.begin(), children.end(), showsIcon);
    };
    // Each picture is drawn or has failed well before the deadline.
    const auto settles = [](const Logo &logo, const std::function<bool()> &showsIconNow) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return showsIconNow() == logo.fallback; }, 10'000))
            << logo.id << (logo.fallback ? ": no icon" : ": an icon");
    };

    for (int i = 0; i < logos.size(); ++i) {
        SCOPED_TRACE("channel column");
        QQuickItem *cell = scene.item(u"epg_cell_%1"_s.arg(i));
        ASSERT_TRUE(cell);
        settles(logos[i], [&] { return showsIcon(cell); });
    }
    QQuickItem *panel = scene.item(u"epg_info_panel"_s);
    ASSERT_TRUE(panel);
    for (int i = 0; i < logos.size(); ++i) {
        SCOPED_TRACE("information panel");
        // The panel shows one channel at a time, so each logo needs its own change of focus.
        model.focusChannel(i);
        scene.settle();
        // Makes sure the panel has moved to this channel, since otherwise the icon of the one
        // before could be judged.
        ASSERT_EQ(model.panel().value(u"channelLine"_s).toString(), QString::fromLatin1(logos[i].id));
        settles(logos[i], [&] { return showsIcon(panel); });
    }

    model.openSearch();
    model.setSearchText(u"film"_s);
    // Ends the typing pause so that the search runs.
    scheduler.advance(300);
    scene.settle();
    ASSERT_EQ(model.resultsModel()->rowCount(), logos.size());
    // The tiles stand in the order of the channels: their programmes start together.
    QMap<int, QQuickItem *> tiles;
    // The tiles are found by walking the results, as they are not looked up by name here.
    QList<QQuickItem *> open{scene.item(u"epg_search_results"_s)};
    // The lookup may have returned null, and the loop calls the item without checking it.
    ASSERT_TRUE(open.first());
    while (!open.isEmpty()) {
        QQuickItem *item = open.takeFirst();
        open.append(item->childItems());
        // A tile is recognised by having both a line and an index, and is filed under its index so
        // that it can be matched to its logo.
        if (item->property("line").isValid() && item->property("index").isValid())
            tiles.insert(item->property("index").toInt(), item);
    }
    // Asserted because reading a missing index from the map would give a null item to search.
    ASSERT_EQ(tiles.size(), logos.size());
    for (int i = 0; i < logos.size(); ++i) {
        SCOPED_TRACE("search results");
        settles(logos[i], [&] { return showsIcon(tiles[i]); });
    }
    // The picture element reports the failed download; nothing else complains.
    const QStringList others = scene.warnings().filter(QRegularExpression(u"^(?!.*HTTP 404)"_s));
    EXPECT_TRUE(others.isEmpty()) << others.join(u'\n').toStdString();
    QStringList asked;
    for (const HttpTestRequest &request : pictures.requests())
        asked.append(request.path);
    // Proves that the broken address was really requested, so its icon comes from a failed
    // download and not from a logo that was never tried.
    EXPECT_TRUE(asked.contains(u"/broken.png"_s)) << asked.join(u", "_s).toStdString();
}
