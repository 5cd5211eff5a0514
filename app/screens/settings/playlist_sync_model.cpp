/*
 * Shows and runs two jobs, the cloud sync and the catalogue refresh, through a bundle of functions
 * and pointers. The bundle comes from the constructor or, for a model made by QML, from the
 * context in componentComplete; adoptServices then fills the interval list and connects the
 * signals. A chosen interval goes from the list to the settings notifier and comes back as a state
 * change, which moves the mark and redraws the label. The jobs are coroutines that copy the bundle
 * before their first wait and check a guard before they touch the model again.
 */
#include "screens/settings/playlist_sync_model.h"

#include "account/cloud_sync_service.h"
#include "app_context.h"
#include "catalogue/notifier/channel_provider.h"
#include "catalogue/m3u/local_playlist_service.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/net/backend_client.h"
#include "screens/settings/settings_rules.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"
#include "system/core_context.h"
#include "widgets/choice_list_model.h"

using namespace Qt::StringLiterals;

namespace {
const QString kInfo = u"info"_s;
const QString kSuccess = u"success"_s;
const QString kError = u"error"_s;

// Gives 0 when the box is null or the value is not an integer; a value that comes back as a double
// also reads as 0.
qint64 integerAt(const Box *settings, const QString &key)
{
    if (!settings)
        return 0;
    const QCborValue value = settings->get(key);
    return value.isInteger() ? value.toInteger() : 0;
}
} // namespace

// The functions capture raw pointers to objects reached through the context, so the context has to
// outlive the model and any job still running on a copy of these services.
PlaylistSyncModel::Services PlaylistSyncModel::servicesFor(AppContext &context)
{
    Services services;
    CoreContext &core = context.core();
    CloudSyncService *cloud = &core.cloudSync();
    services.pushToCloud = [cloud] { return cloud->pushToCloud(); };
    services.pullFromCloud = [cloud](bool full) { return cloud->pullFromCloud(full); };
    ChannelNotifier *channels = &context.channels();
    services.forceRefresh = [channels] { return channels->forceRefresh(); };
    services.catalogueError = [channels] { return channels->state().errorMessage; };
    BackendClient *backend = core.backend();
    services.signedIn = [backend] { return backend && backend->currentSession().has_value(); };
    services.authEvents = backend;
    services.settingsBox = context.settingsBox();
    services.settings = &context.settings();
    services.clock = &core.clock();
    return services;
}

// Until componentComplete the services are empty: the interval reads as the schema's fallback and
// the choice list is not filled yet.
PlaylistSyncModel::PlaylistSyncModel(QObject *parent)
    : QObject(parent), m_choices(new ChoiceListModel(this)), m_fromContext(true)
{
}

PlaylistSyncModel::PlaylistSyncModel(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_choices(new ChoiceListModel(this))
{
    adoptServices();
}

void PlaylistSyncModel::componentComplete()
{
    // A model built with its services has already adopted them; a second adoptServices would
    // connect the signals again, and one pick would be written twice.
    if (!m_fromContext)
        return;
    if (AppContext *context = AppContext::of(this)) {
        m_services = servicesFor(*context);
        adoptServices();
        emit textsChanged();
        emit intervalChanged();
    }
}

void PlaylistSyncModel::adoptServices()
{
    QVariantList values;
    QStringList labels;
    for (const int hours : SettingsRules::updateIntervalChoices()) {
        values.append(hours);
        labels.append(SettingsRules::updateIntervalLabel(hours));
    }
    m_choices->setOptions(values, labels);
    m_choices->setCurrent(updateIntervalHours());
    // The pick is only written to the settings; intervalChanged is left to the state handler
    // below, which also catches changes made elsewhere.
    connect(m_choices, &ChoiceListModel::chosen, this, [this](const QVariant &value) { chooseInterval(value.toInt()); });
    if (m_services.authEvents) // a sign-in or sign-out while the screen is open
        connect(m_services.authEvents, &BackendClient::authStateChanged, this, &PlaylistSyncModel::textsChanged);
    if (m_services.settings) {
        connect(m_services.settings, &SettingsNotifier::stateChanged, this, [this] {
            // Only what shows the interval redraws; the state changes for every setting.
            if (m_choices->current().toInt() == updateIntervalHours())
                return;
            // The mark doubles as the memory of the interval last announced. With 24 marked, a
            // state change that leaves 24 stops above; one that brings 12 marks 12 and redraws the
            // label.
            m_choices->setCurrent(updateIntervalHours());
            emit intervalChanged();
        });
    }
}

PlaylistSyncModel::~PlaylistSyncModel() = default;

QString PlaylistSyncModel::syncStatus() const
{
    // An absent function counts as signed in; only one that answers false brings the prompt.
    if (m_services.signedIn && !m_services.signedIn())
        return l10n().signInToSyncYourWatch();
    const qint64 now = m_services.clock ? m_services.clock->epochMs() : Clock::system().epochMs();
    const qint64 last = integerAt(m_services.settingsBox.get(), Storage::Settings::lastCloudSync.name);
    return l10n().last(SettingsRules::cloudSyncStatusText(last, now, m_services.zone));
}

QString PlaylistSyncModel::lastUpdateText() const
{
    if (!m_services.settingsBox)
        return l10n().never();
    const qint64 now = m_services.clock ? m_services.clock->epochMs() : Clock::system().epochMs();
    return playlistLastUpdateText(*m_services.settingsBox, now);
}

int PlaylistSyncModel::updateIntervalHours() const
{
    return m_services.settings ? int(m_services.settings->state().updateIntervalHours)
                               : int(Storage::Settings::updateInterval.fallback);
}

QString PlaylistSyncModel::updateIntervalLabel() const { return SettingsRules::updateIntervalLabel(updateIntervalHours()); }

void PlaylistSyncModel::chooseInterval(int hours)
{
    if (m_services.settings)
        m_services.settings->set(Storage::Settings::updateInterval, qint64(hours));
}

// A QCoro task starts running inside the call, so the opening toast is out before the invokable
// returns to QML.
void PlaylistSyncModel::syncNow() { startDetached(runSyncNow(), u"CloudSync: "_s); }
void PlaylistSyncModel::refreshNow() { startDetached(runRefreshNow(), u"Playlist refresh: "_s); }

QCoro::Task<void> PlaylistSyncModel::runSyncNow()
{
    // Taken before the first wait, while the model still exists; it turns false once the model is
    // gone.
    const Guard guard = m_guards.guard();
    // The steps run to their end after the screen closed: they hold their own copies.
    const Services services = m_services;
    emit toastRequested(kInfo, l10n().synchronization(), l10n().cloudSyncStarted());
    SyncOutcome push = SyncOutcome::notSignedIn;
    SyncOutcome pull = SyncOutcome::notSignedIn;
    if (services.pushToCloud)
        push = co_await services.pushToCloud();
    // The pull runs whatever the push returned; syncNowResult judges the two together afterwards.
    if (services.pullFromCloud)
        pull = co_await services.pullFromCloud(false);
    const SettingsRules::SyncNowResult result = SettingsRules::syncNowResult(push, pull);
    if (result == SettingsRules::SyncNowResult::synced && services.settingsBox) {
        const qint64 now = services.clock ? services.clock->epochMs() : Clock::system().epochMs();
        const QString key = Storage::Settings::lastCloudSync.name;
        const QCborValue stamp(now);
        // The write is awaited before textsChanged, so syncStatus reads the new stamp. It can
        // stand before the guard check because it needs only the copied services.
        co_await services.settingsBox->put(key, stamp);
    }
    if (!guard)
        co_return;
    emit textsChanged();
    switch (result) {
    case SettingsRules::SyncNowResult::synced:
        emit toastRequested(kSuccess, l10n().success(), l10n().allDataSyncedSuccessfully());
        break;
    case SettingsRules::SyncNowResult::signInNeeded:
        emit toastRequested(kError, l10n().cloudSync(), l10n().signInToSyncYourWatch());
        break;
    case SettingsRules::SyncNowResult::failed:
        emit toastRequested(kError, l10n().error(), l10n().anErrorOccurred2());
        break;
    }
}

QCoro::Task<void> PlaylistSyncModel::runRefreshNow()
{
    const Guard guard = m_guards.guard();
    const Services services = m_services;
    emit toastRequested(kInfo, l10n().updating(), l10n().updatingThePlaylist());
    if (services.forceRefresh)
        co_await services.forceRefresh();
    if (!guard)
        co_return;
    emit textsChanged();
    // Asked only after the refresh has ended, because the function returns the error held at that
    // moment; its text becomes the toast's message unchanged.
    const std::optional<QString> error = services.catalogueError ? services.catalogueError() : std::nullopt;
    if (error)
        emit toastRequested(kError, l10n().error(), *error);
    else
        emit toastRequested(kSuccess, l10n().success(), l10n().playlistUpdated());
}
