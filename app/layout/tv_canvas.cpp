#include "layout/tv_canvas.h"

#include <QQuickWindow>
#include <algorithm>

TvCanvas::Geometry TvCanvas::fit(QSizeF area, bool tvMode)
{
    const double shortSide = std::min(area.width(), area.height());
    if (!tvMode || shortSide <= 0)
        return {area, 1};
    const double scale = shortSide / kTvShortSide;
    return {QSizeF(area.width() / scale, area.height() / scale), scale};
}

TvCanvas::TvCanvas(QQuickItem *parent) : QQuickItem(parent)
{
    setTransformOrigin(TopLeft);
    watchParent(parent);
}

void TvCanvas::setTvMode(bool tvMode)
{
    if (m_tvMode == tvMode)
        return;
    m_tvMode = tvMode;
    apply();
    emit tvModeChanged();
}

void TvCanvas::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemParentHasChanged)
        watchParent(value.item);
    else if (change == ItemSceneChange)
        watchWindow(value.window);
}

void TvCanvas::watchParent(QQuickItem *parent)
{
    for (const auto &connection : std::as_const(m_parentConnections))
        disconnect(connection);
    m_parentConnections.clear();
    m_parent = parent;
    if (parent) {
        m_parentConnections = {connect(parent, &QQuickItem::widthChanged, this, &TvCanvas::apply),
                               connect(parent, &QQuickItem::heightChanged, this, &TvCanvas::apply)};
    }
    apply();
}

void TvCanvas::watchWindow(QQuickWindow *window)
{
    for (const auto &connection : std::as_const(m_windowConnections))
        disconnect(connection);
    m_windowConnections.clear();
    m_window = window;
    // The overlay is made when the first popup needs it, as a child of the window's
    // content item. It joins the content item from inside its base class's constructor,
    // when it is not yet known as an overlay: it is looked for once its making is over.
    if (window) {
        m_windowConnections = {connect(window->contentItem(), &QQuickItem::childrenChanged, this,
                                       &TvCanvas::applyToOverlay, Qt::QueuedConnection)};
    }
    applyToOverlay();
}

void TvCanvas::apply()
{
    const Geometry geometry = fit(m_parent ? m_parent->size() : QSizeF(), m_tvMode);
    setPosition(QPointF(0, 0));
    setSize(geometry.size);
    setScale(geometry.scale);
    const bool scaleChanged = geometry.scale != m_geometry.scale;
    m_geometry = geometry;
    applyToOverlay();
    if (scaleChanged)
        emit factorChanged();
}

void TvCanvas::applyToOverlay()
{
    QQuickItem *overlay = nullptr;
    if (m_window) {
        const QList<QQuickItem *> children = m_window->contentItem()->childItems();
        for (QQuickItem *child : children) {
            if (child->inherits("QQuickOverlay")) {
                overlay = child;
                break;
            }
        }
    }
    if (overlay != m_overlay) {
        for (const auto &connection : std::as_const(m_overlayConnections))
            disconnect(connection);
        m_overlayConnections.clear();
        m_overlay = overlay;
        // The overlay sizes itself to the window whenever the window changes; the canvas
        // puts its own size back.
        if (overlay) {
            m_overlayConnections = {connect(overlay, &QQuickItem::widthChanged, this, &TvCanvas::applyToOverlay),
                                    connect(overlay, &QQuickItem::heightChanged, this, &TvCanvas::applyToOverlay)};
        }
    }
    if (!overlay || (!m_tvMode && overlay->scale() == 1))
        return;
    overlay->setTransformOrigin(TopLeft);
    overlay->setScale(m_geometry.scale);
    if (overlay->size() != m_geometry.size)
        overlay->setSize(m_geometry.size);
}
