#pragma once

#include <QPointer>

class QQuickItem;

// A vertically scrolling view (a Flickable, ListView, GridView or the flickable of a
// ScrollView) seen the way the TV focus views need it: a scroll offset that is 0 at the
// top, the largest offset, and an animated scroll. Qt Quick keeps these in the private
// Flickable class, so they are reached through its properties.
class VerticalScroller {
public:
    VerticalScroller() = default;
    explicit VerticalScroller(QQuickItem *flickable);

    // The nearest ancestor of `item` (not `item` itself) that scrolls vertically;
    // horizontal lists on the way are skipped. Invalid when there is none.
    static VerticalScroller enclosing(const QQuickItem *item);
    // The nearest ancestor of `item` that is any scrolling view, whatever its axis.
    static QQuickItem *enclosingFlickable(const QQuickItem *item);
    static bool isFlickable(const QQuickItem *item);
    static bool scrollsVertically(const QQuickItem *flickable);

    bool isValid() const { return !m_flickable.isNull(); }
    QQuickItem *item() const { return m_flickable; }
    bool operator==(const VerticalScroller &other) const { return m_flickable == other.m_flickable; }

    double viewportHeight() const;
    double offset() const;
    double maxOffset() const; // never below 0
    void jumpTo(double offset) const;
    // Animates to `offset` over `durationMs` with the ease-out curve, replacing a
    // scroll animation that is still running on the same view.
    void animateTo(double offset, int durationMs) const;

private:
    QPointer<QQuickItem> m_flickable;
};
