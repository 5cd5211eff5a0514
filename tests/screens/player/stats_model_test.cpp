#include "screens/player/stats_model.h"

#include "platform/async/one_shot.h"
#include "platform/clock.h"
#include "playback/player_session.h"
#include "support/fake_player.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Reads what the property holds when asked, and answers only when the test says so while
// `slow` is set: an older refresh can then finish after a newer one.
class SlowReadPlayer : public FakePlayer {
public:
    bool slow = false;
    OneShot gate;
    int codecReads = 0; // one per refresh
    QCoro::Task<QString> getProperty(QString name) override
    {
        if (name == u"video-codec")
            ++codecReads;
        const QString value = properties().value(name).toString();
        if (slow)
            co_await gate.wait();
        co_return value;
    }
};

// A movie session over a fake player, the panel's model on it.
struct StatsRig {
    ManualClock clock;
    ManualScheduler scheduler{clock};
    SlowReadPlayer *player = nullptr;
    std::unique_ptr<PlayerSession> session;
    std::unique_ptr<StatsModel> stats;

    StatsRig()
    {
        PlayerSession::Services services;
        services.scheduler = &scheduler;
        services.createPlayer = [this](const PlayerConfiguration &) {
            auto p = std::make_unique<SlowReadPlayer>();
            player = p.get();
            return p;
        };
        M3UChannel::Fields fields;
        fields.name = u"Film"_s;
        fields.url = u"http://tv.example/movie/u/p/1.mp4"_s;
        fields.type = StreamType::movie;
        session = std::make_unique<PlayerSession>(PlayerSession::Inputs{{M3UChannel(fields)}, 0, {}}, services);
        session->start();
        settle();
        stats = std::make_unique<StatsModel>(*session);
    }
    ~StatsRig()
    {
        stats.reset();
        syncWait(session->teardown());
    }
    static void settle()
    {
        for (int i = 0; i < 6; ++i)
            QCoreApplication::processEvents();
    }
    QString row(const QString &label) const
    {
        for (const QVariant &line : stats->rows()) {
            if (line.toMap().value(u"label"_s) == label)
                return line.toMap().value(u"value"_s).toString();
        }
        return u"(none)"_s;
    }
    int reads() const { return player->codecReads; }
};
} // namespace

TEST(StatsModel, OnReadsAtOnceThenEverySecondOffStopsAndKeepsTheValues)
{
    StatsRig rig;
    // Before the first answer every line fed by libmpv shows N/A, and nothing has stalled.
    EXPECT_EQ(rig.row(u"Resolution"_s), u"N/A"_s);
    EXPECT_EQ(rig.row(u"Rebuffering"_s), u"—"_s);
    EXPECT_EQ(rig.row(u"HDR"_s), u"(none)"_s);

    syncWait(rig.player->setProperty(u"width"_s, u"1920"_s));
    syncWait(rig.player->setProperty(u"height"_s, u"1080"_s));
    rig.stats->toggle();
    rig.settle();
    EXPECT_TRUE(rig.stats->shown());
    EXPECT_EQ(rig.reads(), 1);
    EXPECT_EQ(rig.row(u"Resolution"_s), u"1920x1080"_s);

    rig.scheduler.advance(StatsModel::kRefreshMs * 3);
    rig.settle();
    EXPECT_EQ(rig.reads(), 4);

    rig.stats->toggle();
    syncWait(rig.player->setProperty(u"width"_s, u"1280"_s));
    rig.scheduler.advance(StatsModel::kRefreshMs * 5);
    rig.settle();
    EXPECT_EQ(rig.reads(), 4);
    EXPECT_EQ(rig.row(u"Resolution"_s), u"1920x1080"_s) << "kept while off";
}

// A refresh that is still waiting when a newer one finishes is dropped when it comes in.
TEST(StatsModel, AnOlderSlowerAnswerNeverReplacesANewerOne)
{
    StatsRig rig;
    syncWait(rig.player->setProperty(u"width"_s, u"640"_s));
    syncWait(rig.player->setProperty(u"height"_s, u"360"_s));
    rig.stats->toggle(); // the first refresh reads 640x360 at once
    rig.settle();
    ASSERT_EQ(rig.row(u"Resolution"_s), u"640x360"_s);

    syncWait(rig.player->setProperty(u"width"_s, u"800"_s));
    rig.player->slow = true;
    QCoro::Task<void> older = rig.stats->refresh(); // has read 800x360, not yet answered
    rig.player->slow = false;
    syncWait(rig.player->setProperty(u"width"_s, u"1920"_s));
    syncWait(rig.player->setProperty(u"height"_s, u"1080"_s));
    syncWait(rig.stats->refresh());
    EXPECT_EQ(rig.row(u"Resolution"_s), u"1920x1080"_s);
    rig.player->gate.complete();
    syncWait(std::move(older));
    EXPECT_EQ(rig.row(u"Resolution"_s), u"1920x1080"_s);
}

TEST(StatsModel, AnswersAfterSwitchingOffOrClosingAreDropped)
{
    StatsRig rig;
    rig.stats->toggle();
    rig.settle();
    syncWait(rig.player->setProperty(u"width"_s, u"1920"_s));
    syncWait(rig.player->setProperty(u"height"_s, u"1080"_s));
    rig.player->slow = true;
    QCoro::Task<void> pending = rig.stats->refresh();
    rig.stats->toggle();
    rig.player->gate.complete();
    syncWait(std::move(pending));
    EXPECT_EQ(rig.row(u"Resolution"_s), u"N/A"_s);
}
