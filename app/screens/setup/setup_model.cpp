/*
 * Backs the form that adds or edits a playlist and carries the result through to the settings, the
 * profile and the cloud. Services must be in place before start(), which loads the edited entry,
 * or proposes a name and begins polling for playlists sent from elsewhere. A typed form goes
 * through saveAndStartTask(), a received entry through onRemoteResult(), and both end in
 * finishWith(). A picked file just fills the address field and still has to be saved. Coroutines
 * take a Guard before they wait and test it before they signal the view, and dispose() invalidates
 * those guards.
 */
#include "screens/setup/setup_model.h"

#include "account/auth_service.h"
#include "account/cloud_sync_service.h"
#include "account/remote_playlist_service.h"
#include "app_context.h"
#include "catalogue/notifier/channel_provider.h"
#include "catalogue/m3u/local_playlist_service.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "platform/clock.h"
#include "platform/net/backend_client.h"
#include "platform/unicode_text.h"
#include "profiles/avatar_catalog.h"
#include "profiles/playlist_entry.h"
#include "profiles/profile.h"
#include "profiles/profile_provider.h"
#include "screens/account/device_code_model.h"
#include "storage/box_store.h"
#include "storage/protected_store.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"
#include "system/core_context.h"

#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {
QString textOf(const QCborMap &entry, QLatin1StringView key)
{
    // Absent keys and values that are not strings become empty text, so the form fields can take
    // the result directly.
    const QCborValue value = entry.value(key);
    return value.isString() ? value.toString() : QString();
}
} // namespace

// Asks the view for a file and waits for its answer. A file whose name does not end in one of
// the asked extensions counts as none picked: the dialog's filter can be typed past.
class SetupModel::ViewFilePicker : public FilePicker {
public:
    explicit ViewFilePicker(SetupModel &model) : m_model(model) {}

    QCoro::Task<std::optional<QString>> pickFile(QStringList extensions) override
    {
        // Kept for answer(), which comes in a later call and checks the file's suffix against this
        // list.
        m_extensions = extensions;
        // Asked before the request goes out, so that an answer given at once is not lost.
        QCoro::Task<bool> answered = m_answer.ask();
        // The user's own files are where a downloaded playlist is looked for first.
        QStringList patterns;
        // An extension comes without its dot: m3u becomes the pattern *.m3u.
        for (const QString &extension : extensions)
            patterns.append(u"*."_s + extension);
        emit m_model.filePickRequested(
            l10n().playlist() + u" ("_s + patterns.join(u' ') + u')',
            QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::HomeLocation)));
        // False covers both a cancelled dialog and a refused file; the caller sees no path in
        // either case.
        if (!co_await std::move(answered))
            co_return std::nullopt;
        co_return std::optional<QString>(QString(m_path));
    }

    void answer(const QUrl &file)
    {
        // A URL that is not a local file leaves the path empty and so counts as no file.
        const QString path = file.isLocalFile() ? file.toLocalFile() : QString();
        // Only the part after the last dot counts, in lower case: List.M3U matches m3u, while
        // list.m3u.txt does not. The asked extensions must therefore be in lower case.
        const bool accepted =
            !path.isEmpty() && m_extensions.contains(QFileInfo(path).suffix().toLower());
        // Set before the answer is given, because answering may resume pickFile() at once and it
        // reads the path then.
        m_path = accepted ? path : QString();
        m_answer.answer(accepted);
    }

private:
    SetupModel &m_model;
    QStringList m_extensions;
    QString m_path;
    PendingAnswer m_answer;
};

const QList<int> &SetupModel::refreshChoices()
{
    // This list has no 360, which the settings screen offers; refreshOptions() adds a row when
    // such an interval is stored.
    static const QList<int> choices{0, 6, 24, 72, 144, 168, 720};
    return choices;
}

SetupModel::SetupModel(QObject *parent)
    : QObject(parent), m_name(l10n().myList2()), m_filePicker(std::make_unique<ViewFilePicker>(*this))
{
    // The services are fetched in componentComplete(), since the engine's context is looked up
    // through the finished object.
    m_fromContext = true;
}

// Nothing is read from the services here; the form is filled when start() is called.
SetupModel::SetupModel(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_name(l10n().myList2()),
      m_filePicker(std::make_unique<ViewFilePicker>(*this))
{
}

SetupModel::~SetupModel()
{
    // Polling ends first, so no received playlist arrives while the members are being torn down.
    stopPolling();
    // An open file question is answered "none" while the model is still whole.
    m_filePicker.reset();
}

void SetupModel::answerFilePick(const QUrl &file)
{
    if (m_filePicker)
        m_filePicker->answer(file);
}

void SetupModel::componentComplete()
{
    if (!m_fromContext)
        return;
    // Cleared before attaching, so a repeated call cannot connect the service signals twice.
    m_fromContext = false;
    attachContext();
    start();
}

void SetupModel::attachContext()
{
    AppContext *context = AppContext::of(this);
    // The services then stay empty, and start() still runs: its steps test for the service they
    // use.
    if (!context || !context->hasUserState())
        return;
    CoreContext &core = context->core();
    m_services.playlists = core.boxStore().openedBox(Storage::Boxes::playlists.name);
    m_services.settings = &context->settings();
    m_services.profiles = &context->profilesList();
    m_services.profile = &context->profile();
    m_services.clock = &core.clock();
    // Application support is the documents folder on this desktop, where the boxes live.
    const QString documents = core.boxStore().home();
    m_services.playlistsFolder = LocalPlaylistService::playlistFolder(documents);
    ProtectedStore *store = core.protectedStore();
    // The folder and the file key are copied into the closure now, so a later import uses the key
    // as it was at this point. The picker is reached through the model and must still exist when
    // the import starts.
    m_services.pickAndImport = [this, documents, key = store ? store->fileKey() : QByteArray()] {
        return LocalPlaylistService::pickAndImportM3uFile(*m_filePicker, documents, key,
                                                          ChannelNotifier::kDefaultMaxPlaylistBytes);
    };
    BackendClient *backend = context->backend();
    // Playlists are sent to a device through the account service; without one there is
    // no code to show and nothing to poll.
    if (backend && backend->isConfigured()) {
        RemotePlaylistService *remote = &core.remotePlaylists();
        // The poll's result is narrowed to the entries it added, which is what onRemoteResult()
        // works on.
        m_services.remote.startPolling = [this, remote](std::function<void(const QList<QCborMap> &)> deliver) {
            remote->startPolling(this, [deliver](const RemotePlaylistResult &result) { deliver(result.added); });
        };
        m_services.remote.stopPolling = [remote] { remote->stopPolling(); };
        m_services.remote.code = [remote] { return remote->code(); };
        m_services.remote.shareUrl = [remote] { return remote->shareUrl(); };
        m_services.remote.registered = [remote] { return remote->registered(); };
        connect(remote, &RemotePlaylistService::registeredChanged, this, &SetupModel::remoteStateChanged);
        m_services.remote.refused = [remote] { return remote->refused(); };
        connect(remote, &RemotePlaylistService::refusedChanged, this, &SetupModel::remoteStateChanged);
    }
    CloudSyncService *cloud = &core.cloudSync();
    // The push's outcome is dropped: a failed cloud copy does not change how the form finishes.
    m_services.pushToCloud = [cloud] { return ignoreOutcome(cloud->pushToCloud()); };
    AuthService *auth = &core.auth();
    m_services.signOut = [auth] { return auth->signOut(); };
    ChannelNotifier *channels = &context->channels();
    m_services.reloadCatalogue = [channels] { return channels->forceRefresh(); };
    // The session is looked up at each call, so a sign-in or sign-out shows the next time the
    // account row is read.
    m_services.accountEmail = [backend]() -> std::optional<QString> {
        if (!backend || !backend->currentSession())
            return std::nullopt;
        return backend->currentSession()->email;
    };
    // The view bound to the card and the account row before the services were known.
    emit remoteChanged();
    emit modeChanged();
}

void SetupModel::setAdding(bool adding)
{
    if (m_adding == adding)
        return;
    m_adding = adding;
    emit modeChanged();
}

void SetupModel::setOpenedAsPage(bool page)
{
    if (m_openedAsPage == page)
        return;
    m_openedAsPage = page;
    emit modeChanged();
}

void SetupModel::setEditId(const QString &id)
{
    if (m_editId == id)
        return;
    m_editId = id;
    emit modeChanged();
}

// The text setters share formChanged and send it only for a real change. A bound field that writes
// back the text it was just given therefore does not start a signal loop.
#define SETUP_TEXT_SETTER(setter, member)                                                                             \
    void SetupModel::setter(const QString &text)                                                                     \
    {                                                                                                                \
        if (member == text)                                                                                          \
            return;                                                                                                  \
        member = text;                                                                                               \
        emit formChanged();                                                                                          \
    }
SETUP_TEXT_SETTER(setName, m_name)
SETUP_TEXT_SETTER(setM3uUrl, m_m3uUrl)
SETUP_TEXT_SETTER(setXtreamServer, m_server)
SETUP_TEXT_SETTER(setXtreamUsername, m_username)
SETUP_TEXT_SETTER(setXtreamPassword, m_password)
#undef SETUP_TEXT_SETTER

void SetupModel::setTab(int tab)
{
    // Any value other than 1 selects the M3U tab, so m_tab is 0 or 1 after this call.
    tab = tab == 1 ? 1 : 0;
    if (m_tab == tab)
        return;
    m_tab = tab;
    emit formChanged();
}

QVariantList SetupModel::refreshOptions() const
{
    // A copy, because the shared list must not gain the stored interval.
    QList<int> values = refreshChoices();
    // A stored interval the list does not offer is shown too, in its place by size.
    if (!values.contains(m_storedRefreshHours)) {
        // A stored 360 lands between 168 and 720 and becomes row 6, labelled by the every-N-hours
        // text.
        values.append(m_storedRefreshHours);
        std::sort(values.begin(), values.end());
    }
    QVariantList rows;
    for (const int hours : values) {
        QString label;
        switch (hours) {
        case 0: label = l10n().refreshOnEveryLaunch(); break;
        case 6: label = l10n().refreshEvery6Hours(); break;
        case 24: label = l10n().refreshDaily(); break;
        case 72: label = l10n().refreshEvery3Days(); break;
        case 144: label = l10n().refreshEvery6Days(); break;
        case 168: label = l10n().refreshOnceAWeek(); break;
        case 720: label = l10n().refreshOnceAMonth(); break;
        default: label = l10n().refreshEveryNHours(hours); break;
        }
        rows.append(QVariantMap{{u"value"_s, hours}, {u"label"_s, label}});
    }
    return rows;
}

// The row is found by its hours, not remembered, because an added interval moves the rows: 720 is
// row 6 in the plain list and row 7 when 360 is stored.
int SetupModel::refreshIndex() const
{
    const QVariantList rows = refreshOptions();
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).toMap().value(u"value"_s).toInt() == m_refreshHours)
            return i;
    }
    return -1;
}

void SetupModel::setRefreshIndex(int index)
{
    const QVariantList rows = refreshOptions();
    // An index outside the rows, such as the -1 refreshIndex() gives for no match, leaves the
    // interval alone.
    if (index < 0 || index >= rows.size())
        return;
    const int hours = rows.at(index).toMap().value(u"value"_s).toInt();
    if (hours == m_refreshHours)
        return;
    m_refreshHours = hours;
    emit refreshChanged();
}

// Without a configured backend the remote functions are unset; the code and the link are then
// empty and registered() is false.
QString SetupModel::deviceCode() const { return m_services.remote.code ? m_services.remote.code() : QString(); }
QString SetupModel::shareUrl() const { return m_services.remote.shareUrl ? m_services.remote.shareUrl() : QString(); }
bool SetupModel::registered() const { return m_services.remote.registered && m_services.remote.registered(); }

QString SetupModel::remoteStatusText() const
{
    return DeviceCodeModel::statusText(registered(), m_services.remote.refused && m_services.remote.refused());
}

bool SetupModel::showAccount() const
{
    // What counts is that a session exists: one with an empty e-mail still shows the row. A form
    // that is adding hides it even when signed in.
    return !m_adding && m_services.accountEmail && m_services.accountEmail().has_value();
}

QString SetupModel::accountEmail() const
{
    if (!m_services.accountEmail)
        return {};
    return m_services.accountEmail().value_or(QString());
}

void SetupModel::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void SetupModel::start()
{
    // A second call would overwrite what the user has typed and start polling again.
    if (m_started)
        return;
    m_started = true;
    if (m_services.settings) {
        // The stored interval is kept beside the chosen one, so that saving can tell whether the
        // user changed it.
        m_storedRefreshHours = int(m_services.settings->state().updateIntervalHours);
        m_refreshHours = m_storedRefreshHours;
        emit refreshChanged();
    }
    // The edit id must be set before this point. An id that is unknown or names no map falls
    // through to the new-entry path below.
    const QCborValue stored =
        !m_editId.isEmpty() && m_services.playlists ? m_services.playlists->get(m_editId) : QCborValue();
    if (stored.isMap()) {
        const QCborMap entry = stored.toMap();
        // Set only once the entry is found; finishWith() relies on it to decide on a catalogue
        // reload.
        m_editing = true;
        // The raw name is loaded, so an entry without one shows an empty field and not the
        // placeholder text.
        m_name = textOf(entry, QLatin1StringView(PlaylistRecord::kName));
        if (PlaylistRecord::kindOf(entry) == PlaylistRecord::Kind::xtream) {
            m_tab = 1;
            m_server = textOf(entry, Storage::PlaylistEntry::xtreamServer);
            m_username = textOf(entry, Storage::PlaylistEntry::xtreamUsername);
            m_password = textOf(entry, Storage::PlaylistEntry::xtreamPassword);
        } else {
            m_m3uUrl = textOf(entry, Storage::PlaylistEntry::m3uUrl);
        }
        emit modeChanged();
        emit formChanged();
        // Editing ends here: no new name is proposed and no polling starts, so a received playlist
        // cannot take over the form.
        return;
    }
    // A new entry starts empty: the active source's address would only be typed onto.
    if (m_services.playlists) {
        QStringList names;
        for (const QString &key : m_services.playlists->keys()) {
            const QCborValue value = m_services.playlists->get(key);
            if (value.isMap())
                names.append(PlaylistRecord::displayName(value.toMap(), QString()));
        }
        // The default name is checked against the names in the box, so that a second unnamed
        // addition does not repeat the first one's.
        m_name = PlaylistRecord::uniqueName(l10n().myList2(), names);
        emit formChanged();
    }
    if (m_services.remote.startPolling) {
        m_polling = true;
        // The callback is held by the polling side and may outlive this model; the weak pointer
        // turns a late delivery into nothing.
        const QPointer<SetupModel> self(this);
        m_services.remote.startPolling([self](const QList<QCborMap> &entries) {
            if (self)
                self->onRemoteResult(entries);
        });
    }
}

void SetupModel::stopPolling()
{
    if (!m_polling)
        return;
    // Cleared before the call, so dispose() followed by the destructor stops the service once.
    m_polling = false;
    if (m_services.remote.stopPolling)
        m_services.remote.stopPolling();
}

void SetupModel::dispose()
{
    stopPolling();
    // Tasks still waiting see their guard fail and send no more signals. Setting m_finishing as
    // well makes onRemoteResult() ignore a late delivery.
    m_guards.invalidate();
    m_finishing = true;
}

void SetupModel::leave()
{
    if (!canLeave())
        return;
    // Only an adding form laid over its opener's page is closed by that opener; any other
    // form stands on the page stack.
    if (m_adding && !m_openedAsPage)
        emit closeRequested(QString());
    else
        emit backRequested();
}

// The view's call starts the task and returns at once; a caller that needs the end awaits
// saveAndStartTask() itself.
void SetupModel::saveAndStart() { startDetached(saveAndStartTask(), u"SetupScreen: "_s); }

QCoro::Task<void> SetupModel::saveAndStartTask()
{
    // A second press during a save is ignored. The clock is required because a new entry's id is
    // made from its time.
    if (m_busy || !m_services.playlists || !m_services.clock)
        co_return;
    // This shared pointer keeps the box alive across the waits below, even if the model goes away.
    const std::shared_ptr<Box> playlists = m_services.playlists;
    PlaylistRecord::Input input;
    // An edit passes its own id along, so that the existing record is replaced. A new entry passes
    // none and relies on the time and the test for ids already taken.
    input.id = PlaylistRecord::idForSave(
        m_editId.isEmpty() ? std::nullopt : std::optional<QString>(m_editId),
        [&](const QString &id) { return playlists->contains(id); }, m_services.clock->epochMs());
    input.name = m_name;
    // Only the open tab's fields are used; text left on the other tab is not saved.
    if (m_tab == 1) {
        input.kind = PlaylistRecord::Kind::xtream;
        input.xtreamServer = m_server;
        input.xtreamUsername = m_username;
        input.xtreamPassword = m_password;
    } else {
        input.kind = PlaylistRecord::Kind::m3u;
        input.m3uUrl = m_m3uUrl;
    }
    const std::optional<QCborMap> entry =
        PlaylistRecord::build(input, PlaylistRecord::Writer::setup, l10n().unnamedList());
    if (!entry) {
        emit toastRequested(u"error"_s, l10n().error(),
                            m_tab == 1 ? l10n().enterXtreamInfoFirst() : l10n().enterM3uLinkFirst());
        co_return;
    }
    // Checked before the form turns busy and before the write, so a refused source leaves the box
    // as it was and the fields open for correction.
    switch (PlaylistRecord::checkSource(*entry, m_services.playlistsFolder)) {
    case PlaylistRecord::SourceProblem::none:
        break;
    case PlaylistRecord::SourceProblem::malformedAddress:
        emit toastRequested(u"error"_s, l10n().error(), l10n().enterValidPlaylistAddress());
        co_return;
    case PlaylistRecord::SourceProblem::notOnDevice:
        emit toastRequested(u"error"_s, l10n().error(), l10n().playlistNotOnThisDevice());
        co_return;
    }

    const Guard guard = m_guards.guard();
    setBusy(true);
    try {
        co_await playlists->put(input.id, *entry);
    } catch (const std::exception &error) {
        // Busy has to be cleared on failure, or the check at the top would refuse a further
        // attempt.
        if (guard) {
            setBusy(false);
            emit toastRequested(u"error"_s, l10n().error(), QString::fromUtf8(error.what()));
        }
        co_return;
    }
    if (!guard)
        co_return;
    // The interval is the device's; it is written only when the user changed it here.
    if (m_services.settings && m_refreshHours != m_storedRefreshHours) {
        m_services.settings->set(Storage::Settings::updateInterval, m_refreshHours);
        // The saved value becomes the new baseline. With 24 stored and 72 chosen, 72 is written
        // once and a repeated save leaves the setting alone.
        m_storedRefreshHours = m_refreshHours;
    }
    co_await finishWith(*entry);
    // Tested again, because finishing waits on the cloud and the profiles and the screen may have
    // closed meanwhile.
    if (guard)
        setBusy(false);
}

QCoro::Task<void> SetupModel::finishWith(QCborMap entry)
{
    const Guard guard = m_guards.guard();
    const QString id = textOf(entry, QLatin1StringView(PlaylistRecord::kId));
    const QString name = PlaylistRecord::displayName(entry, l10n().unnamedList());
    // Services are copied to locals before the first wait, so the steps after it do not read them
    // from a model that may be gone.
    SettingsNotifier *settings = m_services.settings;
    ProfilesListNotifier *profiles = m_services.profiles;
    ProfileNotifier *profile = m_services.profile;
    const auto push = m_services.pushToCloud;
    const Clock *clock = m_services.clock;

    // An edited entry that is active is loaded again at once, so a corrected address is
    // tried now instead of the catalogue keeping the old one's result.
    const bool reload = m_editing && m_services.reloadCatalogue;
    const auto reloadCatalogue = m_services.reloadCatalogue;
    if (m_adding) {
        // An adding form leaves a new playlist inactive. Only an edited entry that the current
        // profile uses is activated, and activate() stands last in the condition because it writes
        // the settings.
        const bool active = m_editing && settings && profile && profile->state() && profile->state()->playlistId == id
                            && PlaylistRecord::activate(*settings, entry, m_services.playlistsFolder);
        if (active && reload)
            startDetached(reloadCatalogue(), u"SetupScreen: "_s);
        // The push is awaited before the form closes, while the reload above runs on its own and
        // does not hold it up.
        if (push)
            co_await push();
        if (!guard)
            co_return;
        if (m_openedAsPage)
            emit backRequested();
        else
            emit closeRequested(id);
        co_return;
    }

    // Outside an adding form the playlist becomes the active source at once, ahead of the cloud
    // push, so the push comes after the settings change.
    const bool active = settings && PlaylistRecord::activate(*settings, entry, m_services.playlistsFolder);
    if (push)
        co_await push();
    if (!guard)
        co_return;
    if (profiles && profile && clock) {
        // On a first run there is no profile to bind, so an adult one is made, named after the
        // playlist. With profiles present but none selected, no profile is changed.
        if (profiles->state().isEmpty()) {
            const QList<AvatarPreset> &presets = AvatarCatalog::all();
            UserProfile first;
            first.id = QString::number(clock->epochMs());
            first.name = name;
            // The time picks the avatar: at 1000 ms with 12 presets, the remainder 4 selects the
            // fifth. The preset list must not be empty.
            first.iconAsset = presets.at(int(clock->epochMs() % presets.size())).id;
            first.type = ProfileType::adult;
            first.playlistId = id;
            // Added to the list before it is selected, so the selection refers to a stored
            // profile.
            co_await profiles->addProfile(first);
            co_await profile->selectProfile(first);
        } else if (profile->state()) {
            const UserProfile bound = profile->state()->copyWith({.playlistId = id});
            // Both copies are updated, the stored one first, so that the list and the current
            // profile agree on the playlist.
            co_await profiles->updateProfile(bound);
            co_await profile->selectProfile(bound);
        }
    }
    if (active && reload)
        startDetached(reloadCatalogue(), u"SetupScreen: "_s);
    // Tested again after the profile writes, during which the screen may have been closed.
    if (guard)
        emit dashboardRequested();
}

void SetupModel::onRemoteResult(const QList<QCborMap> &stored)
{
    // An empty poll is ignored and polling goes on. The first delivery with entries sets the flag,
    // so a later one cannot finish the form twice.
    if (m_finishing || stored.isEmpty())
        return;
    m_finishing = true;
    stopPolling();
    // When several arrive together, the last is the one carried on: of three, the third. Neither
    // this method nor finishWith() writes the entries to the playlists box.
    const QCborMap entry = stored.last();
    emit toastRequested(u"success"_s, l10n().remotePlaylistReceived(),
                        l10n().remotePlaylistAdded(PlaylistRecord::displayName(entry, QString())));
    startDetached(finishWith(entry), u"SetupScreen: "_s);
}

void SetupModel::pickLocalFile() { startDetached(pickLocalFileTask(), u"SetupScreen: "_s); }

QCoro::Task<void> SetupModel::pickLocalFileTask()
{
    if (!m_services.pickAndImport)
        co_return;
    const Guard guard = m_guards.guard();
    std::optional<QString> path;
    try {
        // The picker waits for the view here, for as long as the dialog stays open.
        path = co_await m_services.pickAndImport();
    } catch (const std::exception &error) {
        if (guard)
            emit toastRequested(u"error"_s, l10n().error(), l10n().couldNotImportTheFile(QString::fromUtf8(error.what())));
        co_return;
    }
    // No path means nothing was picked, which is a normal end and shows no message.
    if (!path || !guard)
        co_return;
    // The import fills the form but saves nothing. The tab is switched to M3U because saving reads
    // this address on that tab alone.
    setM3uUrl(*path);
    setTab(0);
    emit toastRequested(u"success"_s, l10n().fileImported(), l10n().m3uFileImportedPressSignIn());
}

void SetupModel::signOut() { startDetached(signOutTask(), u"SetupScreen: "_s); }

QCoro::Task<void> SetupModel::signOutTask()
{
    const Guard guard = m_guards.guard();
    if (m_services.signOut)
        co_await m_services.signOut();
    // The sign-in gate is requested after the sign-out has finished, and also when there is no
    // sign-out service to wait for.
    if (guard)
        emit authGateRequested();
}
