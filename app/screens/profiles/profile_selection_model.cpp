/*
 * Runs the profile picker as detached coroutines over borrowed services. A tap, or the automatic
 * opening, goes through tapTask for the PIN gate and then selectAndLoad, which settles the
 * playlist, switches the profile and refreshes the catalogue before asking for the dashboard.
 * Adding and going back have tasks of their own. The tasks pause on answers from the view and use
 * a guard to learn whether the model may still be touched afterwards, while m_loading and
 * m_selectedId tell the view how far an opening has come. Services arrive by constructor or in
 * componentComplete, and attach has to follow for the list to fill.
 */
#include "screens/profiles/profile_selection_model.h"

#include "account/auth_service.h"
#include "account/cloud_sync_service.h"
#include "app_context.h"
#include "catalogue/notifier/channel_provider.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/net/backend_client.h"
#include "platform/unicode_text.h"
#include "profiles/avatar_catalog.h"
#include "profiles/parental_pin.h"
#include "profiles/playlist_entry.h"
#include "profiles/profile_provider.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"
#include "system/core_context.h"
#include "widgets/dialogs/profile_pin_dialog_model.h"

#include <QColor>

using namespace Qt::StringLiterals;

namespace {
QVariant glyphOf(const UserProfile &profile)
{
    // The code point may lie above U+FFFF, where a single QChar cannot hold it; fromUcs4 then
    // writes a surrogate pair, so U+1F600 becomes a string of length 2.
    const char32_t codepoint = AvatarCatalog::glyphCodepoint(AvatarCatalog::resolve(profile.iconAsset).icon);
    return QString::fromUcs4(&codepoint, 1);
}

QVariant avatarColorOf(const UserProfile &profile)
{
    // fromRgba keeps the alpha byte of the stored colour, which the plain QColor(QRgb) constructor
    // would ignore.
    return QColor::fromRgba(AvatarCatalog::resolve(profile.iconAsset).color);
}

QVariant showsLockOf(const UserProfile &profile)
{
    // The same condition opens the PIN question in tapTask; keep the two alike, or a card would
    // show a lock that never asks, or ask without showing one.
    return profile.isProfileLocked && ProfilePinDialogModel::needsPin(profile);
}
} // namespace

ProfileSelectionModel::ProfileSelectionModel(QObject *parent) : ProfileSelectionModel(Services{}, false, parent)
{
    // Set after the delegated constructor, which has already run attach with empty services; the
    // list stays empty until componentComplete supplies the real ones.
    m_fromContext = true;
}

ProfileSelectionModel::ProfileSelectionModel(Services services, bool startInEditMode, QObject *parent)
    : QObject(parent),
      m_startedInEditMode(startInEditMode),
      m_services(std::move(services)),
      m_list(new ValueListModel<UserProfile>(
          this, {{"glyph", &glyphOf}, {"avatarColor", &avatarColorOf}, {"showsLock", &showsLockOf}})),
      m_editMode(startInEditMode)
{
    // The picker shows whether a profile is locked, never its PIN hash.
    m_list->hideRole("pin");
    attach();
}

ProfileSelectionModel::~ProfileSelectionModel() = default;

void ProfileSelectionModel::componentComplete()
{
    // A model built with explicit services keeps them. Clearing the flag below also makes the
    // context lookup a one-time step.
    if (!m_fromContext)
        return;
    m_fromContext = false;
    // QML has assigned its initial properties by now, so an isEditMode set there counts as the
    // starting mode. Later toggles change m_editMode alone, and managingFromSettings and startTask
    // rely on that difference.
    m_startedInEditMode = m_editMode;
    AppContext *context = AppContext::of(this);
    if (!context || !context->hasUserState())
        return;
    CoreContext &core = context->core();
    // Most services are borrowed as raw pointers, here and in the lambdas below, so the context
    // and its core have to outlive this model.
    m_services.profiles = &context->profilesList();
    m_services.profile = &context->profile();
    m_services.settings = &context->settings();
    m_services.settingsBox = context->settingsBox();
    m_services.playlists = core.boxStore().openedBox(Storage::Boxes::playlists.name);
    m_services.parentalPin = std::make_shared<ParentalPin>(context->settingsBox(), core.pinChecks(), core.clock());
    m_services.clock = &core.clock();
    m_services.scheduler = &core.scheduler();
    m_services.playlistsFolder = core.boxStore().home() + u"/playlists"_s;
    m_services.autoProfileHandled = &context->autoProfileHandled();
    m_services.refreshCatalogue = [context] { return context->channels().refresh(true); };
    AuthService *auth = &core.auth();
    m_services.signOut = [auth] { return auth->signOut(); };
    m_services.signOutLosesChanges = [auth] { return auth->finalPushLeavesChangesBehind(); };
    BackendClient *backend = context->backend();
    // Both are needed: a backend that exists but is not configured offers no sign-in flow, and the
    // back arrow then depends on managingFromSettings alone.
    m_services.signInOffered = backend && backend->isConfigured();
    CloudSyncService *cloud = &core.cloudSync();
    m_services.isSyncing = [cloud] { return cloud->isSyncing(); };
    // The picker shows its syncing state while the sign-in sync fetches the profiles.
    connect(cloud, &CloudSyncService::isSyncingChanged, this, &ProfileSelectionModel::profilesChanged);
    attach();
    // The catalogue starts its fast boot while the user chooses a profile.
    context->channels();
}

void ProfileSelectionModel::attach()
{
    // The unique connection lets attach run again on the same notifier without showProfiles being
    // called twice for each change.
    if (m_services.profiles)
        connect(m_services.profiles, &ProfilesListNotifier::stateChanged, this, &ProfileSelectionModel::showProfiles,
                Qt::UniqueConnection);
    showProfiles();
}

void ProfileSelectionModel::showProfiles()
{
    if (m_services.profiles) {
        const QList<UserProfile> &state = m_services.profiles->state();
        // The list model receives its own immutable copy of the rows, so a later change in the
        // notifier reaches it only through the next showProfiles.
        m_list->setList(std::make_shared<const std::vector<UserProfile>>(state.begin(), state.end()));
    } else {
        m_list->setList(nullptr);
    }
    emit profilesChanged();
}

bool ProfileSelectionModel::canAdd() const
{
    // With four profiles one more fits, with five none does. True also implies that the profiles
    // notifier exists, which addTask relies on.
    return m_services.profiles && m_services.profiles->state().size() < kMaxProfiles;
}

bool ProfileSelectionModel::showSyncing() const
{
    return m_services.isSyncing && m_services.isSyncing() && m_services.profiles
           && m_services.profiles->state().isEmpty();
}

void ProfileSelectionModel::setEditMode(bool editMode)
{
    if (m_editMode == editMode)
        return;
    m_editMode = editMode;
    emit editModeChanged();
}

void ProfileSelectionModel::setPushed(bool pushed)
{
    if (m_pushed == pushed)
        return;
    m_pushed = pushed;
    // backAvailable depends on m_pushed and is notified through profilesChanged, so a signal for
    // pushed alone would leave the arrow stale.
    emit profilesChanged();
}

void ProfileSelectionModel::toggleEditMode()
{
    if (m_editMode && managingFromSettings()) {
        emit popRequested();
        return;
    }
    setEditMode(!m_editMode);
}

bool ProfileSelectionModel::backKey()
{
    if (!m_pushed)
        return false;
    emit popRequested();
    return true;
}

void ProfileSelectionModel::setLoading(bool loading, std::optional<QString> selected)
{
    m_loading = loading;
    m_selectedId = std::move(selected);
    emit loadingChanged();
}

std::optional<UserProfile> ProfileSelectionModel::profileById(const QString &id) const
{
    // Returns a copy, so a task can hold the profile across its pauses while the stored list
    // changes.
    return m_services.profiles ? m_services.profiles->find(id) : std::nullopt;
}

void ProfileSelectionModel::start() { startDetached(startTask(), u"ProfileSelection: "_s); }

QCoro::Task<void> ProfileSelectionModel::startTask()
{
    // A picker opened in edit mode is there to manage profiles, so it opens none by itself. The
    // flag is shared through a pointer, which is how a second picker learns that the first has
    // already done this.
    if (m_startedInEditMode || !m_services.autoProfileHandled || *m_services.autoProfileHandled || !m_services.settings)
        co_return;
    const QString autoId = m_services.settings->state().autoProfileId;
    if (autoId.isEmpty())
        co_return;
    const std::optional<UserProfile> profile = profileById(autoId);
    if (!profile)
        co_return; // a later picker tries again
    *m_services.autoProfileHandled = true;
    co_await tapTask(profile->id);
}

void ProfileSelectionModel::tap(const QString &profileId)
{
    startDetached(tapTask(profileId), u"ProfileSelection: "_s);
}

// The id is taken by value because the coroutine outlives the call that started it; a reference
// could dangle after the first pause.
QCoro::Task<void> ProfileSelectionModel::tapTask(QString profileId)
{
    if (m_loading)
        co_return;
    std::optional<UserProfile> profile = profileById(profileId);
    if (!profile)
        co_return;
    const Guard guard = m_guards.guard();
    if (profile->isProfileLocked && ProfilePinDialogModel::needsPin(*profile)) {
        // Asked before the view hears of it, so an answer given at once reaches the question.
        QCoro::Task<bool> answer = m_profilePin.ask();
        emit profilePinRequested(profile->id);
        const bool granted = co_await std::move(answer);
        if (!guard || !granted)
            co_return;
        // The forgot path may have removed the PIN: go on with the stored profile.
        profile = profileById(profileId);
        if (!profile)
            co_return;
    }
    // Tested after the PIN gate, so editing a locked profile needs the PIN as much as opening it
    // does.
    if (m_editMode) {
        emit editRequested(profile->id);
        co_return;
    }
    // Another tap may have begun loading while this one waited for its PIN.
    if (m_loading)
        co_return;
    // The choice is announced before the pause so that the view can animate the selected card for
    // 180 ms; m_loading is still false at this stage.
    m_selectedId = profile->id;
    emit loadingChanged();
    if (m_services.scheduler)
        co_await m_services.scheduler->sleep(kChoiceAnimationMs);
    if (!guard)
        co_return;
    co_await selectAndLoad(*profile);
}

// Only an m3u entry whose location resolves to notOnDevice counts as missing here. Entries of
// another kind, or without a text URL, pass as present once their record is a map.
bool ProfileSelectionModel::hasPlaylistOnDevice(const UserProfile &profile) const
{
    if (!profile.playlistId || !m_services.playlists)
        return false;
    const QCborValue stored = m_services.playlists->get(*profile.playlistId);
    if (!stored.isMap())
        return false;
    const QCborMap entry = stored.toMap();
    if (PlaylistRecord::kindOf(entry) != PlaylistRecord::Kind::m3u)
        return true;
    const QCborValue url = entry.value(Storage::PlaylistEntry::m3uUrl);
    return !url.isString()
           || PlaylistRecord::locate(url.toString(), m_services.playlistsFolder) != PlaylistRecord::Location::notOnDevice;
}

void ProfileSelectionModel::answerSetup(const QString &playlistId)
{
    // The id is stored before the answer is given, since the waiting selectAndLoad may resume
    // inside answer and reads m_setupResult straight away.
    m_setupResult = playlistId;
    m_setup.answer(!playlistId.isEmpty());
}

QCoro::Task<void> ProfileSelectionModel::selectAndLoad(UserProfile profile)
{
    const Guard guard = m_guards.guard();
    if (!hasPlaylistOnDevice(profile)) {
        // The toast is for an entry that is stored but not usable on this device; a profile with
        // no playlist, or with an id the box does not know, goes to the setup screen without it.
        if (profile.playlistId && m_services.playlists && m_services.playlists->contains(*profile.playlistId))
            emit toastRequested(u"error"_s, l10n().error(), l10n().playlistNotOnThisDevice());
        // Asked before the view hears of it, so an answer given at once reaches the question.
        QCoro::Task<bool> answer = m_setup.ask();
        emit setupRequested();
        const bool saved = co_await std::move(answer);
        if (!guard)
            co_return;
        if (!saved) {
            // Leaving the setup without an entry undoes the selection made in tapTask, so no card
            // stays marked.
            m_selectedId.reset();
            emit loadingChanged();
            co_return;
        }
        // The saved entry becomes the profile's playlist and is stored first, so the selection
        // below works with the updated profile.
        profile = profile.copyWith({.playlistId = m_setupResult});
        if (m_services.profiles)
            co_await m_services.profiles->updateProfile(profile);
        if (!guard)
            co_return;
    }
    if (m_loading)
        co_return;
    // Stays set after success, so later taps return at once; only the failure path below clears
    // it.
    setLoading(true, profile.id);
    try {
        if (m_services.profile)
            co_await m_services.profile->selectProfile(profile);
        if (!guard)
            co_return;
        if (m_services.refreshCatalogue)
            co_await m_services.refreshCatalogue();
        if (!guard)
            co_return;
    } catch (const std::exception &error) {
        // A failed switch or refresh ends here: the loading state and the selection are dropped,
        // no dashboard is requested, and the user can tap again.
        logLine(u"ProfileSelection: profil/refresh: "_s + QString::fromUtf8(error.what()));
        if (guard)
            setLoading(false, std::nullopt);
        co_return;
    }
    logLine(u"ProfileSelection: profile "_s + profile.id + u" opened"_s);
    emit dashboardRequested();
    if (m_services.forceTrendingUpdate)
        m_services.forceTrendingUpdate();
}

QString ProfileSelectionModel::newAvatarId() const
{
    const QList<AvatarPreset> &presets = AvatarCatalog::all();
    const qint64 now = m_services.clock ? m_services.clock->epochMs() : 0;
    // The clock picks the preset by remainder: with 8 presets, a time of 1003 ms gives 1003 % 8 =
    // 3, the fourth one. Without a clock it is the first.
    return presets.at(int(now % presets.size())).id;
}

void ProfileSelectionModel::add(const QString &name, const QString &playlistId, const QString &avatarId)
{
    startDetached(addTask(name, playlistId, avatarId), u"ProfileSelection: "_s);
}

QCoro::Task<void> ProfileSelectionModel::addTask(QString name, QString playlistId, QString avatarId)
{
    // The checks run from cheap to interactive, so the PIN is asked only for input that could be
    // accepted.
    if (playlistId.isEmpty()) {
        emit toastRequested(u"error"_s, l10n().error(), l10n().selectPlaylistFirst());
        co_return;
    }
    const QString trimmed = UnicodeText::trimmed(name);
    if (trimmed.isEmpty()) {
        emit toastRequested(u"error"_s, l10n().error(), l10n().enterProfileNameFirst());
        co_return;
    }
    if (!canAdd() || !m_services.clock)
        co_return;
    const Guard guard = m_guards.guard();
    // A new profile is unrestricted: where a parental PIN is set, only its holder makes one.
    if (m_services.parentalPin && m_services.parentalPin->hasPin()) {
        // Asked before the view hears of it, so an answer given at once reaches the question.
        QCoro::Task<bool> answer = m_parentalPin.ask();
        emit parentalPinRequested();
        const bool granted = co_await std::move(answer);
        // canAdd is asked again because the list may have filled up while the PIN question was
        // open.
        if (!guard || !granted || !canAdd())
            co_return;
    }
    UserProfile profile;
    // The creation time in milliseconds serves as the id, so two profiles made in the same
    // millisecond would share one.
    profile.id = QString::number(m_services.clock->epochMs());
    profile.name = trimmed;
    profile.iconAsset = avatarId;
    profile.type = ProfileType::adult;
    profile.playlistId = playlistId;
    // Storing runs on its own and addAccepted does not wait for it, so the dialog closes at once
    // and a failure shows up only in the log.
    startDetached(m_services.profiles->addProfile(std::move(profile)), u"Profiles: profil eklenemedi: "_s);
    emit addAccepted();
}

void ProfileSelectionModel::back() { startDetached(backTask(), u"ProfileSelection: "_s); }

QCoro::Task<void> ProfileSelectionModel::backTask()
{
    if (managingFromSettings()) {
        emit popRequested();
        co_return;
    }
    const Guard guard = m_guards.guard();
    const bool guest = m_services.settingsBox
                       && m_services.settingsBox->get(Storage::Settings::guestMode.name) == QCborValue(true);
    if (guest) {
        // The local share keeps the box alive until the write has finished, even if the model goes
        // away meanwhile.
        const std::shared_ptr<Box> settings = m_services.settingsBox;
        co_await settings->put(Storage::Settings::guestMode.name, false);
    } else if (m_services.signOut) {
        if (m_services.signOutLosesChanges && co_await m_services.signOutLosesChanges()) {
            if (!guard)
                co_return;
            emit signOutQuestionRequested();
            if (!co_await m_signOutQuestion.ask() || !guard)
                co_return;
        }
        co_await m_services.signOut();
    }
    if (guard)
        emit authGateRequested();
}
