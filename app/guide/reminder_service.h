#pragma once

#include <QObject>
#include <QHash>
#include <QString>
#include <QTimeZone>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Box;
class Clock;
class PluginRegistry;
class Scheduler;

// Programme reminders: a notification 120 s before a programme of the guide starts. Each
// reminder is stored in the device's settings (it is armed on this device, so it never
// syncs) and armed as a timer of the program's scheduler: the desktop has no notification
// that fires while the program is closed, so `init` re-arms every stored reminder at start,
// and one whose moment passed while the program was closed fires then if its programme has
// not begun. Built once by the core context; UI thread only.
class ReminderService : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kLeadMs = 120'000;

    struct Dependencies {
        const PluginRegistry *plugins = nullptr;
        const Clock *clock = nullptr;
        Scheduler *scheduler = nullptr;
        std::function<std::shared_ptr<Box>()> settingsBox;
        // The local zone; an invalid zone is logged and UTC is used (the same instants).
        std::function<QTimeZone()> localZone = [] { return QTimeZone::systemTimeZone(); };
    };

    explicit ReminderService(Dependencies deps, QObject *parent = nullptr);
    ~ReminderService() override;

    // "<tvgId or, without one, name>_<start in epoch ms>": the grid and the details agree.
    static QString reminderId(const QString &name, const std::optional<QString> &tvgId, qint64 startMs);
    // The 30-bit hash of the id: the same number in every run.
    static int notificationId(const QString &id);

    bool isReminderSet(const QString &id) const;
    // Arms the reminder (replacing one of the same id) and stores it, waiting for the write.
    // False when the programme starts in less than 120 s, or when the write failed (then
    // nothing stays armed).
    QCoro::Task<bool> scheduleReminder(QString channelName, QString id, qint64 startMs, QString title);
    QCoro::Task<void> cancelReminder(QString id);

    // Once per run: the zone, the pruning of begun programmes and the arming of the rest.
    QCoro::Task<void> init();
    bool isArmed(const QString &id) const;
    QTimeZone zone() const;

private:
    void prepare();
    struct Private;
    std::unique_ptr<Private> d;
};
