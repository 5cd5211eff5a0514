// The guide grid in a real window (run it under Xvfb) over a guide of 2,000 channels × 7 days
// (programmes of 45 to 210 minutes, as the generated provider guide has them) installed for
// 2,000 live channels: the time from making the screen to its first frame with rows, then,
// each timed frame by frame (scroll_frames.h), a pass down through every channel's row, a
// pass across the selected day, and the day chips switched one per frame, through the week
// and back, five times. With the arguments "switch [rounds]" only the day switches are timed,
// through the week and back `rounds` times (to profile them alone).
#include "catalogue/notifier/channel_provider.h"
#include "guide/epg_guide_store.h"
#include "guide_store_generator.h"
#include "platform/clock.h"
#include "screens/guide/epg_grid_model.h"
#include "scroll_frames.h"
#include "widgets/application_look.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

using namespace Qt::StringLiterals;

namespace {

constexpr int kChannels = 2000;
constexpr int kDays = 7;

// The installed guide: a sealed store, looked up by the channel's guide id.
class StoreGuide : public EpgGridGuide {
public:
    explicit StoreGuide(std::shared_ptr<const EpgGuideStore> store, QSet<QDate> days)
        : m_store(std::move(store)), m_days(std::move(days))
    {
    }
    QCoro::Task<void> load(QStringList, bool) override { co_return; }
    bool hasData() const override { return !m_store->isEmpty(); }
    QSet<QDate> coveredDays() const override { return m_days; }
    QList<EpgProgram> programsForChannel(const QString &, const std::optional<QString> &tvgId) const override
    {
        return tvgId ? m_store->programmes(*tvgId) : QList<EpgProgram>();
    }
    QList<EpgTitleSearch::Hit> searchTitles(const QList<std::pair<QString, std::optional<QString>>> &,
                                            const QString &, int) const override
    {
        return {};
    }

private:
    std::shared_ptr<const EpgGuideStore> m_store;
    QSet<QDate> m_days;
};


M3UChannel liveChannel(int n)
{
    M3UChannel::Fields f;
    f.name = u"Channel %1 HD"_s.arg(n);
    f.url = u"http://panel.example:8080/live/u/p/%1.ts"_s.arg(n);
    f.group = u"News %1"_s.arg(n % 40);
    f.tvgId = u"ch%1"_s.arg(n);
    f.type = StreamType::live;
    return M3UChannel(f);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    applyApplicationLook();
    const QDate today = QDate::currentDate();
    const qint64 from = QDateTime(today.addDays(-2), QTime(0, 0)).toMSecsSinceEpoch();
    QSet<QDate> days;
    for (int d = -2; d <= 4; ++d)
        days.insert(today.addDays(d));
    // Two days back and four ahead of today's local midnight, as a guide fetched today covers.
    StoreGuide guide(GuideStoreGenerator::build(from, kChannels, kDays, "ch",
                                                "A description the grid shows only in its panel."),
                     days);

    ChannelNotifier catalogue{ChannelNotifier::Dependencies{}};
    auto channels = std::make_shared<std::vector<M3UChannel>>();
    channels->reserve(kChannels);
    for (int n = 0; n < kChannels; ++n)
        channels->push_back(liveChannel(n));
    ChannelState::Changes changes;
    changes.isLoading = false;
    changes.allChannels = channels;
    catalogue.publish(changes);

    EpgGridModel::Dependencies deps;
    deps.guide = &guide;
    deps.scheduler = &Scheduler::system();
    deps.channels = &catalogue;
    deps.sources = [](const ChannelState &) { return QStringList{u"http://guide.example/xmltv.xml.gz"_s}; };
    EpgGridModel model(deps);
    if (model.status() != EpgGridModel::Grid) {
        std::fprintf(stderr, "the guide did not reach its grid (status %d)\n", model.status());
        return 1;
    }

    // The first frame: from making the screen until the window has swapped one with its rows.
    QElapsedTimer clock;
    clock.start();
    QQmlEngine engine;
    QQuickWindow window;
    qint64 firstFrameNs = -1;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        if (firstFrameNs < 0)
            firstFrameNs = clock.nsecsElapsed();
    }, Qt::DirectConnection);
    QQuickItem *screen = ScrollFrames::showTab(engine, window, "import QtQuick\nimport Tivalo\nEpgGridScreen {}\n",
                                               {{u"guide"_s, QVariant::fromValue(&model)}, {u"tvMode"_s, false}}, false);
    if (!screen)
        return 1;
    while (firstFrameNs < 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::printf("guide screen made to its first frame: %.1f ms (%d channels, %d days)\n", double(firstFrameNs) / 1e6,
                kChannels, kDays);

    auto *channelList = screen->findChild<QQuickItem *>(u"epg_channels"_s);
    auto *rows = screen->findChild<QQuickItem *>(u"epg_rows"_s);
    if (!channelList || !rows)
        return 1;
    const bool switchesOnly = argc > 1 && qstrcmp(argv[1], "switch") == 0;
    int code = 0;
    if (!switchesOnly) {
        code |= ScrollFrames::runSteps(app, window, ScrollFrames::scrollStep(channelList), "guide rows down",
                                       u"%1 channel rows, %2 px per frame"_s.arg(kChannels).arg(ScrollFrames::kStepPx));
        channelList->setProperty("contentY", 0);
        rows->setProperty("contentX", 0);
        code |= ScrollFrames::runSteps(app, window, ScrollFrames::scrollStep(rows, Qt::Horizontal), "guide day across",
                                       u"one day of %1 px, %2 px per frame"_s.arg(model.dayWidth()).arg(ScrollFrames::kStepPx));
    }
    // Through the week and back, five times: each frame selects the next day's chip.
    int switches = 0;
    const int dayCount = int(model.dayDates().size());
    const int rounds = switchesOnly && argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    const int total = rounds * 2 * (dayCount - 1);
    code |= ScrollFrames::runSteps(app, window, [&] {
        if (switches >= total)
            return false;
        const int leg = switches % (2 * (dayCount - 1));
        model.selectDay(leg < dayCount - 1 ? leg + 1 : 2 * (dayCount - 1) - leg - 1);
        ++switches;
        return true;
    }, "guide day switch", u"%1 day switches across %2 days"_s.arg(total).arg(dayCount));
    // The screen made again in the same process: the warm first frame (the QML module and
    // the guide's lists already loaded).
    delete screen;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    model.jumpToNow();
    qint64 warmFrameNs = -1;
    QObject warm;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &warm, [&] {
        if (warmFrameNs < 0)
            warmFrameNs = clock.nsecsElapsed();
    }, Qt::DirectConnection);
    clock.restart();
    screen = ScrollFrames::showTab(engine, window, "import QtQuick\nimport Tivalo\nEpgGridScreen {}\n",
                                   {{u"guide"_s, QVariant::fromValue(&model)}, {u"tvMode"_s, false}}, false);
    if (!screen)
        return 1;
    window.update();
    while (warmFrameNs < 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::printf("guide screen made again to its first frame (warm): %.1f ms\n", double(warmFrameNs) / 1e6);
    return code;
}
