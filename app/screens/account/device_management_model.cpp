/*
 * Loads the account's device rows, turns them into display maps and signs a chosen device out.
 * Each load reads this install's id first and the rows second, then publishes the id, the cards
 * and the end of loading with a single signal. A removal ends by starting another load, so the
 * list comes from the registry again and is never edited locally. Both operations run detached and
 * check a guard after each wait, because the page may close meanwhile.
 */
#include "screens/account/device_management_model.h"

#include "account/cloud_sync_service.h"
#include "account/device_identity.h"
#include "app_context.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "system/core_context.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

DeviceManagementModel::Services DeviceManagementModel::servicesFor(AppContext &context)
{
    Services services;
    DeviceIdentity *identity = &context.core().deviceIdentity();
    CloudSyncService *cloud = &context.core().cloudSync();
    services.currentId = [identity] { return identity->currentId(); };
    services.activeDevices = [cloud] { return cloud->getActiveDevices(); };
    services.removeDevice = [cloud](QString deviceId) { return cloud->removeDevice(std::move(deviceId)); };
    return services;
}

// Gives the calendar day in the target zone, not in the stamp's own: "2025-03-07 23:30:00+00"
// becomes "2025-03-07T23:30:00+00:00", which in a zone three hours ahead of UTC prints as
// 08.03.2025.
QString DeviceManagementModel::lastLoginDate(const QCborValue &stamp, const QTimeZone &zone)
{
    if (!stamp.isString())
        return {};
    QString text = stamp.toString().trimmed();
    // The database writes "2025-03-07 10:00:00.123456+00"; ISO wants a "T" and a full offset.
    if (text.size() > 10 && text.at(10) == u' ')
        text[10] = u'T';
    // Matches only a sign and two digits at the very end, so "+00" grows to "+00:00" while an
    // offset already written as "+00:00" is left alone.
    static const QRegularExpression shortOffset(u"([+-]\\d\\d)$"_s);
    text.replace(shortOffset, u"\\1:00"_s);
    QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!moment.isValid())
        moment = QDateTime::fromString(text, Qt::ISODate);
    if (!moment.isValid())
        return {};
    return moment.toTimeZone(zone).toString(u"dd.MM.yyyy"_s);
}

QVariantMap DeviceManagementModel::card(const QCborMap &row, const QString &currentId, const QTimeZone &zone)
{
    const QCborValue name = row.value(u"name"_s);
    const QString deviceId = row.value(u"device_id"_s).toString();
    const QCborValue platformValue = row.value(u"platform"_s);
    // Lowercased once so that the phone test below ignores letter case; a missing platform becomes
    // "unknown", which counts as no phone.
    const QString platform =
        (platformValue.isString() ? platformValue.toString() : u"unknown"_s).toLower();
    const QString date = lastLoginDate(row.value(u"last_login"_s), zone);
    QVariantMap card;
    card.insert(u"deviceId"_s, deviceId);
    card.insert(u"name"_s, name.isString() ? name.toString() : l10n().unknownDevice());
    card.insert(u"phone"_s, platform.contains(u"android"_s) || platform.contains(u"ios"_s));
    card.insert(u"lastLogin"_s, date.isEmpty() ? QString() : l10n().lastLoginLabel() + u": "_s + date);
    card.insert(u"current"_s, deviceId == currentId);
    return card;
}

DeviceManagementModel::DeviceManagementModel(QObject *parent) : QObject(parent), m_fromContext(true) {}

// Nothing is read yet: the first load waits for componentComplete() or an explicit load(), also
// with injected services.
DeviceManagementModel::DeviceManagementModel(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
}

DeviceManagementModel::~DeviceManagementModel() = default;

void DeviceManagementModel::componentComplete()
{
    if (m_fromContext) {
        if (AppContext *context = AppContext::of(this))
            m_services = servicesFor(*context);
    }
    load();
}

void DeviceManagementModel::load() { startDetached(runLoad(), u"DeviceManagement: "_s); }

void DeviceManagementModel::removeConfirmed(const QString &deviceId)
{
    startDetached(runRemove(deviceId), u"DeviceManagement: "_s);
}

QCoro::Task<void> DeviceManagementModel::runLoad()
{
    // On the first load the flag is already true from its initialiser, so no signal is needed; a
    // reload has to raise it and say so.
    if (!m_loading) {
        m_loading = true; // the loader replaces the list, also on a reload
        emit devicesChanged();
    }
    const Guard guard = m_guards.guard();
    std::optional<QString> id;
    if (m_services.currentId)
        id = co_await m_services.currentId();
    if (!guard)
        co_return;
    QList<QCborMap> rows;
    if (m_services.activeDevices)
        rows = co_await m_services.activeDevices();
    if (!guard)
        co_return; // closed meanwhile: the answer is dropped
    // The members change only after both reads have finished, so the page never sees new cards
    // beside an old device id.
    m_currentId = id.value_or(QString());
    QVariantList cards;
    cards.reserve(rows.size());
    for (const QCborMap &row : rows)
        cards.append(card(row, m_currentId));
    m_devices = cards;
    m_loading = false;
    emit devicesChanged();
}

QCoro::Task<void> DeviceManagementModel::runRemove(QString deviceId)
{
    // An empty id names no device, so nothing is sent and the list is not reloaded.
    if (!m_services.removeDevice || deviceId.isEmpty())
        co_return;
    const Guard guard = m_guards.guard();
    co_await m_services.removeDevice(deviceId);
    if (!guard)
        co_return;
    // The service call hands back no outcome, so the fresh list is what shows whether the device
    // is really gone.
    load();
}
