/*
 * Keeps a pairing code in the `settings` box, registers it with the backend and turns the lists
 * waiting under it into entries of box `playlists`. A check runs from code() through the remote
 * call to toEntry(), drops sources already known, stores the rest and starts one cloud push. A
 * reply of `cihaz_yok` leads back to registerDevice(). The coroutines may outlive the service, so
 * each holds a QPointer to it and tests that after a wait before touching a member. Polling wraps
 * the checks and uses a generation number to tell the current subscriber from earlier ones.
 */
#include "account/remote_playlist_service.h"

#include "account/cloud_sync_service.h"
#include "account/device_identity.h"
#include "platform/async/async.h"
#include "platform/clock.h"
#include "platform/format_error.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/net/backend_client.h"
#include "platform/plugins/tv_detector.h"
#include "platform/unicode_text.h"
#include "storage/box_store.h"
#include "storage/storage_schema.h"

#include <QCborArray>
#include <QRandomGenerator>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

const QString kProcRegister = u"uzak_cihaz_kaydet"_s;
const QString kProcPending = u"uzak_bekleyen_listeleri_al"_s;
const QString kEntryId = u"id"_s;
const QString kEntryName = u"name"_s;
const QString kEntryType = u"type"_s;
const QString kTypeM3u = u"m3u"_s;
const QString kTypeXtream = u"xtream"_s;

QString trimmed(const QString &text) { return UnicodeText::trimmed(text); }

// The text of `key`, none when absent or null; any other kind fails the whole check.
std::optional<QString> textField(const QCborMap &element, const QString &key)
{
    const QCborValue value = element.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    // The exception also leaves the loop of checkPending(), so elements after the bad one are not
    // looked at in that check.
    if (!value.isString())
        throw FormatError(u"Expected a text for key \""_s + key + u"\""_s);
    return value.toString();
}

bool isWebAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

// An Xtream server is an http(s) address or a bare host (with a port or path); anything
// naming another scheme (file:, javascript:...) is not a server this app talks to.
bool isXtreamServer(const QString &text)
{
    if (text.contains(u"://"))
        return isWebAddress(text);
    // toEntry() has trimmed the ends already, so a blank found here lies inside the address.
    for (const QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    }
    // The prefix lets a bare "example.org:8080" pass the same test as a full address; without it
    // the part before the colon could be read as a scheme.
    return isWebAddress(u"http://"_s + text);
}

QString serverKey(const QString &server)
{
    QString key = trimmed(server).toLower();
    while (key.endsWith(u'/'))
        key.chop(1);
    return key;
}

// Whether two playlist entries name the same source: the same address, or the same account.
bool sameSource(const QCborMap &a, const QCborMap &b)
{
    // Id, name and password take no part, so a known account sent again with another password
    // counts as the same source and is not stored.
    const QString type = a.value(kEntryType).toString();
    if (type != b.value(kEntryType).toString())
        return false;
    if (type == kTypeM3u)
        return trimmed(a.value(Storage::PlaylistEntry::m3uUrl).toString())
            == trimmed(b.value(Storage::PlaylistEntry::m3uUrl).toString());
    if (type == kTypeXtream)
        return serverKey(a.value(Storage::PlaylistEntry::xtreamServer).toString())
                == serverKey(b.value(Storage::PlaylistEntry::xtreamServer).toString())
            && trimmed(a.value(Storage::PlaylistEntry::xtreamUsername).toString())
                == trimmed(b.value(Storage::PlaylistEntry::xtreamUsername).toString());
    // Entries of another type, or both without a type, never match, so they cannot hide a new
    // playlist.
    return false;
}

QString replyText(const QCborValue &data) { return QString::fromUtf8(Json::write(data)); }

} // namespace

// `backend` may be null; registerDevice() and checkPending() then return without a call. The other
// collaborators are held by reference and must outlive the service.
RemotePlaylistService::RemotePlaylistService(BoxStore &boxes, BackendClient *backend, DeviceIdentity &identity,
                                             const TvDetector &tv, CloudSyncService &cloudSync, Scheduler &scheduler,
                                             QObject *parent)
    : QObject(parent), m_boxes(boxes), m_backend(backend), m_identity(identity), m_tv(tv), m_cloudSync(cloudSync),
      m_scheduler(scheduler)
{
}

// The timer's callback captures `this`, so the timer has to be cancelled before the object goes.
RemotePlaylistService::~RemotePlaylistService() { stopPolling(); }

// Gives four characters, a dash and four more, such as "AB2C-9XYZ". With 32 characters to draw
// from there are 32^8, about 1.1 * 10^12, codes. isValidCode() checks this same form, so the two
// must change together.
QString RemotePlaylistService::generate()
{
    QString code;
    code.reserve(9);
    QRandomGenerator *random = QRandomGenerator::system(); // the operating system's secure source
    for (int i = 0; i < 8; ++i) {
        if (i == 4)
            code += u'-';
        // bounded() excludes its upper limit, so the index runs from 0 to 31.
        code += kAlphabet[int(random->bounded(quint32(kAlphabet.size())))];
    }
    return code;
}

bool RemotePlaylistService::isValidCode(const QString &code)
{
    // The length is tested first, which keeps code[4] and the loop below within the text.
    if (code.size() != 9 || code[4] != u'-')
        return false;
    for (int i = 0; i < 9; ++i) {
        // The alphabet has capitals only, so "abcd-2345" is not valid.
        if (i != 4 && !kAlphabet.contains(code[i]))
            return false;
    }
    return true;
}

QString RemotePlaylistService::code()
{
    const std::shared_ptr<Box> settings = m_boxes.openedBox(Storage::Boxes::settings.name);
    if (!settings)
        return {};
    const QCborValue stored = settings->get(Storage::Settings::remoteDeviceCode.name);
    if (stored.isString() && isValidCode(stored.toString()))
        return stored.toString();
    const QString fresh = generate();
    // This is not a coroutine and cannot wait for the write; the caller gets the code at once.
    startDetached(settings->put(Storage::Settings::remoteDeviceCode.name, fresh), u"[RemotePlaylist] "_s);
    return fresh;
}

// Signals only on a change, so the checks that confirm the registration every few seconds do not
// notify again. The member is set before the signal, and a slot that reads it sees the new value.
void RemotePlaylistService::setRegistered(bool value)
{
    if (m_registered == value)
        return;
    m_registered = value;
    Q_EMIT registeredChanged(value);
}

void RemotePlaylistService::setRefused(bool value)
{
    if (m_refused == value)
        return;
    m_refused = value;
    Q_EMIT refusedChanged(value);
}

QCoro::Task<void> RemotePlaylistService::registerDevice()
{
    QPointer<RemotePlaylistService> self(this);
    std::shared_ptr<Box> settings = m_boxes.openedBox(Storage::Boxes::settings.name);
    if (!settings || !m_backend)
        co_return;
    try {
        const std::optional<QString> deviceId = co_await m_identity.currentId();
        if (!self)
            co_return;
        if (!deviceId)
            throw std::runtime_error("no device id");
        const QString platform = m_tv.isTv() ? u"android_tv"_s : u"windows"_s;
        // The first pass sends the current code. Only the answer `kod_kullanimda` leads to a
        // second pass, with a renewed code; every other outcome leaves the function.
        for (int attempt = 0; attempt < 2; ++attempt) {
            QCborMap params;
            // Read inside the loop so that the second pass sends the renewed code.
            params.insert(u"p_kod"_s, code());
            params.insert(u"p_device_uuid"_s, *deviceId);
            params.insert(u"p_platform"_s, platform);
            const BackendResult result = co_await m_backend->rpc(kProcRegister, params);
            if (!self)
                co_return;
            // Neither flag changes here, since nothing was learnt about the code.
            if (result.notAvailable)
                co_return;
            // Status 0 goes to the handler below, which logs it and clears `refused`; a reply that
            // says no sets `refused` instead.
            if (result.status == 0)
                throw std::runtime_error(result.error.toStdString());
            const QCborMap reply = result.data.toMap();
            if (result.data.isMap() && reply.value(u"ok"_s).isTrue()) {
                setRefused(false);
                setRegistered(true);
                co_return;
            }
            if (result.data.isMap() && reply.value(u"kod"_s).toString() == u"kod_kullanimda") {
                const QString renewed = generate();
                // Awaited because code() reads the box again on the next pass.
                co_await settings->put(Storage::Settings::remoteDeviceCode.name, renewed);
                if (!self)
                    co_return;
                continue;
            }
            logLine(u"[RemotePlaylist] kayıt reddedildi: "_s + replyText(result.data));
            // Any other reply, even one that is not a map, counts as a refusal.
            setRefused(true);
            co_return;
        }
        // The renewed code was in use as well.
        setRefused(true);
    } catch (const std::exception &e) {
        if (self) {
            logLine(u"[RemotePlaylist] kayıt hatası: "_s + QString::fromUtf8(e.what()));
            setRefused(false); // not reached: the code may still be good
        }
    }
}

QString RemotePlaylistService::newEntryId(const Box &playlists) const
{
    // Entries of one check are made within the same millisecond: an id already taken would
    // replace that entry, so another is drawn.
    const qint64 now = m_scheduler.clock().epochMs();
    // With a clock of 1700000000000 the draws lie between 1700000000000 and 1700000000999.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const QString id = QString::number(now + qint64(QRandomGenerator::global()->bounded(1000)));
        if (!playlists.contains(id))
            return id;
    }
    // After 20 taken draws, ids are tried one by one upwards from the clock. The box holds a
    // finite number of keys, so the loop ends.
    for (qint64 next = now;; ++next) {
        if (!playlists.contains(QString::number(next)))
            return QString::number(next);
    }
}

QCborMap RemotePlaylistService::toEntry(const QCborMap &element, const QString &id)
{
    // Both fields are read before the type is looked at, so a name that is not text raises even
    // for an unknown type.
    const std::optional<QString> type = textField(element, u"tur"_s);
    const std::optional<QString> name = textField(element, u"ad"_s);
    const QString entryName = name && !trimmed(*name).isEmpty() ? trimmed(*name) : u"IPTV"_s;
    QCborMap entry;
    // An absent type is an empty optional, which equals neither known type, so such an element
    // ends at the empty map at the bottom.
    if (type == kTypeM3u) {
        const QString url = trimmed(textField(element, Storage::PlaylistEntry::m3uUrl).value_or(QString()));
        if (url.isEmpty() || !isWebAddress(url))
            return {};
        entry.insert(kEntryId, id);
        entry.insert(kEntryName, entryName);
        entry.insert(kEntryType, kTypeM3u);
        entry.insert(QString(Storage::PlaylistEntry::m3uUrl), url);
        return entry;
    }
    if (type == kTypeXtream) {
        const QString server = trimmed(textField(element, Storage::PlaylistEntry::xtreamServer).value_or(QString()));
        const QString user = trimmed(textField(element, Storage::PlaylistEntry::xtreamUsername).value_or(QString()));
        // The password is kept as sent: blanks may be part of it.
        const QString password = textField(element, Storage::PlaylistEntry::xtreamPassword).value_or(QString());
        // All three parts are required. A password of blanks alone passes, as it is not trimmed;
        // an empty one does not.
        if (server.isEmpty() || user.isEmpty() || password.isEmpty() || !isXtreamServer(server))
            return {};
        entry.insert(kEntryId, id);
        entry.insert(kEntryName, entryName);
        entry.insert(kEntryType, kTypeXtream);
        entry.insert(QString(Storage::PlaylistEntry::xtreamServer), server);
        entry.insert(QString(Storage::PlaylistEntry::xtreamUsername), user);
        entry.insert(QString(Storage::PlaylistEntry::xtreamPassword), password);
        return entry;
    }
    return {};
}

QCoro::Task<RemotePlaylistResult> RemotePlaylistService::checkPending()
{
    RemotePlaylistResult result;
    std::shared_ptr<Box> playlists = m_boxes.openedBox(Storage::Boxes::playlists.name);
    // No wait lies between this test and setting the flag, so two calls on the same thread cannot
    // both get past it.
    if (m_checking || !playlists || !m_backend)
        co_return result;
    QPointer<RemotePlaylistService> self(this);
    m_checking = true;
    // Clears the flag on every way out, early returns and exceptions included. It holds a QPointer
    // because the coroutine may end after the service is gone.
    struct ClearFlag {
        QPointer<RemotePlaylistService> service;
        ~ClearFlag()
        {
            if (service)
                service->m_checking = false;
        }
    } clearFlag{self};

    try {
        const std::optional<QString> deviceId = co_await m_identity.currentId();
        if (!self)
            co_return result;
        if (!deviceId)
            throw std::runtime_error("no device id");
        QCborMap params;
        params.insert(u"p_kod"_s, code());
        params.insert(u"p_device_uuid"_s, *deviceId);
        const BackendResult reply = co_await m_backend->rpc(kProcPending, params);
        if (!self)
            co_return result;
        if (reply.notAvailable)
            co_return result;
        if (reply.status == 0)
            throw std::runtime_error(reply.error.toStdString());
        const QCborMap answer = reply.data.toMap();
        if (reply.data.isMap() && answer.value(u"ok"_s).isTrue()) {
            // The backend found the code, which confirms the registration as well as a call to
            // registerDevice() would.
            setRegistered(true);
            const QCborValue lists = answer.value(u"listeler"_s);
            if (lists.isUndefined() || lists.isNull())
                co_return result;
            if (!lists.isArray())
                throw FormatError(u"Expected a list for key \"listeler\""_s);
            // The sources already in the box, read once; the loop adds what it stores, so a repeat
            // later in the same reply is found too.
            QList<QCborMap> known;
            for (const auto &[key, value] : playlists->entries()) {
                if (value.isMap())
                    known.append(value.toMap());
            }
            int skipped = 0;
            for (const QCborValue &element : lists.toArray()) {
                if (!element.isMap())
                    continue;
                const QCborMap entry = toEntry(element.toMap(), newEntryId(*playlists));
                if (entry.isEmpty())
                    continue;
                // The same playlist sent twice (or already set up by hand) is one entry.
                if (std::any_of(known.cbegin(), known.cend(), [&](const QCborMap &k) { return sameSource(k, entry); }))
                    continue;
                // Duplicates have been dropped by now and do not use up the limit: 60 new lists
                // and 10 known ones give 50 stored and 10 skipped.
                if (result.added.size() >= kMaxEntriesPerCheck) {
                    ++skipped;
                    continue;
                }
                const QString id = entry.value(kEntryId).toString();
                // Awaited before the next element, so that newEntryId() can see this id as taken.
                co_await playlists->put(id, entry);
                if (!self)
                    co_return result;
                known.append(entry);
                result.added.append(entry);
            }
            if (skipped > 0)
                logLine(u"[RemotePlaylist] "_s + QString::number(skipped) + u" liste sonraki kontrole kaldı"_s);
            // One push covers all entries of the check. It is detached, so the caller does not
            // wait for the upload.
            if (!result.isEmpty())
                startDetached(ignoreOutcome(m_cloudSync.pushToCloud()), u"[RemotePlaylist] "_s);
            co_return result;
        }
        if (reply.data.isMap() && answer.value(u"kod"_s).toString() == u"cihaz_yok") {
            // Detached: this check ends empty and clears its flag while the registration goes on.
            // A later check can then fetch the lists.
            startDetached(registerDevice(), u"[RemotePlaylist] "_s);
            co_return result;
        }
        co_return result;
    } catch (const std::exception &e) {
        if (self)
            logLine(u"[RemotePlaylist] çekme hatası: "_s + QString::fromUtf8(e.what()));
    }
    // After an error the result still lists the entries stored before it.
    co_return result;
}

QCoro::Task<QString> RemotePlaylistService::regenerate()
{
    QPointer<RemotePlaylistService> self(this);
    const QString fresh = generate();
    std::shared_ptr<Box> settings = m_boxes.openedBox(Storage::Boxes::settings.name);
    // Stored first, because registerDevice() takes the code from the box through code().
    if (settings)
        co_await settings->put(Storage::Settings::remoteDeviceCode.name, fresh);
    if (!self)
        co_return fresh;
    // registerDevice() never sets `registered` to false, so the state of the old code has to be
    // cleared here.
    setRegistered(false);
    setRefused(false);
    co_await registerDevice();
    co_return fresh;
}

void RemotePlaylistService::startPolling(QObject *receiver, Callback callback)
{
    stopPolling();
    m_polling = true;
    const quint64 generation = ++m_pollGeneration;
    m_receiver = receiver;
    m_callback = std::move(callback);
    // QCoro tasks start running at once, so the receiver and the callback have to be in place
    // before this call.
    startDetached(pollOnce(generation), u"[RemotePlaylist] "_s);
    // A tick during a running check gets an empty result from checkPending(), and that too is
    // handed on, so callbacks must expect empty results.
    m_pollTimer = m_scheduler.periodic(kPollIntervalMs, this, [this, generation] {
        startDetached(pollOnce(generation), u"[RemotePlaylist] "_s);
    });
}

// May be called when nothing is polling, as startPolling() and the destructor do; a timer id of 0
// means there is none to cancel.
void RemotePlaylistService::stopPolling()
{
    m_polling = false;
    ++m_pollGeneration; // checks still waiting deliver nothing
    if (m_pollTimer)
        m_scheduler.cancel(m_pollTimer);
    m_pollTimer = 0;
    m_receiver.clear();
    // Also releases whatever the callback had captured.
    m_callback = nullptr;
}

QCoro::Task<void> RemotePlaylistService::pollOnce(quint64 generation)
{
    if (!m_polling || generation != m_pollGeneration)
        co_return;
    QPointer<RemotePlaylistService> self(this);
    const RemotePlaylistResult result = co_await checkPending();
    // Only the subscriber the check was started for gets its result, and only while it lives.
    if (!self || !m_polling || generation != m_pollGeneration || !m_receiver || !m_callback)
        co_return;
    const Callback callback = m_callback; // the callback may stop or restart the polling
    callback(result);
}

// Can create and store a new code, since code() does so when no valid one is kept.
QString RemotePlaylistService::shareUrl()
{
    const QString current = code();
    if (!m_linkBuilder || current.isEmpty())
        return {};
    return m_linkBuilder(current);
}
