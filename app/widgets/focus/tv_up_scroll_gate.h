#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class Clock;

// The application-wide handler of the arrow-up key in TV mode. Its content is the
// whole application; it sees every arrow-up press that the focused item and the items
// between did not accept. When nothing focusable lies above the focused item inside its
// vertical list, the list scrolls back up by 400 pixels (to the top when less than 60
// would remain), so headers and banners above the first row come back into view.
// Otherwise the press goes on to directional focus, which moves up.
class TvUpScrollGate : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool tvMode READ tvMode WRITE setTvMode NOTIFY tvModeChanged)

public:
    explicit TvUpScrollGate(QQuickItem *parent = nullptr);

    bool tvMode() const { return m_tvMode; }
    void setTvMode(bool tvMode);

    // Where one press scrolls a list that is at `offset`, given its scroll range.
    static double targetOffset(double offset, double minOffset, double maxOffset);
    // The throttle's time: by default the clock of the context of the engine that built
    // the gate, else the system clock; tests drive their own.
    void setClock(const Clock *clock);

    static constexpr int kScrollStep = 400;
    static constexpr int kSnapToTop = 60;
    static constexpr int kRepeatIntervalMs = 220;
    static constexpr int kAnimationMs = 220;
    static constexpr int kAboveSlack = 8;

signals:
    void tvModeChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void componentComplete() override;

private:
    bool m_tvMode = false;
    bool m_tvModeGiven = false; // set from QML; else the context's mode
    const Clock *m_clock = nullptr;
    // When the gate last scrolled, in wall-clock milliseconds (there is one gate per
    // application frame).
    qint64 m_lastScrollMs = 0;
};
