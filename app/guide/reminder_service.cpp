/*
 * Keeps each programme reminder in two places: an entry in one map inside the settings box, and a
 * running timer whose id is held in memory. Scheduling arms the timer first and then writes the
 * map; cancelling stops the timer first and then removes the entry. Both begin by awaiting the
 * one-time preparation, which rebuilds the timers from the stored map. Every change reads the
 * whole map, edits the copy and writes it back whole, so reading and starting the write belong
 * together with no wait between them.
 */
#include "guide/reminder_service.h"

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "platform/plugins/notifications.h"
#include "platform/string_hash.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"

#include <QCborMap>
#include <QDateTime>
#include <QPointer>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// A stored "start": any number, a real one cut toward zero; none for anything else.
std::optional<qint64> storedStart(const QCborValue &entry)
{
    if (!entry.isMap())
        return std::nullopt;
    const QCborValue start = entry.toMap().value(u"start"_s);
    if (start.isInteger())
        return start.toInteger();
    // NaN and infinities are refused before the cast, because converting them to an integer is
    // undefined.
    if (start.isDouble() && std::isfinite(start.toDouble()))
        return qint64(std::trunc(start.toDouble()));
    return std::nullopt;
}

} // namespace

struct ReminderService::Private {
    Dependencies deps;
    bool initialized = false;
    QTimeZone zone = QTimeZone::utc();
    QHash<QString, Scheduler::TimerId> timers;

    // Asked anew at each use and null when no getter was given, so callers check the result.
    std::shared_ptr<Box> box() const { return deps.settingsBox ? deps.settingsBox() : nullptr; }

    // A null or closed box, or a value that is not a map, reads as no reminders at all.
    QCborMap loadMap() const
    {
        const std::shared_ptr<Box> settings = box();
        if (!settings || !settings->isOpen())
            return {};
        const QCborValue stored = settings->get(Storage::Settings::epgReminders.name);
        return stored.isMap() ? stored.toMap() : QCborMap();
    }

    // Does nothing for an id without a timer, so callers need not check first.
    void disarm(const QString &id)
    {
        if (const auto found = timers.constFind(id); found != timers.constEnd()) {
            deps.scheduler->cancel(*found);
            timers.erase(found);
        }
    }
};

ReminderService::ReminderService(Dependencies deps, QObject *parent) : QObject(parent), d(std::make_unique<Private>())
{
    // Only these three are required; the box and zone getters may be empty.
    Q_ASSERT(deps.plugins && deps.clock && deps.scheduler);
    d->deps = std::move(deps);
}

// Defined here because the unique_ptr can only delete Private where its type is complete.
ReminderService::~ReminderService() = default;

QString ReminderService::reminderId(const QString &name, const std::optional<QString> &tvgId, qint64 startMs)
{
    return tvgId.value_or(name) + u'_' + QString::number(startMs);
}

// Thirty bits fit an int without turning negative.
int ReminderService::notificationId(const QString &id) { return int(StringHash::hash30(id)); }

bool ReminderService::isReminderSet(const QString &id) const { return d->loadMap().contains(id); }
bool ReminderService::isArmed(const QString &id) const { return d->timers.contains(id); }
QTimeZone ReminderService::zone() const { return d->zone; }

namespace {

void arm(ReminderService *service, QHash<QString, Scheduler::TimerId> &timers, const ReminderService::Dependencies &deps,
         const QString &id, qint64 fireMs, QString channelName, QString title)
{
    // A moment already past gives delay 0: a programme 30 s away has a fire time 90 s ago and is
    // announced at once.
    const qint64 delay = std::max<qint64>(0, fireMs - deps.clock->epochMs());
    const PluginRegistry *plugins = deps.plugins;
    timers.insert(id, deps.scheduler->singleShot(delay, service, [service, &timers, plugins, id, channelName, title] {
        // From here on isArmed() is false, while the stored entry stays until a later run's
        // prepare() finds the programme begun.
        timers.remove(id);
        startDetached(Notifications::show(*plugins, ReminderService::notificationId(id), l10n().startingSoon(channelName),
                                          l10n().isStartingSoon(title)),
                      u"ReminderService scheduleReminder error: "_s);
    }));
}

} // namespace

QCoro::Task<void> ReminderService::init()
{
    // The work is synchronous and kept out of the coroutine frame.
    prepare();
    // Nothing is awaited; this keyword is what makes the function a coroutine.
    co_return;
}

void ReminderService::prepare()
{
    if (d->initialized)
        return;
    d->initialized = true;
    const QTimeZone zone = d->deps.localZone ? d->deps.localZone() : QTimeZone();
    if (zone.isValid())
        d->zone = zone;
    else
        logLine(u"ReminderService timezone init error: no local zone"_s);

    // Programmes that have begun are dropped; the others are armed again, and one whose moment
    // passed while the program was closed fires now.
    const qint64 nowMs = d->deps.clock->epochMs();
    QCborMap map = d->loadMap();
    QStringList expired;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QString id = it.key().toString();
        const std::optional<qint64> start = storedStart(it.value());
        // An entry without a readable start is neither armed nor pruned.
        if (!start)
            continue;
        if (*start <= nowMs) {
            expired.append(id);
            continue;
        }
        const QCborMap entry = it.value().toMap();
        d->disarm(id);
        arm(this, d->timers, d->deps, id, *start - kLeadMs, entry.value(u"channel"_s).toString(),
            entry.value(u"title"_s).toString());
    }
    if (expired.isEmpty())
        return;
    // Removed only after the loop, since changing the map while walking it would upset its
    // iterators.
    for (const QString &id : std::as_const(expired))
        map.remove(id);
    const std::shared_ptr<Box> settings = d->box();
    if (settings && settings->isOpen())
        startDetached(settings->put(Storage::Settings::epgReminders.name, map), u"ReminderService prune error: "_s);
}

QCoro::Task<bool> ReminderService::scheduleReminder(QString channelName, QString id, qint64 startMs, QString title)
{
    co_await init();
    const qint64 fireMs = startMs - kLeadMs;
    // A start exactly 120,000 ms away still passes, with delay 0; at 119,999 ms it is refused, and
    // an earlier timer of the same id is left alone.
    if (fireMs < d->deps.clock->epochMs())
        co_return false;
    // Inserting over the old timer id would lose it without cancelling the timer, which would then
    // fire as well.
    d->disarm(id);
    arm(this, d->timers, d->deps, id, fireMs, channelName, title);

    QCborMap map = d->loadMap();
    QCborMap entry;
    entry.insert(u"start"_s, startMs);
    // What the notification says, so a restart can arm it again.
    entry.insert(u"channel"_s, channelName);
    entry.insert(u"title"_s, title);
    map.insert(id, entry);
    // The service may be destroyed while the write is awaited, so `d` is touched afterwards only
    // if this pointer still holds.
    QPointer<ReminderService> self(this);
    bool stored = false;
    try {
        const std::shared_ptr<Box> settings = d->box();
        // Thrown so that a missing box takes the same path as a failed write: logged, disarmed,
        // false.
        if (!settings)
            throw StateError(u"Settings are not open"_s);
        co_await settings->put(Storage::Settings::epgReminders.name, map);
        stored = true;
    } catch (const std::exception &error) {
        logLine(u"ReminderService scheduleReminder error: %1"_s.arg(QString::fromUtf8(error.what())));
    }
    if (!self)
        co_return false;
    if (!stored)
        d->disarm(id);
    co_return stored;
}

QCoro::Task<void> ReminderService::cancelReminder(QString id)
{
    co_await init();
    // Before the first wait on the plugin, so the timer cannot fire in the meantime.
    d->disarm(id);
    QPointer<ReminderService> self(this);
    try {
        co_await Notifications::cancel(*d->deps.plugins, notificationId(id));
    } catch (const std::exception &error) {
        logLine(u"ReminderService cancelReminder error: %1"_s.arg(QString::fromUtf8(error.what())));
    }
    if (!self)
        co_return;
    // Read after the wait above, so that reminders stored meanwhile are not overwritten with an
    // older copy.
    QCborMap map = d->loadMap();
    const std::shared_ptr<Box> settings = d->box();
    if (map.contains(id) && settings) {
        map.remove(id);
        try {
            // No member is used after this wait, so the service's survival needs no second check.
            co_await settings->put(Storage::Settings::epgReminders.name, map);
        } catch (const std::exception &error) {
            logLine(u"ReminderService cancelReminder error: %1"_s.arg(QString::fromUtf8(error.what())));
        }
    }
}
