#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

// The surface the interface is laid out on. On the desktop it is the window itself. In TV
// mode it is a canvas whose short side is 540 logical pixels, the logical size of a
// 1080p television at a device pixel ratio of 2, scaled up (or down) to fill the window:
// the sizes of the TV layouts are meant for that canvas, so a 1080p or 2160p window
// shows them at the size they have on a television, seen from a sofa.
//
// The canvas fills its parent item. The window's overlay, where popups and dialogs are
// shown, is given the same size and scale, so that they match the pages under them.
// Only what is drawn changes: the window class and TV detection keep reading the
// window's and the screen's own logical sizes.
class TvCanvas : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool tvMode READ tvMode WRITE setTvMode NOTIFY tvModeChanged)
    Q_PROPERTY(double factor READ factor NOTIFY factorChanged)

public:
    static constexpr double kTvShortSide = 540;

    struct Geometry {
        QSizeF size;       // the canvas, in the logical pixels the layouts use
        double scale = 1;  // window pixels per canvas pixel
        bool operator==(const Geometry &) const = default;
    };
    // The canvas that fills an area of `area` logical pixels.
    static Geometry fit(QSizeF area, bool tvMode);

    explicit TvCanvas(QQuickItem *parent = nullptr);

    bool tvMode() const { return m_tvMode; }
    void setTvMode(bool tvMode);
    double factor() const { return m_geometry.scale; }

signals:
    void tvModeChanged();
    void factorChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void watchParent(QQuickItem *parent);
    void watchWindow(QQuickWindow *window);
    void apply();
    void applyToOverlay();

    QPointer<QQuickItem> m_parent;
    QPointer<QQuickWindow> m_window;
    QPointer<QQuickItem> m_overlay;
    QList<QMetaObject::Connection> m_parentConnections;
    QList<QMetaObject::Connection> m_windowConnections;
    QList<QMetaObject::Connection> m_overlayConnections;
    Geometry m_geometry;
    bool m_tvMode = false;
};
