#pragma once

#include <QObject>

// Holds the first frame: the program keeps its window hidden (through the launch screen on
// `kChannel`) from the start of the start-up sequence until the launch intro is on screen
// (or an error page replaces the application) and releases it.
class LaunchSplash : public QObject {
    Q_OBJECT
public:
    // The program's launch screen, which start-up holds and releases with the splash.
    static constexpr auto kChannel = "tivalo/launch_screen";

    void hold();
    void release();
    bool isHeld() const { return m_held; }

Q_SIGNALS:
    void released();

private:
    bool m_held = false;
};
