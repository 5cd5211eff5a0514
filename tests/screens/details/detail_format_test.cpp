/*
 * Pins the number, text and layout rules of the detail pages as tables of input and expected
 * result, each run in a loop. DetailFormat's functions are called directly with plain values; the
 * row, scroll and credit-grid arithmetic goes through a DetailViews object. No page or catalogue
 * is built, so a failure here points at a rule and not at a page's state. The fixture sets the
 * language first because labels are compared as English text.
 */
#include "screens/details/detail_format.h"
#include "screens/details/detail_views.h"

#include "l10n/app_locale.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using DetailFormat::Star;

namespace {

// The URL is derived from the id, so two calls with the same id give episodes that share a URL.
// The repeated-URL check of the continue target relies on that.
M3UChannel formatEpisode(const QString &id)
{
    M3UChannel::Fields f;
    f.name = u"Episode "_s + id;
    f.url = u"http://panel.test/series/u/p/"_s + id + u".mp4"_s;
    f.type = StreamType::series;
    return M3UChannel(f);
}

class DetailFormatTest : public ::testing::Test {
protected:
    void SetUp() override { AppLocale::init(u"en"_s); }
};

} // namespace

// Ten points map to five stars: the rating is halved and a rest of 0.5 or more gives a half star.
// 7.0 is 3.5, so three and a half; 6.9 is 3.45, so three. Ratings outside 0 to 10 end at no star
// or five.
TEST_F(DetailFormatTest, Stars)
{
    const Star F = Star::filled, H = Star::half, O = Star::outlined;
    struct Case {
        double rating;
        QList<Star> stars;
    };
    const Case cases[] = {
        {7.3, {F, F, F, H, O}}, {7.0, {F, F, F, H, O}}, {6.9, {F, F, F, O, O}}, {10, {F, F, F, F, F}},
        {12, {F, F, F, F, F}},  {9, {F, F, F, F, H}},   {0.4, {O, O, O, O, O}}, {-1, {O, O, O, O, O}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DetailFormat::stars(c.rating), c.stars) << c.rating;
    EXPECT_EQ(DetailFormat::ratingText(8.0), u"8.0"_s);
    // A tie rounds up: 7.25 becomes 7.3, not 7.2.
    EXPECT_EQ(DetailFormat::ratingText(7.25), u"7.3"_s);
    EXPECT_EQ(DetailFormat::ratingText(0.0), std::nullopt);
    EXPECT_EQ(DetailFormat::ratingText(-2.0), std::nullopt);
    EXPECT_EQ(DetailFormat::ratingText(std::nullopt), std::nullopt);
}

TEST_F(DetailFormatTest, ChipTints)
{
    const DetailFormat::ChipColours gold{0x24FFC53D, 0xD9FFC53D, 0xFFFFE08A};
    EXPECT_EQ(DetailFormat::chipColours(u"4K"_s), gold);
    EXPECT_EQ(DetailFormat::chipColours(u"8K"_s), gold);
    EXPECT_EQ(DetailFormat::chipColours(u"3D"_s), (DetailFormat::ChipColours{0x245AC8FA, 0xD95AC8FA, 0xFFBFEBFF}));
    EXPECT_EQ(DetailFormat::chipColours(u"FHD"_s), (DetailFormat::ChipColours{0x14FFFFFF, 0x73FFFFFF, 0xFFFFFFFF}));
}

TEST_F(DetailFormatTest, LayoutProgressAndTimes)
{
    // The width limit includes 900 itself, and the TV flag wins over any width limit, as 500
    // shows.
    EXPECT_FALSE(DetailFormat::leanBack(false, 899));
    EXPECT_TRUE(DetailFormat::leanBack(false, 900));
    EXPECT_TRUE(DetailFormat::leanBack(true, 500));

    struct Progress {
        qint64 position;
        qint64 duration;
        bool shown;
    };
    // A share exists from 2 % to 95 %, both ends included: 2'000 of 100'000 has one, 1'900 and
    // 95'100 do not. A duration of 0 gives none instead of a division by zero.
    const Progress progress[] = {
        {0, 100'000, false}, {50'000, 0, false}, {1'900, 100'000, false}, {2'000, 100'000, true},
        {95'000, 100'000, true}, {95'100, 100'000, false}, {150'000, 100'000, false},
    };
    for (const Progress &p : progress)
        EXPECT_EQ(DetailFormat::progressShare(p.position, p.duration).has_value(), p.shown) << p.position;

    // Minutes are cut, not rounded: 3'930'000 ms is 65.5 minutes and reads 1h 5m. A negative rest
    // counts as 0.
    EXPECT_EQ(DetailFormat::remainingLabel(3'930'000), u"1h 5m left"_s);
    EXPECT_EQ(DetailFormat::remainingLabel(45'000), u"0m left"_s);
    EXPECT_EQ(DetailFormat::remainingLabel(3'599'999), u"59m left"_s);
    EXPECT_EQ(DetailFormat::remainingLabel(-5), u"0m left"_s);

    EXPECT_EQ(DetailFormat::runtimeText(136), u"2h 16m"_s);
    EXPECT_EQ(DetailFormat::runtimeText(120), u"2h"_s);
    EXPECT_EQ(DetailFormat::runtimeText(45), u"45m"_s);
    EXPECT_EQ(DetailFormat::runtimeText(0), std::nullopt);
    EXPECT_EQ(DetailFormat::runtimeText(std::nullopt), std::nullopt);

    struct Votes {
        qint64 count;
        QString text;
    };
    // From 1000 on the count is in thousands with one decimal, and K stays the largest unit:
    // 1234567 reads 1234.6K.
    const Votes votes[] = {{856, u"856"_s}, {999, u"999"_s}, {1000, u"1.0K"_s}, {1234, u"1.2K"_s},
                           {15000, u"15.0K"_s}, {1234567, u"1234.6K"_s}};
    for (const Votes &v : votes)
        EXPECT_EQ(DetailFormat::voteCount(v.count), v.text);
    EXPECT_EQ(DetailFormat::ratingLabel(1234), u"TMDB • 1.2K votes"_s);
    EXPECT_EQ(DetailFormat::ratingLabel(0), u"TMDB"_s);
    EXPECT_EQ(DetailFormat::ratingLabel(std::nullopt), u"TMDB"_s);
}

TEST_F(DetailFormatTest, SummaryYear)
{
    struct Case {
        std::optional<QString> releaseDate;
        std::optional<QString> year;
    };
    // The first four characters must form the year: "20-05-2019" starts with "20-0" and gives
    // none. What follows them may be a space as well as a dash.
    const Case cases[] = {
        {u"2019-05-20"_s, u"2019"_s}, {u"20-05-2019"_s, std::nullopt}, {u"20-01-2008"_s, std::nullopt},
        {u"2019"_s, u"2019"_s},       {u"201"_s, std::nullopt},        {u"2008 01 20"_s, u"2008"_s},
        {std::nullopt, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DetailFormat::summaryYear(c.releaseDate), c.year) << c.releaseDate.value_or(u"-"_s).toStdString();
}

TEST_F(DetailFormatTest, ContinueTarget)
{
    QMap<int, QList<M3UChannel>> seasons;
    seasons.insert(1, {formatEpisode(u"a"_s), formatEpisode(u"b"_s), formatEpisode(u"c"_s), formatEpisode(u"d"_s)});
    seasons.insert(2, {formatEpisode(u"e"_s)});
    constexpr qint64 k45 = 45 * 60'000;
    struct Case {
        const char *what;
        DetailFormat::EpisodeRef last;
        qint64 position;
        qint64 duration;
        DetailFormat::EpisodeRef target;
    };
    // The time left decides, not the share. Two of 45 minutes left is over 95 % but stays; 50
    // seconds left of ten minutes is under 92 % but moves on. One minute left already moves on.
    // Positions count from 0.
    const Case cases[] = {
        {"10 minutes left", {1, 2}, k45 - 600'000, k45, {1, 2}},
        {"30 seconds left: the next episode", {1, 2}, k45 - 30'000, k45, {1, 3}},
        {"last of season 1: season 2 episode 1", {1, 3}, k45 - 30'000, k45, {2, 0}},
        {"last of all stays", {2, 0}, k45 - 30'000, k45, {2, 0}},
        {"2 minutes left of 45", {1, 0}, k45 - 120'000, k45, {1, 0}},
        {"50 seconds left of 10 minutes", {1, 0}, 600'000 - 50'000, 600'000, {1, 1}},
        {"exactly one minute left", {1, 0}, k45 - 60'000, k45, {1, 1}},
        {"no duration", {1, 0}, 0, 0, {1, 0}},
    };
    for (const Case &c : cases) {
        const DetailFormat::EpisodeRef got = DetailFormat::continueTarget(seasons, c.last, c.position, c.duration);
        EXPECT_EQ(got, c.target) << c.what << ": " << got.season << "/" << got.position;
    }
    // Repeated URLs: the next episode is found in the first season that holds it.
    QMap<int, QList<M3UChannel>> repeated;
    repeated.insert(1, {formatEpisode(u"x"_s)});
    repeated.insert(3, {formatEpisode(u"y"_s), formatEpisode(u"x"_s)});
    // After "y" comes "x" at season 3, position 1, but its URL is first found in season 1, so the
    // answer is {1, 0}.
    EXPECT_EQ(DetailFormat::continueTarget(repeated, {3, 0}, k45 - 1000, k45), (DetailFormat::EpisodeRef{1, 0}));
}

TEST_F(DetailFormatTest, RowInsetsLineTheFirstCardUpWithTheHeading)
{
    struct Case {
        double inset;
        double list;      // the card list's side inset
        double firstCard; // where the first card starts
    };
    // 0: the list starts at the edge (not at -8) and the card's own margin is all the space;
    // 20: the list is inset 12 and the first card starts 20 from the edge, under the heading.
    const Case cases[] = {{0, 0, 8}, {4, 0, 8}, {8, 0, 8}, {20, 12, 20}, {56, 48, 56}};
    DetailViews views;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.inset);
        EXPECT_EQ(views.rowListInset(c.inset), c.list);
        EXPECT_EQ(views.rowFirstCardStart(c.inset), c.firstCard);
    }
}

// Arrow-up with no control above pages the lean-back page 360 px higher, never above its top
// nor past the end of a page that shrank under it.
TEST_F(DetailFormatTest, ArrowUpPagesUpWithinThePage)
{
    struct Case {
        double offset;
        double maxOffset;
        double target;
    };
    // 1000 - 360 is 640; 200 - 360 would be negative and stops at 0; 3000 - 360 is 2640, past the
    // end, and becomes 1500.
    const Case cases[] = {{1000, 2000, 640}, {360, 2000, 0}, {200, 2000, 0}, {0, 2000, 0},
                          {3000, 1500, 1500}};
    DetailViews views;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " of " + std::to_string(c.maxOffset));
        EXPECT_EQ(views.upScrollTarget(c.offset, c.maxOffset), c.target);
    }
}

TEST_F(DetailFormatTest, CreditGridTakesTheFewestColumnsOfAtMost140Px)
{
    // Width 168 leaves 140, one full cell; 169 leaves 141 and needs two. At 1280, eight cells
    // would be 146 px wide, so nine are taken. Width 0 still gives one column.
    struct Case {
        double width;
        int columns;
    };
    // 28 px of sides; n cells and n - 1 gaps of 12 px.
    const Case cases[] = {{168, 1}, {169, 2}, {320, 2}, {1280, 9}, {1920, 13}, {0, 1}};
    DetailViews views;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(views.creditColumns(c.width), c.columns);
        EXPECT_LE(views.creditCellWidth(c.width), 140.0);
        // Cells and gaps must fill the width exactly, which can hold only when something is left
        // after the sides.
        if (c.width > 28) {
            EXPECT_DOUBLE_EQ(views.creditCellWidth(c.width) * c.columns + 12.0 * (c.columns - 1), c.width - 28);
        }
    }
}
