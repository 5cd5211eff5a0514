#include "ui/navigator.h"

#include "platform/clock.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>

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
bool writeQml(const QString &path, const QByteArray &qml)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(qml) == qml.size();
}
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

// A prepared page is compiled in the page stack's engine before its push, once however often
// it is asked for, and the push's own load of the same address takes the compiled page (the
// file changed on disk afterwards is not read again). Without a page stack in an engine
// nothing is loaded; a page that does not compile is never ready; prepared pages go with the
// page stack.
TEST(Navigator, APreparedPageIsCompiledOnceAheadOfItsPush)
{
    QTemporaryDir dir;
    const QString page = QUrl::fromLocalFile(dir.filePath(u"Page.qml"_s)).toString();
    const QString broken = QUrl::fromLocalFile(dir.filePath(u"Broken.qml"_s)).toString();
    ASSERT_TRUE(writeQml(dir.filePath(u"Page.qml"_s), "import QtQuick\nItem { objectName: \"compiled ahead\" }\n"));
    ASSERT_TRUE(writeQml(dir.filePath(u"Broken.qml"_s), "import QtQuick\nItem { noSuchProperty: 1 }\n"));

    ManualClock clock;
    Navigator navigator(clock);
    navigator.prepare(page); // no page stack yet
    EXPECT_FALSE(navigator.isPrepared(page));
    QQuickItem outsideAnyEngine;
    navigator.attach(&outsideAnyEngine);
    navigator.prepare(page);
    EXPECT_FALSE(navigator.isPrepared(page));

    QQmlEngine engine;
    QQmlComponent host(&engine);
    host.setData("import QtQuick\nItem {}\n", QUrl(u"qrc:/navigator_test/host.qml"_s));
    std::unique_ptr<QObject> stack(host.create());
    ASSERT_NE(stack, nullptr) << host.errorString().toStdString();
    navigator.attach(qobject_cast<QQuickItem *>(stack.get()));
    navigator.prepare(page);
    navigator.prepare(page);
    navigator.prepare(broken);
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator.isPrepared(page); }, 20'000));
    const QList<QQmlComponent *> held = stack->findChildren<QQmlComponent *>(Qt::FindDirectChildrenOnly);
    EXPECT_EQ(held.size(), 2) << "the page asked for twice is loaded once";
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::any_of(held.begin(), held.end(), [](QQmlComponent *c) { return c->isError(); }); },
                                20'000));
    EXPECT_FALSE(navigator.isPrepared(broken));

    ASSERT_TRUE(writeQml(dir.filePath(u"Page.qml"_s), "import QtQuick\nItem { objectName: \"read again\" }\n"));
    QQmlComponent push(&engine, QUrl(page)); // as the page stack loads a pushed address
    ASSERT_TRUE(push.isReady()) << push.errorString().toStdString();
    std::unique_ptr<QObject> made(push.create());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->objectName(), u"compiled ahead"_s);

    stack.reset();
    EXPECT_FALSE(navigator.isPrepared(page));
}
