// How long a stats-panel refresh holds the UI thread, on real libmpv (no picture or sound)
// playing the 720p MPEG-TS fixture from the loopback server. Every event the UI thread
// handles is timed; a refresh's hold is the longest single event while it runs (its nine
// property requests going out, and each answer coming back and being applied), beside the
// same window's longest event without a refresh (the anchor: what playback alone costs the
// thread). The request part is also timed alone, and the rows the panel binds to. The first
// refresh in this fresh process is the cold figure. Each event is timed twice: by the wall
// clock (what the viewer would feel, preemption on a loaded machine included) and by the UI
// thread's own CPU time (the work the refresh itself does).
#include "bench_figures.h"
#include "platform/clock.h"
#include "playback/mpv_player.h"
#include "playback/player_session.h"
#include "screens/player/stats_model.h"
#include "support/http_test_server.h"
#include "support/media_fixtures.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
// Times every event the UI thread delivers.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

class TimedApp : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;
    double longestMs = 0;
    double longestCpuMs = 0;
    bool notify(QObject *receiver, QEvent *event) override
    {
        QElapsedTimer timer;
        timer.start();
        const double cpu = threadCpuMs();
        const bool handled = QCoreApplication::notify(receiver, event);
        longestMs = std::max(longestMs, msSince(timer));
        longestCpuMs = std::max(longestCpuMs, threadCpuMs() - cpu);
        return handled;
    }
};

bool waitUntil(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return done();
}

QCoro::Task<void> refreshed(StatsModel &stats, bool *done)
{
    co_await stats.refresh();
    *done = true;
}

struct Hold {
    double issueMs = 0;   // from the call until the requests are out
    double longestMs = 0; // the longest event while the refresh ran
    double longestCpuMs = 0;
    double windowMs = 0;  // how long the refresh took in all
};

Hold oneRefresh(TimedApp &app, StatsModel &stats)
{
    Hold hold;
    bool done = false;
    app.longestMs = 0;
    app.longestCpuMs = 0;
    QElapsedTimer timer;
    timer.start();
    const double cpu = threadCpuMs();
    auto task = refreshed(stats, &done);
    hold.issueMs = msSince(timer);
    const double issueCpuMs = threadCpuMs() - cpu;
    waitUntil([&] { return done; }, 5000);
    hold.windowMs = msSince(timer);
    hold.longestMs = std::max(app.longestMs, hold.issueMs);
    hold.longestCpuMs = std::max(app.longestCpuMs, issueCpuMs);
    return hold;
}

double idleWindow(TimedApp &app, double ms)
{
    app.longestMs = 0;
    QElapsedTimer timer;
    timer.start();
    waitUntil([&] { return msSince(timer) >= ms; }, int(ms) + 100);
    return app.longestMs;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

void print(const char *name, const std::vector<double> &values)
{
    std::printf("%s: median %.3f ms, p99 %.3f ms, max %.3f ms (%zu runs)\n", name, percentile(values, 0.5),
                percentile(values, 0.99), percentile(values, 1.0), values.size());
}
} // namespace

int main(int argc, char **argv)
{
    TimedApp app(argc, argv);
    QTemporaryDir media;
    HttpTestServer server;
    HttpTestResponse stream;
    stream.headers = {{"Content-Type", "video/mp2t"}};
    {
        QFile file(MediaFixtures::path(media.path(), MediaFixtures::Kind::ts720p));
        stream.body = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    server.route("GET", u"/movie/720p.ts"_s, stream);
    ManualClock clock;
    ManualScheduler scheduler(clock); // the model's own 1 s timer stays still; refreshes are called here
    PlayerSession::Services services;
    services.scheduler = &scheduler;
    services.createPlayer = [](const PlayerConfiguration &configuration) -> std::unique_ptr<Player> {
        auto player = MpvPlayer::create(configuration);
        syncWait(player->setProperty(u"ao"_s, u"null"_s));
        player->decodeWithoutSurface();
        return player;
    };
    M3UChannel::Fields fields;
    fields.name = u"720p"_s;
    fields.url = server.url(u"/movie/720p.ts"_s).toString();
    fields.type = StreamType::movie;
    auto session = std::make_unique<PlayerSession>(PlayerSession::Inputs{{M3UChannel(fields)}, 0, {}}, services);
    session->start();
    if (!waitUntil([&] { return session->isFirstFrameReady(); }, 15000)) {
        std::fprintf(stderr, "no first frame: %s\n", qPrintable(session->lastErrorText()));
        return 1;
    }
    auto stats = std::make_unique<StatsModel>(*session);
    stats->toggle(); // on: the first refresh starts here
    waitUntil([&] { return false; }, 300);

    const Hold cold = oneRefresh(app, *stats);
    std::printf("stats_refresh_cold: issue %.3f ms, longest UI-thread event %.3f ms, answered after %.2f ms\n",
                cold.issueMs, cold.longestMs, cold.windowMs);

    std::vector<double> issue, longest, longestCpu, window, anchor, rows;
    for (int i = 0; i < 200; ++i) {
        const Hold hold = oneRefresh(app, *stats);
        issue.push_back(hold.issueMs);
        longest.push_back(hold.longestMs);
        longestCpu.push_back(hold.longestCpuMs);
        window.push_back(hold.windowMs);
        anchor.push_back(idleWindow(app, hold.windowMs));
        QElapsedTimer timer;
        timer.start();
        const QVariantList lines = stats->rows();
        rows.push_back(msSince(timer));
        if (lines.isEmpty())
            return 1;
    }
    print("stats_refresh_issue", issue);
    print("stats_refresh_longest_event", longest);
    print("stats_refresh_longest_event_thread_cpu", longestCpu);
    print("stats_refresh_rows", rows);
    print("stats_refresh_answered_after", window);
    print("anchor_longest_event_same_window_without_refresh", anchor);

    stats.reset();
    bool released = false;
    auto closing = [](PlayerSession *s, bool *done) -> QCoro::Task<void> {
        co_await s->teardown();
        *done = true;
    };
    auto task = closing(session.get(), &released);
    waitUntil([&] { return released; }, 10000);
    return 0;
}
