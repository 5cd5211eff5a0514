#include "screens/dashboard/main_dashboard_model.h"

#include "catalogue/channel_provider.h"
#include "catalogue/history_key.h"
#include "catalogue/launch_link.h"
#include "platform/clock.h"
#include "platform/navigation.h"
#include "playback/watch_next_service.h"
#include "storage/box_store.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace dashboard_launch_test {

// A platform that started the application with `link` and records the home channels.
class RecordingWatchNext : public WatchNextService {
public:
    std::optional<QString> link;
    QList<QCborArray> published;
    QCoro::Task<std::optional<QString>> consumeLaunchUri() override
    {
        std::optional<QString> once = link;
        link.reset();
        co_return once;
    }
    QCoro::Task<void> publishHomeChannel(QCborArray programmes) override
    {
        published.append(programmes);
        co_return;
    }
};

class PageLog : public Navigation {
public:
    QStringList pages;
    bool exists() const override { return true; }
    QObject *toastContext() const override { return nullptr; }
    bool push(const QString &page, const QVariantMap & = {}) override
    {
        pages.append(page);
        return true;
    }
    void resetToAuthGate() override {}
};

M3UChannel movieItem(const QString &name, const QString &group = u"Films"_s)
{
    M3UChannel::Fields f;
    f.name = name;
    f.url = u"http://127.0.0.1/movie/"_s + name + u".mp4"_s;
    f.group = group;
    f.type = StreamType::movie;
    return M3UChannel(f);
}

struct LaunchFixture {
    QTemporaryDir dir;
    ManualClock clock;
    ManualScheduler scheduler{clock};
    BoxStore boxes;
    ChannelNotifier channels{ChannelNotifier::Dependencies{}};
    RecordingWatchNext watchNext;
    PageLog navigation;
    std::shared_ptr<Box> settingsBox, playlists, historyTs, historyMeta, history, durations;
    std::function<void()> hook;
    int hookSets = 0;
    QList<QStringList> plays;
    std::unique_ptr<MainDashboardModel> model;

    LaunchFixture()
    {
        boxes.setHome(dir.path());
        settingsBox = syncWait(boxes.openBox(u"settings"_s));
        syncWait(settingsBox->put(u"m3u_url"_s, u"http://127.0.0.1/list.m3u"_s));
        playlists = syncWait(boxes.openBox(u"playlists"_s));
        historyTs = syncWait(boxes.openBox(u"history_ts"_s));
        historyMeta = syncWait(boxes.openBox(u"history_meta"_s));
        history = syncWait(boxes.openBox(u"history"_s));
        durations = syncWait(boxes.openBox(u"durations"_s));
        ChannelState::Changes changes;
        changes.allChannels = std::make_shared<const std::vector<M3UChannel>>(
            std::vector<M3UChannel>{movieItem(u"Cartoon"_s), movieItem(u"Locked"_s, u"Hidden"_s)});
        changes.hiddenGroups = std::make_shared<const QSet<QString>>(QSet<QString>{u"Hidden"_s});
        changes.isLoading = false;
        channels.publish(changes);
    }

    MainDashboardModel &make(bool tv)
    {
        MainDashboardModel::Dependencies deps;
        deps.scheduler = &scheduler;
        deps.channels = &channels;
        deps.settingsBox = settingsBox;
        deps.playlists = playlists;
        deps.historyTimes = historyTs;
        deps.historyMeta = historyMeta;
        deps.history = history;
        deps.durations = durations;
        deps.navigation = &navigation;
        deps.tvMode = tv;
        deps.watchNext = &watchNext;
        deps.setPlayerClosedHook = [this](std::function<void()> f) {
            hook = std::move(f);
            ++hookSets;
        };
        deps.backdropUrl = [](const QString &path) -> QString { return u"https://img.test"_s + path; };
        deps.play = [this](std::vector<M3UChannel> list, int) {
            QStringList names;
            for (const M3UChannel &c : list)
                names.append(c.name());
            plays.append(names);
        };
        model = std::make_unique<MainDashboardModel>(deps);
        return *model;
    }

    QString remember(const QString &profile, const M3UChannel &item)
    {
        const QString key = HistoryKey::of(profile, item.url());
        syncWait(historyMeta->put(key, HistoryKey::storedItem(item)));
        syncWait(historyTs->put(key, 1000));
        return key;
    }
};

TEST(DashboardLaunchLinks, PlayLinksOpenOnlyThisProfilesTitles)
{
    struct Case {
        const char *what;
        QString profile; // whose history holds the entry; no profile is active ("default")
        QString title;
        bool plays;
    };
    const Case cases[] = {
        {"own entry", u"default"_s, u"Cartoon"_s, true},
        {"another profile's entry", u"1700000000000"_s, u"Cartoon"_s, false},
        {"a title in a hidden group", u"default"_s, u"Locked"_s, false},
    };
    for (const Case &c : cases) {
        LaunchFixture f;
        const QString key = f.remember(c.profile, movieItem(c.title, c.title == u"Locked"_s ? u"Hidden"_s : u"Films"_s));
        f.watchNext.link = LaunchLink::playLink(key);
        MainDashboardModel &model = f.make(false);
        syncWait(model.runStartTask());
        EXPECT_EQ(f.plays.size(), c.plays ? 1 : 0) << c.what;
        if (c.plays) {
            EXPECT_EQ(f.plays[0], QStringList{c.title}) << c.what;
        }
    }
}

TEST(DashboardLaunchLinks, DetailAndSearchLinksEndTheStart)
{
    struct Case {
        QString link;
        QStringList pages;
    };
    const Case cases[] = {
        {LaunchLink::movieDetailLink(movieItem(u"Cartoon"_s).key()), {u"MovieDetailScreen"_s}},
        {u"tivalo://search?q="_s, {}},
        {u"tivalo://detail?stype=movie&url=nothing"_s, {}},
    };
    for (const Case &c : cases) {
        LaunchFixture f;
        f.watchNext.link = c.link;
        MainDashboardModel &model = f.make(false);
        syncWait(model.runStartTask());
        QStringList pages = f.navigation.pages;
        for (QString &page : pages)
            page = page.section(u'/', -1).section(u'.', 0, 0);
        EXPECT_EQ(pages.size(), c.pages.size()) << c.link.toStdString();
        if (!c.pages.isEmpty() && !pages.isEmpty()) {
            EXPECT_TRUE(pages[0] == c.pages[0] || pages[0] == u"ScreenNotReady"_s) << pages[0].toStdString();
        }
        EXPECT_TRUE(f.plays.isEmpty());
    }
}

TEST(DashboardLaunchLinks, TvModeSetsTheHookAndClearsItWhenTheDashboardGoes)
{
    LaunchFixture f;
    MainDashboardModel &model = f.make(true);
    syncWait(model.runStartTask());
    ASSERT_TRUE(f.hook);
    QCoreApplication::processEvents();
    const qsizetype afterStart = f.watchNext.published.size();
    // Nothing worth publishing yet (no pictures): the channel stays as it was.
    EXPECT_EQ(afterStart, 0);
    f.model.reset();
    EXPECT_FALSE(f.hook);
    EXPECT_EQ(f.hookSets, 2);

    LaunchFixture desktop;
    syncWait(desktop.make(false).runStartTask());
    EXPECT_EQ(desktop.hookSets, 0);
}

} // namespace dashboard_launch_test
