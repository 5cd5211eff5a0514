/*
 * Tests the quick-select panel on a live player session that runs over a fake player. PanelRig
 * builds the session, lets it start, and gives the panel a callback that makes the categories from
 * the rig's own channels. The tests then open, close and choose on the panel and look at its
 * lists, at the session it drives and at the rows it asks to scroll to. Delays run on a scheduler
 * the tests move by hand, so each limit can be checked one millisecond before and exactly on time.
 */
#include "screens/player/quick_select_model.h"

#include "platform/clock.h"
#include "playback/player_session.h"
#include "support/fake_player.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// The name also makes the address, so a test can tell from the playing address which channel was
// chosen.
M3UChannel panelChannel(const QString &name, const QString &group)
{
    M3UChannel::Fields fields;
    fields.name = name;
    fields.url = u"http://tv.example/"_s + name + u".ts"_s;
    fields.group = group;
    fields.type = StreamType::live;
    return M3UChannel(fields);
}

// A live session of the "News" channels over a fake player; the catalogue has News and Sport.
struct PanelRig {
    // Clock and scheduler come first because the session is given the scheduler's address; members
    // are destroyed in reverse order, so both outlive it.
    ManualClock clock;
    ManualScheduler scheduler{clock};
    QList<M3UChannel> news{panelChannel(u"n1"_s, u"News"_s), panelChannel(u"n2"_s, u"News"_s)};
    QList<M3UChannel> sport{panelChannel(u"s1"_s, u"Sport"_s), panelChannel(u"s2"_s, u"Sport"_s),
                            panelChannel(u"s3"_s, u"Sport"_s)};
    std::unique_ptr<PlayerSession> session;
    std::unique_ptr<QuickSelectModel> panel;
    // The rows the panel asked to scroll to, in order; -1 is a request for the top.
    QList<int> scrolls;

    // Index 1 makes n2 the playing channel, so a current row of 1 cannot be mistaken for a default
    // of 0.
    explicit PanelRig(bool tvMode = false, int index = 1)
    {
        PlayerSession::Services services;
        services.scheduler = &scheduler;
        services.createPlayer = [](const PlayerConfiguration &) { return std::make_unique<FakePlayer>(); };
        session = std::make_unique<PlayerSession>(PlayerSession::Inputs{news, index, {}}, services);
        session->start();
        settle();
        panel = std::make_unique<QuickSelectModel>(
            *session,
            [this](const QList<M3UChannel> &list, const QString &url) {
                // The references are pointers to the channels in the rig's lists, so those lists
                // have to stay unchanged while a panel uses its categories.
                ChannelRefList newsRefs, sportRefs;
                for (const M3UChannel &c : news)
                    newsRefs.push_back(&c);
                for (const M3UChannel &c : sport)
                    sportRefs.push_back(&c);
                const std::vector<ChannelCategory> ordered{{u"News"_s, newsRefs}, {u"Sport"_s, sportRefs}};
                return QuickSelect::prepareCategories(ordered, {}, {}, {}, {}, list, url, u"R"_s, u"F"_s);
            },
            tvMode);
        QObject::connect(panel.get(), &QuickSelectModel::scrollToRowRequested, [this](int row) { scrolls.append(row); });
    }
    ~PanelRig()
    {
        // The panel works on a reference to the session, so it goes first; the session is then
        // torn down and waited for before the members it uses are destroyed.
        panel.reset();
        syncWait(session->teardown());
    }
    static void settle()
    {
        // Several rounds, because handling one event can queue the next.
        for (int i = 0; i < 6; ++i)
            QCoreApplication::processEvents();
    }
};
} // namespace

// The playing channel decides both the category shown and the row scrolled to: n2 is in News at
// index 1.
TEST(QuickSelectModel, OpensOnThePlayingChannelsCategoryAndCentresIt)
{
    PanelRig rig;
    rig.panel->openPanel();
    EXPECT_TRUE(rig.panel->isOpen());
    EXPECT_FALSE(rig.panel->isHidden());
    EXPECT_TRUE(rig.panel->categoryMode());
    EXPECT_EQ(rig.panel->activeCategory(), u"News"_s);
    EXPECT_EQ(rig.panel->currentIndexInList(), 1);
    EXPECT_EQ(rig.scrolls, QList<int>{1});
    EXPECT_TRUE(rig.session->controlsVisible());

    // Choosing the active category again does not move the list.
    rig.panel->chooseCategory(u"News"_s);
    EXPECT_EQ(rig.scrolls, QList<int>{1});
    rig.panel->chooseCategory(u"Sport"_s);
    EXPECT_EQ(rig.panel->visibleCount(), 3);
    EXPECT_EQ(rig.scrolls, (QList<int>{1, -1})) << "the playing channel is not there: the top";
}

TEST(QuickSelectModel, ClosingHidesAfter350MsUnlessReopened)
{
    PanelRig rig;
    rig.panel->openPanel();
    rig.panel->closePanel();
    EXPECT_FALSE(rig.panel->isOpen());
    EXPECT_FALSE(rig.panel->isHidden()) << "still sliding out";
    // One millisecond before the hide is due.
    rig.scheduler.advance(QuickSelectModel::kHideAfterCloseMs - 1);
    rig.panel->openPanel(); // back within 350 ms: never hidden in between
    // Were the first closing's hide still pending, it would fire one millisecond into this advance
    // and hide the open panel.
    rig.scheduler.advance(QuickSelectModel::kHideAfterCloseMs * 2);
    EXPECT_TRUE(rig.panel->isOpen());
    EXPECT_FALSE(rig.panel->isHidden());

    rig.panel->closePanel();
    rig.scheduler.advance(QuickSelectModel::kHideAfterCloseMs);
    EXPECT_TRUE(rig.panel->isHidden());
}

// Focus alone selects a category in TV mode, and only after resting: 150 ms is enough, 149 is not,
// and leaving in time cancels it. On a desktop focus does nothing, however long it stays.
TEST(QuickSelectModel, TvFocusSelectsACategoryAfter150Ms)
{
    struct Case {
        const char *what;
        bool tv;
        qint64 rest;
        bool leaves;
        QString active;
    };
    const Case cases[] = {
        {"rests 150 ms", true, 150, false, u"Sport"_s},
        {"moves on before", true, 149, false, u"News"_s},
        {"focus left", true, 150, true, u"News"_s},
        {"desktop", false, 500, false, u"News"_s},
    };
    for (const Case &c : cases) {
        PanelRig rig(c.tv);
        rig.panel->openPanel();
        rig.panel->categoryFocused(u"Sport"_s);
        if (c.leaves)
            rig.panel->categoryFocusLeft();
        rig.scheduler.advance(c.rest);
        EXPECT_EQ(rig.panel->activeCategory(), c.active) << c.what;
    }
}

// A row of a category plays that list; the playing channel opens again. The panel closes.
TEST(QuickSelectModel, ChoosingARowPlaysFromTheCategoryAndCloses)
{
    PanelRig rig;
    rig.panel->openPanel();
    rig.panel->chooseCategory(u"Sport"_s);
    // Row 2 is s3, the third Sport channel. The session takes over the whole category, so its list
    // grows from two News channels to three.
    rig.panel->chooseRow(2);
    EXPECT_FALSE(rig.panel->isOpen());
    EXPECT_EQ(rig.session->currentItem()->url(), u"http://tv.example/s3.ts"_s);
    EXPECT_EQ(rig.session->channels().size(), 3);
}

// On the fallback path a category's saved channel order is applied when the category is
// first shown, and only then: the rows, the playing row and a chosen row follow it.
TEST(QuickSelectModel, ACategorysSavedChannelOrderIsAppliedWhenItIsShown)
{
    PanelRig rig;
    QStringList ordered;
    // Replaces the rig's panel with one whose categories carry an order callback. The scroll
    // recording was tied to the old panel and ends with it.
    rig.panel = std::make_unique<QuickSelectModel>(
        *rig.session,
        [&](const QList<M3UChannel> &list, const QString &url) {
            ChannelRefList newsRefs, sportRefs;
            for (const M3UChannel &c : rig.news)
                newsRefs.push_back(&c);
            for (const M3UChannel &c : rig.sport)
                sportRefs.push_back(&c);
            const std::vector<ChannelCategory> byCategory{{u"News"_s, newsRefs}, {u"Sport"_s, sportRefs}};
            QuickSelect::Categories categories =
                QuickSelect::prepareCategories(byCategory, {}, {}, {}, {}, list, url, u"R"_s, u"F"_s);
            // Called with a category when it is first shown. It records the name, then hands over
            // the addresses in reverse, so n1, n2 become n2, n1 and s3 leads Sport.
            categories.orderChannels = [&](QuickSelect::Category &category) {
                ordered.append(category.name);
                // Saved reversed.
                QStringList keys;
                for (auto it = category.channels.rbegin(); it != category.channels.rend(); ++it)
                    keys.append((*it)->url());
                QuickSelect::orderChannels(category, keys);
            };
            return categories;
        },
        false);
    rig.panel->openPanel();
    EXPECT_EQ(ordered, QStringList{u"News"_s}) << "only the shown category";
    EXPECT_EQ(rig.panel->visibleList().first().name(), u"n2"_s);
    EXPECT_EQ(rig.panel->currentIndexInList(), 0) << "n2 plays, now first";
    EXPECT_EQ(rig.panel->rowList()->data(rig.panel->rowList()->index(0), QuickSelectRowList::TitleRole).toString(),
              u"n2"_s);
    EXPECT_EQ(rig.panel->focusRow(), 0);

    rig.panel->chooseCategory(u"Sport"_s);
    // Going back to News and again to Sport must not order them a second time; a second reversal
    // would also put s1 back on top.
    rig.panel->chooseCategory(u"News"_s);
    rig.panel->chooseCategory(u"Sport"_s);
    EXPECT_EQ(ordered, (QStringList{u"News"_s, u"Sport"_s})) << "each once";
    rig.panel->chooseRow(0);
    EXPECT_EQ(rig.session->currentItem()->url(), u"http://tv.example/s3.ts"_s);

    // Reopening prepares afresh.
    rig.panel->openPanel();
    // The third entry comes from the reopening: the categories are made anew, so the one shown has
    // to be ordered again.
    EXPECT_EQ(ordered.size(), 3);
}

// Laid out ahead, the closed panel holds the rows of an opening for 350 ms without opening
// or showing the controls; an opening in that time is an ordinary one. Nothing while open.
TEST(QuickSelectModel, PreparingAheadLaysTheClosedPanelOutFor350Ms)
{
    PanelRig rig;
    // Hidden first, so that the check below can tell whether preparing brought the controls back.
    rig.session->hideControls();
    rig.panel->prepareAhead();
    EXPECT_FALSE(rig.panel->isOpen());
    EXPECT_FALSE(rig.panel->isHidden());
    EXPECT_FALSE(rig.session->controlsVisible());
    EXPECT_TRUE(rig.panel->categoryMode());
    EXPECT_EQ(rig.panel->categoryList()->rowCount(), 2);
    EXPECT_EQ(rig.panel->rowList()->rowCount(), 2) << "the playing category's channels";
    EXPECT_TRUE(rig.scrolls.isEmpty());
    rig.scheduler.advance(QuickSelectModel::kHideAfterCloseMs);
    EXPECT_TRUE(rig.panel->isHidden());
    EXPECT_FALSE(rig.panel->isOpen());

    rig.panel->prepareAhead();
    // The panel opens one millisecond before the preparation would end, so that end falls within
    // the next advance.
    rig.scheduler.advance(QuickSelectModel::kHideAfterCloseMs - 1);
    rig.panel->openPanel();
    rig.scheduler.advance(QuickSelectModel::kHideAfterCloseMs);
    EXPECT_TRUE(rig.panel->isOpen());
    EXPECT_FALSE(rig.panel->isHidden()) << "the preparation's end does not hide an open panel";
    // A single entry after two preparations and one opening: only the opening scrolls.
    EXPECT_EQ(rig.scrolls, QList<int>{1});

    // On an open panel this must not start the 350 ms countdown, or the panel would be hidden
    // while in use.
    rig.panel->prepareAhead();
    EXPECT_TRUE(rig.panel->isOpen());
    rig.scheduler.advance(QuickSelectModel::kHideAfterCloseMs);
    EXPECT_FALSE(rig.panel->isHidden());
}
