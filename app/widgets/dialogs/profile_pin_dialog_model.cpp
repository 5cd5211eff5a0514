/*
 * Checks a typed PIN against one profile and can remove that PIN after another proof of identity.
 * The collaborators come in as a Services bundle, given by the caller or filled from the
 * application context on completion. A submit goes to PinSecurity and ends in granted or an error.
 * The reset path starts with openReset, which fixes the kind of proof, and continues in
 * submitReset, which on success stores the unlocked profile and also emits granted.
 */
#include "widgets/dialogs/profile_pin_dialog_model.h"

#include "app_context.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "platform/clock.h"
#include "platform/net/backend_client.h"
#include "platform/unicode_text.h"
#include "profiles/avatar_catalog.h"
#include "profiles/parental_pin.h"
#include "profiles/profile_provider.h"
#include "storage/box_store.h"
#include "system/core_context.h"

using namespace Qt::StringLiterals;

ProfilePinDialogModel::ProfilePinDialogModel(QObject *parent) : QObject(parent) { m_fromContext = true; }

ProfilePinDialogModel::ProfilePinDialogModel(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
}

ProfilePinDialogModel::~ProfilePinDialogModel() = default;

void ProfilePinDialogModel::componentComplete()
{
    if (!m_fromContext)
        return;
    m_fromContext = false;
    attachContext();
    // QML sets properties before completion, so an id given then was only remembered and is looked
    // up now that the profile list may be there.
    if (!m_pendingId.isEmpty())
        setProfileId(m_pendingId);
}

void ProfilePinDialogModel::attachContext()
{
    AppContext *context = AppContext::of(this);
    if (!context || !context->hasUserState())
        return;
    m_services.settings = context->settingsBox();
    // These are borrowed pointers into the context, which must outlive their use here; only the
    // settings box is shared.
    m_services.running = &context->core().pinChecks();
    m_services.clock = &context->core().clock();
    m_services.profiles = &context->profilesList();
    BackendClient *backend = context->backend();
    // An empty address counts as no account, which sends the reset to the parental PIN. The
    // lambdas capture the backend pointer and not the model.
    m_services.accountEmail = [backend]() -> std::optional<QString> {
        if (!backend || !backend->currentSession())
            return std::nullopt;
        const QString email = backend->currentSession()->email;
        return email.isEmpty() ? std::nullopt : std::optional<QString>(email);
    };
    // The proof is a password check of the signed-in user: it renews that user's session
    // and never starts a new one, so the screen behind the dialog stays where it is.
    m_services.signIn = [backend](QString, QString password) -> QCoro::Task<bool> {
        if (!backend)
            co_return false;
        const BackendResult result = co_await backend->verifyPassword(std::move(password));
        co_return result.ok;
    };
}

bool ProfilePinDialogModel::needsPin(const UserProfile &profile)
{
    return profile.pin && !UnicodeText::trimmed(*profile.pin).isEmpty();
}

void ProfilePinDialogModel::setProfileId(const QString &id)
{
    if (!m_services.profiles) {
        m_pendingId = id;
        return;
    }
    // An unknown id leaves the previous profile in place and emits nothing.
    if (const std::optional<UserProfile> profile = m_services.profiles->find(id))
        setProfile(*profile);
}

void ProfilePinDialogModel::setProfile(const UserProfile &profile)
{
    m_profile = profile;
    emit profileChanged();
}

QString ProfilePinDialogModel::glyph() const
{
    // Held as a 32-bit code point because a glyph may lie outside the 16-bit range; fromUcs4 then
    // yields a surrogate pair. Without a profile an empty asset name is resolved.
    const char32_t codepoint =
        AvatarCatalog::glyphCodepoint(AvatarCatalog::resolve(m_profile ? m_profile->iconAsset : QString()).icon);
    return QString::fromUcs4(&codepoint, 1);
}

QColor ProfilePinDialogModel::avatarColor() const
{
    return QColor::fromRgba(AvatarCatalog::resolve(m_profile ? m_profile->iconAsset : QString()).color);
}

void ProfilePinDialogModel::submit(const QString &typed)
{
    startDetached(submitTask(typed), u"ProfilePinDialog: "_s);
}

QCoro::Task<void> ProfilePinDialogModel::submitTask(QString typed)
{
    // Both sides are trimmed, so " 1234 " typed matches a stored "1234".
    const QString entered = UnicodeText::trimmed(typed);
    if (entered.isEmpty()) {
        m_error = l10n().pleaseEnterPassword();
        emit errorChanged();
        co_return;
    }
    if (!m_profile || !m_services.settings || !m_services.running || !m_services.clock)
        co_return;
    const Guard guard = m_guards.guard();
    // The box, id and PIN are copied before the await: the profile may be replaced or the model
    // destroyed while the check is suspended.
    const std::shared_ptr<Box> settings = m_services.settings;
    const Clock &clock = *m_services.clock;
    const QString scope = m_profile->id;
    const QString stored = UnicodeText::trimmed(m_profile->pin.value_or(QString()));
    const bool ok = co_await PinSecurity::check(entered, stored, *settings, scope, *m_services.running, false, clock);
    if (!guard)
        co_return;
    if (ok) {
        emit granted();
        co_return;
    }
    // Asked after the failed check, so a block set during this attempt already shows as "try
    // later". The id is the scope, which keeps the answer specific to this profile.
    m_error = PinSecurity::isBlocked(*settings, scope, clock.epochMs()) ? l10n().securityTryLater()
                                                                         : l10n().incorrectPassword();
    emit errorChanged();
    emit clearField();
}

void ProfilePinDialogModel::openReset()
{
    // Kept for submitResetTask, so the proof it asks for matches the line shown even if the
    // session changes while the dialog is open.
    m_resetEmail = m_services.accountEmail ? m_services.accountEmail() : std::nullopt;
    m_resetLine = m_resetEmail ? l10n().enterAccountPasswordToReset(*m_resetEmail)
                               : l10n().enterAccountPasswordToResetGeneric();
    m_resetError.clear();
    m_resetBusy = false;
    emit resetChanged();
}

void ProfilePinDialogModel::submitReset(const QString &typed)
{
    startDetached(submitResetTask(typed), u"ProfilePinDialog: "_s);
}

QCoro::Task<void> ProfilePinDialogModel::submitResetTask(QString typed)
{
    const QString entered = UnicodeText::trimmed(typed);
    if (entered.isEmpty()) {
        m_resetError = l10n().pleaseEnterPassword();
        emit resetChanged();
        co_return;
    }
    if (m_resetBusy || !m_profile || !m_services.settings)
        co_return;
    const Guard guard = m_guards.guard();
    // Set before the first await, so a second submit returns early above. Every later path that
    // still has the model clears it again.
    m_resetBusy = true;
    m_resetError.clear();
    emit resetChanged();

    bool proof = false;
    // The two proofs are exclusive: with an account address the parental PIN is not tried, even
    // when the password fails.
    if (m_resetEmail) {
        if (m_services.signIn) {
            try {
                proof = co_await m_services.signIn(*m_resetEmail, entered);
            } catch (const std::exception &) {
                proof = false; // no network, no backend: no proof
            }
        }
    } else if (m_services.running && m_services.clock) {
        // Lives in the coroutine frame, so it stays valid across the await. With no parental PIN
        // set, proof stays false and the reset is refused.
        ParentalPin parental(m_services.settings, *m_services.running, *m_services.clock);
        if (parental.hasPin()) {
            const ParentalPin::Result result = co_await parental.check(entered);
            proof = result == ParentalPin::Result::match;
        }
    }
    if (!guard)
        co_return;
    if (!proof) {
        m_resetBusy = false;
        m_resetError = l10n().incorrectAccountPassword();
        emit resetChanged();
        emit clearResetField();
        co_return;
    }
    // The PIN becomes an empty string, which needsPin treats the same as having none.
    const UserProfile unlocked = m_profile->copyWith({.isProfileLocked = false, .pin = QString()});
    ProfilesListNotifier *profiles = m_services.profiles;
    if (profiles)
        co_await profiles->updateProfile(unlocked);
    // Saving was a second suspension, so the guard has to be tested again before the members are
    // written.
    if (!guard)
        co_return;
    m_profile = unlocked;
    m_resetBusy = false;
    emit resetChanged();
    emit toastRequested(u"success"_s, l10n().success(), l10n().profilePinResetSuccess());
    // The reset dialog is told first, then the PIN dialog beneath it.
    emit resetDone();
    emit granted();
}
