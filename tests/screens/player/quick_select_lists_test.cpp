// The quick-select panel's two list models: the programme on air of a channel row, taken
// from the guide only when a row is read; the episode rows with their headers, labels,
// progress and trailing texts; the category column keeping its rows when only the active
// one moves.
#include "screens/player/quick_select_lists.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Duration and still are set only when given, so an item without them keeps the fields' own
// defaults instead of an empty text. Address and logo are made from the name, which gives items of
// different names different ones.
M3UChannel listItem(const QString &name, StreamType type, const QString &duration = {}, const QString &still = {})
{
    M3UChannel::Fields fields;
    fields.name = name;
    // The name is copied first because replace changes the string it is called on.
    fields.url = u"http://tv.example/"_s + QString(name).replace(u' ', u'_') + u".ts"_s;
    fields.logo = u"http://img.example/"_s + QString(name).replace(u' ', u'_') + u".png"_s;
    fields.type = type;
    if (!duration.isEmpty())
        fields.duration = duration;
    if (!still.isEmpty())
        fields.stillUrl = still;
    return M3UChannel(fields);
}

// A guide that counts its questions.
class CountingGuide : public ProgramGuide {
public:
    QList<EpgProgram> programmes;
    // Mutable, because the question it counts is a const method.
    mutable int asked = 0;
    // Channel and second argument are ignored: every channel gets the same programmes, so a test
    // can only tell rows apart by the number of questions.
    QList<EpgProgram> programsForChannel(const QString &, const std::optional<QString> &) const override
    {
        ++asked;
        return programmes;
    }
};

// Times are given in seconds and stored in milliseconds, which keeps the tables below short.
EpgProgram listProgramme(const QString &title, qint64 startS, qint64 endS)
{
    EpgProgram p;
    p.title = title;
    p.startMs = startS * 1000;
    p.endMs = endS * 1000;
    return p;
}

// Reads a role through index and data, the way a view does, so anything the model works out on
// reading happens here too.
QVariant roleOf(const QAbstractListModel &model, int row, int role) { return model.data(model.index(row), role); }
} // namespace

// A programme counts from its start up to, but not including, its end. At 250,000 ms the first one
// not yet ended is Blip, which starts at 300,000, so nothing is on air.
TEST(QuickSelectRowList, TheProgrammeOnAirIsTheFirstThatHasNotEnded)
{
    const QList<EpgProgram> guide{listProgramme(u"Old"_s, 0, 100), listProgramme(u"Now"_s, 100, 200),
                                  listProgramme(u"Blip"_s, 300, 300), listProgramme(u"Later"_s, 400, 500)};
    struct Case {
        const char *what;
        qint64 nowMs;
        QString title; // empty: none
        double progress;
    };
    // The bar is worked out in whole seconds: 150,900 ms is second 150, and (150 - 100) / (200 -
    // 100) is exactly 0.5, where milliseconds would give 0.509.
    const Case cases[] = {
        {"before the first", -1'000, {}, -1},
        {"at a start", 100'000, u"Now"_s, 0},
        {"half way, whole seconds", 150'900, u"Now"_s, 0.5},
        {"at its end it is over", 200'000, {}, -1},
        {"in a gap before a later one", 250'000, {}, -1},
        {"after the last", 600'000, {}, -1},
    };
    for (const Case &c : cases) {
        const auto onAir = QuickSelectRowList::onAir(guide, c.nowMs);
        EXPECT_EQ(onAir ? onAir->title : QString(), c.title) << c.what;
        // Rows without a programme have no progress to compare; their -1 only fills the column.
        if (onAir) {
            EXPECT_DOUBLE_EQ(onAir->progress, c.progress) << c.what;
        }
    }
    // A programme shorter than a whole second is on air but has no bar.
    const QList<EpgProgram> zeroLength{[] { EpgProgram p = listProgramme(u"Short"_s, 10, 10); p.endMs += 500; return p; }()};
    // The programme runs from 10,000 to 10,500 ms, so 10,100 lies inside it. Both ends fall in
    // second 10, which makes the length zero, and -1 stands in for a fraction that could not be
    // divided out.
    const auto shortOne = QuickSelectRowList::onAir(zeroLength, 10'100);
    ASSERT_TRUE(shortOne.has_value());
    EXPECT_EQ(shortOne->progress, -1);
}

// Thousands of rows make the point: showing the list must cost no guide question at all, and a row
// that is read costs one, shared by its title and its bar.
TEST(QuickSelectRowList, ChannelRowsAskTheGuideOnlyWhenReadAndOnce)
{
    // Declared before the list because the sources hold its address; the list is then destroyed
    // first.
    CountingGuide guide;
    guide.programmes = {listProgramme(u"News at Ten"_s, 1000, 2000)};
    QuickSelectRowList list;
    QuickSelectRowList::Sources sources;
    sources.guide = &guide;
    // A number of 0 stands for none, and such a row shows an empty text, not "0".
    sources.numberOf = [](const M3UChannel &c) { return c.name() == u"One"_s ? 101 : 0; };
    list.setSources(sources);
    QList<M3UChannel> channels;
    for (const QString &name : {u"One"_s, u"Two"_s, u"Three"_s})
        channels.append(listItem(name, StreamType::live));
    for (int i = 0; i < 5'000; ++i)
        channels.append(listItem(u"Filler %1"_s.arg(i), StreamType::live));
    // The row at index 1 is the current one. The time is second 1,500, midway through the
    // programme from 1,000 to 2,000, hence the 0.5 below.
    list.show(channels, true, 1, 1'500'000);

    EXPECT_EQ(list.rowCount(), 5'003);
    EXPECT_EQ(guide.asked, 0) << "nothing asked before a row is read";
    EXPECT_EQ(roleOf(list, 0, QuickSelectRowList::KindRole).toString(), u"channel"_s);
    EXPECT_EQ(roleOf(list, 0, QuickSelectRowList::RowHeightRole).toDouble(), 76);
    EXPECT_EQ(roleOf(list, 0, QuickSelectRowList::NumberRole).toString(), u"101"_s);
    EXPECT_EQ(roleOf(list, 1, QuickSelectRowList::NumberRole).toString(), QString());
    EXPECT_FALSE(roleOf(list, 0, QuickSelectRowList::CurrentRole).toBool());
    EXPECT_TRUE(roleOf(list, 1, QuickSelectRowList::CurrentRole).toBool());
    EXPECT_EQ(roleOf(list, 2, QuickSelectRowList::ProgrammeTitleRole).toString(), u"News at Ten"_s);
    EXPECT_DOUBLE_EQ(roleOf(list, 2, QuickSelectRowList::ProgrammeProgressRole).toDouble(), 0.5);
    EXPECT_EQ(guide.asked, 1) << "title and bar of one row: one question";
    EXPECT_TRUE(roleOf(list, 0, QuickSelectRowList::ImageRole).toString().startsWith(u"image://cache/"_s))
        << "logos come through the shared image cache";

    // Without a guide the rows show no programme.
    QuickSelectRowList bare;
    bare.show(channels, true, 0, 1'500'000);
    EXPECT_EQ(roleOf(bare, 2, QuickSelectRowList::ProgrammeTitleRole).toString(), QString());
    EXPECT_EQ(roleOf(bare, 2, QuickSelectRowList::ProgrammeProgressRole).toDouble(), -1);
}

// Rows and items are counted apart here. Each season puts a header before its episodes, so the
// rows are header, two episodes, header, three episodes.
TEST(QuickSelectRowList, EpisodeRowsCarryHeadersLabelsProgressAndTrailingTexts)
{
    const QList<M3UChannel> episodes{
        listItem(u"Show S01E01"_s, StreamType::series, u"01:30:00"_s),
        listItem(u"Show S01E02"_s, StreamType::series, u"00:00:40"_s, u"http://img.example/still.jpg"_s),
        listItem(u"Show S02E01"_s, StreamType::series, u"45"_s),
        listItem(u"Show S02E02"_s, StreamType::series),
        listItem(u"Show S02E03"_s, StreamType::series),
    };
    QuickSelectRowList list;
    QuickSelectRowList::Sources sources;
    // S02E02: 10 min 30 s left of 100 min; S02E03: 95 % watched.
    sources.progressOf = [](const M3UChannel &item) -> std::pair<qint64, qint64> {
        if (item.name().endsWith(u"S02E02"_s))
            return {5'370'000, 6'000'000};
        if (item.name().endsWith(u"S02E03"_s))
            return {5'700'000, 6'000'000};
        // A pair is the position and the length in milliseconds; two zeros mean the item was never
        // played.
        return {0, 0};
    };
    list.setSources(sources);
    // The current item is given by its place among the episodes, not by row. Item 3 is S02E02, and
    // with two headers above it that is row 5.
    list.show(episodes, false, 3, 0);

    // An assertion that stops the test, since the checks below read fixed rows.
    ASSERT_EQ(list.rowCount(), 7) << "two season headers and five items";
    EXPECT_EQ(roleOf(list, 0, QuickSelectRowList::KindRole).toString(), u"header"_s);
    EXPECT_EQ(roleOf(list, 0, QuickSelectRowList::RowHeightRole).toDouble(), 36);
    // Expected texts come from the same localisation calls, so the checks hold in whatever
    // language is active.
    EXPECT_EQ(roleOf(list, 0, QuickSelectRowList::TitleRole).toString(), l10n().season(1).toUpper());
    EXPECT_EQ(roleOf(list, 3, QuickSelectRowList::SeasonRole).toInt(), 2);
    EXPECT_EQ(roleOf(list, 1, QuickSelectRowList::RowHeightRole).toDouble(), 90);
    EXPECT_EQ(roleOf(list, 1, QuickSelectRowList::NumberLabelRole).toString(), l10n().episode2(1));
    EXPECT_EQ(list.rowOfItem(3), 5);
    EXPECT_TRUE(roleOf(list, 5, QuickSelectRowList::CurrentRole).toBool());

    struct Case {
        const char *what;
        int row;
        QString trailing;
        bool watched;
        double progress;
    };
    // What the trailing text says depends on progress. An unplayed item shows its length: 01:30:00
    // is 90 minutes, a bare 45 is taken as minutes, and 40 seconds give nothing. A started one
    // shows what is left, 630,000 ms or 10.5 minutes, rounded up to 11, with a bar of 5,370,000 /
    // 6,000,000 = 0.895. At 95 % the item counts as watched, and its bar is full instead of 0.95.
    const Case cases[] = {
        {"01:30:00 never played", 1, l10n().min(u"90"_s), false, 0},
        {"00:00:40: no text", 2, QString(), false, 0},
        {"a plain 45", 4, l10n().min(u"45"_s), false, 0},
        {"10 m 30 s left", 5, l10n().minutesLeft(11), false, 0.895},
        {"watched: a check mark and a full bar", 6, QString(), true, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(roleOf(list, c.row, QuickSelectRowList::TrailingRole).toString(), c.trailing) << c.what;
        EXPECT_EQ(roleOf(list, c.row, QuickSelectRowList::WatchedRole).toBool(), c.watched) << c.what;
        EXPECT_NEAR(roleOf(list, c.row, QuickSelectRowList::ProgressRole).toDouble(), c.progress, 1e-9) << c.what;
    }
    // The accent marks time left; a plain length goes without it.
    EXPECT_TRUE(roleOf(list, 5, QuickSelectRowList::TrailingAccentRole).toBool());
    EXPECT_FALSE(roleOf(list, 1, QuickSelectRowList::TrailingAccentRole).toBool());

    // A series item shows its own still when it has one, else its logo.
    const QString still = roleOf(list, 2, QuickSelectRowList::ImageRole).toString();
    const QString logo = roleOf(list, 1, QuickSelectRowList::ImageRole).toString();
    EXPECT_NE(still, logo);
    EXPECT_TRUE(still.startsWith(u"image://cache/"_s));

    // Names without markers: no headers, the readable name as the label.
    QuickSelectRowList plain;
    plain.show({listItem(u"Some Film"_s, StreamType::movie)}, false, 0, 0);
    ASSERT_EQ(plain.rowCount(), 1);
    EXPECT_EQ(roleOf(plain, 0, QuickSelectRowList::NumberLabelRole).toString(), u"Some Film"_s);
}

TEST(QuickSelectCategoryList, OnlyTheActiveFlagMovesWhenTheNamesStay)
{
    // The categories point into this vector, so it must not grow or go away while they are in use.
    std::vector<M3UChannel> store{listItem(u"a"_s, StreamType::live), listItem(u"b"_s, StreamType::live)};
    QuickSelect::Categories categories;
    categories.list = {{u"News"_s, {&store[0]}}, {u"Sport"_s, {&store[0], &store[1]}}};
    categories.active = 0;
    QuickSelectCategoryList list;
    list.show(categories);
    ASSERT_EQ(list.rowCount(), 2);
    EXPECT_EQ(roleOf(list, 1, QuickSelectCategoryList::CountRole).toInt(), 2);
    EXPECT_TRUE(roleOf(list, 0, QuickSelectCategoryList::ActiveRole).toBool());

    // The spies are made after the first fill, so its reset is not counted.
    QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&list, &QAbstractItemModel::dataChanged);
    categories.active = 1;
    // The names are the same, so no reset is sent. The two changes are the row that loses the flag
    // and the row that gains it.
    list.show(categories);
    EXPECT_EQ(resets.size(), 0) << "the column keeps its rows and scroll position";
    EXPECT_EQ(changes.size(), 2);
    EXPECT_FALSE(roleOf(list, 0, QuickSelectCategoryList::ActiveRole).toBool());
    EXPECT_TRUE(roleOf(list, 1, QuickSelectCategoryList::ActiveRole).toBool());

    categories.list.pop_back();
    // The active index goes back to 0 because index 1 no longer exists. One category fewer means
    // the names differ, and the model resets.
    categories.active = 0;
    list.show(categories);
    EXPECT_EQ(resets.size(), 1);
    EXPECT_EQ(list.rowCount(), 1);
}
