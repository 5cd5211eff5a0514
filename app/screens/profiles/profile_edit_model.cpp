/*
 * Holds the form of one profile and writes or deletes that profile through the profile notifiers.
 * The services come from the constructor or, under QML, from the application context in
 * componentComplete(). setProfile() copies a stored profile into the form fields and keeps the
 * original; edited() joins the two into the profile to store. save() and deleteProfile() start
 * coroutines that share m_busy so only one runs at a time, wait at the parental gate for
 * answerParentalPin() when it applies, and once allowed signal closeRequested or failed.
 */
#include "screens/profiles/profile_edit_model.h"

#include "app_context.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "platform/unicode_text.h"
#include "profiles/avatar_catalog.h"
#include "profiles/parental_pin.h"
#include "profiles/profile_provider.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"
#include "system/core_context.h"

using namespace Qt::StringLiterals;

ProfileEditModel::ProfileEditModel(QObject *parent) : QObject(parent) { m_fromContext = true; }

ProfileEditModel::ProfileEditModel(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
}

ProfileEditModel::~ProfileEditModel() = default;

void ProfileEditModel::componentComplete()
{
    if (!m_fromContext)
        return;
    m_fromContext = false;
    AppContext *context = AppContext::of(this);
    if (!context || !context->hasUserState())
        return;
    m_services.profiles = &context->profilesList();
    m_services.profile = &context->profile();
    m_services.settings = &context->settings();
    m_services.parentalPin =
        std::make_shared<ParentalPin>(context->settingsBox(), context->core().pinChecks(), context->core().clock());
    // QML may set profileId before this point; setProfileId() then only kept the id, and the
    // lookup happens now that the notifier is known.
    if (!m_pendingId.isEmpty())
        setProfileId(m_pendingId);
}

void ProfileEditModel::setProfileId(const QString &id)
{
    if (!m_services.profiles) {
        m_pendingId = id;
        return;
    }
    // An id that is not found leaves the form as it was.
    if (const std::optional<UserProfile> profile = m_services.profiles->find(id))
        setProfile(*profile);
}

void ProfileEditModel::setProfile(const UserProfile &profile)
{
    m_original = profile;
    m_name = profile.name;
    m_avatarId = profile.iconAsset;
    m_kid = profile.type == ProfileType::kid;
    m_profileLocked = profile.isProfileLocked;
    m_parentalLocked = profile.isParentalLocked;
    m_pin.clear(); // the stored hash is never shown
    m_playlistId = profile.playlistId;
    emit loaded();
    emit changed();
}

// Returning on an equal value keeps a two-way QML binding from signalling endlessly.
#define EDIT_SETTER(setter, type, member)                                                                             \
    void ProfileEditModel::setter(type value)                                                                        \
    {                                                                                                                \
        if (member == value)                                                                                         \
            return;                                                                                                  \
        member = value;                                                                                              \
        emit changed();                                                                                              \
    }
EDIT_SETTER(setName, const QString &, m_name)
EDIT_SETTER(setAvatarId, const QString &, m_avatarId)
EDIT_SETTER(setKid, bool, m_kid)
EDIT_SETTER(setProfileLocked, bool, m_profileLocked)
EDIT_SETTER(setParentalLocked, bool, m_parentalLocked)
EDIT_SETTER(setPin, const QString &, m_pin)
#undef EDIT_SETTER

void ProfileEditModel::setPlaylistId(const QString &id)
{
    // An empty id from QML means no playlist, so clearing an already absent playlist counts as no
    // change.
    const std::optional<QString> next = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    if (m_playlistId == next)
        return;
    m_playlistId = next;
    emit changed();
}

QString ProfileEditModel::glyph() const
{
    const char32_t codepoint = AvatarCatalog::glyphCodepoint(AvatarCatalog::resolve(m_avatarId).icon);
    return QString::fromUcs4(&codepoint, 1);
}

QColor ProfileEditModel::avatarColor() const { return QColor::fromRgba(AvatarCatalog::resolve(m_avatarId).color); }

std::optional<UserProfile> ProfileEditModel::edited() const
{
    if (!m_original)
        return std::nullopt;
    const QString name = UnicodeText::trimmed(m_name);
    if (name.isEmpty())
        return std::nullopt;
    const QString typed = UnicodeText::trimmed(m_pin);
    const bool locked = m_profileLocked || m_parentalLocked;
    if (locked && typed.isEmpty() && !m_original->hasPin())
        return std::nullopt;
    // Starting from the original keeps the id and the fields the form does not edit.
    UserProfile profile = *m_original;
    profile.name = name;
    profile.type = m_kid ? ProfileType::kid : ProfileType::adult;
    profile.isProfileLocked = m_profileLocked;
    profile.isParentalLocked = m_parentalLocked;
    // With both locks off the PIN is dropped even if one was typed. With a lock on and nothing
    // typed, the copy of the original keeps its stored hash.
    if (!locked)
        profile.pin = QString();
    else if (!typed.isEmpty())
        profile.pin = typed; // hashed by the profiles notifier before it is written
    profile.playlistId = m_playlistId;
    profile.iconAsset = m_avatarId;
    return profile;
}

QCoro::Task<bool> ProfileEditModel::passParentalGate(bool needed)
{
    // Without a need, a gate service or a set PIN the action passes at once and the view is not
    // asked.
    if (!needed || !m_services.parentalPin || !m_services.parentalPin->hasPin())
        co_return true;
    // The question is open before the view hears of it, so even an answer given at once
    // reaches it.
    QCoro::Task<bool> answer = m_parentalPin.ask();
    emit parentalPinRequested();
    co_return co_await std::move(answer);
}

void ProfileEditModel::save() { startDetached(saveTask(), u"ProfileEdit: "_s); }

QCoro::Task<void> ProfileEditModel::saveTask()
{
    const std::optional<UserProfile> profile = edited();
    if (!profile || m_busy || !m_services.profiles)
        co_return;
    const Guard guard = m_guards.guard();
    // Set before the first suspension, so a second save or a deletion requested while the PIN
    // question is open returns early.
    m_busy = true;
    // Only loosening asks for the PIN. A locked kid profile saved as kid without the lock gives
    // true, while turning an unlocked adult into a kid gives false.
    const bool liftsRestriction = (m_original->isParentalLocked && !profile->isParentalLocked)
                                  || (m_original->type == ProfileType::kid && profile->type != ProfileType::kid);
    const bool allowed = co_await passParentalGate(liftsRestriction);
    // The model may be gone after the wait, so the guard is tested before a member is touched.
    if (!guard)
        co_return;
    if (!allowed) {
        m_busy = false;
        co_return;
    }
    // The pointers are copied to locals because the model may be destroyed during the awaits
    // below, and the remaining storing steps still run without reading its members.
    ProfilesListNotifier *profiles = m_services.profiles;
    ProfileNotifier *current = m_services.profile;
    try {
        co_await profiles->updateProfile(*profile);
        // The current profile is a separate state, so it is selected again when it is the one
        // edited. If the id is not in the list, the edited copy is used.
        if (current && current->state() && current->state()->id == profile->id) {
            // The notifier hashes a typed PIN again; the stored list already holds its hash.
            const std::optional<UserProfile> stored = [&]() -> std::optional<UserProfile> {
                for (const UserProfile &p : profiles->state())
                    if (p.id == profile->id)
                        return p;
                return std::nullopt;
            }();
            co_await current->selectProfile(stored.value_or(*profile));
        }
    } catch (const std::exception &error) {
        if (guard)
            fail(error);
        co_return;
    }
    if (!guard)
        co_return;
    m_busy = false;
    emit closeRequested(false);
}

void ProfileEditModel::deleteProfile() { startDetached(deleteTask(), u"ProfileEdit: "_s); }

QCoro::Task<void> ProfileEditModel::deleteTask()
{
    if (!m_original || m_busy || !m_services.profiles)
        co_return;
    const Guard guard = m_guards.guard();
    // A copy, since the form may load another profile during the waits.
    const UserProfile original = *m_original;
    m_busy = true;
    // Judged on the stored profile, not the form, so switching the lock off in the form without
    // saving does not avoid the PIN.
    const bool restricted = original.isParentalLocked || original.type == ProfileType::kid;
    const bool allowed = co_await passParentalGate(restricted);
    if (!guard)
        co_return;
    if (!allowed) {
        m_busy = false;
        co_return;
    }
    ProfilesListNotifier *profiles = m_services.profiles;
    ProfileNotifier *current = m_services.profile;
    SettingsNotifier *settings = m_services.settings;
    bool wasCurrent = false;
    try {
        // The deletion comes first: if it throws, the current profile and the automatic start
        // choice are not touched here.
        co_await profiles->deleteProfile(original.id);
        // A deleted profile must not stay current or open by itself at the next start.
        wasCurrent = current && current->state() && current->state()->id == original.id;
        if (wasCurrent)
            co_await current->clearProfile();
        if (settings && settings->state().autoProfileId == original.id)
            settings->set(Storage::Settings::autoProfileId, QString());
    } catch (const std::exception &error) {
        if (guard)
            fail(error);
        co_return;
    }
    if (!guard)
        co_return;
    m_busy = false;
    emit closeRequested(wasCurrent);
}

// Callers test their guard first, since this writes a member and emits.
void ProfileEditModel::fail(const std::exception &error)
{
    // The editor stays open and usable: the user may try again or leave.
    m_busy = false;
    // An AppError carries its own message; another exception gives its what() text, read as UTF-8.
    const auto *known = dynamic_cast<const AppError *>(&error);
    const QString reason = known ? known->message() : QString::fromUtf8(error.what());
    logLine(u"ProfileEdit: "_s + reason);
    emit failed(l10n().error(), reason);
}
