#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class ActiveNotifier;
class Scheduler;

// The behaviour of `FocusableCard`, the clickable card of rows, grids and tiles: taps,
// clicks and long presses, the focus and hover state it highlights, and in TV mode the
// remote's select key acting on release, with a hold of 550 ms as a long press.
//
// Signals `tap` and `longPress` are what the card does; a card whose owner handles no
// `longPress` treats a long mouse press as a click, as a card without a long-press
// action should.
class FocusableCardBase : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool tvMode READ tvMode WRITE setTvMode NOTIFY stateChanged)
    Q_PROPERTY(bool autofocus READ autofocus WRITE setAutofocus NOTIFY autofocusChanged)
    Q_PROPERTY(bool tvRedTint READ tvRedTint WRITE setTvRedTint NOTIFY stateChanged)
    Q_PROPERTY(bool hoverHighlight READ hoverHighlight WRITE setHoverHighlight NOTIFY stateChanged)
    Q_PROPERTY(ActiveNotifier *activeNotifier READ activeNotifier WRITE setActiveNotifier NOTIFY stateChanged)
    Q_PROPERTY(bool focused READ focused NOTIFY stateChanged)
    Q_PROPERTY(bool hovered READ hovered NOTIFY stateChanged)
    Q_PROPERTY(bool pressed READ pressed NOTIFY pressedChanged)
    Q_PROPERTY(bool keyboardFocused READ keyboardFocused NOTIFY stateChanged)
    Q_PROPERTY(bool active READ active NOTIFY stateChanged)
    // What the card draws over its content itself; nothing when an owner takes the
    // active state through `activeNotifier`.
    Q_PROPERTY(bool showsTint READ showsTint NOTIFY stateChanged)
    Q_PROPERTY(bool showsFrame READ showsFrame NOTIFY stateChanged)

public:
    explicit FocusableCardBase(QQuickItem *parent = nullptr);
    ~FocusableCardBase() override;

    bool tvMode() const { return m_tvMode; }
    void setTvMode(bool tvMode);
    bool autofocus() const { return m_autofocus; }
    void setAutofocus(bool autofocus);
    bool tvRedTint() const { return m_tvRedTint; }
    void setTvRedTint(bool tint);
    bool hoverHighlight() const { return m_hoverHighlight; }
    void setHoverHighlight(bool highlight);
    ActiveNotifier *activeNotifier() const { return m_activeNotifier; }
    void setActiveNotifier(ActiveNotifier *notifier);

    bool focused() const { return m_focused; }
    bool hovered() const { return m_hovered; }
    bool pressed() const { return m_pressed; }
    bool keyboardFocused() const;
    bool active() const;
    bool showsTint() const;
    bool showsFrame() const;

    // The timers of the select hold and the mouse long press; tests hand in a manual one.
    void setScheduler(Scheduler *scheduler);

    static constexpr int kSelectHoldMs = 550;
    // A select press this soon after a select release is the held key repeating, whatever
    // its event says: under load the display server's repeat can reach us as a real
    // release and press, and the press would act on whatever took the focus meanwhile (the
    // first row of the sheet a long press just opened). No hand presses again this fast.
    static constexpr int kRepeatGapMs = 60;
    static constexpr int kMouseLongPressMs = 500;

signals:
    void tap();
    void longPress();
    void stateChanged();
    void pressedChanged();
    void autofocusChanged();

protected:
    void componentComplete() override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void hoverEnterEvent(QHoverEvent *event) override;
    void hoverLeaveEvent(QHoverEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;

private:
    bool hasLongPress() const;
    void cancelHoldTimer();
    void cancelMouseHold();
    void setPressed(bool pressed);
    void changeState(const std::function<void()> &change);

    Scheduler *m_scheduler;
    QPointer<ActiveNotifier> m_activeNotifier;
    quint64 m_holdTimer = 0;
    quint64 m_mouseTimer = 0;
    bool m_tvMode = false;
    bool m_tvModeGiven = false; // set from QML; else the context's mode
    bool m_autofocus = false;
    bool m_tvRedTint = true;
    bool m_hoverHighlight = false;
    bool m_focused = false;
    bool m_hovered = false;
    bool m_keyboardFocus = false;
    bool m_pressed = false;
    bool m_holdDown = false;
    bool m_holdFired = false;
    bool m_mouseHoldFired = false;
};
