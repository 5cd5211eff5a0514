/*
 * Mirrors the backend's session into the values the settings screens bind to. Once the backend is
 * known, follow subscribes to its auth events and passes the current session through the same
 * apply method that handles later events. Apply stores the new state, signals what changed and,
 * when signed in, starts a lookup of whether the account has a password. That answer arrives later
 * and can change the entries again.
 */
#include "screens/settings/account_area_model.h"

#include "account/account_password.h"
#include "app_context.h"
#include "platform/async/async.h"
#include "platform/net/backend_client.h"
#include "screens/settings/settings_rules.h"
#include "system/core_context.h"

using namespace Qt::StringLiterals;

AccountAreaModel::AccountAreaModel(QObject *parent) : QObject(parent), m_fromContext(true) {}

AccountAreaModel::AccountAreaModel(BackendClient *backend, Scheduler *scheduler, bool tvMode, QObject *parent)
    : QObject(parent), m_backend(backend), m_scheduler(scheduler), m_tvMode(tvMode)
{
    follow();
}

AccountAreaModel::~AccountAreaModel() = default;

void AccountAreaModel::componentComplete()
{
    if (!m_fromContext)
        return;
    AppContext *context = AppContext::of(this);
    if (!context)
        return;
    m_backend = context->core().backend();
    m_scheduler = &context->core().scheduler();
    follow();
}

// Called once per model, from the constructor or from componentComplete; a second call would
// connect the handler twice.
void AccountAreaModel::follow()
{
    // The backend is known now: whether accounts are set up moves the entries.
    emit accountChanged();
    emit entriesChanged();
    if (!m_backend || !m_backend->isConfigured())
        return;
    connect(m_backend, &BackendClient::authStateChanged, this,
            [this](AuthEvent, const std::optional<BackendSession> &session) { apply(session); });
    apply(m_backend->currentSession());
}

void AccountAreaModel::apply(const std::optional<BackendSession> &session)
{
    const bool signedIn = session.has_value();
    const QString email = signedIn ? session->email : QString();
    // A missing user_metadata or full_name falls through the empty QVariant conversions to an
    // empty string.
    const QString fullName =
        signedIn ? session->user.value(u"user_metadata"_s).toMap().value(u"full_name"_s).toString() : QString();
    // Compared before the members are overwritten. A new e-mail in the same signed-in state raises
    // accountChanged alone, while a sign-in also raises entriesChanged.
    const bool changed = signedIn != m_signedIn || email != m_email || fullName != m_fullName;
    const bool entriesMove = signedIn != m_signedIn;
    m_signedIn = signedIn;
    m_email = email;
    m_fullName = fullName;
    if (changed)
        emit accountChanged();
    if (entriesMove)
        emit entriesChanged();
    if (signedIn)
        startDetached(refreshHasPassword(), u"user_security_status kontrol hatası: "_s);
}

void AccountAreaModel::setTvMode(bool tvMode)
{
    if (m_tvMode == tvMode)
        return;
    m_tvMode = tvMode;
    emit entriesChanged();
}

bool AccountAreaModel::backendConfigured() const { return m_backend && m_backend->isConfigured(); }

QString AccountAreaModel::accountLabel() const { return SettingsRules::accountLabel(m_signedIn, m_email); }

QString AccountAreaModel::displayName() const { return SettingsRules::displayName(m_signedIn, m_fullName, m_email); }

QStringList AccountAreaModel::entries() const
{
    // The values are matched by position, so their order must follow the fields of the rules'
    // parameter.
    return SettingsRules::accountEntries({m_tvMode, backendConfigured(), m_signedIn, m_hasPassword});
}

QCoro::Task<void> AccountAreaModel::refreshHasPassword()
{
    if (!m_backend || !m_scheduler)
        co_return;
    const Guard guard = m_guards.guard();
    // Numbers the lookups so that the newest wins. If lookup 1 answers after lookup 2 has begun,
    // it holds 1 against a member of 2 and is dropped.
    const quint64 serial = ++m_lookupSerial;
    const std::optional<bool> has = co_await AccountPassword::readHasPassword(m_backend, *m_scheduler);
    // The guard comes first because the other tests read members. An empty answer is a failed
    // lookup and leaves the known value alone.
    if (!guard || serial != m_lookupSerial || !has || *has == m_hasPassword)
        co_return;
    m_hasPassword = *has;
    emit hasPasswordChanged();
    emit entriesChanged();
}
