/*
 * Checks the model behind the TV navigation bar: a profile button, six tab pills, then search and
 * settings buttons. The model does not move focus or switch tabs itself; it emits requests, and
 * the view answers by setting the focus index and the current tab. Arrow keys move at once, but a
 * tab is selected only after focus has rested on its pill for 200 ms, while activation selects
 * immediately. handleNavKey returns true when the bar has used the key and false when ordinary
 * handling should go on. The greeting and the labels are checked against the clock and the
 * interface language.
 */
#include "widgets/tv_top_nav_model.h"

#include "l10n/app_locale.h"
#include "platform/clock.h"

#include <QDateTime>
#include <QLocale>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// The bar with a view that does what the model asks: focus moves where requested.
struct Bar {
    ManualClock clock;
    ManualScheduler scheduler{clock};
    TvTopNavModel nav{clock, scheduler};
    QStringList selected;

    explicit Bar(const QString &current, int focus)
    {
        nav.setCurrentTab(current);
        nav.setFocusIndex(focus);
        // Connected after the starting tab and focus are set, so the setup is not recorded as a
        // selection. Without this answer the focus index would stay put and a second arrow would
        // start from the old place.
        QObject::connect(&nav, &TvTopNavModel::focusRequested, &nav, [this](int i) { nav.setFocusIndex(i); });
        QObject::connect(&nav, &TvTopNavModel::tabSelected, &nav, [this](const QString &id) {
            selected.append(id);
            nav.setCurrentTab(id); // the dashboard switches
        });
    }
    bool key(int k) { return nav.handleNavKey(k); }
};

// Built in the machine's own time zone, so the model reads back the same hour wherever the test
// runs.
qint64 localTime(int hour, int minute)
{
    return QDateTime(QDate(2024, 3, 10), QTime(hour, minute)).toMSecsSinceEpoch();
}

constexpr int kProfile = 0;
// Pills take indexes 1 to 6. The two without a name here are 2, "Canlı TV", and 5, "Favoriler".
constexpr int kHome = 1;      // "Ev"
constexpr int kMovies = 3;    // "Filmler"
constexpr int kSeries = 4;    // "Diziler"
constexpr int kDownloads = 6; // "İndirilenler"
constexpr int kSearch = 7;
constexpr int kSettings = 8;
} // namespace

TEST(TvTopNav, TheEndsOfTheBarDoNotWrap)
{
    Bar atProfile(u"Ev"_s, kProfile);
    // The key counts as handled although nothing moves, so it does not carry focus out of the bar.
    EXPECT_TRUE(atProfile.key(Qt::Key_Left));
    EXPECT_EQ(atProfile.nav.focusIndex(), kProfile);

    Bar atSettings(u"Ev"_s, kSettings);
    EXPECT_TRUE(atSettings.key(Qt::Key_Right));
    EXPECT_EQ(atSettings.nav.focusIndex(), kSettings);
}

TEST(TvTopNav, WalkingQuicklySwitchesOnlyWhereFocusRests)
{
    Bar bar(u"Ev"_s, kHome);
    EXPECT_TRUE(bar.key(Qt::Key_Right));
    bar.scheduler.advance(50);
    // The second move restarts the rest: the switch comes at 50 + 200 = 250 ms. A timer kept from
    // the first move would have fired at 200.
    EXPECT_TRUE(bar.key(Qt::Key_Right));
    EXPECT_EQ(bar.nav.focusIndex(), kMovies);
    bar.scheduler.advance(199);
    EXPECT_TRUE(bar.selected.isEmpty());
    bar.scheduler.advance(1);
    EXPECT_EQ(bar.selected, QStringList{u"Filmler"_s}) << "\"Canlı TV\" is never selected";
    bar.scheduler.advance(1000);
    EXPECT_EQ(bar.selected.size(), 1);
}

TEST(TvTopNav, GoingAndComingBackWithinTheRestSwitchesNothing)
{
    Bar bar(u"Diziler"_s, kSeries);
    bar.key(Qt::Key_Left);
    bar.scheduler.advance(100);
    // Focus is back on the current tab after 100 ms, so there is nothing left to switch to.
    bar.key(Qt::Key_Right);
    EXPECT_EQ(bar.nav.focusIndex(), kSeries);
    bar.scheduler.advance(1000);
    EXPECT_TRUE(bar.selected.isEmpty());
}

TEST(TvTopNav, LeavingAPillForAButtonStillSwitches)
{
    Bar bar(u"Ev"_s, 5); // "Favoriler"
    bar.key(Qt::Key_Right); // "İndirilenler", not current
    bar.scheduler.advance(100);
    // Moving on to a button neither cancels nor restarts the rest, unlike moving to another pill.
    // The switch has happened 200 ms after focus reached the pill; a restarted timer would wait
    // until 300.
    bar.key(Qt::Key_Right); // the search button
    EXPECT_EQ(bar.nav.focusIndex(), kSearch);
    bar.scheduler.advance(100);
    EXPECT_EQ(bar.selected, QStringList{u"İndirilenler"_s});
}

TEST(TvTopNav, OtherKeysCancelAPendingSwitchAndGoOn)
{
    Bar bar(u"Ev"_s, kHome);
    bar.key(Qt::Key_Right);
    EXPECT_FALSE(bar.key(Qt::Key_Down)) << "down moves into the content by ordinary traversal";
    bar.scheduler.advance(500);
    EXPECT_TRUE(bar.selected.isEmpty());

    // Down left the bar's focus index at 2, so this moves to "Filmler" and starts a new rest for
    // the next keys to cancel.
    bar.key(Qt::Key_Right);
    EXPECT_TRUE(bar.key(Qt::Key_Up)) << "up is absorbed";
    EXPECT_FALSE(bar.key(Qt::Key_Select));
    bar.scheduler.advance(500);
    EXPECT_TRUE(bar.selected.isEmpty());
}

TEST(TvTopNav, NothingFocusedInTheBarIgnoresArrows)
{
    Bar bar(u"Ev"_s, -1);
    EXPECT_FALSE(bar.key(Qt::Key_Right));
}

TEST(TvTopNav, ActivationSwitchesAtOnceEvenToTheCurrentTab)
{
    Bar bar(u"Filmler"_s, kMovies);
    QSignalSpy search(&bar.nav, &TvTopNavModel::searchRequested);
    QSignalSpy profile(&bar.nav, &TvTopNavModel::profileRequested);
    QSignalSpy settings(&bar.nav, &TvTopNavModel::settingsRequested);
    // This tab is already current and is still reported. The scheduler is never advanced in this
    // test, so no selection can come from a timer.
    bar.nav.activate(kMovies);
    bar.nav.activate(kDownloads);
    EXPECT_EQ(bar.selected, (QStringList{u"Filmler"_s, u"İndirilenler"_s}));
    bar.nav.activate(kSearch);
    bar.nav.activate(kProfile);
    bar.nav.activate(kSettings);
    EXPECT_EQ(search.count(), 1);
    EXPECT_EQ(profile.count(), 1);
    EXPECT_EQ(settings.count(), 1);
}

TEST(TvTopNav, FocusSelectedFallsBackToTheFirstPill)
{
    // "Ayarlar" matches no pill, so focus falls back to index 1.
    Bar bar(u"Ayarlar"_s, -1);
    bar.nav.focusSelected();
    EXPECT_EQ(bar.nav.focusIndex(), kHome);
    bar.nav.setCurrentTab(u"Diziler"_s);
    bar.nav.focusSelected();
    EXPECT_EQ(bar.nav.focusIndex(), kSeries);
}

TEST(TvTopNav, LabelsAndPills)
{
    EXPECT_EQ(TvTopNavModel::labelFor(u"Something else"_s), u"Something else"_s);
    // The id is a fixed key and the label is its translation. This holds only while the interface
    // is not in Turkish, where the two are the same text.
    EXPECT_NE(TvTopNavModel::labelFor(u"Canlı TV"_s), u"Canlı TV"_s);
    EXPECT_TRUE(TvTopNavModel::iconOnly(u"Favoriler"_s));
    EXPECT_TRUE(TvTopNavModel::iconOnly(u"İndirilenler"_s));
    EXPECT_FALSE(TvTopNavModel::iconOnly(u"Ev"_s));
    EXPECT_FALSE(TvTopNavModel::isPillIndex(kProfile));
    EXPECT_TRUE(TvTopNavModel::isPillIndex(kDownloads));
    EXPECT_FALSE(TvTopNavModel::isPillIndex(kSearch));
}

TEST(TvTopNav, GreetingFollowsTheLocalHourWhenTheBarIsBuilt)
{
    struct Case {
        int hour;
        int minute;
        TvTopNavModel::Greeting expected;
    };
    // Each range is tested at its first and last minute: 5:59 is still night and 6:00 is morning.
    const Case cases[] = {
        {0, 0, TvTopNavModel::Greeting::Night},      {5, 59, TvTopNavModel::Greeting::Night},
        {6, 0, TvTopNavModel::Greeting::Morning},    {11, 59, TvTopNavModel::Greeting::Morning},
        {12, 0, TvTopNavModel::Greeting::Afternoon}, {17, 59, TvTopNavModel::Greeting::Afternoon},
        {18, 0, TvTopNavModel::Greeting::Evening},   {23, 59, TvTopNavModel::Greeting::Evening},
    };
    for (const Case &c : cases) {
        ManualClock clock(localTime(c.hour, c.minute));
        ManualScheduler scheduler(clock);
        TvTopNavModel nav(clock, scheduler);
        EXPECT_EQ(nav.greetingKind(), c.expected) << c.hour << ":" << c.minute;
        EXPECT_FALSE(nav.greeting().isEmpty());
        // Chosen once, when the bar is built.
        clock.advance(60'000);
        // One minute on, 5:59 has become 6:00, yet the greeting stays Night. The cases ending in
        // 59 are the ones that would show a change.
        EXPECT_EQ(nav.greetingKind(), c.expected);
    }
}

TEST(TvTopNav, TextsFollowTheInterfaceLanguage)
{
    // Set before init so that the texts start in English whatever the machine's own language is.
    AppLocale::setSystemLocale(QLocale(u"en_US"_s));
    AppLocale::init(QString());
    ManualClock clock(localTime(8, 0));
    ManualScheduler scheduler(clock);
    TvTopNavModel nav(clock, scheduler);
    QSignalSpy changed(&nav, &TvTopNavModel::textsChanged);
    // The list holds only the pills, so position 1 here is index 2 in the bar.
    EXPECT_EQ(nav.tabLabels().at(1), u"Live TV"_s);
    EXPECT_EQ(nav.greeting(), u"Good Morning"_s);

    AppLocale::set(u"tr"_s);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(nav.tabLabels().at(1), u"Canlı TV"_s);
    // The kind of greeting stays as chosen at 8:00; only its wording follows the language.
    EXPECT_EQ(nav.greeting(), u"Günaydın"_s);
    // The language is shared by the whole process, so the switch to Turkish is undone for the
    // tests that run after this one.
    AppLocale::init(QString());
}
