/*
 * Backs the advanced settings: the User-Agent, the list of guide addresses, and backup and
 * restore. Values are read from the settings notifier and edits are written back to it, so a
 * change reaches the view through the notifier's stateChanged signal. The model remembers the last
 * values it announced to filter that signal. The backup and restore flows are supplied separately
 * through setBackupFlows, and a successful restore makes the notifier read its state again before
 * the catalogue is refreshed.
 */
#include "screens/settings/advanced_settings_model.h"

#include "app_context.h"
#include "catalogue/notifier/channel_provider.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "storage/setting_inputs.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"

using namespace Qt::StringLiterals;

namespace {
namespace S = Storage::Settings;

const QString kAdvancedInfoToast = u"info"_s;
const QString kAdvancedSuccessToast = u"success"_s;
const QString kAdvancedErrorToast = u"error"_s;
const QString kUserAgentTitle = u"User-Agent"_s;
const QString kGuideTitle = u"EPG"_s;
} // namespace

// Leaves backUp and restore empty, since the context does not provide them.
AdvancedSettingsModel::Services AdvancedSettingsModel::servicesFor(AppContext &context)
{
    Services services;
    services.settings = &context.settings();
    AppContext *app = &context;
    // The catalogue notifier may be rebuilt (sign-out, wipe): asked for at the moment of use.
    services.refreshCatalogue = [app] { return app->channels().refresh(false); };
    return services;
}

AdvancedSettingsModel::AdvancedSettingsModel(QObject *parent) : QObject(parent), m_fromContext(true) {}

AdvancedSettingsModel::AdvancedSettingsModel(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
    adoptServices();
}

AdvancedSettingsModel::~AdvancedSettingsModel() = default;

void AdvancedSettingsModel::componentComplete()
{
    if (!m_fromContext)
        return;
    if (AppContext *context = AppContext::of(this)) {
        // The flows may have been set before the object was complete. They are put aside because
        // assigning the new bundle would overwrite them with empty functions.
        auto restore = std::move(m_services.restore);
        auto backUp = std::move(m_services.backUp);
        m_services = servicesFor(*context);
        m_services.restore = std::move(restore);
        m_services.backUp = std::move(backUp);
        adoptServices();
    }
}

// Runs once the services are in place. It connects to the notifier, so calling it again for the
// same notifier would handle each change twice.
void AdvancedSettingsModel::adoptServices()
{
    m_shownUserAgent = userAgent();
    m_shownAddresses = guideAddresses();
    if (!m_services.settings)
        return;
    connect(m_services.settings, &SettingsNotifier::stateChanged, this, [this] {
        // Only what changed redraws: the state changes for every setting.
        if (const QString agent = userAgent(); agent != m_shownUserAgent) {
            // Stored before the signal, so the next state change is compared with the value just
            // announced. A change of some other setting finds both values equal and emits nothing.
            m_shownUserAgent = agent;
            emit userAgentChanged();
        }
        if (const QStringList addresses = guideAddresses(); addresses != m_shownAddresses) {
            m_shownAddresses = addresses;
            emit guideAddressesChanged();
        }
    });
    // Until now the getters gave the fallback agent and an empty list, so bindings made earlier
    // must read again.
    emit userAgentChanged();
    emit guideAddressesChanged();
}

QString AdvancedSettingsModel::userAgent() const
{
    return m_services.settings ? m_services.settings->state().userAgent : QString(S::userAgent.fallback);
}

QStringList AdvancedSettingsModel::guideAddresses() const
{
    return m_services.settings ? m_services.settings->state().epgUrls : QStringList();
}

void AdvancedSettingsModel::saveUserAgent(const QString &typed)
{
    if (!m_services.settings)
        return;
    m_services.settings->set(S::userAgent, SettingInputs::userAgent(typed));
    emit toastRequested(kAdvancedSuccessToast, kUserAgentTitle, l10n().userAgentSaved());
}

// Returns true when the address is in the list afterwards, whether just added or there before, and
// false when the input was not taken. Blank input is turned down without a toast.
bool AdvancedSettingsModel::addGuideAddress(const QString &typed)
{
    if (!m_services.settings)
        return false;
    const SettingInputs::GuideAddress address = SettingInputs::guideAddress(typed, guideAddresses());
    switch (address.check) {
    case SettingInputs::GuideAddressCheck::blank:
        return false;
    case SettingInputs::GuideAddressCheck::notHttp:
        emit toastRequested(kAdvancedErrorToast, kGuideTitle, l10n().epgAddressMustBeHttp());
        return false;
    case SettingInputs::GuideAddressCheck::alreadyListed:
        emit toastRequested(kAdvancedInfoToast, kGuideTitle, l10n().epgSourceAlreadyListed());
        return true;
    case SettingInputs::GuideAddressCheck::accepted:
        // Stores the address as the check returned it, not the text as typed.
        m_services.settings->addEpgUrl(address.address);
        emit toastRequested(kAdvancedSuccessToast, kGuideTitle, l10n().epgSourceAdded());
        return true;
    }
    return false;
}

void AdvancedSettingsModel::removeGuideAddress(const QString &address)
{
    if (!m_services.settings)
        return;
    m_services.settings->removeEpgUrl(address);
    emit toastRequested(kAdvancedSuccessToast, kGuideTitle, l10n().epgSourceRemoved());
}

// Replaces both flows together; the signal lets the view update whether backup is offered.
void AdvancedSettingsModel::setBackupFlows(std::function<QCoro::Task<void>()> backUp,
                                           std::function<QCoro::Task<std::optional<bool>>()> restore)
{
    m_services.backUp = std::move(backUp);
    m_services.restore = std::move(restore);
    emit backupAvailableChanged();
}

void AdvancedSettingsModel::backUp()
{
    if (m_services.backUp)
        startDetached(m_services.backUp(), u"Backup export: "_s);
}

void AdvancedSettingsModel::restore() { startDetached(runRestore(), u"Backup restore: "_s); }

// Restore has three outcomes: true for restored, false for failed, and nullopt for cancelled,
// which ends without a toast. A call during a running restore returns at once.
QCoro::Task<void> AdvancedSettingsModel::runRestore()
{
    if (!m_services.restore || m_restoring)
        co_return;
    const Guard guard = m_guards.guard();
    // Keeps the functions and the settings pointer at hand after the wait, when the model may be
    // gone.
    const Services services = m_services;
    m_restoring = true;
    emit restoringChanged();
    const std::optional<bool> restored = co_await services.restore();
    // Comparing the optional with true is false for both nullopt and false, so a cancelled or
    // failed restore leaves the notifier's snapshot alone.
    if (restored == true) {
        // The restore replaced the settings box underneath the notifier: its snapshot is read
        // again, also when the screen closed meanwhile, so no reader keeps the old values.
        if (services.settings)
            services.settings->invalidate();
    }
    if (!guard)
        co_return;
    // Released before the outcome is sorted out, so cancelled and failed restores also allow
    // another try.
    m_restoring = false;
    emit restoringChanged();
    if (!restored)
        co_return; // cancelled
    if (!*restored) {
        emit toastRequested(kAdvancedErrorToast, l10n().error(), l10n().restoreFailed());
        co_return;
    }
    emit toastRequested(kAdvancedSuccessToast, l10n().backupRestored(), l10n().backupRestoredSuccessfullyPleaseRestartThe());
    // Comes after the invalidate above, so the refresh starts once the notifier has been told to
    // drop its old values. The local copy keeps the function alive during this wait.
    if (services.refreshCatalogue)
        co_await services.refreshCatalogue();
}
