#pragma once

#include <QObject>

// Asks running work to stop. One token may be handed to several requests; cancelling it
// aborts each of them, and a request handed an already cancelled token never starts.
// Lives on the thread of the work it cancels.
class CancelToken : public QObject {
    Q_OBJECT
public:
    explicit CancelToken(QObject *parent = nullptr);

    // Emits `cancelled` the first time; later calls do nothing.
    void cancel();
    bool isCancelled() const { return m_cancelled; }

signals:
    void cancelled();

private:
    bool m_cancelled = false;
};
