#pragma once

#include <QObject>

// Holds the first frame: the window stays on its plain page colour from the start of the
// start-up sequence until the launch intro has drawn its first frame (or the storage error
// page replaces the application) and releases it.
class LaunchSplash : public QObject {
    Q_OBJECT
public:
    void hold();
    void release();
    bool isHeld() const { return m_held; }

Q_SIGNALS:
    void released();

private:
    bool m_held = false;
};
