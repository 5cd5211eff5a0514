#include "ui/player_launcher.h"

#include "platform/clock.h"
#include "ui/navigator.h"
#include "ui/route_observer.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
struct Rig {
    ManualClock clock;
    Navigator navigator{clock};
    QQuickItem view;
    QObject home;
    PlayerLauncher launcher{navigator, clock};
    QSignalSpy pushes{&navigator, &Navigator::pushRequested};

    Rig() { navigator.attach(&view); }
    // The page stack shows what the navigator was asked to push.
    void stack(const QList<QObject *> &pages) { navigator.routeObserver()->update(pages); }
};
} // namespace

TEST(PlayerLauncher, OpensOnePlayerAndTheCallerResumesWhenItCloses)
{
    Rig rig;
    rig.stack({&rig.home});
    bool accepted = false;
    bool returned = false;
    QVariantMap inputs;
    inputs.insert(u"initialIndex"_s, 3);
    auto caller = [&]() -> QCoro::Task<void> {
        accepted = co_await rig.launcher.push(inputs);
        returned = true;
    };
    auto task = caller();
    ASSERT_EQ(rig.pushes.size(), 1);
    EXPECT_EQ(rig.pushes.first().at(0).toString(), u"qrc:/qt/qml/Tivalo/screens/player/PlayerScreen.qml"_s);
    EXPECT_EQ(rig.pushes.first().at(1).toMap().value(u"initialIndex"_s).toInt(), 3);
    QObject player;
    rig.stack({&rig.home, &player});
    EXPECT_FALSE(returned);

    // A second push while the player page is on the navigator: refused, even hours later.
    rig.clock.advance(4 * 3600 * 1000);
    EXPECT_FALSE(rig.launcher.open({}));
    EXPECT_EQ(rig.pushes.size(), 1);

    rig.stack({&rig.home});
    QCoreApplication::processEvents();
    EXPECT_TRUE(returned);
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(rig.launcher.open({})) << "once the player left, at once";
    EXPECT_EQ(rig.pushes.size(), 2);
}

TEST(PlayerLauncher, ADoublePressOpensOnePlayer)
{
    struct Case {
        qint64 gapMs;
        int pushes;
    };
    for (const Case c : {Case{799, 1}, Case{800, 2}}) {
        Rig rig;
        rig.stack({&rig.home});
        QObject player;
        ASSERT_TRUE(rig.launcher.open({}));
        rig.stack({&rig.home, &player});
        rig.stack({&rig.home}); // closed at once
        rig.clock.advance(c.gapMs);
        rig.launcher.open({});
        EXPECT_EQ(rig.pushes.size(), c.pushes) << c.gapMs;
    }
}

TEST(PlayerLauncher, ARefusedPushCompletesAtOnceWithFalse)
{
    Rig rig;
    ASSERT_TRUE(rig.launcher.open({}));
    bool done = false;
    bool accepted = true;
    auto caller = [&]() -> QCoro::Task<void> {
        accepted = co_await rig.launcher.push(QVariantMap());
        done = true;
    };
    auto task = caller();
    EXPECT_TRUE(done);
    EXPECT_FALSE(accepted);
}
