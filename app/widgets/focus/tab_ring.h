#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQuickItem;
class QQuickWindow;

// Keeps Tab and Shift+Tab among the controls of an item while the keyboard focus is inside
// it, wrapping round its ends: a modal dialog's frame uses it so that the page behind stays
// out of reach. Used from QML as an attached object:
//
//   TabRing.enabled: true
//
// The keys are taken at the window, before the focused control sees them: text fields and
// controls move the focus along the window's whole chain themselves, so a handler on the
// frame would come too late. When rings nest, the innermost one holding the focus acts.
class TabRing : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("TabRing is an attached property")
    QML_ATTACHED(TabRing)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)

public:
    explicit TabRing(QObject *parent = nullptr);
    static TabRing *qmlAttachedProperties(QObject *object);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    // One Tab (or Shift+Tab) step from the focused control inside the ring's item: the
    // next control of the window's chain that lies inside it. False when the focus is not
    // inside, or inside a ring nested in this one.
    bool step(bool forward);

signals:
    void enabledChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchWindow(QQuickWindow *window);
    bool holds(const QQuickItem *item) const;

    QPointer<QQuickItem> m_item;
    QPointer<QQuickWindow> m_window;
    bool m_enabled = false;
};
