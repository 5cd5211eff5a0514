// The quick-select panel in a real window (run it under Xvfb): a live session on the first
// channel of a 5,000-channel category, beside 199 smaller categories, every channel with a
// programme on air from the guide. First the panel is opened and its slide-in is timed frame
// by frame (the frame that shows the open panel first, then the worst frame of the slide),
// after the panel was laid out ahead as the player does (--unprepared: without);
// then the channel list is scrolled from top to bottom, one step per frame
// (scroll_frames.h). The panel, its model and its row lists are the player page's own.
#include "platform/clock.h"
#include "playback/player_session.h"
#include "screens/player/quick_select_model.h"
#include "scroll_frames.h"
#include "support/fake_player.h"
#include "support/sync_wait.h"
#include "widgets/application_look.h"

#include <QDateTime>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

using namespace Qt::StringLiterals;

namespace {
constexpr int kBigCategory = 5'000;
constexpr int kOtherCategories = 199;
constexpr int kOtherChannels = 25;

M3UChannel liveChannel(int n, const QString &group)
{
    M3UChannel::Fields f;
    f.name = u"Channel %1 HD"_s.arg(n);
    f.url = u"http://panel.example:8080/live/u/p/%1.ts"_s.arg(n);
    f.group = group;
    f.tvgId = u"ch%1"_s.arg(n);
    f.type = StreamType::live;
    return M3UChannel(f);
}

// A day of half-hour programmes for every channel, built when a row asks, as the guide
// service hands them out.
class DayGuide : public ProgramGuide {
public:
    QList<EpgProgram> programsForChannel(const QString &name, const std::optional<QString> &) const override
    {
        const qint64 start = QDateTime::currentMSecsSinceEpoch() / 86'400'000 * 86'400'000;
        QList<EpgProgram> day;
        day.reserve(48);
        for (int slot = 0; slot < 48; ++slot)
            day.append({u"Evening news on "_s + name, {}, start + slot * 1'800'000LL, start + (slot + 1) * 1'800'000LL});
        return day;
    }
};

// Waits until the window has swapped `frames` more frames, timing each from the previous
// swap; returns the frame times in ms.
std::vector<double> framesAfter(QQuickWindow &window, QElapsedTimer &clock, qint64 from, int frames)
{
    std::vector<double> times;
    qint64 last = from;
    QEventLoop loop;
    const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        times.push_back(double(now - last) / 1e6);
        last = now;
        if (int(times.size()) >= frames)
            loop.quit();
        else
            window.update();
    }, Qt::QueuedConnection);
    window.update();
    loop.exec();
    QObject::disconnect(connection);
    return times;
}
} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    applyApplicationLook();
    std::vector<M3UChannel> channels;
    channels.reserve(kBigCategory + kOtherCategories * kOtherChannels);
    for (int i = 0; i < kBigCategory; ++i)
        channels.push_back(liveChannel(i, u"TR | Big"_s));
    for (int c = 0; c < kOtherCategories; ++c)
        for (int i = 0; i < kOtherChannels; ++i)
            channels.push_back(liveChannel(kBigCategory + c * kOtherChannels + i, u"TR | Category %1"_s.arg(c)));
    std::vector<ChannelCategory> ordered(size_t(kOtherCategories + 1));
    ordered[0].name = u"TR | Big"_s;
    for (int c = 0; c < kOtherCategories; ++c)
        ordered[size_t(c + 1)].name = u"TR | Category %1"_s.arg(c);
    for (size_t i = 0; i < channels.size(); ++i)
        ordered[i < size_t(kBigCategory) ? 0 : 1 + (i - kBigCategory) / kOtherChannels].items.push_back(&channels[i]);
    QList<M3UChannel> session;
    for (const M3UChannel *channel : ordered[0].items)
        session.append(*channel);

    DayGuide guide;
    PlayerSession::Services services;
    services.scheduler = &Scheduler::system();
    services.guide = &guide;
    services.createPlayer = [](const PlayerConfiguration &) { return std::make_unique<FakePlayer>(); };
    PlayerSession player(PlayerSession::Inputs{session, 0, {}}, services);
    player.start();
    QuickSelectModel panel(
        player,
        [&ordered](const QList<M3UChannel> &list, const QString &url) {
            return QuickSelect::prepareCategories(ordered, {}, {}, {}, {}, list, url, u"Recently Watched"_s,
                                                  u"Favourites"_s);
        },
        false);
    panel.setNumbering([](const M3UChannel &c) {
        return int(c.url().section(u'/', -1).section(u'.', 0, 0).toInt()) + 1;
    });

    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem *root = ScrollFrames::showTab(
        engine, window, "import QtQuick\nimport Tivalo\nItem { property var model: null\n"
                        "PlayerQuickSelectPanel { objectName: \"panel\"; anchors.top: parent.top; "
                        "anchors.bottom: parent.bottom; quickSelect: parent.model } }\n",
        {{u"model"_s, QVariant::fromValue(&panel)}}, false);
    if (!root)
        return 1;
    QElapsedTimer clock;
    clock.start();
    framesAfter(window, clock, clock.nsecsElapsed(), 30); // the window's own first frames
    // The player lays the closed panel out once a second after its first picture; with
    // --unprepared the first opening makes everything itself.
    const bool prepared = !app.arguments().contains(u"--unprepared"_s);
    if (prepared) {
        panel.prepareAhead();
        framesAfter(window, clock, clock.nsecsElapsed(), 60); // past its 350 ms
        if (!panel.isHidden())
            return 1;
    }

    // Opening: the first frame counts from the call; the slide takes 300 ms.
    const auto threadCpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    // Opened twice: the first opening of the process (cold: unprepared, the rows' objects,
    // glyphs and materials are made for the first time), then again after closing (warm).
    for (const char *kind : {"cold", "warm"}) {
        if (kind[0] == 'w') {
            panel.closePanel();
            framesAfter(window, clock, clock.nsecsElapsed(), 40);
        }
        const double cpuBefore = threadCpuMs();
        const qint64 opened = clock.nsecsElapsed();
        panel.openPanel();
        const double callMs = double(clock.nsecsElapsed() - opened) / 1e6;
        const std::vector<double> first = framesAfter(window, clock, opened, 1);
        const double firstCpu = threadCpuMs() - cpuBefore;
        const std::vector<double> slide = framesAfter(window, clock, clock.nsecsElapsed(), 40);
        std::printf("panel open (%s%s): the call %.2f ms; first frame %.2f ms after the call (GUI thread CPU %.2f ms); "
                    "worst frame of the slide %.2f ms (%d channels in the active category)\n",
                    kind, kind[0] == 'c' ? (prepared ? ", laid out ahead" : ", unprepared") : "", callMs, first.front(), firstCpu, *std::max_element(slide.begin(), slide.end()),
                    kBigCategory);
    }

    QQuickItem *list = root->findChild<QQuickItem *>(u"quickSelectItems"_s);
    if (!list)
        return 1;
    const int code = ScrollFrames::run(app, window, list, "quick-select channel list scroll",
                                       panel.rowList()->rowCount());
    syncWait(player.teardown());
    return code;
}
