/*
 * Checks the provider account behind the active playlist and turns the result into a verdict and a
 * translated text for the page. When QML builds the model, componentComplete first fills the hooks
 * of m_setup from the application context. A check then goes through run(), which reads the
 * credentials anew, awaits the answer and publishes it with changed(). A counter shared by
 * overlapping runs lets only the newest one publish, and m_running stays true until it has.
 */
#include "screens/player/playback_diagnostics_model.h"

#include "app_context.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "screens/dashboard/main_dashboard_model.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"
#include "system/core_context.h"
#include "ui/navigator.h"

using namespace Qt::StringLiterals;

namespace {
// A missing box and a value that is not a string both read as an empty string, so the caller needs
// no separate error path.
QString diagnosticsSetting(const Box *settings, QLatin1StringView key)
{
    if (!settings)
        return {};
    const QCborValue value = settings->get(QString(key));
    return value.isString() ? value.toString() : QString();
}
} // namespace

// The object joins its QML context only after construction, so the flag leaves filling the hooks
// to componentComplete.
DiagnosticsModel::DiagnosticsModel(QObject *parent) : QObject(parent), m_fromContext(true) {}

DiagnosticsModel::DiagnosticsModel(Setup setup, QObject *parent) : QObject(parent), m_setup(std::move(setup)) {}

DiagnosticsModel::~DiagnosticsModel() = default;

void DiagnosticsModel::componentComplete()
{
    if (m_fromContext) {
        QPointer<AppContext> context = AppContext::of(this);
        if (!context)
            return; // a bare scene: the page shows its progress indicator
        // Holds the context through a QPointer because a Retry may come after it is gone; the
        // source is then empty.
        m_setup.source = [context]() -> PlaybackDiagnostics::AccountSource {
            if (!context)
                return {};
            const Box *settings = context->settingsBox().get();
            namespace S = Storage::Settings;
            return {diagnosticsSetting(settings, S::xtreamServer.name), diagnosticsSetting(settings, S::xtreamUsername.name),
                    diagnosticsSetting(settings, S::xtreamPassword.name)};
        };
        CoreContext *core = &context->core();
        m_setup.check = [core](PlaybackDiagnostics::AccountSource source) {
            return PlaybackDiagnostics::checkAccount(core->http(), core->clock(), std::move(source));
        };
        m_setup.openPage = [navigator = QPointer<Navigator>(context->navigator())](QString name) {
            if (!navigator)
                return;
            const QString url = MainDashboardModel::pageUrl(name);
            navigator->push(url, url.endsWith(u"ScreenNotReady.qml"_s) ? QVariantMap{{u"screenName"_s, name}}
                                                                       : QVariantMap());
        };
    }
    retry();
}

void DiagnosticsModel::retry()
{
    startDetached(run(), u"Diagnostics: "_s);
}

QCoro::Task<void> DiagnosticsModel::run()
{
    QPointer<DiagnosticsModel> self(this);
    // Example: check 1 is waiting when Retry starts check 2, so m_checks is 2. When check 1
    // resumes, 1 != 2 drops its answer and m_running stays true for check 2.
    const quint64 number = ++m_checks;
    m_running = true;
    emit changed();
    const PlaybackDiagnostics::AccountSource source = m_setup.source ? m_setup.source()
                                                                     : PlaybackDiagnostics::AccountSource();
    const bool noAccount = !source.hasAccount();
    AccountHealth health = AccountHealth::unknown;
    if (!noAccount && m_setup.check) {
        try {
            health = co_await m_setup.check(source);
        } catch (...) {
            health = AccountHealth::unknown;
        }
    }
    // The page was closed, or a Retry started a newer check: this answer is stale.
    if (!self || number != m_checks)
        co_return;
    m_noAccount = noAccount;
    m_health = health;
    m_running = false;
    emit changed();
}

QString DiagnosticsModel::verdict() const
{
    switch (m_health) {
    case AccountHealth::active: return u"active"_s;
    case AccountHealth::expired: return u"expired"_s;
    case AccountHealth::limit: return u"limit"_s;
    case AccountHealth::unknown: return u"unknown"_s;
    }
    return u"unknown"_s;
}

QString DiagnosticsModel::accountText() const
{
    const AppLocalizations &t = l10n();
    // Comes first because run() leaves m_health at unknown for a source without an account, which
    // would otherwise show the text of an unknown verdict.
    if (m_noAccount)
        return t.diagnoseM3u();
    switch (m_health) {
    case AccountHealth::active: return t.diagnoseAccountOk();
    case AccountHealth::expired: return t.diagnoseAccountExpired();
    case AccountHealth::limit: return t.diagnoseLimit();
    case AccountHealth::unknown: return t.diagnoseUnknown();
    }
    return t.diagnoseUnknown();
}

void DiagnosticsModel::openSpeedTest()
{
    if (m_setup.openPage)
        m_setup.openPage(u"NetworkToolsScreen"_s);
}
