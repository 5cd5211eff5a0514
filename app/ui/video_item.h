#pragma once

#include "playback/picture_fit.h"

#include <QPointer>
#include <QQuickFramebufferObject>
#include <QtQml/qqmlregistration.h>
#include <memory>

class MpvPlayer;
class Player;

// Shows the frames of a player through libmpv's render API into an OpenGL framebuffer (the
// scene graph must run on OpenGL, chosen before the application object exists). Binding a
// player makes its opens wait for the render context, since a file loaded before it exists
// finds no video output. Also hands out the player's subtitle text for the subtitle view
// and applies the picture fit.
class VideoItem : public QQuickFramebufferObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *player READ player WRITE setPlayer NOTIFY playerChanged)
    Q_PROPERTY(int fit READ fit WRITE setFit NOTIFY fitChanged)
    Q_PROPERTY(QString subtitleText READ subtitleText NOTIFY subtitleTextChanged)
    Q_PROPERTY(bool rendering READ isRendering NOTIFY renderingChanged)

public:
    enum Fit { Contain, Cover, Fill, FitWidth, FitHeight };
    Q_ENUM(Fit)

    explicit VideoItem(QQuickItem *parent = nullptr);
    ~VideoItem() override;

    QObject *player() const;
    void setPlayer(QObject *player);
    int fit() const { return int(m_fit); }
    void setFit(int fit);
    QString subtitleText() const;
    // The render context exists and the player's video reaches it.
    bool isRendering() const { return m_rendering; }

    Renderer *createRenderer() const override;

    // Render thread side (through the renderer).
    struct Bridge;

signals:
    void playerChanged();
    void fitChanged();
    void subtitleTextChanged();
    void renderingChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    friend class VideoRenderer;
    void onRenderContextReady(bool softwareRenderer);
    void onFrameRendered(qint64 renderedAtNs);
    void applyFit();

    QPointer<Player> m_player;
    PictureFit m_fit = PictureFit::contain;
    bool m_rendering = false;
    std::shared_ptr<Bridge> m_bridge;
    QMetaObject::Connection m_subtitleConnection;
    QMetaObject::Connection m_widthConnection;
};
