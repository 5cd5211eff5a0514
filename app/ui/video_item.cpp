#include "ui/video_item.h"

#include "platform/async/async.h"
#include "platform/log.h"
#include "platform/mpv_library.h"
#include "playback/mpv_player.h"
#include "playback/player_engine.h"
#include "playback/player_stream_properties.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickOpenGLUtils>
#include <mpv/client.h>
#include <mpv/render_gl.h>

using namespace Qt::StringLiterals;

// Carries the render thread's news (render context ready, new frame) to the UI thread. Lives
// on the UI thread; shared by the item and its renderer, deleted on the UI thread.
struct VideoItem::Bridge {
    QObject relay;
    QPointer<VideoItem> item;
};

namespace {
struct RenderApi {
    decltype(&mpv_render_context_create) create = nullptr;
    decltype(&mpv_render_context_free) free = nullptr;
    decltype(&mpv_render_context_render) render = nullptr;
    decltype(&mpv_render_context_set_update_callback) setUpdateCallback = nullptr;
    decltype(&mpv_render_context_get_info) getInfo = nullptr; // optional: only to tell new frames

    bool resolve()
    {
        create = reinterpret_cast<decltype(create)>(MpvLibrary::symbol("mpv_render_context_create"));
        free = reinterpret_cast<decltype(free)>(MpvLibrary::symbol("mpv_render_context_free"));
        render = reinterpret_cast<decltype(render)>(MpvLibrary::symbol("mpv_render_context_render"));
        setUpdateCallback =
            reinterpret_cast<decltype(setUpdateCallback)>(MpvLibrary::symbol("mpv_render_context_set_update_callback"));
        getInfo = reinterpret_cast<decltype(getInfo)>(MpvLibrary::symbol("mpv_render_context_get_info"));
        return create && free && render && setUpdateCallback;
    }
};

void *procAddress(void *, const char *name)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void *>(context->getProcAddress(name)) : nullptr;
}

// A fit asked for while the page closes (the picture's size goes away when the player
// stops) meets a player that is released before it answers: that is no failure to report.
QCoro::Task<void> writeFit(QPointer<Player> player, QString name, QString value)
{
    try {
        co_await player->setProperty(std::move(name), std::move(value));
    } catch (const std::exception &error) {
        if (player && !player->isReleased())
            logLine(u"Player: picture fit: "_s + QString::fromUtf8(error.what()));
    }
}

// Called by libmpv on any thread when a new frame is due.
void frameDue(void *context)
{
    auto *bridge = static_cast<VideoItem::Bridge *>(context);
    QMetaObject::invokeMethod(&bridge->relay, [bridge] {
        if (bridge->item)
            bridge->item->update();
    }, Qt::QueuedConnection);
}
} // namespace

// Runs on the scene graph's render thread with the OpenGL context current.
class VideoRenderer : public QQuickFramebufferObject::Renderer {
public:
    explicit VideoRenderer(std::shared_ptr<VideoItem::Bridge> bridge)
        : m_bridge(std::move(bridge))
    {
    }

    ~VideoRenderer() override { freeContext(); }

    void synchronize(QQuickFramebufferObject *object) override
    {
        // The UI thread is blocked here: read which engine the item shows now.
        auto *item = static_cast<VideoItem *>(object);
        auto *mpv = qobject_cast<MpvPlayer *>(item->m_player.data());
        std::shared_ptr<mpv_handle> handle = mpv ? mpv->engineHandle() : nullptr;
        if (handle != m_handle) {
            freeContext();
            m_handle = std::move(handle);
        }
    }

    QOpenGLFramebufferObject *createFramebufferObject(const QSize &size) override
    {
        return new QOpenGLFramebufferObject(size);
    }

    void render() override
    {
        if (m_handle && !m_context)
            createContext();
        if (!m_context)
            return;
        // Asked before the render, which takes the frame: a decoded frame, not a redraw of the
        // one shown (a resize, a changed option) nor a repeat.
        mpv_render_frame_info next{};
        const bool newFrame = m_api.getInfo && m_api.getInfo(m_context, {MPV_RENDER_PARAM_NEXT_FRAME_INFO, &next}) >= 0
            && (next.flags & MPV_RENDER_FRAME_INFO_PRESENT)
            && !(next.flags & (MPV_RENDER_FRAME_INFO_REDRAW | MPV_RENDER_FRAME_INFO_REPEAT));
        QOpenGLFramebufferObject *target = framebufferObject();
        mpv_opengl_fbo fbo{int(target->handle()), target->width(), target->height(), 0};
        int flipY = 0;
        // The scene graph's render thread draws every video surface of the window and the
        // window itself: a render that waited for its frame's display time would hold up the
        // others (four tiles of a wall waited one after another, and dropped frames). The
        // engine hands a frame over at its display time instead (`video-timing-offset` 0).
        int waitForDisplayTime = 0;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
            {MPV_RENDER_PARAM_FLIP_Y, &flipY},
            {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &waitForDisplayTime},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        m_api.render(m_context, params);
        // libmpv changes OpenGL state behind the scene graph's back.
        QQuickOpenGLUtils::resetOpenGLState();
        if (newFrame) {
            const qint64 renderedAtNs = MpvPlayer::steadyNowNs();
            QMetaObject::invokeMethod(&m_bridge->relay, [bridge = m_bridge, renderedAtNs] {
                if (bridge->item)
                    bridge->item->onFrameRendered(renderedAtNs);
            }, Qt::QueuedConnection);
        }
    }

private:
    void createContext()
    {
        if (!m_api.resolve()) {
            logLine(u"Player: the playback library has no render API"_s);
            m_handle.reset();
            return;
        }
        mpv_opengl_init_params glInit{procAddress, nullptr};
        const char *apiType = MPV_RENDER_API_TYPE_OPENGL;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(apiType)},
            {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        if (m_api.create(&m_context, m_handle.get(), params) < 0) {
            logLine(u"Player: the video surface could not create its render context"_s);
            m_context = nullptr;
            m_handle.reset();
            return;
        }
        m_api.setUpdateCallback(m_context, frameDue, m_bridge.get());
        const auto *renderer =
            reinterpret_cast<const char *>(QOpenGLContext::currentContext()->functions()->glGetString(GL_RENDERER));
        const bool software = PlayerStreamProperties::isSoftwareRenderer(QString::fromLatin1(renderer));
        QMetaObject::invokeMethod(&m_bridge->relay, [bridge = m_bridge, software] {
            if (bridge->item)
                bridge->item->onRenderContextReady(software);
        }, Qt::QueuedConnection);
    }

    void freeContext()
    {
        // The render context goes before the handle: libmpv's teardown waits for it.
        if (m_context) {
            m_api.free(m_context);
            m_context = nullptr;
        }
        m_handle.reset();
    }

    std::shared_ptr<VideoItem::Bridge> m_bridge;
    std::shared_ptr<mpv_handle> m_handle;
    mpv_render_context *m_context = nullptr;
    RenderApi m_api;
};

VideoItem::VideoItem(QQuickItem *parent)
    : QQuickFramebufferObject(parent)
    , m_bridge(new Bridge, [](Bridge *bridge) {
        // The last holder may be the render thread; the relay belongs to the UI thread.
        QObject *relay = &bridge->relay;
        QMetaObject::invokeMethod(relay, [bridge] { delete bridge; }, Qt::QueuedConnection);
    })
{
    m_bridge->item = this;
}

VideoItem::~VideoItem()
{
    if (auto *mpv = qobject_cast<MpvPlayer *>(m_player.data()))
        mpv->videoSurfaceGone();
}

QQuickFramebufferObject::Renderer *VideoItem::createRenderer() const
{
    return new VideoRenderer(m_bridge);
}

QObject *VideoItem::player() const
{
    return m_player.data();
}

void VideoItem::setPlayer(QObject *object)
{
    auto *player = qobject_cast<Player *>(object);
    if (player == m_player)
        return;
    if (auto *old = qobject_cast<MpvPlayer *>(m_player.data()))
        old->videoSurfaceGone();
    disconnect(m_subtitleConnection);
    disconnect(m_widthConnection);
    m_player = player;
    if (m_rendering) {
        m_rendering = false;
        emit renderingChanged();
    }
    if (player) {
        if (auto *mpv = qobject_cast<MpvPlayer *>(player))
            mpv->expectVideoSurface();
        m_subtitleConnection = connect(player, &Player::subtitleChanged, this, &VideoItem::subtitleTextChanged);
        m_widthConnection = connect(player, &Player::widthChanged, this, &VideoItem::applyFit);
        // A released player that goes away must let its surface free the render context.
        connect(player, &QObject::destroyed, this, [this] { update(); });
    }
    emit playerChanged();
    emit subtitleTextChanged();
    update();
}

void VideoItem::setFit(int fit)
{
    if (fit < Contain || fit > FitHeight || PictureFit(fit) == m_fit)
        return;
    m_fit = PictureFit(fit);
    emit fitChanged();
    applyFit();
}

QString VideoItem::subtitleText() const
{
    return m_player ? m_player->subtitleText() : QString();
}

void VideoItem::onRenderContextReady(bool softwareRenderer)
{
    auto *mpv = qobject_cast<MpvPlayer *>(m_player.data());
    if (!mpv)
        return;
    mpv->videoSurfaceReady(softwareRenderer);
    m_rendering = true;
    emit renderingChanged();
    applyFit();
}

void VideoItem::onFrameRendered(qint64 renderedAtNs)
{
    if (auto *mpv = qobject_cast<MpvPlayer *>(m_player.data()))
        mpv->videoFrameRendered(renderedAtNs);
}

void VideoItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickFramebufferObject::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        applyFit();
}

void VideoItem::applyFit()
{
    if (!m_player || m_player->isReleased())
        return;
    double pictureAspect = 0;
    const QVariantMap params = m_player->videoParams();
    const double aspect = params.value(u"aspect"_s).toDouble();
    if (aspect > 0)
        pictureAspect = aspect;
    const double surfaceAspect = height() > 0 ? width() / height() : 0;
    for (const auto &[name, value] : PictureFits::mpvSettings(m_fit, pictureAspect, surfaceAspect))
        startDetached(writeFit(m_player, name, value), {});
}
