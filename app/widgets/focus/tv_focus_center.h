#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// Wraps one section of a vertical list (a row of cards); in TV mode, when focus enters
// the section from outside, the list scrolls so that the section sits in the middle of
// the viewport. Moving focus between cards of the same section does not centre again.
class TvFocusCenter : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool tvMode READ tvMode WRITE setTvMode NOTIFY tvModeChanged)

public:
    explicit TvFocusCenter(QQuickItem *parent = nullptr);
    ~TvFocusCenter() override;

    bool tvMode() const { return m_tvMode; }
    void setTvMode(bool tvMode);

    // Scrolls the vertical list around `section` so that it is centred, after the
    // pending layout has been done. Does nothing outside TV mode.
    static void centerInScrollable(QQuickItem *section, bool tvMode);
    // The scroll offset that centres a section; nullopt when it is within 8 pixels of
    // the centre already.
    static std::optional<double> centringTarget(double sectionTop, double sectionHeight, double viewportHeight,
                                                double offset, double maxOffset);

    static constexpr int kAnimationMs = 260;
    static constexpr double kDeadZone = 8.0;

signals:
    void tvModeChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void componentComplete() override;

private:
    void focusItemChanged();

    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_connection;
    bool m_tvMode = false;
    bool m_tvModeGiven = false; // set from QML; else the context's mode
    bool m_holdsFocus = false;
};
