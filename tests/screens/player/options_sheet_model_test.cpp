/*
 * Drives the player's options sheet and subtitle style model against a real PlayerSession whose
 * player, file picker and clock are fakes. SheetRig stores any settings first, starts the session
 * and then builds the models on it, so each test begins with a running item. Tests act through row
 * indexes, model calls or player reports, and read the result back from the rows, the session or
 * the recorded toasts. The sheet, the statistics model and the style model share that one session,
 * so a change made through it or through one of them can be checked in another.
 */
#include "screens/player/options_sheet_model.h"

#include "catalogue/m3u/local_playlist_service.h"
#include "platform/clock.h"
#include "playback/player_session.h"
#include "screens/player/stats_model.h"
#include "screens/player/subtitle_style_model.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/fake_player.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Completes at once with the prepared answer, where nullopt plays a user who cancels, and keeps
// the requested extensions for the test to compare.
class ScriptedFilePicker : public FilePicker {
public:
    std::optional<QString> answer;
    QStringList askedFor;
    QCoro::Task<std::optional<QString>> pickFile(QStringList extensions) override
    {
        askedFor = extensions;
        co_return answer;
    }
};

// A session of one item over a fake player with a real settings box, the sheet on it.
struct SheetRig {
    // Declared before the store so that it is destroyed after it: the directory is removed only
    // once the store that keeps its files there is gone.
    QTemporaryDir dir;
    BoxStore store;
    std::shared_ptr<Box> settings;
    ManualClock clock;
    ManualScheduler scheduler{clock};
    // Borrowed: the session receives the owning pointer from createPlayer. It stays null until the
    // session asks for a player, and must not be used after the session has let that player go.
    FakePlayer *player = nullptr;
    std::unique_ptr<PlayerSession> session;
    std::unique_ptr<StatsModel> stats;
    std::unique_ptr<OptionsSheetModel> sheet;
    std::unique_ptr<SubtitleStyleModel> style;
    ScriptedFilePicker picker;
    QStringList toasts;

    // The prepare callback runs inside the constructor, before the session exists, so stored
    // values are in place when the session starts and the callback may safely capture a caller's
    // locals by reference.
    explicit SheetRig(StreamType type, const std::function<void(Box &)> &prepare = {})
    {
        store.setHome(dir.path());
        settings = syncWait(store.openBox(Storage::Boxes::settings.name));
        if (prepare)
            prepare(*settings);
        PlayerSession::Services services;
        services.scheduler = &scheduler;
        services.settings = settings;
        services.createPlayer = [this](const PlayerConfiguration &) {
            auto p = std::make_unique<FakePlayer>();
            // The raw pointer is taken before ownership leaves with the return, so tests can still
            // emit reports and script failures on the session's player.
            player = p.get();
            return p;
        };
        M3UChannel::Fields fields;
        fields.name = u"Item"_s;
        fields.url = u"http://tv.example/x/u/p/1.ts"_s;
        fields.type = type;
        session = std::make_unique<PlayerSession>(PlayerSession::Inputs{{M3UChannel(fields)}, 0, {}}, services);
        session->start();
        // Several passes, because an event handled in one pass can queue work for the next. This
        // lets work queued by start() run before the models are built.
        for (int i = 0; i < 6; ++i)
            QCoreApplication::processEvents();
        stats = std::make_unique<StatsModel>(*session);
        OptionsSheetModel::Setup setup;
        setup.filePicker = &picker;
        setup.toast = [this](bool success, QString title, QString message) {
            // Flattens a toast into one string, such as "error subtitles/couldNotLoadTheFile", so
            // that a whole run of toasts compares as a list.
            toasts.append((success ? u"success "_s : u"error "_s) + title + u'/' + message);
        };
        sheet = std::make_unique<OptionsSheetModel>(*session, stats.get(), setup);
        style = std::make_unique<SubtitleStyleModel>(*session, nullptr);
    }
    ~SheetRig()
    {
        // The models hold references to the session, and the sheet also has a pointer to the
        // statistics model, so the sheet goes first and the session is torn down last. Waiting for
        // teardown lets it finish while the scheduler and settings box still exist.
        sheet.reset();
        stats.reset();
        style.reset();
        syncWait(session->teardown());
    }
    // Reads one field from every row, in row order. A boolean becomes "true" or "false" and a
    // missing field an empty string, so positions in the result stay equal to row indexes.
    QStringList column(const QString &field) const
    {
        QStringList values;
        for (const QVariant &row : sheet->rows())
            values.append(row.toMap().value(field).toString());
        return values;
    }
    // Gives the label of the first row that asks for focus, or an empty string when none does.
    QString focused() const
    {
        for (const QVariant &row : sheet->rows()) {
            if (row.toMap().value(u"autofocus"_s).toBool())
                return row.toMap().value(u"label"_s).toString();
        }
        return {};
    }
};
} // namespace

// A live stream has no speed row, which shifts the later rows up by one: sleep is row 2 for a
// movie but row 1 for live. Focus is not simply the first row either, since live starts on the
// sleep timer and skips the subtitle style.
TEST(OptionsSheetModel, MainRowsForLiveAndMovieAndTheirFocus)
{
    struct Case {
        StreamType type;
        QStringList keys;
        QString focused;
    };
    const Case cases[] = {
        {StreamType::movie, {u"speed"_s, u"substyle"_s, u"sleep"_s, u"stats"_s}, u"Playback Speed"_s},
        {StreamType::live, {u"substyle"_s, u"sleep"_s, u"stats"_s}, u"Sleep Timer"_s},
    };
    for (const Case &c : cases) {
        SheetRig rig(c.type);
        rig.sheet->openOn(u"main"_s);
        EXPECT_EQ(rig.sheet->title(), u"Settings"_s);
        EXPECT_FALSE(rig.sheet->showBack());
        EXPECT_EQ(rig.column(u"key"_s), c.keys);
        EXPECT_EQ(rig.focused(), c.focused);
    }
}

TEST(OptionsSheetModel, SleepRowWalksItsValuesWhileTheSheetStaysOpen)
{
    SheetRig rig(StreamType::movie);
    rig.sheet->openOn(u"main"_s);
    QStringList values;
    for (int i = 0; i < 5; ++i) {
        // Row 2 is the sleep timer in a movie's main page. The rows are read again after each
        // press, and the fifth press returns from 90 minutes to Off, closing the cycle.
        rig.sheet->activate(2);
        values.append(rig.column(u"value"_s).at(2) + u' ' + rig.column(u"icon"_s).at(2));
    }
    EXPECT_EQ(values, (QStringList{u"15 min bedtime"_s, u"30 min bedtime"_s, u"60 min bedtime"_s, u"90 min bedtime"_s,
                                   u"Off bedtime_off"_s}));
    EXPECT_TRUE(rig.sheet->isOpen());
    EXPECT_EQ(rig.sheet->page(), u"main"_s);
    rig.sheet->activate(3);
    EXPECT_EQ(rig.column(u"value"_s).at(3), u"On"_s);
    EXPECT_TRUE(rig.stats->shown());
}

// The view rebuilds the rows at every change, which moves the keyboard back to the row that
// asks for it: a playing stream's position and buffering reports leave every row as it was
// and must say nothing, while a value that changes says so.
TEST(OptionsSheetModel, SaysChangedOnlyWhenWhatItShowsChanges)
{
    SheetRig rig(StreamType::movie);
    rig.sheet->openOn(u"main"_s);
    int changes = 0;
    QObject::connect(rig.sheet.get(), &OptionsSheetModel::changed, [&] { ++changes; });
    ASSERT_NE(rig.player, nullptr);
    rig.player->emitDuration(600'000);
    for (qint64 ms = 1'000; ms <= 5'000; ms += 1'000)
        rig.player->emitPosition(ms);
    rig.player->emitBuffering(true);
    rig.player->emitBuffering(false);
    // Delivers anything still queued, so that a late change signal would be counted before the
    // zero is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 0);

    rig.sheet->activate(3); // statistics on
    EXPECT_EQ(changes, 1);
    // Goes past the sheet straight to the session, which shows that the sheet also announces
    // changes it did not cause.
    rig.session->chooseSpeed(1.5);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(rig.column(u"value"_s).at(0), u"1.5x"_s);
    rig.sheet->openOn(u"speed"_s);
    EXPECT_EQ(changes, 3);
}

TEST(OptionsSheetModel, SubtitleSizeRowShowsTheStoredSize)
{
    SheetRig rig(StreamType::movie, [](Box &settings) {
        syncWait(settings.put(QString(Storage::Settings::subtitleSizePercent.name), 150));
    });
    rig.sheet->openOn(u"main"_s);
    EXPECT_EQ(rig.column(u"value"_s).at(1), u"150%"_s);
}

// Back from a page opened directly leads to the main page instead of closing the sheet, whereas
// choosing a speed does close it. On the speed page focus and selection are separate: focus starts
// on the first row, 0.5x, while the selected row is index 2, the normal speed.
TEST(OptionsSheetModel, PagesBackAndTheSpeedList)
{
    SheetRig rig(StreamType::movie);
    rig.sheet->openOn(u"audio"_s);
    EXPECT_EQ(rig.sheet->title(), u"Audio"_s);
    EXPECT_TRUE(rig.sheet->showBack());
    rig.sheet->back();
    EXPECT_EQ(rig.sheet->title(), u"Settings"_s);
    EXPECT_TRUE(rig.sheet->isOpen());

    rig.sheet->activate(0); // the speed row
    EXPECT_EQ(rig.sheet->page(), u"speed"_s);
    EXPECT_EQ(rig.column(u"label"_s),
              (QStringList{u"0.5x"_s, u"0.75x"_s, u"1.0x (Normal)"_s, u"1.25x"_s, u"1.5x"_s, u"2.0x"_s}));
    EXPECT_EQ(rig.focused(), u"0.5x"_s);
    EXPECT_EQ(rig.column(u"selected"_s).indexOf(u"true"_s), 2);
    // Index 4 is 1.5x, counting from 0.5x at index 0.
    rig.sheet->activate(4);
    EXPECT_FALSE(rig.sheet->isOpen());
    EXPECT_EQ(rig.session->playbackRate(), 1.5);
    rig.sheet->openOn(u"main"_s);
    EXPECT_EQ(rig.column(u"value"_s).at(0), u"1.5x"_s);
}

TEST(OptionsSheetModel, SubtitlePageListsTracksThenTheFileRow)
{
    SheetRig rig(StreamType::movie);
    rig.sheet->openOn(u"subtitle"_s);
    EXPECT_EQ(rig.column(u"label"_s), (QStringList{u"auto"_s, u"no"_s, u"Open subtitle file…"_s}));
    EXPECT_EQ(rig.focused(), u"auto"_s);
}

// The success toast only when libmpv took the file: the command's answer and its track list.
TEST(OptionsSheetModel, SubtitleFileToastFollowsWhatLibmpvConfirmed)
{
    struct Case {
        const char *what;
        std::optional<QString> picked;
        QString trackList;
        bool commandFails;
        // Toasts expected in order; empty for a cancelled pick, which reports neither success nor
        // error.
        QStringList toasts;
    };
    const QString path = u"/media/film.srt"_s;
    const Case cases[] = {
        {"listed", path, uR"([{"id":1,"type":"sub","external":true,"external-filename":"/media/film.srt"}])"_s, false,
         {u"success subtitles/subtitleFileLoaded"_s}},
        {"not in the list", path, uR"([{"id":1,"type":"sub","external":false}])"_s, false,
         {u"error subtitles/couldNotLoadTheFile"_s}},
        {"command refused", path, QString(), true, {u"error subtitles/couldNotLoadTheFile"_s}},
        {"cancelled", std::nullopt, QString(), false, {}},
    };
    for (const Case &c : cases) {
        SheetRig rig(StreamType::movie);
        rig.picker.answer = c.picked;
        // Set before the pick, so the fake already holds the track list that the sheet's
        // confirmation depends on. In the second case the command succeeds, but the only subtitle
        // track is not external, so the result is still an error.
        syncWait(rig.player->setProperty(u"track-list"_s, c.trackList));
        if (c.commandFails)
            rig.player->fail(u"addSubtitleFile"_s, u"file could not be read"_s);
        rig.sheet->openOn(u"subtitle"_s);
        syncWait(rig.sheet->pickSubtitleFile());
        EXPECT_FALSE(rig.sheet->isOpen()) << c.what;
        EXPECT_EQ(rig.picker.askedFor, (QStringList{u"srt"_s, u"ass"_s, u"vtt"_s})) << c.what;
        EXPECT_EQ(rig.toasts, c.toasts) << c.what;
    }
}

// The bottom position moves in steps of 2 between 0 and 40. The default of 6 goes down through 4
// and 2 to 0 and stays there. An odd 5 is not rounded to the grid but steps to 3 or 7, and a
// stored 55 counts as 40, so the first press of minus gives 38.
TEST(SubtitleStyleModel, SteppersStopAtTheirEnds)
{
    struct Case {
        const char *what;
        std::optional<double> stored;
        QList<int> down; // shown after each press of minus
        QList<int> up;   // from the stored value, after each press of plus
    };
    const Case cases[] = {
        {"default", std::nullopt, {4, 2, 0, 0}, {8, 10}},
        {"odd", 5, {3}, {7}},
        {"above the range", 55, {38}, {40, 40}},
    };
    for (const Case &c : cases) {
        SheetRig rig(StreamType::movie, [&](Box &settings) {
            if (c.stored)
                syncWait(settings.put(QString(Storage::Settings::subtitleBottomPct.name), *c.stored));
        });
        rig.session->refreshSubtitleStyle();
        // The shown value, not the stored one: for 55 this is already 40.
        const int start = rig.style->bottomPercent();
        QList<int> down;
        for (int i = 0; i < c.down.size(); ++i) {
            rig.style->lower();
            down.append(rig.style->bottomPercent());
        }
        EXPECT_EQ(down, c.down) << c.what;
        // The presses of minus have moved the setting, so the starting value is written back and
        // the session refreshed. Otherwise the presses of plus would count on from the lowered
        // value.
        syncWait(rig.settings->put(QString(Storage::Settings::subtitleBottomPct.name), start));
        rig.session->refreshSubtitleStyle();
        QList<int> up;
        for (int i = 0; i < c.up.size(); ++i) {
            rig.style->raise();
            up.append(rig.style->bottomPercent());
        }
        EXPECT_EQ(up, c.up) << c.what;
    }

    SheetRig rig(StreamType::movie, [](Box &settings) {
        syncWait(settings.put(QString(Storage::Settings::subtitleSizePercent.name), 60));
    });
    rig.session->refreshSubtitleStyle();
    // A single step from 60 reaches the floor of 50; the second press below must leave it there.
    rig.style->shrink();
    EXPECT_EQ(rig.style->sizePercent(), 50);
    EXPECT_FALSE(rig.style->canShrink());
    rig.style->shrink();
    EXPECT_EQ(rig.style->sizePercent(), 50);
}

TEST(SubtitleStyleModel, ChipsAreSelectedByTheirArgbAndApplyAtOnce)
{
    SheetRig rig(StreamType::movie);
    // Collects every selected chip, so comparing with a one-element list also proves that no
    // second chip is marked. Colours read as alpha, red, green, blue, which makes #00000000 fully
    // transparent.
    const auto selected = [](const QVariantList &chips) {
        QStringList on;
        for (const QVariant &chip : chips) {
            if (chip.toMap().value(u"selected"_s).toBool())
                on.append(chip.toMap().value(u"colour"_s).toString());
        }
        return on;
    };
    EXPECT_EQ(selected(rig.style->textChips()), QStringList{u"#ffffffff"_s});
    EXPECT_EQ(selected(rig.style->backgroundChips()), QStringList{u"#00000000"_s});
    EXPECT_TRUE(rig.style->backgroundChips().first().toMap().value(u"transparent"_s).toBool());

    // Passed as a double because 0x99000000 is 2566914048, above the largest signed 32-bit
    // integer, while a double holds every 32-bit value exactly.
    rig.style->pickBackgroundColour(double(0x99000000u));
    EXPECT_EQ(rig.session->subtitleStyle().backgroundArgb, 0x99000000u) << "the running video at once";
    EXPECT_EQ(selected(rig.style->backgroundChips()), QStringList{u"#99000000"_s});
    rig.style->pickTextColour(double(0xFFFFEB3Bu));
    EXPECT_EQ(selected(rig.style->textChips()), QStringList{u"#ffffeb3b"_s});
    EXPECT_TRUE(rig.style->textChips().at(1).toMap().value(u"darkCheck"_s).toBool()) << "yellow is light";
    EXPECT_FALSE(rig.style->backgroundChips().at(2).toMap().value(u"darkCheck"_s).toBool()) << "black is dark";
}
