#pragma once

#include <QObject>
#include <QSet>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <QtQml/qqmlregistration.h>

class Scheduler;

// One blocking cloud pull per user per process before the profile picker, 12 s at most.
// A device registered before shows an empty page while it tests the connection, skips the
// pull when offline (and tries again at the next gate of that user), and shows the loading
// page only while it pulls. A first sign-in on this device goes straight to the loading
// page and always tries the pull. A failed or timed-out pull still lets the user through
// and counts as done for the process.
class FirstSyncGateModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool ready READ ready NOTIFY stateChanged)
    Q_PROPERTY(bool blank READ blank NOTIFY stateChanged)

public:
    struct Services {
        Scheduler *scheduler = nullptr;
        std::function<bool()> selfDeviceRegistered;
        std::function<QCoro::Task<bool>()> isOffline;
        std::function<QCoro::Task<void>()> pullForFirstGate;
        // The users whose pull ran in this run (the cloud sync service keeps them); the
        // model's own set when null.
        QSet<QString> *doneUsers = nullptr;
    };

    // With the cloud sync and offline test of the context of the engine that creates it,
    // found when the gate starts.
    explicit FirstSyncGateModel(QObject *parent = nullptr);
    explicit FirstSyncGateModel(Services services, QObject *parent = nullptr);
    ~FirstSyncGateModel() override;

    // The gate is created for this user; call once.
    Q_INVOKABLE void start(const QString &userId);

    bool ready() const { return m_ready; }
    bool blank() const { return m_blank; }

    static constexpr qint64 kPullLimitMs = 12'000;

signals:
    void stateChanged();

private:
    QCoro::Task<void> run(QString userId);
    void setReady();

    struct Private;
    std::unique_ptr<Private> d;
    bool m_ready = false;
    bool m_blank = false;
};
