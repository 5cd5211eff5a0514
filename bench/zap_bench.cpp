// The zap, measured to the picture the user sees: the first frame the video item renders
// with the new stream's picture.
//
// Eight loopback channels serve the 4 s 720p H.264/AAC MPEG-TS of the media fixtures at its
// playing rate (chunked, no Content-Length), from a server on a thread of its own, in two
// ways: with a lead of half a second sent at once, as IPTV servers send a burst from their
// buffer, and paced from the first byte. The player is a `PlayerSession` over `MpvPlayer`
// (no sound output) whose player is shown by a `VideoItem` in a 1280x720 window (a new item for
// each session, as each player page brings its own), through the
// local MPEG-TS proxy, with the live per-open property writes. Side by side in the same run,
// libmpv driven directly through its client and render API into an offscreen framebuffer of
// the same size: once with the same options, once with its defaults.
//
// - open: from `start` (player made, surface bound, properties written, proxy, load) to the
//   item's first rendered picture;
// - change: from the end of the 180 ms debounce (the session's open begins) to the next
//   channel's first rendered picture on the same player, after the first channel played for
//   300 ms; the debounce itself (from `changeChannel` to the open) is printed apart;
// - libmpv open: from `mpv_create` to the first rendered picture (render context made before
//   the load, as the video item does); libmpv change: a `loadfile` on a playing handle.
//
// Every figure is the median of 10 (`--runs N` to change) with the range beside it; the first
// open of the process is printed alone as the cold figure. `--option-costs` also opens libmpv
// with the project's options less one at a time, for what each costs. Without a display the
// program starts itself again under Xvfb (software OpenGL).
#include "platform/async/async.h"
#include "platform/clock.h"
#include "platform/mpv_library.h"
#include "playback/mpv_player.h"
#include "playback/player_session.h"
#include "playback/player_stream_properties.h"
#include "playback/proxy/ts_proxy_service.h"
#include "support/http_test_server.h"
#include "support/media_fixtures.h"
#include "support/sync_wait.h"
#include "ui/video_item.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QPointer>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <mpv/client.h>
#include <mpv/render_gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sched.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
constexpr int kChannels = 8;
constexpr double kStreamSeconds = 4.0;
constexpr double kLeadSeconds = 0.5;
constexpr int kPictureWidth = 1280;
constexpr int kPictureHeight = 720;
constexpr int kWaitMs = 10000;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double msBetween(qint64 fromNs, qint64 toNs)
{
    return double(toNs - fromNs) / 1e6;
}

// Lets events run until `done` holds or the wait ends; false when it never held.
bool runUntil(const std::function<bool()> &done, int timeoutMs = kWaitMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

void runFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

enum class Source { lead, paced };

QString sourceName(Source source)
{
    return source == Source::lead ? u"lead"_s : u"paced"_s;
}

// The stream server, on a thread of its own so that the player's work on the UI thread never
// holds back its pace. Each request gets the file from its start: the lead at once (if any),
// then bytes as the clock says they play.
class StreamServer {
public:
    explicit StreamServer(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
        m_anchor.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(&m_anchor, [this] { build(); }, Qt::BlockingQueuedConnection);
    }

    ~StreamServer()
    {
        QMetaObject::invokeMethod(&m_anchor, [this] { m_server.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    QString url(Source source, int channel) const
    {
        return u"http://127.0.0.1:%1/%2/%3.ts"_s.arg(m_port).arg(sourceName(source)).arg(channel);
    }

private:
    void build()
    {
        m_server = std::make_unique<HttpTestServer>();
        m_port = m_server->port();
        const double bytesPerSecond = double(m_bytes.size()) / kStreamSeconds;
        for (const Source source : {Source::lead, Source::paced}) {
            const qint64 lead = source == Source::lead ? qint64(bytesPerSecond * kLeadSeconds) : 0;
            m_server->route("GET", u"/"_s + sourceName(source) + u"/*"_s,
                            [this, lead, bytesPerSecond](const HttpTestRequest &, HttpTestReply &reply) {
                                serve(reply, lead, bytesPerSecond);
                            });
        }
    }

    void serve(HttpTestReply &reply, qint64 lead, double bytesPerSecond)
    {
        reply.writeHead(200, {{"Content-Type", "video/mp2t"}});
        const qint64 startNs = nowNs();
        auto sent = std::make_shared<qint64>(0);
        QPointer<HttpTestReply> target(&reply);
        auto *pace = new QTimer(&reply);
        pace->setTimerType(Qt::PreciseTimer);
        pace->setInterval(10);
        auto step = [this, target, pace, sent, startNs, lead, bytesPerSecond] {
            if (!target || !target->isOpen())
                return;
            const qint64 due = std::min<qint64>(
                m_bytes.size(), lead + qint64(bytesPerSecond * double(nowNs() - startNs) / 1e9));
            if (due > *sent) {
                target->write(m_bytes.mid(*sent, due - *sent));
                *sent = due;
            }
            if (*sent >= m_bytes.size()) {
                pace->stop();
                target->end();
            }
        };
        QObject::connect(pace, &QTimer::timeout, &reply, step);
        step();
        pace->start();
    }

    QByteArray m_bytes;
    QThread m_thread;
    QObject m_anchor;
    std::unique_ptr<HttpTestServer> m_server;
    quint16 m_port = 0;
};

struct Series {
    std::vector<double> values;

    void add(double value) { values.push_back(value); }
    double median() const
    {
        if (values.empty())
            return 0;
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const size_t middle = sorted.size() / 2;
        return sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    }
    double min() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
    double max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

void print(const QString &name, const Series &series, int failures = 0)
{
    if (series.values.size() == 1) {
        std::printf("%s: %.1f ms\n", name.toUtf8().constData(), series.values.front());
    } else {
        std::printf("%s: %.1f ms (median of %zu, %.1f to %.1f)%s\n", name.toUtf8().constData(), series.median(),
                    series.values.size(), series.min(), series.max(),
                    failures ? qPrintable(u" %1 runs without a picture"_s.arg(failures)) : "");
    }
    std::fflush(stdout);
}

// ---- the project's player: session, proxy, MpvPlayer and the video item ----------------------

struct Project {
    StreamServer *server = nullptr;
    TsProxyService *proxy = nullptr;
    QQuickWindow *window = nullptr;
    VideoItem *item = nullptr;
};
Project g_project;

// A video item of its own for each session, as the player page brings one: a new page does
// not wait for the render context of the one before. The item goes after its session, and
// the next run starts once the render thread has let go of its context.
class PageSurface {
public:
    PageSurface()
        : m_item(std::make_unique<VideoItem>(g_project.window->contentItem()))
    {
        m_item->setSize(QSizeF(kPictureWidth, kPictureHeight));
        g_project.item = m_item.get();
    }

    ~PageSurface()
    {
        g_project.item = nullptr;
        m_item.reset();
        bool swapped = false;
        auto watch = QObject::connect(g_project.window, &QQuickWindow::frameSwapped, [&swapped] { swapped = true; });
        g_project.window->update();
        runUntil([&] { return swapped; }, 2000);
        QObject::disconnect(watch);
    }

private:
    std::unique_ptr<VideoItem> m_item;
};

// What one session reported, in steady-clock nanoseconds (-1: not yet): the first picture
// drawn, and its first-frame flag (the first display size, the end point measured before).
struct Marks {
    qint64 picture = -1;
    qint64 videoParams = -1;
};

void watchFirstFrameFlag(PlayerSession &session, Marks &marks)
{
    QObject::connect(&session, &PlayerSession::firstFrameReadyChanged, [&session, &marks] {
        if (session.isFirstFrameReady() && marks.videoParams < 0)
            marks.videoParams = nowNs();
    });
}

QList<M3UChannel> channels(Source source)
{
    QList<M3UChannel> list;
    for (int i = 0; i < kChannels; ++i) {
        M3UChannel::Fields fields;
        fields.name = u"Channel %1"_s.arg(i);
        fields.url = g_project.server->url(source, i);
        fields.type = StreamType::live;
        list.append(M3UChannel(fields));
    }
    return list;
}

PlayerSession::Services services(Marks &marks)
{
    PlayerSession::Services s;
    s.scheduler = &Scheduler::system();
    s.proxy = g_project.proxy;
    s.createPlayer = [&marks](const PlayerConfiguration &configuration) -> std::unique_ptr<Player> {
        auto player = MpvPlayer::create(configuration);
        startDetached(player->setProperty(u"ao"_s, u"null"_s), u"zap: "_s);
        // As the player page binds its surface to the session's new player.
        g_project.item->setPlayer(player.get());
        QObject::connect(player.get(), &MpvPlayer::pictureShown, [&marks](qint64 at) { marks.picture = at; });
        return player;
    };
    return s;
}

struct ProjectRun {
    bool pictured = false;
    double openMs = 0;        // open (or the change's open part) to the first picture
    double videoParamsMs = 0; // ... to the first display size (the end point before)
    double debounceMs = 0;    // a change: from changeChannel to the open
};

ProjectRun projectOpen(Source source)
{
    PageSurface surface;
    Marks marks;
    PlayerSession session({channels(source), 0, {}}, services(marks));
    watchFirstFrameFlag(session, marks);
    const qint64 start = nowNs();
    session.start();
    ProjectRun run;
    run.pictured = runUntil([&] { return marks.picture >= 0; });
    // The flag may come after the picture.
    runUntil([&] { return marks.videoParams >= 0; }, 2000);
    run.openMs = msBetween(start, marks.picture);
    run.videoParamsMs = msBetween(start, marks.videoParams);
    syncWait(session.teardown());
    return run;
}

ProjectRun projectChange(Source source)
{
    PageSurface surface;
    Marks marks;
    PlayerSession session({channels(source), 0, {}}, services(marks));
    watchFirstFrameFlag(session, marks);
    session.start();
    ProjectRun run;
    if (!runUntil([&] { return marks.picture >= 0; })) {
        syncWait(session.teardown());
        return run;
    }
    // The first channel plays a moment, as a viewer watches before zapping.
    runFor(300);
    marks = {};
    const quint64 before = session.openGeneration();
    qint64 opened = -1;
    auto watch = QObject::connect(&session, &PlayerSession::changed, [&] {
        if (opened < 0 && session.openGeneration() > before)
            opened = nowNs();
    });
    const qint64 start = nowNs();
    session.changeChannel(1);
    run.pictured = runUntil([&] { return opened >= 0 && marks.picture >= opened; });
    runUntil([&] { return marks.videoParams >= 0; }, 2000);
    QObject::disconnect(watch);
    run.debounceMs = msBetween(start, opened);
    run.openMs = msBetween(opened, marks.picture);
    run.videoParamsMs = msBetween(opened, marks.videoParams);
    syncWait(session.teardown());
    return run;
}

// ---- libmpv driven directly --------------------------------------------------------------

struct MpvCalls {
    decltype(&mpv_create) create = nullptr;
    decltype(&mpv_initialize) initialize = nullptr;
    decltype(&mpv_terminate_destroy) terminateDestroy = nullptr;
    decltype(&mpv_set_option_string) setOptionString = nullptr;
    decltype(&mpv_command_async) commandAsync = nullptr;
    decltype(&mpv_wait_event) waitEvent = nullptr;
    decltype(&mpv_set_wakeup_callback) setWakeupCallback = nullptr;
    decltype(&mpv_render_context_create) renderCreate = nullptr;
    decltype(&mpv_render_context_free) renderFree = nullptr;
    decltype(&mpv_render_context_render) render = nullptr;
    decltype(&mpv_render_context_get_info) renderInfo = nullptr;
    decltype(&mpv_render_context_set_update_callback) setUpdateCallback = nullptr;

    void resolve()
    {
        MpvLibrary::ensureLoaded();
        auto get = [](auto &slot, const char *name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(MpvLibrary::symbol(name));
            if (!slot) {
                std::fprintf(stderr, "libmpv has no %s\n", name);
                std::exit(1);
            }
        };
        get(create, "mpv_create");
        get(initialize, "mpv_initialize");
        get(terminateDestroy, "mpv_terminate_destroy");
        get(setOptionString, "mpv_set_option_string");
        get(commandAsync, "mpv_command_async");
        get(waitEvent, "mpv_wait_event");
        get(setWakeupCallback, "mpv_set_wakeup_callback");
        get(renderCreate, "mpv_render_context_create");
        get(renderFree, "mpv_render_context_free");
        get(render, "mpv_render_context_render");
        get(renderInfo, "mpv_render_context_get_info");
        get(setUpdateCallback, "mpv_render_context_set_update_callback");
    }
};
MpvCalls g_mpv;

// An OpenGL context on an offscreen surface with a framebuffer of the picture's size, on the
// UI thread: libmpv's frames are rendered into it as soon as libmpv says one is due.
struct OffscreenTarget {
    QOffscreenSurface surface;
    QOpenGLContext context;
    std::unique_ptr<QOpenGLFramebufferObject> framebuffer;

    OffscreenTarget()
    {
        surface.create();
        if (!context.create() || !context.makeCurrent(&surface)) {
            std::fprintf(stderr, "no OpenGL context for libmpv\n");
            std::exit(1);
        }
        framebuffer = std::make_unique<QOpenGLFramebufferObject>(kPictureWidth, kPictureHeight);
    }
};
OffscreenTarget *g_target = nullptr;

void *procAddress(void *, const char *name)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void *>(context->getProcAddress(name)) : nullptr;
}

using Options = QList<PlayerStreamProperties::Setting>;

// One libmpv handle with its render context, events drained and frames rendered on the UI
// thread as they are due.
class DirectPlayer : public QObject {
public:
    explicit DirectPlayer(const Options &options)
    {
        m_handle = g_mpv.create();
        for (const auto &[name, value] : options) {
            const int rc = g_mpv.setOptionString(m_handle, name.toUtf8().constData(), value.toUtf8().constData());
            // As the player does, options this libmpv does not have are skipped quietly.
            if (rc < 0 && rc != MPV_ERROR_OPTION_NOT_FOUND)
                std::fprintf(stderr, "libmpv refused %s=%s\n", qPrintable(name), qPrintable(value));
        }
        g_mpv.initialize(m_handle);
        g_target->context.makeCurrent(&g_target->surface);
        mpv_opengl_init_params glInit{procAddress, nullptr};
        const char *apiType = MPV_RENDER_API_TYPE_OPENGL;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(apiType)},
            {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        if (g_mpv.renderCreate(&m_render, m_handle, params) < 0) {
            std::fprintf(stderr, "libmpv made no render context\n");
            std::exit(1);
        }
        g_mpv.setUpdateCallback(m_render, &DirectPlayer::frameDue, this);
        g_mpv.setWakeupCallback(m_handle, &DirectPlayer::wake, this);
    }

    ~DirectPlayer() override
    {
        g_mpv.setWakeupCallback(m_handle, nullptr, nullptr);
        g_target->context.makeCurrent(&g_target->surface);
        g_mpv.renderFree(m_render);
        g_mpv.terminateDestroy(m_handle);
        // Calls queued before the handle went away find this object gone.
        QCoreApplication::removePostedEvents(this);
    }

    void load(const QString &url)
    {
        m_started = -1;
        m_picture = -1;
        m_restart = -1;
        const QByteArray target = url.toUtf8();
        const char *command[] = {"loadfile", target.constData(), "replace", nullptr};
        g_mpv.commandAsync(m_handle, 0, command);
    }

    qint64 picture() const { return m_picture; }
    qint64 restart() const { return m_restart; }

private:
    static void frameDue(void *self)
    {
        QMetaObject::invokeMethod(static_cast<DirectPlayer *>(self), [self] { static_cast<DirectPlayer *>(self)->draw(); },
                                  Qt::QueuedConnection);
    }

    static void wake(void *self)
    {
        QMetaObject::invokeMethod(static_cast<DirectPlayer *>(self), [self] { static_cast<DirectPlayer *>(self)->drain(); },
                                  Qt::QueuedConnection);
    }

    void draw()
    {
        g_target->context.makeCurrent(&g_target->surface);
        mpv_render_frame_info next{};
        const bool fresh = g_mpv.renderInfo(m_render, {MPV_RENDER_PARAM_NEXT_FRAME_INFO, &next}) >= 0
            && (next.flags & MPV_RENDER_FRAME_INFO_PRESENT)
            && !(next.flags & (MPV_RENDER_FRAME_INFO_REDRAW | MPV_RENDER_FRAME_INFO_REPEAT));
        mpv_opengl_fbo fbo{int(g_target->framebuffer->handle()), kPictureWidth, kPictureHeight, 0};
        int flipY = 0;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
            {MPV_RENDER_PARAM_FLIP_Y, &flipY},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        g_mpv.render(m_render, params);
        const qint64 at = nowNs();
        if (fresh && m_started >= 0 && at > m_started && m_picture < 0)
            m_picture = at;
    }

    void drain()
    {
        for (;;) {
            const mpv_event *event = g_mpv.waitEvent(m_handle, 0);
            if (!event || event->event_id == MPV_EVENT_NONE)
                return;
            if (event->event_id == MPV_EVENT_START_FILE)
                m_started = nowNs();
            else if (event->event_id == MPV_EVENT_PLAYBACK_RESTART && m_started >= 0 && m_restart < 0)
                m_restart = nowNs();
        }
    }

    mpv_handle *m_handle = nullptr;
    mpv_render_context *m_render = nullptr;
    qint64 m_started = -1;
    qint64 m_picture = -1;
    qint64 m_restart = -1;
};

// libmpv's defaults, with the output the render API needs and no sound device.
Options defaultOptions()
{
    return {{u"config"_s, u"no"_s}, {u"terminal"_s, u"no"_s}, {u"idle"_s, u"yes"_s},
            {u"vo"_s, u"libmpv"_s}, {u"ao"_s, u"null"_s}};
}

// What the project gives libmpv for a live item: the creation options as the video item
// leaves them (its output, the video track on), then the live per-open values.
Options projectOptions()
{
    PlayerConfiguration configuration;
    configuration.videoOutput = u"libmpv"_s;
    Options options;
    for (auto setting : PlayerStreamProperties::creationOptions(configuration)) {
        if (setting.first == u"vid"_s)
            setting.second = u"auto"_s;
        options.append(setting);
    }
    options.append({u"ao"_s, u"null"_s});
    options.append(PlayerStreamProperties::perOpen(true, configuration.bufferBytes / 1'048'576));
    return options;
}

Options without(const Options &options, const QString &name)
{
    Options rest;
    for (const auto &setting : options) {
        if (setting.first != name)
            rest.append(setting);
    }
    return rest;
}

struct DirectRun {
    bool pictured = false;
    double openMs = 0;
    double restartMs = 0;
};

DirectRun directOpen(const Options &options, Source source)
{
    const qint64 start = nowNs();
    DirectPlayer player(options);
    player.load(g_project.server->url(source, 0));
    DirectRun run;
    run.pictured = runUntil([&] { return player.picture() >= 0; });
    run.openMs = msBetween(start, player.picture());
    runUntil([&] { return player.restart() >= 0; }, 2000);
    run.restartMs = msBetween(start, player.restart());
    return run;
}

DirectRun directChange(const Options &options, Source source)
{
    DirectPlayer player(options);
    player.load(g_project.server->url(source, 0));
    DirectRun run;
    if (!runUntil([&] { return player.picture() >= 0; }))
        return run;
    runFor(300);
    const qint64 start = nowNs();
    player.load(g_project.server->url(source, 1));
    run.pictured = runUntil([&] { return player.picture() >= 0; });
    run.openMs = msBetween(start, player.picture());
    runUntil([&] { return player.restart() >= 0; }, 2000);
    run.restartMs = msBetween(start, player.restart());
    return run;
}

// ---- the figures ---------------------------------------------------------------------------

template <typename Run, typename Make, typename Take>
void measure(int runs, Make make, std::initializer_list<std::pair<QString, Take>> figures)
{
    std::vector<Series> series(figures.size());
    int failures = 0;
    for (int i = 0; i < runs; ++i) {
        const Run run = make();
        if (!run.pictured) {
            ++failures;
            continue;
        }
        size_t at = 0;
        for (const auto &figure : figures)
            series[at++].add(figure.second(run));
    }
    size_t at = 0;
    for (const auto &figure : figures)
        print(figure.first, series[at++], failures);
}

using ProjectTake = std::function<double(const ProjectRun &)>;
using DirectTake = std::function<double(const DirectRun &)>;

double loadAverage()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

int usableCores()
{
    cpu_set_t set;
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : int(QThread::idealThreadCount());
}

// Without a display, the same program again on a virtual one.
void ensureDisplay(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
        || qEnvironmentVariableIsSet("TIVALO_ZAP_NO_XVFB"))
        return;
    std::vector<char *> args{const_cast<char *>("xvfb-run"), const_cast<char *>("-a"), const_cast<char *>("-s"),
                             const_cast<char *>("-screen 0 1920x1080x24")};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    qputenv("TIVALO_ZAP_NO_XVFB", "1");
    execvp("xvfb-run", args.data());
    std::fprintf(stderr, "no display, and xvfb-run could not start: %s\n", std::strerror(errno));
    std::exit(1);
}
} // namespace

int main(int argc, char **argv)
{
    ensureDisplay(argc, argv);
    int runs = 10;
    bool optionCosts = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--option-costs") == 0)
            optionCosts = true;
    }
    // The video item renders through OpenGL, as in the program.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication application(argc, argv);

    QTemporaryDir media;
    QFile file(MediaFixtures::path(media.path(), MediaFixtures::Kind::ts720p));
    file.open(QIODevice::ReadOnly);
    StreamServer server(file.readAll());
    TsProxyService proxy;
    g_project.server = &server;
    g_project.proxy = &proxy;

    QQuickWindow window;
    window.resize(kPictureWidth, kPictureHeight);
    g_project.window = &window;
    bool swapped = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, [&swapped] { swapped = true; });
    window.show();
    if (!runUntil([&] { return swapped; })) {
        std::fprintf(stderr, "the window never drew a frame\n");
        return 1;
    }
    g_mpv.resolve();
    OffscreenTarget target;
    g_target = &target;

    std::printf("zap_bench: %d usable cores, load average %.1f, %s (%s)\n", usableCores(), loadAverage(),
                reinterpret_cast<const char *>(target.context.functions()->glGetString(GL_RENDERER)),
                qPrintable(window.rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL ? u"OpenGL"_s
                                                                                                    : u"other"_s));
    std::fflush(stdout);

    // Cold: the first open of this process (libmpv loaded, the proxy's worker started).
    {
        const ProjectRun cold = projectOpen(Source::lead);
        Series series;
        series.add(cold.openMs);
        print(u"zap_open_first_picture_cold_lead"_s, series);
    }

    for (const Source source : {Source::lead, Source::paced}) {
        const QString tail = u"_"_s + sourceName(source);
        measure<ProjectRun, std::function<ProjectRun()>, ProjectTake>(
            runs, [source] { return projectOpen(source); },
            {{u"zap_open_first_picture"_s + tail, [](const ProjectRun &r) { return r.openMs; }},
             {u"zap_open_video_params"_s + tail, [](const ProjectRun &r) { return r.videoParamsMs; }}});
        measure<ProjectRun, std::function<ProjectRun()>, ProjectTake>(
            runs, [source] { return projectChange(source); },
            {{u"zap_change_first_picture"_s + tail, [](const ProjectRun &r) { return r.openMs; }},
             {u"zap_change_video_params"_s + tail, [](const ProjectRun &r) { return r.videoParamsMs; }},
             {u"zap_change_debounce"_s + tail, [](const ProjectRun &r) { return r.debounceMs; }}});
        for (const auto &[name, options] : {std::pair{u"libmpv_project_options"_s, projectOptions()},
                                            std::pair{u"libmpv_defaults"_s, defaultOptions()}}) {
            measure<DirectRun, std::function<DirectRun()>, DirectTake>(
                runs, [&options, source] { return directOpen(options, source); },
                {{name + u"_open_first_picture"_s + tail, [](const DirectRun &r) { return r.openMs; }},
                 {name + u"_open_playback_restart"_s + tail, [](const DirectRun &r) { return r.restartMs; }}});
            measure<DirectRun, std::function<DirectRun()>, DirectTake>(
                runs, [&options, source] { return directChange(options, source); },
                {{name + u"_change_first_picture"_s + tail, [](const DirectRun &r) { return r.openMs; }},
                 {name + u"_change_playback_restart"_s + tail, [](const DirectRun &r) { return r.restartMs; }}});
        }
    }

    if (optionCosts) {
        // Each live per-open value taken away (from the creation options too), so libmpv's
        // default stands in its place; the full set is measured again in the same loop.
        QStringList names;
        for (const auto &setting : PlayerStreamProperties::perOpen(true, 32)) {
            if (!names.contains(setting.first))
                names.append(setting.first);
        }
        for (const Source source : {Source::lead, Source::paced}) {
            const QString tail = u"_"_s + sourceName(source);
            measure<DirectRun, std::function<DirectRun()>, DirectTake>(
                runs, [source] { return directOpen(projectOptions(), source); },
                {{u"libmpv_project_options_open_first_picture"_s + tail, [](const DirectRun &r) { return r.openMs; }}});
            for (const QString &name : std::as_const(names)) {
                const Options options = without(projectOptions(), name);
                measure<DirectRun, std::function<DirectRun()>, DirectTake>(
                    runs, [&options, source] { return directOpen(options, source); },
                    {{u"libmpv_without_"_s + name + tail, [](const DirectRun &r) { return r.openMs; }}});
            }
        }
    }

    std::printf("zap_bench: load average %.1f at the end\n", loadAverage());
    proxy.shutdown();
    return 0;
}
