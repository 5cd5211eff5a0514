/*
 * Shows and changes the current profile's parental lock, the device's parental PIN and the profile
 * opened at start. State lives in the profile, profile list and settings notifiers; their change
 * signals lead to followProfiles, which rebuilds the choice lists and signals the properties.
 * Writes run as detached coroutines that update the profile list first and then select the updated
 * profile as the current one. PIN changes have a signal of their own, because followProfiles does
 * not report them.
 */
#include "screens/settings/parental_settings_model.h"

#include "app_context.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "profiles/parental_pin.h"
#include "profiles/profile.h"
#include "profiles/profile_provider.h"
#include "screens/dashboard/main_dashboard_model.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"
#include "system/core_context.h"
#include "ui/navigator.h"

using namespace Qt::StringLiterals;

namespace {
namespace S = Storage::Settings;

// What the sheet's Save stores as the profile's own PIN, or nothing when the typed PIN is
// not acceptable: with the lock on, four digits, or an empty field when the profile has a PIN
// already (kept); with the lock off, the profile keeps its PIN only behind its profile lock.
std::optional<QString> sheetPin(const UserProfile &profile, bool lockOn, const QString &typed)
{
    // An empty string and no value mean different things to the callers: the empty string is
    // stored and so removes the profile's PIN, while no value rejects the save.
    if (!lockOn)
        return profile.isProfileLocked ? profile.pin.value_or(QString()) : QString();
    if (typed.isEmpty()) {
        if (profile.hasPin())
            return *profile.pin;
        return std::nullopt;
    }
    // Input such as "123" yields no value here and is rejected like a missing PIN.
    return ParentalPin::fourDigits(typed);
}
} // namespace

ParentalSettingsModel::Services ParentalSettingsModel::servicesFor(AppContext &context)
{
    Services services;
    services.profile = &context.profile();
    services.profiles = &context.profilesList();
    services.settings = &context.settings();
    services.parentalPin = std::make_shared<ParentalPin>(context.settingsBox(), context.core().pinChecks(),
                                                         context.core().clock());
    // The navigator is read once, now. If there is none at this point, the picker callback does
    // nothing for the life of these services.
    Navigator *navigator = context.navigator();
    services.openProfilePicker = [navigator] {
        if (navigator)
            navigator->replaceAll(MainDashboardModel::pageUrl(u"ProfileSelectionScreen"_s),
                                  {{u"isEditMode"_s, false}});
    };
    return services;
}

ParentalSettingsModel::ParentalSettingsModel(QObject *parent)
    : QObject(parent), m_fromContext(true), m_autoProfile(new ChoiceListModel(this)), m_lock(new ChoiceListModel(this))
{
}

ParentalSettingsModel::ParentalSettingsModel(Services services, QObject *parent) : ParentalSettingsModel(parent)
{
    // Keeps componentComplete from adopting a second set of services over the ones given here.
    m_fromContext = false;
    m_services = std::move(services);
    adoptServices();
}

ParentalSettingsModel::~ParentalSettingsModel() = default;

void ParentalSettingsModel::componentComplete()
{
    if (!m_fromContext)
        return;
    AppContext *context = AppContext::of(this);
    // Without user state the services stay empty: hasProfile is then false, and the getters built
    // on it answer with their "none" values.
    if (context && context->hasUserState()) {
        m_services = servicesFor(*context);
        adoptServices();
    }
}

void ParentalSettingsModel::adoptServices()
{
    m_lock->setOptions({true, false}, {l10n().onPinRequired(), l10n().off()});
    connect(m_lock, &ChoiceListModel::chosen, this, [this](const QVariant &value) { chooseParentalLock(value.toBool()); });
    if (SettingsNotifier *settings = m_services.settings) {
        connect(m_autoProfile, &ChoiceListModel::chosen, this,
                [settings](const QVariant &value) { settings->set(S::autoProfileId, value.toString()); });
        connect(settings, &SettingsNotifier::stateChanged, this, &ParentalSettingsModel::followProfiles);
    }
    if (m_services.profile)
        connect(m_services.profile, &ProfileNotifier::stateChanged, this, &ParentalSettingsModel::followProfiles);
    if (m_services.profiles)
        connect(m_services.profiles, &ProfilesListNotifier::stateChanged, this, &ParentalSettingsModel::followProfiles);
    // Fills the automatic profile list and marks both lists before any change signal arrives. The
    // PIN signal is sent separately, as hasParentalPin may answer differently now that the
    // services are set.
    followProfiles();
    emit pinChanged();
}

void ParentalSettingsModel::followProfiles()
{
    // The first entry, with the empty id, stands for off; the profiles follow in list order. Ids
    // and names are appended in pairs and must stay the same length. Two profiles a and b give the
    // ids "", a, b.
    QVariantList ids{QString()};
    QStringList names{l10n().off()};
    QString autoId;
    if (m_services.profiles) {
        for (const UserProfile &profile : m_services.profiles->state()) {
            ids.append(profile.id);
            names.append(profile.name);
        }
    }
    if (m_services.settings)
        autoId = m_services.settings->state().autoProfileId;
    // The options are replaced before the current entry is marked, so the mark refers to the new
    // list.
    m_autoProfile->setOptions(ids, names);
    // A deleted automatic profile shows the off entry.
    m_autoProfile->setCurrent(ids.contains(autoId) ? autoId : QString());
    m_lock->setCurrent(parentalLocked());
    emit autoProfileChanged();
    emit profileChanged();
}

// The other methods check this before they dereference the profile state, which is empty while no
// profile is selected.
bool ParentalSettingsModel::hasProfile() const { return m_services.profile && m_services.profile->state().has_value(); }

QString ParentalSettingsModel::currentProfileText() const
{
    return l10n().currentProfile(hasProfile() ? m_services.profile->state()->name : l10n().notSelected());
}

QString ParentalSettingsModel::currentProfileId() const
{
    return hasProfile() ? m_services.profile->state()->id : QString();
}

void ParentalSettingsModel::switchProfile()
{
    // Clearing is only started here; the picker opens without waiting for it to finish.
    if (m_services.profile)
        startDetached(m_services.profile->clearProfile(), u"Profile: "_s);
    if (m_services.openProfilePicker)
        m_services.openProfilePicker();
}

bool ParentalSettingsModel::parentalLocked() const { return hasProfile() && m_services.profile->state()->isParentalLocked; }

bool ParentalSettingsModel::profileLocked() const
{
    // A profile flagged as locked but holding no PIN counts as unlocked, since there would be
    // nothing to check an entry against.
    return hasProfile() && m_services.profile->state()->isProfileLocked && m_services.profile->state()->hasPin();
}

bool ParentalSettingsModel::hasParentalPin() const { return m_services.parentalPin && m_services.parentalPin->hasPin(); }

QString ParentalSettingsModel::autoProfileLabel() const
{
    const QString label = m_autoProfile->currentLabel();
    // The label is empty as long as the list has no current entry, for example before the services
    // are adopted.
    return label.isEmpty() ? l10n().off() : label;
}

void ParentalSettingsModel::pinUpdated() { emit pinChanged(); }

void ParentalSettingsModel::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

bool ParentalSettingsModel::saveParentalSheet(bool lockOn, const QString &typedPin)
{
    // A save while another is running is refused without a toast, so the sheet stays open.
    if (!hasProfile() || m_busy)
        return false;
    // The PIN is checked here, before the coroutine starts, because the sheet needs its answer at
    // once. True therefore means the save has been accepted and started; parentalSheetSaved tells
    // when it is done.
    if (!sheetPin(*m_services.profile->state(), lockOn, typedPin)) {
        emit toastRequested(u"error"_s, l10n().error(), l10n().pleaseEnterA4DigitPin());
        return false;
    }
    // The lambda captures nothing and takes its values as parameters, which are copied into the
    // coroutine frame. Captures would live in the temporary lambda object and be gone once the
    // coroutine resumed after a suspension.
    startDetached([](ParentalSettingsModel *self, bool on, QString typed) -> QCoro::Task<void> {
        co_await self->runSaveParentalSheet(on, std::move(typed));
    }(this, lockOn, typedPin),
                  u"Parental settings: "_s);
    return true;
}

// True means the profile was written, even if this model was destroyed meanwhile; false means
// there was no profile or the PIN was rejected.
QCoro::Task<bool> ParentalSettingsModel::runSaveParentalSheet(bool lockOn, QString typedPin)
{
    if (!hasProfile())
        co_return false;
    // Taken before the first await, so that it can tell afterwards whether this model still
    // exists.
    const Guard guard = m_guards.guard();
    // Local copies of the services and the profile serve the steps after each await, where members
    // of this model may no longer be there. The copy also shares ownership of the parental PIN
    // object.
    const Services services = m_services;
    const UserProfile profile = *services.profile->state();
    const std::optional<QString> pin = sheetPin(profile, lockOn, typedPin);
    if (!pin) {
        emit toastRequested(u"error"_s, l10n().error(), l10n().pleaseEnterA4DigitPin());
        co_return false;
    }
    setBusy(true);
    // A typed PIN becomes the device's parental PIN too; an empty field keeps that one.
    if (lockOn && !typedPin.isEmpty() && services.parentalPin)
        co_await services.parentalPin->savePin(*pin);
    // With the lock on and "1234" typed, both the lock and that PIN are changed. With an empty
    // field the PIN set here is the one the profile already has.
    UserProfile::Changes changes;
    changes.isParentalLocked = lockOn;
    changes.pin = *pin;
    const UserProfile updated = profile.copyWith(changes);
    // Once started, the profile writes run to their end, shown or not. The list hashes a
    // typed PIN; the current profile is the stored entry, so both hold the same hash.
    co_await services.profiles->updateProfile(updated);
    // Read back from the list after the update, so the stored form of the PIN is selected. If the
    // entry is no longer found, the profile built above is used.
    const UserProfile selected = services.profiles->find(updated.id).value_or(updated);
    co_await services.profile->selectProfile(selected);
    // From here on members are touched and signals emitted, which needs a living model.
    if (!guard)
        co_return true;
    setBusy(false);
    emit pinChanged();
    emit parentalSheetSaved();
    co_return true;
}

void ParentalSettingsModel::chooseParentalLock(bool on)
{
    if (!hasProfile())
        return;
    // Only switching on needs a parental PIN. Without one nothing is stored yet, and the view
    // calls applyParentalLock once a PIN has been created; switching off goes straight through.
    if (on && !hasParentalPin()) {
        emit pinCreationNeeded(on);
        return;
    }
    applyParentalLock(on);
}

void ParentalSettingsModel::applyParentalLock(bool on)
{
    startDetached([](ParentalSettingsModel *self, bool lockOn) -> QCoro::Task<void> {
        co_await self->runApplyParentalLock(lockOn);
    }(this, on),
                  u"Parental settings: "_s);
}

QCoro::Task<void> ParentalSettingsModel::runApplyParentalLock(bool on)
{
    if (!hasProfile())
        co_return;
    const Guard guard = m_guards.guard();
    const Services services = m_services;
    // The lock alone changes; the profile's own PIN stays as it is.
    UserProfile::Changes changes;
    changes.isParentalLocked = on;
    // The new profile is built before the first await, from the profile current at that moment.
    const UserProfile updated = services.profile->state()->copyWith(changes);
    co_await services.profiles->updateProfile(updated);
    co_await services.profile->selectProfile(updated);
    // Only the signal depends on this model, so both writes complete even when it has gone.
    if (guard)
        emit pinChanged();
}
