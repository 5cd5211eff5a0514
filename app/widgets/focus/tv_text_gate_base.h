#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// The behaviour of `TvTextGate`, the wrapper of a text field in TV mode: arrow keys
// move over the gate like over any other control, and only the select key enters the
// field. While typing, arrow up or down leaves the field and moves on in that direction.
// Outside TV mode the gate is a plain container and the field behaves as usual.
class TvTextGateBase : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool tvMode READ tvMode WRITE setTvMode NOTIFY tvModeChanged)
    Q_PROPERTY(bool autofocus READ autofocus WRITE setAutofocus NOTIFY autofocusChanged)
    // The text field inside; set by the view to its first child.
    Q_PROPERTY(QQuickItem *field READ field WRITE setField NOTIFY fieldChanged)
    Q_PROPERTY(bool outerFocused READ outerFocused NOTIFY focusStateChanged)
    Q_PROPERTY(bool fieldFocused READ fieldFocused NOTIFY focusStateChanged)
    // The gate's frame is shown while the gate itself, not the field, has focus.
    Q_PROPERTY(bool frameShown READ frameShown NOTIFY focusStateChanged)

public:
    explicit TvTextGateBase(QQuickItem *parent = nullptr);

    bool tvMode() const { return m_tvMode; }
    void setTvMode(bool tvMode);
    bool autofocus() const { return m_autofocus; }
    void setAutofocus(bool autofocus);
    QQuickItem *field() const { return m_field; }
    void setField(QQuickItem *field);

    bool outerFocused() const { return m_outerFocused; }
    bool fieldFocused() const;
    bool frameShown() const { return m_tvMode && m_outerFocused && !fieldFocused(); }

signals:
    void tvModeChanged();
    void autofocusChanged();
    void fieldChanged();
    void focusStateChanged();

protected:
    void componentComplete() override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyMode();

    QPointer<QQuickItem> m_field;
    bool m_tvMode = false;
    bool m_tvModeGiven = false; // set from QML; else the context's mode
    bool m_autofocus = false;
    bool m_outerFocused = false;
    bool m_fieldSelectKey = false; // the key being delivered was a select key to the field
};
