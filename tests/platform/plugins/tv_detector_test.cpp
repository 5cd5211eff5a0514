#include "platform/log.h"
#include "platform/plugins/tv_detector.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
const QString kRefused = u"[TvDetector] TV zorlaması telefon boyutunda ekranda yok sayıldı"_s;

QString forced(const QString &override, bool detected)
{
    return u"[TvDetector] arayüz modu zorlandı: "_s + override + u" (algılanan="_s + (detected ? u"true"_s : u"false"_s)
        + u")"_s;
}

QStringList tvLines(const LogCapture &capture) { return capture.lines().filter(u"[TvDetector]"_s); }
} // namespace

TEST(TvDetector, AppliesTheOverrideOnce)
{
    struct Case {
        const char *what;
        std::optional<QString> override;
        std::optional<double> shortestSide;
        bool expectedTv;
        QStringList expectedLines;
    };
    const Case cases[] = {
        {"no key", std::nullopt, 1080.0, false, {}},
        {"auto", u"auto"_s, 1080.0, false, {}},
        {"tv on a small screen", u"tv"_s, 599.9, false, {kRefused, forced(u"tv"_s, false)}},
        {"tv at exactly 600", u"tv"_s, 600.0, true, {forced(u"tv"_s, false)}},
        {"tv unmeasured", u"tv"_s, std::nullopt, true, {forced(u"tv"_s, false)}},
        {"phone", u"phone"_s, 1080.0, false, {forced(u"phone"_s, false)}},
        {"upper case is another text", u"TV"_s, 1080.0, false, {forced(u"TV"_s, false)}},
        {"untrimmed is another text", u" tv"_s, 1080.0, false, {forced(u" tv"_s, false)}},
        {"any other text", u"tablet"_s, std::nullopt, false, {forced(u"tablet"_s, false)}},
    };
    for (const Case &c : cases) {
        TvDetector detector;
        LogCapture capture;
        detector.applyOverride(c.override, c.shortestSide);
        EXPECT_EQ(detector.isTv(), c.expectedTv) << c.what;
        EXPECT_EQ(tvLines(capture), c.expectedLines) << c.what;
    }
}

TEST(TvDetector, ReportsWhatWasDetectedBeforeTheOverride)
{
    TvDetector detector(true);
    LogCapture capture;
    detector.applyOverride(u"phone"_s, 1080.0);
    EXPECT_FALSE(detector.isTv());
    EXPECT_EQ(tvLines(capture), QStringList{forced(u"phone"_s, true)});
}

TEST(TvDetector, StartsInDesktopModeAndInitChangesNothing)
{
    TvDetector detector;
    syncWait(detector.init());
    EXPECT_FALSE(detector.isTv());
}
