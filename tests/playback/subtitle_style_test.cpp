/*
 * Checks how subtitle settings turn into a SubtitleStyle. The tests write values through a rig
 * into a real box in a temporary folder, call SubtitleStyle::fromSettings on that box and compare
 * the resulting sizes, position and colours. Missing or unusable values must end in the defaults.
 */
#include "playback/subtitle_style.h"

#include "platform/log.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "support/sync_wait.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Members are destroyed in reverse order, so the box handle and the store go before the folder
// that holds their files is deleted.
struct SubtitleSettingsRig {
    QTemporaryDir dir;
    BoxStore store;
    std::shared_ptr<Box> settings;

    SubtitleSettingsRig()
    {
        // The home folder has to be set first, since openBox is given only a name.
        store.setHome(dir.path());
        settings = syncWait(store.openBox(Storage::Boxes::settings.name));
    }
    void put(QLatin1StringView key, const QCborValue &value) { syncWait(settings->put(QString(key), value)); }
};
} // namespace

TEST(SubtitleStyle, DefaultsWithoutAnyStoredValue)
{
    SubtitleSettingsRig rig;
    const SubtitleStyle style = SubtitleStyle::fromSettings(rig.settings.get());
    EXPECT_EQ(style, SubtitleStyle());
    EXPECT_EQ(style.fontPx(), 32);
    EXPECT_EQ(style.bottomPercent, 6);
    EXPECT_EQ(SubtitleStyle::fromSettings(nullptr), SubtitleStyle());
}

// The height above the bottom edge: a number clamped to 0..40; anything else is 6, logged.
TEST(SubtitleStyle, StoredHeightIsClampedAndOtherKindsReadAsSix)
{
    // `bottom` is the exact value kept and `shown` the whole number: 7.4 stays 7.4 but is shown as
    // 7. Clamping 55 to 40 is silent; only the fallback is logged.
    struct Case {
        const char *what;
        QCborValue stored;
        double bottom;
        int shown;
        bool logged;
    };
    const Case cases[] = {
        {"integer", 10, 10, 10, false},
        {"odd number", 5, 5, 5, false},
        {"real", 7.4, 7.4, 7, false},
        {"above 40", 55, 40, 40, false},
        {"below 0", -3, 0, 0, false},
        {"text", u"12"_s, 6, 6, true},
        {"bool", true, 6, 6, true},
        {"list", QCborArray{1}, 6, 6, true},
        {"not finite", std::numeric_limits<double>::infinity(), 6, 6, true},
    };
    for (const Case &c : cases) {
        SubtitleSettingsRig rig;
        rig.put(Storage::Settings::subtitleBottomPct.name, c.stored);
        // Begins after the write, so the search below is about what fromSettings logs.
        const LogCapture capture;
        const SubtitleStyle style = SubtitleStyle::fromSettings(rig.settings.get());
        EXPECT_EQ(style.bottomPercent, c.bottom) << c.what;
        EXPECT_EQ(style.shownBottomPercent(), c.shown) << c.what;
        EXPECT_EQ(capture.contains(u"subtitle_bottom_pct"_s), c.logged) << c.what;
    }
}

TEST(SubtitleStyle, SizeAndColoursComeFromTheSettings)
{
    SubtitleSettingsRig rig;
    rig.put(Storage::Settings::subtitleSizePercent.name, 120);
    rig.put(Storage::Settings::subtitleTextColor.name, qint64(0xFFFFEB3B));
    rig.put(Storage::Settings::subtitleBackgroundColor.name, qint64(0x99000000));
    const SubtitleStyle style = SubtitleStyle::fromSettings(rig.settings.get());
    // 120 percent of the default 32 is 38.4, and the preview is 0.55 of that, 21.12.
    EXPECT_DOUBLE_EQ(style.fontPx(), 38.4);
    EXPECT_DOUBLE_EQ(style.previewFontPx(), 21.12);
    EXPECT_EQ(style.textArgb, 0xFFFFEB3Bu);
    EXPECT_EQ(style.backgroundArgb, 0x99000000u);

    // 150 percent of 32 is 48, seen by building a new style.
    rig.put(Storage::Settings::subtitleSizePercent.name, 150);
    EXPECT_DOUBLE_EQ(SubtitleStyle::fromSettings(rig.settings.get()).fontPx(), 48);
}
