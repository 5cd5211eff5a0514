/*
 * Chooses the page to show at the sign-in gate from the session, the guest flag and the TV mode.
 * Either constructor leads to attach(), directly or through componentComplete(), which stores the
 * sources and runs rebuild(). Later sign-in changes run rebuild() again, and changed() is emitted
 * only for a new page or user.
 */
#include "screens/account/auth_gate_model.h"

#include "app_context.h"
#include "platform/net/backend_client.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"

using namespace Qt::StringLiterals;

AuthGateModel::AuthGateModel(QObject *parent) : QObject(parent), m_fromContext(true) {}

AuthGateModel::AuthGateModel(BackendClient *backend, std::shared_ptr<Box> settings, std::function<bool()> tvMode,
                             QObject *parent)
    : QObject(parent)
{
    attach(backend, std::move(settings), std::move(tvMode));
}

void AuthGateModel::componentComplete()
{
    // Sources given to the constructor are already attached; a second attach() would connect the
    // signal twice.
    if (!m_fromContext)
        return;
    AppContext *context = AppContext::of(this);
    if (!context) {
        attach(nullptr, nullptr, [] { return false; });
        return;
    }
    // The lambda keeps the raw context pointer and runs at each rebuild, so the context must
    // outlive the model's use.
    attach(context->backend(), context->hasUserState() ? context->settingsBox() : nullptr,
           [context] { return context->tvMode(); });
}

void AuthGateModel::attach(BackendClient *backend, std::shared_ptr<Box> settings, std::function<bool()> tvMode)
{
    m_backend = backend;
    m_settings = std::move(settings);
    m_tvMode = std::move(tvMode);
    if (m_backend)
        connect(m_backend, &BackendClient::authStateChanged, this, &AuthGateModel::rebuild);
    rebuild();
}

AuthGateModel::~AuthGateModel() = default;

// Order matters: a session wins over guest mode, and guest mode over the TV login.
AuthGateModel::Page AuthGateModel::decide(bool hasSession, bool guestMode, bool tvMode)
{
    if (hasSession)
        return Page::SignedIn;
    if (guestMode)
        return Page::ProfilePicker;
    return tvMode ? Page::TvLogin : Page::Login;
}

void AuthGateModel::rebuild()
{
    // The session is read from the client, not from the event: it is what holds now.
    const bool hasSession = m_backend && m_backend->currentSession();
    // A build without a backend has no way to sign in: it can only run as a guest.
    const bool guestOnly = !m_backend || !m_backend->isConfigured();
    const bool guestMode = guestOnly || (m_settings && m_settings->get(Storage::Settings::guestMode.name).isTrue());
    const Page page = decide(hasSession, guestMode, m_tvMode && m_tvMode());
    const QString userId = hasSession ? m_backend->currentSession()->userId : QString();
    // The user id counts too: switching accounts keeps the page SignedIn but must still be
    // announced.
    if (page == m_page && userId == m_userId)
        return;
    m_page = page;
    m_userId = userId;
    emit changed();
}
