#include "ui/player_launcher.h"

#include "platform/clock.h"
#include "ui/navigator.h"
#include "ui/route_observer.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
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
    // The page fades in from black and out again, on the page stack's side.
    EXPECT_EQ(rig.pushes.first().at(2).toInt(), PlayerLauncher::kOpenTransitionMs);
    EXPECT_EQ(rig.pushes.first().at(3).toInt(), PlayerLauncher::kCloseTransitionMs);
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

// The application's page stack reports a pushed page before the push returns. A launcher
// that started waiting for its page only after the push never saw the page, and took it
// for open for ever: a channel played once per run.
TEST(PlayerLauncher, PlaysAgainAfterEveryCloseWhenTheStackReportsAtOnce)
{
    Rig rig;
    QList<QObject *> pages{&rig.home};
    std::vector<std::unique_ptr<QObject>> players;
    QObject::connect(&rig.navigator, &Navigator::pushRequested, &rig.navigator, [&] {
        players.push_back(std::make_unique<QObject>());
        pages.append(players.back().get());
        rig.stack(pages);
    });
    QObject::connect(&rig.navigator, &Navigator::popRequested, &rig.navigator, [&] {
        pages.removeLast();
        rig.stack(pages);
    });
    rig.stack(pages);
    for (int round = 1; round <= 3; ++round) {
        bool returned = false;
        bool pushed = false;
        const QVariantMap properties{{u"initialIndex"_s, round}};
        auto caller = [&]() -> QCoro::Task<void> {
            pushed = co_await rig.launcher.push(properties);
            returned = true;
        };
        auto task = caller();
        ASSERT_EQ(rig.pushes.size(), round) << "play number " << round << " was refused";
        EXPECT_TRUE(rig.launcher.isPlayerActive());
        EXPECT_FALSE(rig.launcher.open({})) << "a second player over the first";
        rig.navigator.pop(); // the player closes
        QCoreApplication::processEvents();
        EXPECT_TRUE(returned) << round;
        EXPECT_TRUE(pushed) << round;
        EXPECT_FALSE(rig.launcher.isPlayerActive()) << round;
        rig.clock.advance(PlayerLaunchGate::kMinimumIntervalMs);
    }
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

// The page keeps the launcher's "channels" as QML values, whose numbers are all doubles; the
// items read back from them must be the items handed over (a live channel of type 0 with a
// number, a movie), not dropped for a number of the wrong kind.
TEST(PlayerLauncher, ChannelsComeBackWholeThroughThePage)
{
    const QString live = u"http://127.0.0.1:9/live/1.ts"_s;
    const QString logo = u"http://127.0.0.1:9/logo/1.png"_s;
    const QString movie = u"http://127.0.0.1:9/movie/2.mp4"_s;
    const QList<M3UChannel> channels{
        M3UChannel(M3UChannel::EntryTexts{u"Kanal 1 HD", live, logo, QStringView(u"ch1")}, u"Haber"_s, StreamType::live,
                   std::optional<qint64>(7)),
        M3UChannel(M3UChannel::EntryTexts{u"Film 2", movie, QStringView(), std::nullopt}, u"Filmler"_s,
                   StreamType::movie, std::nullopt),
    };
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQml\nQtObject { property var channels: []; property int initialIndex }",
                      QUrl(u"qrc:/player_page_test.qml"_s));
    std::unique_ptr<QObject> page(component.createWithInitialProperties(PlayerLauncher::pageProperties(channels, 1)));
    ASSERT_TRUE(page) << component.errorString().toStdString();

    const QList<M3UChannel> read = PlayerLauncher::channelsOf(page->property("channels").toList());
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0], channels[0]);
    EXPECT_EQ(read[1], channels[1]);
    EXPECT_EQ(page->property("initialIndex").toInt(), 1);
}
