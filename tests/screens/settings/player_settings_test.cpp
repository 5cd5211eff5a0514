/*
 * Checks how the player settings model turns stored values into labels, which picker row it marks
 * and what a pick or a stepper press writes. The label rules are static and need no model. The
 * other cases build a PlayerPane, take a desktop or TV model from it, and read results from the
 * notifier's state and at times from the box beneath. Several also set a value through the
 * notifier while a model exists, and that model must then show the new value.
 */
#include "screens/settings/player_settings_model.h"

#include "app_context.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"
#include "support/sync_wait.h"
#include "support/test_app_context.h"
#include "widgets/choice_list_model.h"

#include <QCborValue>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
namespace S = Storage::Settings;

// Models work on the services of this pane's context, so the pane has to outlive them: declare it
// before the model. Two models from one pane share the same settings.
struct PlayerPane {
    TestAppContext app;
    SettingsNotifier &settings() const { return app.context().settings(); }
    std::unique_ptr<PlayerSettingsModel> model(bool tvMode) const
    {
        return std::make_unique<PlayerSettingsModel>(PlayerSettingsModel::servicesFor(app.context()), tvMode);
    }
};

// Finds a row by its value, so a test need not know the order of the list. It returns the first
// match, or -1 when the value is not offered; callers that pass the result to choose() must use an
// offered value.
int playerRowOf(const ChoiceListModel &choices, const QVariant &value)
{
    for (int row = 0; row < choices.rowCount(); ++row) {
        if (choices.valueAt(row) == value)
            return row;
    }
    return -1;
}
} // namespace

TEST(PlayerSettingsModelTest, ValueLabels)
{
    struct BoostCase {
        double decibels;
        QString row;
        QString picker;
    };
    // Zero and negative boosts read as off. Decimals appear only as far as needed, so 6.0 gives
    // "+6 dB" and 4.25 stays whole. The picker form differs only at 3.5, which gains the
    // recommendation.
    const BoostCase boosts[] = {
        {0.0, u"Off (100%)"_s, u"Off (100%)"_s},
        {-2.0, u"Off (100%)"_s, u"Off (100%)"_s},
        {3.5, u"+3.5 dB"_s, u"+3.5 dB (recommended)"_s},
        {6.0, u"+6 dB"_s, u"+6 dB"_s},
        {9.0, u"+9 dB"_s, u"+9 dB"_s},
        {4.25, u"+4.25 dB"_s, u"+4.25 dB"_s},
    };
    for (const BoostCase &c : boosts) {
        EXPECT_EQ(PlayerSettingsModel::audioBoostLabel(c.decibels), c.row) << c.decibels;
        EXPECT_EQ(PlayerSettingsModel::audioBoostLabel(c.decibels, true), c.picker) << c.decibels;
    }
    // The match is exact: "AUTO" in capitals, the empty string and the unlisted rate "120" all
    // fall back to the default label.
    const std::pair<QString, QString> modes[] = {
        {u"default"_s, u"Default"_s}, {u"auto"_s, u"Auto"_s},  {u"60"_s, u"60 Hz"_s}, {u"25"_s, u"25 Hz"_s},
        {u"120"_s, u"Default"_s},     {u""_s, u"Default"_s},    {u"AUTO"_s, u"Default"_s},
    };
    for (const auto &[mode, label] : modes)
        EXPECT_EQ(PlayerSettingsModel::refreshRateLabel(mode), label) << mode.toStdString();
    EXPECT_EQ(PlayerSettingsModel::secondsLabel(7), u"7 seconds"_s);
    EXPECT_EQ(PlayerSettingsModel::bufferSizeLabel(64), u"64 MB"_s);
}

TEST(PlayerSettingsModelTest, SubtitleStepperAtItsEdges)
{
    struct Case {
        qint64 stored;
        bool canShrink;
        bool canGrow;
        qint64 afterShrink; // what a minus press stores (the stored value when disabled)
        qint64 afterGrow;
    };
    // The limits are 50 and 200. At 45 minus is disabled because the value is already under the
    // minimum, while plus adds ten and gives 55 rather than snapping to 60.
    const Case cases[] = {
        {50, false, true, 50, 60},
        {45, false, true, 45, 55}, // a value from elsewhere: still a step of ten
        {100, true, true, 90, 110},
        {200, true, false, 190, 200},
    };
    for (const Case &c : cases) {
        PlayerPane pane;
        pane.settings().set(S::subtitleSizePercent, c.stored);
        auto model = pane.model(false);
        EXPECT_EQ(model->canShrinkSubtitles(), c.canShrink) << c.stored;
        EXPECT_EQ(model->canGrowSubtitles(), c.canGrow) << c.stored;
        EXPECT_EQ(model->subtitleSizeLabel(), QString::number(c.stored) + u'%');
        // Called even where canShrinkSubtitles() is false: the model itself has to ignore the
        // press, not just the button.
        model->shrinkSubtitles();
        EXPECT_EQ(pane.settings().state().subtitleSizePercent, c.afterShrink) << c.stored;
        // Undoes the shrink before growing: from 100 the minus press leaves 90, and growing that
        // would give 100 instead of the expected 110.
        pane.settings().set(S::subtitleSizePercent, c.stored);
        model->growSubtitles();
        EXPECT_EQ(pane.settings().state().subtitleSizePercent, c.afterGrow) << c.stored;
        EXPECT_EQ(pane.app.settings()->get(S::subtitleSizePercent.name).toInteger(), c.afterGrow);
    }
}

TEST(PlayerSettingsModelTest, PaletteMarksOnDesktopAndTv)
{
    PlayerPane pane;
    auto desktop = pane.model(false);
    auto tv = pane.model(true);
    // Colours are 0xAARRGGBB. Sixty-four bits keep an opaque colour positive, since its alpha sets
    // the top bit of a 32-bit number.
    const qint64 white = 0xFFFFFFFF;
    const qint64 cyan = 0xFF00BCD4;

    pane.settings().set(S::subtitleTextColor, quint32(0xFF4DD0E1)); // from the player's own subtitle page
    // This colour is in neither palette: the desktop then marks no row, while the TV list falls
    // back to marking white.
    EXPECT_EQ(desktop->textColorChoices()->currentIndex(), -1);
    EXPECT_EQ(tv->textColorChoices()->currentIndex(), playerRowOf(*tv->textColorChoices(), white));

    pane.settings().set(S::subtitleTextColor, quint32(cyan));
    EXPECT_EQ(desktop->textColorChoices()->currentIndex(), playerRowOf(*desktop->textColorChoices(), cyan));
    EXPECT_EQ(tv->textColorChoices()->currentLabel(), u"Cyan"_s);

    // Transparent is a text colour like any other; the choice goes to its own setting only.
    const int transparent = playerRowOf(*desktop->textColorChoices(), qint64(0));
    // Stops the test before choose() could be given -1, and fixes the place of the transparent
    // entry.
    ASSERT_EQ(transparent, 9);
    desktop->textColorChoices()->choose(transparent);
    // Zero is a real choice here, fully transparent black, so it must be stored as such and not be
    // taken for an unset colour.
    EXPECT_EQ(pane.settings().state().subtitleTextColor, 0u);
    EXPECT_EQ(pane.app.settings()->get(S::subtitleTextColor.name).toInteger(), 0);
    EXPECT_EQ(pane.settings().state().subtitleBackgroundColor, S::subtitleBackgroundColor.fallbackArgb);
    tv->backgroundColorChoices()->choose(2); // yellow
    EXPECT_EQ(pane.settings().state().subtitleBackgroundColor, 0xFFFFEB3Bu);
    // Picked on the TV model and read from the desktop one: both follow the same settings.
    EXPECT_EQ(desktop->subtitleBackgroundColor(), QColor::fromRgba(0xFFFFEB3B));
}

TEST(PlayerSettingsModelTest, PickersWriteTheirSettingAndMarkTheStoredValue)
{
    PlayerPane pane;
    auto tv = pane.model(true);
    tv->seekForwardChoices()->choose(playerRowOf(*tv->seekForwardChoices(), qint64(30)));
    tv->seekBackwardChoices()->choose(0);
    tv->bufferSizeChoices()->choose(playerRowOf(*tv->bufferSizeChoices(), qint64(64)));
    tv->refreshRateChoices()->choose(playerRowOf(*tv->refreshRateChoices(), u"50"_s));
    tv->audioBoostChoices()->choose(playerRowOf(*tv->audioBoostChoices(), 6.0));
    tv->subtitleSizeChoices()->choose(tv->subtitleSizeChoices()->rowCount() - 1);
    const SettingsState &state = pane.settings().state();
    EXPECT_EQ(state.seekForwardSeconds, 30);
    EXPECT_EQ(state.seekBackwardSeconds, 5);
    EXPECT_EQ(state.bufferSizeMB, 64);
    EXPECT_EQ(state.screenRefreshRateMode, u"50"_s);
    EXPECT_EQ(state.audioBoostDb, 6.0);
    EXPECT_EQ(state.subtitleSizePercent, 200);
    EXPECT_EQ(tv->seekForwardLabel(), u"30 seconds"_s);
    EXPECT_EQ(tv->bufferSizeLabel(), u"64 MB"_s);
    EXPECT_EQ(tv->refreshRateLabel(), u"50 Hz"_s);
    EXPECT_EQ(tv->audioBoostLabel(), u"+6 dB"_s);
    EXPECT_EQ(tv->bufferSizeChoices()->currentLabel(), u"64 MB"_s);
    EXPECT_EQ(tv->audioBoostChoices()->labelAt(1), u"+3.5 dB (recommended)"_s);
    // Sixteen rows fit the stepper's range in tens: (200 - 50) / 10 + 1 = 16, and the last row
    // stored 200 above.
    EXPECT_EQ(tv->subtitleSizeChoices()->rowCount(), 16);

    pane.settings().set(S::seekForwardSeconds, qint64(7)); // from another device
    EXPECT_EQ(tv->seekForwardLabel(), u"7 seconds"_s);
    // Seven seconds is not offered, so the label still tells the true value while no row is
    // marked.
    EXPECT_EQ(tv->seekForwardChoices()->currentIndex(), -1);
}

TEST(PlayerSettingsModelTest, StartOnLastChannelIsItsOwnKey)
{
    PlayerPane pane;
    auto model = pane.model(false);
    EXPECT_FALSE(model->startOnLastChannel()); // absent reads as off
    model->setStartOnLastChannel(true);
    EXPECT_TRUE(model->startOnLastChannel());
    syncWait(pane.app.settings()->flush());
    EXPECT_EQ(pane.app.settings()->get(S::startOnLastChannel.name), QCborValue(true));
    model->setStartOnLastChannel(false);
    // Switching off writes an explicit false; the key is not removed. Comparing whole CBOR values
    // also checks that the type is a boolean, not a number.
    EXPECT_EQ(pane.app.settings()->get(S::startOnLastChannel.name), QCborValue(false));
}
