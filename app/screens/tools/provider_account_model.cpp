/*
 * Fetches a provider account's information for a QML screen and can remove the active playlist.
 * `open()` and `refresh()` both lead to `start()`, which reads the current credentials, sets the
 * state and launches `runRequest()`; its answer ends in `loaded` with rows or in `failed`. The
 * memo key lets `open()` keep an earlier request for the same account, and a generation number
 * discards answers that were overtaken. Outside access goes through the functions and pointers in
 * `Services`, each checked before use.
 */
#include "screens/tools/provider_account_model.h"

#include "app_context.h"
#include "catalogue/xtream/xtream_codes_service.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "platform/async/async.h"
#include "platform/log.h"
#include "profiles/playlist_entry.h"
#include "profiles/profile_provider.h"
#include "storage/box_store.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"
#include "system/core_context.h"

#include <QPointer>
#include <exception>

using namespace Qt::StringLiterals;

namespace {
// The credentials are taken by value so that the coroutine's frame owns them for the whole wait.
QCoro::Task<std::optional<QCborMap>> askProvider(XtreamClientState *state, ProviderAccount::Credentials credentials)
{
    try {
        const XtreamCodesService service(*state, credentials.server, credentials.username, credentials.password);
        // Awaited inside the `try`, so an error raised while the request runs is caught here too
        // and not just one from the constructor.
        co_return co_await service.getUserInfo();
    } catch (const std::exception &) {
        // The reason may carry the request's address, credentials included: not logged.
        logLine(u"ProviderAccount: the account information could not be fetched"_s);
    }
    // The caller learns of a failure only through the empty optional, which `runRequest()` shows
    // as `failed`.
    co_return std::nullopt;
}
} // namespace

ProviderAccountModel::Services ProviderAccountModel::servicesFor(AppContext &context)
{
    Services services;
    // With empty services `start()` finds no credentials and settles on the state `none`.
    if (!context.hasUserState())
        return services;
    CoreContext &core = context.core();
    // The lambdas below keep plain pointers to these notifiers and the client state, so those must
    // outlive the model's use of them.
    SettingsNotifier *settings = &context.settings();
    ProfileNotifier *profile = &context.profile();
    std::shared_ptr<Box> playlists = core.boxStore().openedBox(Storage::Boxes::playlists.name);
    XtreamClientState *xtream = &core.xtream();
    // Evaluated at each request, so an account changed in the settings is noticed at the next
    // `open()`.
    services.credentials = [settings, playlists] { return ProviderAccount::choose(settings->state(), playlists); };
    services.userInfo = [xtream](ProviderAccount::Credentials credentials) {
        return askProvider(xtream, std::move(credentials));
    };
    services.currentPlaylistId = [profile]() -> std::optional<QString> {
        if (!profile->state())
            return std::nullopt;
        return profile->state()->playlistId;
    };
    services.playlists = playlists;
    services.settings = settings;
    return services;
}

ProviderAccountModel::ProviderAccountModel(QObject *parent) : QObject(parent), m_fromContext(true) {}

ProviderAccountModel::ProviderAccountModel(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
}

ProviderAccountModel::~ProviderAccountModel() = default;

void ProviderAccountModel::componentComplete()
{
    if (!m_fromContext)
        return;
    if (AppContext *context = AppContext::of(this))
        m_services = servicesFor(*context);
}

void ProviderAccountModel::setState(const QString &state, const QVariantList &rows)
{
    // An unchanged state sends no signal, which spares the bindings a needless update.
    if (state == m_state && rows == m_rows)
        return;
    m_state = state;
    m_rows = rows;
    emit stateChanged();
}

void ProviderAccountModel::open() { start(false); }

void ProviderAccountModel::refresh() { start(true); }

void ProviderAccountModel::start(bool reuse)
{
    const ProviderAccount::Credentials credentials =
        m_services.credentials ? m_services.credentials() : ProviderAccount::Credentials{};
    if (credentials.isEmpty()) {
        ++m_generation; // a running request's answer is no longer wanted
        m_credentials = {};
        // Forgotten along with the credentials, so the same account is asked again if it comes
        // back later.
        m_memoKey.clear();
        setState(u"none"_s);
        return;
    }
    // A failed request is kept as well: `open()` leaves `failed` standing, and it takes
    // `refresh()` or another account to ask again. The key contains a separator, so it never
    // equals the cleared, empty one.
    if (reuse && credentials.memoKey() == m_memoKey)
        return; // the kept request (running or finished) stands
    m_credentials = credentials;
    m_memoKey = credentials.memoKey();
    setState(u"loading"_s);
    // The raised generation makes any earlier request stale, so a slow old answer can't overwrite
    // the newer one.
    startDetached(runRequest(credentials, ++m_generation), u"ProviderAccount: "_s);
}

QCoro::Task<void> ProviderAccountModel::runRequest(ProviderAccount::Credentials credentials, quint64 generation)
{
    if (!m_services.userInfo)
        co_return;
    const QPointer<ProviderAccountModel> self(this);
    const std::optional<QCborMap> info = co_await m_services.userInfo(std::move(credentials));
    // `self` has to be tested first: if the model was destroyed during the wait, reading
    // `m_generation` would touch freed memory.
    if (!self || generation != m_generation)
        co_return;
    // An empty map counts as a failure, because it would otherwise give a table of dashes and
    // defaults that looks like an answer.
    if (!info || info->isEmpty()) {
        setState(u"failed"_s);
        co_return;
    }
    QVariantList rows;
    // Turned into plain maps, whose `label` and `value` QML can read by name.
    for (const ProviderAccount::Row &row : ProviderAccount::rows(*info))
        rows.append(QVariantMap{{u"label"_s, row.label}, {u"value"_s, row.value}});
    setState(u"loaded"_s, rows);
}

QString ProviderAccountModel::activePlaylistName() const
{
    const std::optional<QString> id = m_services.currentPlaylistId ? m_services.currentPlaylistId() : std::nullopt;
    // A missing id, a missing entry or an entry without a name falls through to the general label,
    // so the text is not left empty by any of them.
    if (id && !id->isEmpty() && m_services.playlists) {
        const QCborValue entry = m_services.playlists->get(*id);
        if (entry.isMap()) {
            const QString name = PlaylistRecord::displayName(entry.toMap(), QString());
            if (!name.isEmpty())
                return name;
        }
    }
    return l10n().activePlaylist();
}

void ProviderAccountModel::removeActiveConfirmed() { startDetached(runRemoveActive(), u"ProviderAccount: "_s); }

QCoro::Task<void> ProviderAccountModel::runRemoveActive()
{
    const QPointer<ProviderAccountModel> self(this);
    const std::optional<QString> id = m_services.currentPlaylistId ? m_services.currentPlaylistId() : std::nullopt;
    // The entry goes first and is awaited. If the deletion throws, the coroutine ends here, with
    // the settings uncleared and no profile picker requested.
    if (id && !id->isEmpty() && m_services.playlists)
        co_await m_services.playlists->deleteKey(*id);
    // Every member used below belongs to a model that may be gone after the wait.
    if (!self)
        co_return;
    if (m_services.settings)
        m_services.settings->clearSettings();
    // Sent last, when the settings have been told to clear, and also when there was no playlist to
    // delete.
    emit profilePickerRequested();
}
