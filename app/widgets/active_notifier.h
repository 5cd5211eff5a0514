#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// A boolean that a card writes its active (focused or hovered) state into, for owners
// that draw the highlight themselves.
class ActiveNotifier : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool value READ value WRITE setValue NOTIFY valueChanged)

public:
    explicit ActiveNotifier(QObject *parent = nullptr) : QObject(parent) {}
    bool value() const { return m_value; }
    void setValue(bool value)
    {
        if (m_value == value)
            return;
        m_value = value;
        emit valueChanged();
    }

signals:
    void valueChanged();

private:
    bool m_value = false;
};
