#include "ui/navigator.h"

#include "platform/clock.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// The frames of a window that has not drawn yet: callbacks wait until `endFrame`.
struct ManualFrames {
    QList<std::function<void()>> waiting;
    Navigator::FrameHook hook()
    {
        return [this](std::function<void()> callback) { waiting.append(std::move(callback)); };
    }
    void endFrame()
    {
        const auto due = std::exchange(waiting, {});
        for (const auto &callback : due)
            callback();
    }
};
} // namespace

TEST(Navigator, ResetToAuthGateIsDebouncedFor400Ms)
{
    struct Case {
        qint64 gapMs;
        int resets; // after a first reset, then a second call `gapMs` later
    };
    const Case cases[] = {{0, 1}, {399, 1}, {400, 2}, {1000, 2}};
    for (const Case &c : cases) {
        ManualClock clock;
        Navigator navigator(clock);
        QQuickItem view;
        navigator.attach(&view);
        QSignalSpy replaced(&navigator, &Navigator::replaceAllRequested);
        navigator.resetToAuthGate();
        clock.advance(c.gapMs);
        navigator.resetToAuthGate();
        EXPECT_EQ(replaced.size(), c.resets) << "gap " << c.gapMs;
        EXPECT_EQ(replaced.first().at(0).toString(), QString::fromLatin1(Navigator::kAuthGatePage));
    }
}

TEST(Navigator, ADebouncedCallDoesNotMoveTheWindow)
{
    ManualClock clock;
    Navigator navigator(clock);
    QQuickItem view;
    navigator.attach(&view);
    QSignalSpy replaced(&navigator, &Navigator::replaceAllRequested);
    navigator.resetToAuthGate();
    clock.advance(300);
    navigator.resetToAuthGate(); // swallowed; the window still counts from the first
    clock.advance(100);
    navigator.resetToAuthGate();
    EXPECT_EQ(replaced.size(), 2);
}

TEST(Navigator, ResetBeforeTheNavigatorExistsWaitsForTheNextFrame)
{
    ManualClock clock;
    ManualFrames frames;
    Navigator navigator(clock);
    navigator.setFrameHook(frames.hook());
    QSignalSpy replaced(&navigator, &Navigator::replaceAllRequested);

    navigator.resetToAuthGate();
    EXPECT_EQ(replaced.size(), 0);
    ASSERT_EQ(frames.waiting.size(), 1);

    QQuickItem view;
    navigator.attach(&view);
    frames.endFrame();
    EXPECT_EQ(replaced.size(), 1);

    // The deferred reset records no time: a reset right after it is not swallowed.
    navigator.resetToAuthGate();
    EXPECT_EQ(replaced.size(), 2);
}

TEST(Navigator, ADeferredResetDoesNothingWhenTheFrameEndsWithoutANavigator)
{
    ManualClock clock;
    ManualFrames frames;
    Navigator navigator(clock);
    navigator.setFrameHook(frames.hook());
    QSignalSpy replaced(&navigator, &Navigator::replaceAllRequested);
    navigator.resetToAuthGate();
    frames.endFrame();
    EXPECT_EQ(replaced.size(), 0);
}

TEST(Navigator, ExistsWhileItsViewDoes)
{
    ManualClock clock;
    Navigator navigator(clock);
    QSignalSpy pushed(&navigator, &Navigator::pushRequested);
    EXPECT_FALSE(navigator.exists());
    EXPECT_FALSE(navigator.push(u"page.qml"_s));
    {
        QQuickItem view;
        navigator.attach(&view);
        EXPECT_TRUE(navigator.exists());
        EXPECT_EQ(navigator.element(), &view);
        EXPECT_TRUE(navigator.push(u"page.qml"_s, {{u"id"_s, 7}}));
    }
    EXPECT_FALSE(navigator.exists());
    EXPECT_EQ(navigator.element(), nullptr);
    EXPECT_FALSE(navigator.pop());
    ASSERT_EQ(pushed.size(), 1);
    EXPECT_EQ(pushed.first().at(1).toMap().value(u"id"_s).toInt(), 7);
}
