/*
 * Checks how the TV mode is settled from two sources: the platform's answer, which init fetches
 * over the plugin channel, and the stored override, which applyOverride weighs against the
 * screen's shortest side. Init has to run first, since the override is applied on top of what was
 * detected and the log line names that earlier value. Each outcome is checked twice, through isTv
 * and through the exact lines logged.
 */
#include "platform/log.h"
#include "platform/plugins/plugin_registry.h"
#include "platform/plugins/tv_detector.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
const QString kRefused = u"[TvDetector] TV zorlaması telefon boyutunda ekranda yok sayıldı"_s;

// The override is quoted exactly as stored, and detected is the value from before it:
// forced(u"tv"_s, false) ends in "tv (algılanan=false)".
QString forced(const QString &override, bool detected)
{
    return u"[TvDetector] arayüz modu zorlandı: "_s + override + u" (algılanan="_s + (detected ? u"true"_s : u"false"_s)
        + u")"_s;
}

// Keeps the detector's own lines, so that anything else logged during the capture cannot upset a
// comparison.
QStringList tvLines(const LogCapture &capture) { return capture.lines().filter(u"[TvDetector]"_s); }

// The platform's TV detection as the program registers it: one answer for the whole run.
class PlatformAnswer : public MethodChannelHandler {
public:
    explicit PlatformAnswer(QVariant answer) : m_answer(std::move(answer)) {}
    QCoro::Task<QVariant> handle(QString method, QVariantMap) override
    {
        // A client asking under any other method name gets an exception, not the prepared answer.
        if (method != u"isTv")
            throw PlatformException(u"not_implemented"_s, method);
        co_return m_answer;
    }

private:
    QVariant m_answer;
};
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
    // The limit of 600 is inclusive: 599.9 refuses tv, 600.0 takes it, and an unmeasured side does
    // not stand in the way. A refused tv logs two lines, the refusal first. Texts are compared
    // exactly, so "TV" and " tv" are logged as overrides but do not switch the TV mode on.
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
        // Has to exist before applyOverride, which writes the lines during the call.
        LogCapture capture;
        detector.applyOverride(c.override, c.shortestSide);
        EXPECT_EQ(detector.isTv(), c.expectedTv) << c.what;
        EXPECT_EQ(tvLines(capture), c.expectedLines) << c.what;
    }
}

TEST(TvDetector, ReportsWhatWasDetectedBeforeTheOverride)
{
    // Starts as a TV, so the "true" expected in the log can only be the value from before the
    // override.
    TvDetector detector(true);
    LogCapture capture;
    detector.applyOverride(u"phone"_s, 1080.0);
    EXPECT_FALSE(detector.isTv());
    EXPECT_EQ(tvLines(capture), QStringList{forced(u"phone"_s, true)});
}

TEST(TvDetector, StartsInDesktopModeAndInitWithoutThePlatformsChannelChangesNothing)
{
    TvDetector detector;
    syncWait(detector.init(PluginRegistry()));
    EXPECT_FALSE(detector.isTv());
}

// The platform says TV when the program was started as one; the stored override still
// decides over that answer, and an answer that is no yes or no is none.
TEST(TvDetector, TakesThePlatformsAnswerBeforeTheOverride)
{
    struct Case {
        const char *what;
        QVariant answer;
        std::optional<QString> override;
        bool expectedTv;
        QStringList expectedLines;
    };
    // Every case is applied with a side of 1080, so the size limit plays no part. QVariant would
    // convert the text "1" to true; the last case shows that the detector does not accept such a
    // conversion.
    const Case cases[] = {
        {"platform TV, no key", true, std::nullopt, true, {}},
        {"platform TV, auto", true, u"auto"_s, true, {}},
        {"platform TV, phone wins", true, u"phone"_s, false, {forced(u"phone"_s, true)}},
        {"platform desktop, no key", false, std::nullopt, false, {}},
        {"platform desktop, tv wins", false, u"tv"_s, true, {forced(u"tv"_s, false)}},
        {"an answer that is no boolean", u"1"_s, std::nullopt, false, {}},
    };
    for (const Case &c : cases) {
        PluginRegistry plugins;
        plugins.registerPlugin(QString::fromLatin1(TvDetector::kChannel), std::make_shared<PlatformAnswer>(c.answer));
        TvDetector detector;
        syncWait(detector.init(plugins));
        // Begins after init, so only what the override logs is compared.
        LogCapture capture;
        detector.applyOverride(c.override, 1080.0);
        EXPECT_EQ(detector.isTv(), c.expectedTv) << c.what;
        EXPECT_EQ(tvLines(capture), c.expectedLines) << c.what;
    }
}
