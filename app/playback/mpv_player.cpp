#include "playback/mpv_player.h"

#include "platform/async/one_shot.h"
#include "platform/log.h"
#include "platform/mpv_library.h"
#include "playback/player_stream_properties.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QThread>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <mpv/client.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
// The client API functions used here, looked up in the library loaded at run time.
struct MpvApi {
    decltype(&mpv_create) create = nullptr;
    decltype(&mpv_initialize) initialize = nullptr;
    decltype(&mpv_terminate_destroy) terminateDestroy = nullptr;
    decltype(&mpv_set_option_string) setOptionString = nullptr;
    decltype(&mpv_set_property_async) setPropertyAsync = nullptr;
    decltype(&mpv_get_property_async) getPropertyAsync = nullptr;
    decltype(&mpv_command_node_async) commandNodeAsync = nullptr;
    decltype(&mpv_observe_property) observeProperty = nullptr;
    decltype(&mpv_request_log_messages) requestLogMessages = nullptr;
    decltype(&mpv_wait_event) waitEvent = nullptr;
    decltype(&mpv_set_wakeup_callback) setWakeupCallback = nullptr;
    decltype(&mpv_error_string) errorString = nullptr;

    bool resolve()
    {
        auto get = [](auto &slot, const char *name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(MpvLibrary::symbol(name));
            return slot != nullptr;
        };
        return get(create, "mpv_create") && get(initialize, "mpv_initialize")
            && get(terminateDestroy, "mpv_terminate_destroy") && get(setOptionString, "mpv_set_option_string")
            && get(setPropertyAsync, "mpv_set_property_async") && get(getPropertyAsync, "mpv_get_property_async")
            && get(commandNodeAsync, "mpv_command_node_async") && get(observeProperty, "mpv_observe_property")
            && get(requestLogMessages, "mpv_request_log_messages") && get(waitEvent, "mpv_wait_event")
            && get(setWakeupCallback, "mpv_set_wakeup_callback") && get(errorString, "mpv_error_string");
    }
};

// An mpv_node tree built from a QVariant (text, bool, integer, real, list, map), owning
// every byte it points at for as long as it lives.
class NodeTree {
public:
    explicit NodeTree(const QVariant &value) { fill(m_root, value); }
    NodeTree(const NodeTree &) = delete;
    NodeTree &operator=(const NodeTree &) = delete;
    mpv_node *root() { return &m_root; }

private:
    void fill(mpv_node &node, const QVariant &value)
    {
        switch (value.typeId()) {
        case QMetaType::Bool:
            node.format = MPV_FORMAT_FLAG;
            node.u.flag = value.toBool() ? 1 : 0;
            return;
        case QMetaType::Int:
        case QMetaType::LongLong:
            node.format = MPV_FORMAT_INT64;
            node.u.int64 = value.toLongLong();
            return;
        case QMetaType::Double:
            node.format = MPV_FORMAT_DOUBLE;
            node.u.double_ = value.toDouble();
            return;
        case QMetaType::QStringList:
        case QMetaType::QVariantList: {
            const QVariantList items = value.toList();
            mpv_node_list &list = m_lists.emplace_back();
            std::vector<mpv_node> &values = m_nodeArrays.emplace_back(items.size());
            for (qsizetype i = 0; i < items.size(); ++i)
                fill(values[i], items.at(i));
            list.num = int(items.size());
            list.values = values.data();
            list.keys = nullptr;
            node.format = MPV_FORMAT_NODE_ARRAY;
            node.u.list = &list;
            return;
        }
        case QMetaType::QVariantMap: {
            const QVariantMap items = value.toMap();
            mpv_node_list &list = m_lists.emplace_back();
            std::vector<mpv_node> &values = m_nodeArrays.emplace_back(items.size());
            std::vector<char *> &keys = m_keyArrays.emplace_back(items.size());
            int i = 0;
            for (auto it = items.begin(); it != items.end(); ++it, ++i) {
                keys[i] = text(it.key());
                fill(values[i], it.value());
            }
            list.num = int(items.size());
            list.values = values.data();
            list.keys = keys.data();
            node.format = MPV_FORMAT_NODE_MAP;
            node.u.list = &list;
            return;
        }
        default:
            node.format = MPV_FORMAT_STRING;
            node.u.string = text(value.toString());
        }
    }

    char *text(const QString &value)
    {
        m_texts.push_back(value.toUtf8());
        return m_texts.back().data();
    }

    mpv_node m_root{};
    std::deque<QByteArray> m_texts;
    std::deque<mpv_node_list> m_lists;
    std::deque<std::vector<mpv_node>> m_nodeArrays;
    std::deque<std::vector<char *>> m_keyArrays;
};

QVariant toVariant(const mpv_node &node)
{
    switch (node.format) {
    case MPV_FORMAT_STRING:
    case MPV_FORMAT_OSD_STRING:
        return QString::fromUtf8(node.u.string);
    case MPV_FORMAT_FLAG:
        return node.u.flag != 0;
    case MPV_FORMAT_INT64:
        return qint64(node.u.int64);
    case MPV_FORMAT_DOUBLE:
        return node.u.double_;
    case MPV_FORMAT_NODE_ARRAY: {
        QVariantList list;
        for (int i = 0; i < node.u.list->num; ++i)
            list.append(toVariant(node.u.list->values[i]));
        return list;
    }
    case MPV_FORMAT_NODE_MAP: {
        QVariantMap map;
        for (int i = 0; i < node.u.list->num; ++i)
            map.insert(QString::fromUtf8(node.u.list->keys[i]), toVariant(node.u.list->values[i]));
        return map;
    }
    default:
        return {};
    }
}

// Track lists as the player reports them: "auto" and "no" first, then the real tracks.
void readTrackList(const QVariantList &entries, PlayerTracks &tracks, PlayerTrackSelection &selection)
{
    tracks = PlayerTracks::initial();
    std::optional<PlayerTrack> selectedAudio, selectedVideo, selectedSubtitle;
    for (const QVariant &entry : entries) {
        const QVariantMap map = entry.toMap();
        PlayerTrack track{QString::number(map.value(u"id"_s).toLongLong()), map.value(u"title"_s).toString(),
            map.value(u"lang"_s).toString()};
        const QString type = map.value(u"type"_s).toString();
        const bool selected = map.value(u"selected"_s).toBool();
        if (type == u"audio"_s) {
            tracks.audio.append(track);
            if (selected)
                selectedAudio = track;
        } else if (type == u"video"_s) {
            tracks.video.append(track);
            if (selected)
                selectedVideo = track;
        } else if (type == u"sub"_s) {
            tracks.subtitle.append(track);
            if (selected)
                selectedSubtitle = track;
        }
    }
    auto choose = [](const std::optional<PlayerTrack> &selected, const QList<PlayerTrack> &list) {
        if (selected)
            return *selected;
        return list.size() > 2 ? PlayerTrack::none() : PlayerTrack::automatic();
    };
    selection.audio = choose(selectedAudio, tracks.audio);
    selection.video = choose(selectedVideo, tracks.video);
    selection.subtitle = choose(selectedSubtitle, tracks.subtitle);
}

QString localPathOf(const QString &url)
{
    const QUrl parsed(url);
    return parsed.isLocalFile() ? parsed.toLocalFile() : url;
}

// FFmpeg's decoders that wrap a hardware decoder: "h264_v4l2m2m", "hevc_cuvid"...
bool namesHardwareDecoder(const QString &text)
{
    static constexpr QLatin1StringView kWrappers[] = {"_v4l2m2m:"_L1, "_cuvid:"_L1, "_mmal:"_L1, "_qsv:"_L1,
                                                      "_mediacodec:"_L1, "_rkmpp:"_L1, "_omx:"_L1};
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0)
        return false;
    const QStringView head = QStringView(text).left(colon + 1);
    return std::any_of(std::begin(kWrappers), std::end(kWrappers),
                       [&](QLatin1StringView wrapper) { return head.endsWith(wrapper); });
}

constexpr int kReleasedError = MPV_ERROR_UNINITIALIZED;
constexpr int kSurfaceWaitMs = 3000;

// Property observation ids.
enum Observed : quint64 {
    obsPause = 1,
    obsTimePos,
    obsDuration,
    obsPlaylistPos,
    obsVolume,
    obsSpeed,
    obsCoreIdle,
    obsPausedForCache,
    obsDemuxerCacheTime,
    obsCacheBufferingState,
    obsAudioParams,
    obsAudioBitrate,
    obsAudioDevice,
    obsAudioDeviceList,
    obsVideoParams,
    obsTrackList,
    obsEofReached,
    obsIdleActive,
    obsSubText,
    obsSecondarySubText,
};

struct ObservedProperty {
    Observed id;
    const char *name;
    mpv_format format;
};

constexpr ObservedProperty kObserved[] = {
    {obsPause, "pause", MPV_FORMAT_FLAG},
    {obsTimePos, "time-pos", MPV_FORMAT_DOUBLE},
    {obsDuration, "duration", MPV_FORMAT_DOUBLE},
    {obsPlaylistPos, "playlist-playing-pos", MPV_FORMAT_INT64},
    {obsVolume, "volume", MPV_FORMAT_DOUBLE},
    {obsSpeed, "speed", MPV_FORMAT_DOUBLE},
    {obsCoreIdle, "core-idle", MPV_FORMAT_FLAG},
    {obsPausedForCache, "paused-for-cache", MPV_FORMAT_FLAG},
    {obsDemuxerCacheTime, "demuxer-cache-time", MPV_FORMAT_DOUBLE},
    {obsCacheBufferingState, "cache-buffering-state", MPV_FORMAT_INT64},
    {obsAudioParams, "audio-params", MPV_FORMAT_NODE},
    {obsAudioBitrate, "audio-bitrate", MPV_FORMAT_DOUBLE},
    {obsAudioDevice, "audio-device", MPV_FORMAT_STRING},
    {obsAudioDeviceList, "audio-device-list", MPV_FORMAT_NODE},
    {obsVideoParams, "video-params", MPV_FORMAT_NODE},
    {obsTrackList, "track-list", MPV_FORMAT_NODE},
    {obsEofReached, "eof-reached", MPV_FORMAT_FLAG},
    {obsIdleActive, "idle-active", MPV_FORMAT_FLAG},
    {obsSubText, "sub-text", MPV_FORMAT_STRING},
    {obsSecondarySubText, "secondary-sub-text", MPV_FORMAT_STRING},
};

// One asynchronous request waiting for libmpv's reply event.
struct Pending {
    OneShot done;
    int error = 0;
    QVariant value;
};

struct Reply {
    int error = 0;
    QVariant value;
};

// Awaits a reply without touching the player, which may be gone when it completes.
QCoro::Task<Reply> awaitReply(std::shared_ptr<Pending> pending)
{
    co_await pending->done.wait();
    co_return Reply{pending->error, pending->value};
}
} // namespace

bool MpvErrorLines::isError(const QString &prefix, const QString &level, const QString &text)
{
    if (prefix == u"ffmpeg/video"_s && namesHardwareDecoder(text)) {
        m_hardwareDecoderFailed = true;
        return false;
    }
    const bool hardwareDecoderFailed = m_hardwareDecoderFailed;
    if (prefix == u"vd"_s)
        m_hardwareDecoderFailed = false;
    if (level != u"error"_s && level != u"fatal"_s)
        return false;
    if (prefix == u"cplayer"_s && text.startsWith(u"Could not open/initialize audio device"_s))
        return false;
    if (prefix == u"vd"_s && hardwareDecoderFailed && text.startsWith(u"Could not open codec"_s))
        return false;
    static constexpr QLatin1StringView kPrefixes[] = {"file"_L1, "vd"_L1, "ad"_L1, "cplayer"_L1, "stream"_L1};
    for (QLatin1StringView accepted : kPrefixes) {
        if (prefix == accepted)
            return true;
    }
    return prefix == u"ffmpeg"_s && text.startsWith(u"tcp:"_s);
}

namespace {
// A character that may continue a host name: an address inside a longer one
// ("127.0.0.10", "a.tv.example") is another host.
bool continuesHostName(QChar c)
{
    return c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'.';
}

int usualPort(const QString &scheme)
{
    static constexpr std::pair<QLatin1StringView, int> kPorts[] = {
        {"http"_L1, 80}, {"https"_L1, 443}, {"rtmp"_L1, 1935}, {"rtsp"_L1, 554}};
    for (const auto &[name, port] : kPorts) {
        if (scheme.compare(name, Qt::CaseInsensitive) == 0)
            return port;
    }
    return -1;
}
} // namespace

bool ffmpegLineNamesAddress(QStringView text, const QUrl &address)
{
    const QString host = address.host();
    if (host.isEmpty())
        return false;
    // FFmpeg writes an IPv6 address in brackets, as a URL holds it.
    const QString needle = host.contains(u':') ? u'[' + host + u']' : host;
    const int port = address.port(usualPort(address.scheme()));
    for (qsizetype at = text.indexOf(needle, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(needle, at + 1, Qt::CaseInsensitive)) {
        const qsizetype end = at + needle.size();
        if (at > 0 && continuesHostName(text[at - 1]))
            continue;
        // A full stop that ends a sentence does not continue the name.
        if (end < text.size() && continuesHostName(text[end])
            && !(text[end] == u'.' && (end + 1 == text.size() || !continuesHostName(text[end + 1]))))
            continue;
        if (end + 1 < text.size() && text[end] == u':' && text[end + 1].isDigit()) {
            qsizetype digits = end + 1;
            while (digits < text.size() && text[digits].isDigit())
                ++digits;
            // Another port of the same host is another server.
            if (port < 0 || text.sliced(end + 1, digits - end - 1).toInt() == port)
                return true;
            continue;
        }
        return true;
    }
    return false;
}

struct MpvPlayer::Private {
    MpvPlayer *owner = nullptr;
    MpvApi api;
    PlayerConfiguration configuration;
    std::shared_ptr<mpv_handle> handle;
    mpv_handle *raw = nullptr; // null once released
    MpvErrorLines errorLines; // which log lines are playback errors
    QUrl openAddress;         // last opened, for FFmpeg's lines; empty before and once released
    bool routed = false;      // FFmpeg's lines are handed to this player
    std::atomic<bool> wakeQueued{false};
    QHash<quint64, std::shared_ptr<Pending>> pending;
    quint64 nextReplyId = 1;

    // Engine state the reported values are derived from.
    bool paused = true;
    bool eof = false;
    bool coreIdle = true;
    bool pausedForCache = false;
    bool idleActive = true;
    bool loading = false;
    bool awaitingStart = false; // an open issued its load; events of the old item are stale
    bool errorSinceStart = false;
    qint64 highestEntryId = 0;  // of the loads whose reply came
    qint64 staleUpToEntry = 0;  // start and end events of entries up to this one are stale

    // When the current item's start was handled (steadyNowNs), and whether its first picture
    // was reported. A frame drawn before the start belongs to the item before it.
    qint64 itemStartedAtNs = 0;
    bool pictureReported = true;

    bool surfaceExpected = false;
    bool surfaceReady = false;
    bool softwareSurface = false; // the surface is drawn by a software rasteriser
    std::unique_ptr<OneShot> surfaceGate;

    std::shared_ptr<Pending> newPending(quint64 &id)
    {
        id = nextReplyId++;
        auto entry = std::make_shared<Pending>();
        pending.insert(id, entry);
        return entry;
    }

    void failAllPending()
    {
        const auto entries = std::exchange(pending, {});
        for (const auto &entry : entries) {
            entry->error = kReleasedError;
            entry->done.complete();
        }
    }
};

namespace {
void wakeup(void *context)
{
    // Called on one of libmpv's threads: only queue one drain on the UI thread.
    auto *d = static_cast<MpvPlayer::Private *>(context);
    if (d->wakeQueued.exchange(true))
        return;
    QMetaObject::invokeMethod(d->owner, "drainEvents", Qt::QueuedConnection);
}
} // namespace

// FFmpeg reports through one libmpv handle only: the first one started in the process, for as
// long as it lives; once it is destroyed the lines go to standard error, whichever handles
// are left. Players here come and go with each open and are destroyed off the UI thread, so
// that handle would soon be a player long gone, and a later player would never hear that
// its host did not resolve or refused the connection. One idle handle of the router's own
// is started before the first player and kept for the process's life: it receives FFmpeg's
// lines and hands each to the player it concerns: the one player whose address it names, or,
// when it names none ("HTTP error 404 Not Found"), the only player that opened one and is not
// released. A line that fits several players is handed to none of them: the tiles of the
// multiview wall often play from one server, and one tile's refused connection must not fail
// the tiles already playing. A player still fails by its own lines ("Failed to open", the
// item's end with an error); an error line left this way goes to the application's log. The
// decoders' lines, which name no address, still go to every player. Each player drains the
// router before its own events: FFmpeg's line is in the router's queue before libmpv's own
// "Failed to open" is in the player's, and must reach the player first.
namespace {
class FfmpegLineRouter {
public:
    static FfmpegLineRouter &started(const MpvApi &api)
    {
        // Made once, never destroyed: libmpv must not lose FFmpeg's lines while any player
        // may still be playing, up to the process's end.
        static FfmpegLineRouter *router = new FfmpegLineRouter(api);
        return *router;
    }

    void add(MpvPlayer::Private *player)
    {
        QMutexLocker lock(&m_mutex);
        m_players.append(player);
    }
    // Called by a player before it goes: nothing reaches it afterwards.
    void remove(MpvPlayer::Private *player)
    {
        QMutexLocker lock(&m_mutex);
        m_players.removeAll(player);
    }
    // The address the player opens; empty once it is released.
    void setAddress(MpvPlayer::Private *player, const QUrl &address)
    {
        QMutexLocker lock(&m_mutex);
        player->openAddress = address;
    }

    void drain()
    {
        m_wakeQueued = false;
        struct Delivery {
            QPointer<MpvPlayer> player;
            QString prefix, level, text;
        };
        QList<Delivery> here;
        QStringList unclaimed;
        {
            QMutexLocker lock(&m_mutex);
            if (!m_ready)
                return;
            for (;;) {
                const mpv_event *event = m_api.waitEvent(m_handle, 0);
                if (!event || event->event_id == MPV_EVENT_NONE)
                    break;
                if (event->event_id != MPV_EVENT_LOG_MESSAGE)
                    continue;
                const auto *message = static_cast<const mpv_event_log_message *>(event->data);
                const QString prefix = QString::fromUtf8(message->prefix);
                if (!prefix.startsWith(u"ffmpeg"_s))
                    continue;
                const QString level = QString::fromUtf8(message->level);
                const QString text = QString::fromUtf8(message->text).trimmed();
                const QList<MpvPlayer::Private *> players = recipients(prefix, text);
                if (players.isEmpty() && (level == u"error"_s || level == u"fatal"_s))
                    unclaimed.append(text);
                for (MpvPlayer::Private *player : players) {
                    if (player->owner->thread() == QThread::currentThread()) {
                        here.append({player->owner, prefix, level, text});
                    } else {
                        // Posted while the lock holds the player alive; a call posted to a
                        // player destroyed before it runs is dropped with it.
                        QMetaObject::invokeMethod(player->owner, "takeLogLine", Qt::QueuedConnection,
                                                  Q_ARG(QString, prefix), Q_ARG(QString, level), Q_ARG(QString, text));
                    }
                }
            }
        }
        for (const QString &text : std::as_const(unclaimed))
            logLine(u"Player: FFmpeg line handed to no player (it fits none or several): "_s + text);
        for (const Delivery &delivery : std::as_const(here)) {
            if (delivery.player)
                delivery.player->takeLogLine(delivery.prefix, delivery.level, delivery.text);
        }
    }

private:
    // The players a line of FFmpeg's goes to (under the lock).
    QList<MpvPlayer::Private *> recipients(const QString &prefix, const QString &text) const
    {
        QList<MpvPlayer::Private *> open;
        QList<MpvPlayer::Private *> named;
        for (MpvPlayer::Private *player : m_players) {
            if (player->openAddress.isEmpty())
                continue;
            open.append(player);
            if (ffmpegLineNamesAddress(text, player->openAddress))
                named.append(player);
        }
        if (named.size() == 1)
            return named;
        if (!named.isEmpty())
            return {};
        // FFmpeg's own lines, its connections' among them ("tcp: ...", "http: HTTP error 404
        // Not Found"), concern one player, which only an address tells apart.
        if (prefix == u"ffmpeg"_s)
            return open.size() == 1 ? open : QList<MpvPlayer::Private *>{};
        // The decoders' and demuxers' lines name no address, and a player reads them for its
        // decoding state (a hardware decoder that failed before the software one takes over):
        // they go to every player.
        return open;
    }

    explicit FfmpegLineRouter(const MpvApi &api) : m_api(api)
    {
        m_handle = m_api.create();
        if (!m_handle)
            return;
        for (const auto &[name, value] : {std::pair{"config", "no"}, std::pair{"terminal", "no"},
                                          std::pair{"vo", "null"}, std::pair{"ao", "null"}, std::pair{"idle", "yes"}})
            m_api.setOptionString(m_handle, name, value);
        if (m_api.initialize(m_handle) < 0)
            return;
        m_api.requestLogMessages(m_handle, "warn");
        m_api.setWakeupCallback(m_handle, wake, this);
        m_ready = true;
    }

    // On one of libmpv's threads: a line no player's own event will bring in soon still
    // gets delivered, from the application's thread.
    static void wake(void *context)
    {
        auto *router = static_cast<FfmpegLineRouter *>(context);
        if (router->m_wakeQueued.exchange(true))
            return;
        if (QCoreApplication *application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, [router] { router->drain(); }, Qt::QueuedConnection);
        else
            router->m_wakeQueued = false;
    }

    MpvApi m_api;
    mpv_handle *m_handle = nullptr;
    bool m_ready = false;
    std::atomic<bool> m_wakeQueued{false};
    QMutex m_mutex;
    QList<MpvPlayer::Private *> m_players;
};

// libmpv's log levels, most severe first.
int levelRank(QStringView level)
{
    static constexpr QLatin1StringView kLevels[] = {"fatal"_L1, "error"_L1, "warn"_L1, "info"_L1,
                                                    "v"_L1,     "debug"_L1, "trace"_L1};
    for (int i = 0; i < int(std::size(kLevels)); ++i) {
        if (level == kLevels[i])
            return i;
    }
    return int(std::size(kLevels));
}

std::shared_ptr<Pending> failedPending(int error)
{
    auto entry = std::make_shared<Pending>();
    entry->error = error;
    entry->done.complete();
    return entry;
}

std::shared_ptr<Pending> issueCommand(MpvPlayer::Private &d, const QVariantList &args)
{
    if (!d.raw)
        return failedPending(kReleasedError);
    quint64 id = 0;
    auto entry = d.newPending(id);
    NodeTree tree(args); // libmpv copies the arguments before it returns
    const int rc = d.api.commandNodeAsync(d.raw, id, tree.root());
    if (rc < 0) {
        d.pending.remove(id);
        return failedPending(rc);
    }
    return entry;
}

std::shared_ptr<Pending> issueSet(MpvPlayer::Private &d, const QString &name, const QVariant &value)
{
    if (!d.raw)
        return failedPending(kReleasedError);
    quint64 id = 0;
    auto entry = d.newPending(id);
    NodeTree tree(value);
    const int rc = d.api.setPropertyAsync(d.raw, id, name.toUtf8().constData(), MPV_FORMAT_NODE, tree.root());
    if (rc < 0) {
        d.pending.remove(id);
        return failedPending(rc);
    }
    return entry;
}

std::shared_ptr<Pending> issueGet(MpvPlayer::Private &d, const QString &name, mpv_format format)
{
    if (!d.raw)
        return failedPending(kReleasedError);
    quint64 id = 0;
    auto entry = d.newPending(id);
    const int rc = d.api.getPropertyAsync(d.raw, id, name.toUtf8().constData(), format);
    if (rc < 0) {
        d.pending.remove(id);
        return failedPending(rc);
    }
    return entry;
}

void throwOnError(const Reply &reply, const char *operation)
{
    if (reply.error == kReleasedError)
        throw PlayerError(std::string(operation) + ": player released");
    if (reply.error < 0)
        throw PlayerError(std::string(operation) + ": libmpv error " + std::to_string(reply.error));
}

} // namespace

std::unique_ptr<MpvPlayer> MpvPlayer::create(const PlayerConfiguration &configuration, QObject *parent)
{
    try {
        MpvLibrary::ensureLoaded();
    } catch (const std::exception &error) {
        throw PlayerError(error.what());
    }
    std::unique_ptr<MpvPlayer> player(new MpvPlayer(parent));
    Private &d = *player->d;
    d.configuration = configuration;
    if (!d.api.resolve())
        throw PlayerError("the playback library lacks a client API function");

    // libmpv parses numbers with the C library and refuses to start under a locale with
    // another decimal separator; the application object may have set one.
    std::setlocale(LC_NUMERIC, "C");
    FfmpegLineRouter &router = FfmpegLineRouter::started(d.api);
    mpv_handle *raw = d.api.create();
    if (!raw)
        throw PlayerError("the playback engine could not be created");
    // The handle is destroyed on a thread of its own when its last holder lets go: the
    // player, or the video surface until it has freed its render context.
    auto destroy = d.api.terminateDestroy;
    d.handle = std::shared_ptr<mpv_handle>(raw, [destroy](mpv_handle *handle) {
        std::thread([destroy, handle] { destroy(handle); }).detach();
    });
    d.raw = raw;

    for (const auto &[name, value] : PlayerStreamProperties::creationOptions(configuration)) {
        const int rc = d.api.setOptionString(raw, name.toUtf8().constData(), value.toUtf8().constData());
        // Options this libmpv does not have yet are skipped quietly.
        if (rc < 0 && rc != MPV_ERROR_OPTION_NOT_FOUND)
            logLine(u"Player: mpv option "_s + name + u": "_s + QString::fromUtf8(d.api.errorString(rc)));
    }
    const int rc = d.api.initialize(raw);
    if (rc < 0)
        throw PlayerError(std::string("the playback engine could not start: ") + d.api.errorString(rc));
    for (const ObservedProperty &property : kObserved)
        d.api.observeProperty(raw, property.id, property.name, property.format);
    d.api.requestLogMessages(raw, configuration.logLevel.toUtf8().constData());
    d.api.setWakeupCallback(raw, wakeup, &d);
    router.add(&d);
    d.routed = true;
    return player;
}

MpvPlayer::MpvPlayer(QObject *parent)
    : Player(parent)
    , d(std::make_unique<Private>())
{
    d->owner = this;
}

MpvPlayer::~MpvPlayer()
{
    if (d->routed)
        FfmpegLineRouter::started(d->api).remove(d.get());
    if (d->raw) {
        d->api.setWakeupCallback(d->raw, nullptr, nullptr);
        d->raw = nullptr;
        d->handle.reset();
    }
    d->failAllPending();
}

bool MpvPlayer::isReleased() const
{
    return d->raw == nullptr;
}

void MpvPlayer::checkUsable() const
{
    if (!d->raw)
        throw PlayerError("player released");
}

std::shared_ptr<mpv_handle> MpvPlayer::engineHandle() const
{
    return d->handle;
}

void MpvPlayer::expectVideoSurface()
{
    d->surfaceExpected = true;
}

void MpvPlayer::videoSurfaceReady(bool softwareRenderer)
{
    if (!d->raw)
        return;
    d->surfaceReady = true;
    d->softwareSurface = softwareRenderer;
    // Not awaited: the writes reach libmpv in order, before any later load.
    issueSet(*d, u"vo"_s, u"libmpv"_s);
    issueSet(*d, u"hwdec"_s, u"auto"_s);
    issueSet(*d, u"vid"_s, u"auto"_s);
    // Scalers an open asked for before this surface came are taken back as well.
    if (softwareRenderer) {
        for (const QString &name : {u"scale"_s, u"cscale"_s, u"dscale"_s})
            issueSet(*d, name, PlayerStreamProperties::onSoftwareSurface(name, {}));
    }
    if (d->surfaceGate)
        d->surfaceGate->complete();
}

void MpvPlayer::videoSurfaceGone()
{
    d->surfaceExpected = false;
    d->surfaceReady = false;
    if (d->surfaceGate)
        d->surfaceGate->complete();
    if (!d->raw)
        return;
    issueSet(*d, u"vid"_s, u"no"_s);
    issueSet(*d, u"vo"_s, d->configuration.videoOutput);
}

void MpvPlayer::decodeWithoutSurface()
{
    if (d->raw)
        issueSet(*d, u"vid"_s, u"auto"_s);
}

void MpvPlayer::videoFrameRendered(qint64 renderedAtNs)
{
    if (!d->raw || d->awaitingStart || d->pictureReported || renderedAtNs <= d->itemStartedAtNs)
        return;
    d->pictureReported = true;
    emit pictureShown(renderedAtNs);
}

qint64 MpvPlayer::steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QCoro::Task<void> MpvPlayer::open(PlayerMedia media)
{
    checkUsable();
    const QString refusal = PlayerAddress::refusalOf(media);
    if (!refusal.isEmpty())
        throw PlayerError(refusal.toStdString());

    resetReportedValues();
    d->eof = false;
    d->loading = false;
    d->awaitingStart = true;
    d->staleUpToEntry = d->highestEntryId;

    if (d->surfaceExpected && !d->surfaceReady) {
        // Wait for the surface's render context, but never for ever (a hidden window never
        // renders).
        if (!d->surfaceGate)
            d->surfaceGate = std::make_unique<OneShot>();
        QPointer<MpvPlayer> self(this);
        QTimer::singleShot(kSurfaceWaitMs, this, [this] {
            if (d->surfaceGate)
                d->surfaceGate->complete();
        });
        const bool ready = co_await d->surfaceGate->wait();
        if (!ready || !self)
            throw PlayerError("open: player released");
        d->surfaceGate.reset();
        checkUsable();
    }

    // The address's origin decides which FFmpeg protocols it may reach, whatever the
    // session wrote into the demuxer options before.
    const Reply current = co_await awaitReply(issueGet(*d, u"demuxer-lavf-o"_s, MPV_FORMAT_NODE));
    throwOnError(current, "open");
    QVariantMap lavf = current.value.toMap();
    lavf.remove(u"allowed_extensions"_s);
    lavf.insert(u"protocol_whitelist"_s, PlayerStreamProperties::protocolWhitelist(media.origin));

    QVariantList headerFields;
    std::optional<QString> userAgent;
    for (const PlayerHeader &header : media.headers) {
        if (header.name.compare(u"User-Agent"_s, Qt::CaseInsensitive) == 0)
            userAgent = header.value;
        else
            headerFields.append(QString(header.name + u": "_s + header.value));
    }

    QList<std::shared_ptr<Pending>> writes{
        issueSet(*d, u"demuxer-lavf-o"_s, lavf),
        issueSet(*d, u"http-header-fields"_s, headerFields),
    };
    if (userAgent)
        writes.append(issueSet(*d, u"user-agent"_s, *userAgent));

    QVariantMap fileOptions{{u"pause"_s, media.play ? u"no"_s : u"yes"_s}};
    if (media.startMs && *media.startMs > 0)
        fileOptions.insert(u"start"_s, QString::number(double(*media.startMs) / 1000.0, 'f', 3));
    const QString target = media.origin == MediaOrigin::download ? localPathOf(media.url) : media.url;
    if (d->routed)
        FfmpegLineRouter::started(d->api).setAddress(d.get(), QUrl(media.url));
    auto load = issueCommand(*d, QVariantList{u"loadfile"_s, target, u"replace"_s, fileOptions});

    for (const auto &write : writes) {
        const Reply reply = co_await awaitReply(write);
        throwOnError(reply, "open");
    }
    const Reply loaded = co_await awaitReply(load);
    throwOnError(loaded, "open");
    const qint64 entryId = loaded.value.toMap().value(u"playlist_entry_id"_s, -1).toLongLong();
    if (entryId > d->highestEntryId)
        d->highestEntryId = entryId;
}

QCoro::Task<void> MpvPlayer::play()
{
    checkUsable();
    const Reply reply = co_await awaitReply(issueSet(*d, u"pause"_s, false));
    throwOnError(reply, "play");
}

QCoro::Task<void> MpvPlayer::pause()
{
    checkUsable();
    const Reply reply = co_await awaitReply(issueSet(*d, u"pause"_s, true));
    throwOnError(reply, "pause");
}

QCoro::Task<void> MpvPlayer::playOrPause()
{
    checkUsable();
    const QVariantList args{u"cycle"_s, u"pause"_s};
    const Reply reply = co_await awaitReply(issueCommand(*d, args));
    throwOnError(reply, "playOrPause");
}

QCoro::Task<void> MpvPlayer::stop()
{
    checkUsable();
    d->awaitingStart = true;
    d->staleUpToEntry = std::numeric_limits<qint64>::max();
    const QVariantList stopArgs{u"stop"_s};
    const QVariantList clearArgs{u"playlist-clear"_s};
    auto stopped = issueCommand(*d, stopArgs);
    auto cleared = issueCommand(*d, clearArgs);
    auto unset = issueSet(*d, u"playlist-play-index"_s, u"none"_s);
    resetReportedValues();
    d->eof = false;
    d->loading = false;
    const Reply stopReply = co_await awaitReply(stopped);
    throwOnError(stopReply, "stop");
    const Reply clearReply = co_await awaitReply(cleared);
    throwOnError(clearReply, "stop");
    co_await awaitReply(unset);
}

QCoro::Task<void> MpvPlayer::seek(qint64 positionMs)
{
    checkUsable();
    const QVariantList args{u"seek"_s, double(positionMs) / 1000.0, u"absolute"_s};
    const Reply reply = co_await awaitReply(issueCommand(*d, args));
    throwOnError(reply, "seek");
}

QCoro::Task<void> MpvPlayer::setRate(double rate)
{
    checkUsable();
    if (!(rate > 0))
        throw PlayerError("setRate: the rate must be above 0");
    const Reply reply = co_await awaitReply(issueSet(*d, u"speed"_s, rate));
    throwOnError(reply, "setRate");
}

QCoro::Task<void> MpvPlayer::setVolume(double volume)
{
    checkUsable();
    const Reply reply = co_await awaitReply(issueSet(*d, u"volume"_s, volume));
    throwOnError(reply, "setVolume");
}

QCoro::Task<void> MpvPlayer::setAudioTrack(PlayerTrack track)
{
    checkUsable();
    const Reply reply = co_await awaitReply(issueSet(*d, u"aid"_s, track.id));
    throwOnError(reply, "setAudioTrack");
}

QCoro::Task<void> MpvPlayer::setSubtitleTrack(PlayerTrack track)
{
    checkUsable();
    const Reply reply = co_await awaitReply(issueSet(*d, u"sid"_s, track.id));
    throwOnError(reply, "setSubtitleTrack");
}

QCoro::Task<void> MpvPlayer::addSubtitleFile(PlayerSubtitleFile file)
{
    checkUsable();
    const QVariantList args{u"sub-add"_s, localPathOf(file.uri), u"select"_s,
        file.title.isEmpty() ? u"external"_s : file.title, file.language.isEmpty() ? u"auto"_s : file.language};
    const Reply reply = co_await awaitReply(issueCommand(*d, args));
    throwOnError(reply, "addSubtitleFile");
}

QCoro::Task<void> MpvPlayer::setProperty(QString name, QString value)
{
    checkUsable();
    if (d->softwareSurface)
        value = PlayerStreamProperties::onSoftwareSurface(name, value);
    const Reply reply = co_await awaitReply(issueSet(*d, name, value));
    if (reply.error == kReleasedError)
        throw PlayerError("setProperty: player released");
}

QCoro::Task<QString> MpvPlayer::getProperty(QString name)
{
    checkUsable();
    const Reply reply = co_await awaitReply(issueGet(*d, name, MPV_FORMAT_STRING));
    if (reply.error == kReleasedError)
        throw PlayerError("getProperty: player released");
    co_return reply.value.toString();
}

QCoro::Task<void> MpvPlayer::release()
{
    if (!d->raw)
        co_return;
    // Stop reading (and playing) at once; the handle itself is destroyed off this thread.
    issueCommand(*d, QVariantList{u"stop"_s});
    if (d->routed)
        FfmpegLineRouter::started(d->api).setAddress(d.get(), {});
    d->api.setWakeupCallback(d->raw, nullptr, nullptr);
    d->raw = nullptr;
    d->handle.reset();
    d->failAllPending();
    if (d->surfaceGate)
        d->surfaceGate->complete();
}

void MpvPlayer::drainEvents()
{
    d->wakeQueued = false;
    QPointer<MpvPlayer> self(this);
    while (self && d->raw) {
        const mpv_event *event = d->api.waitEvent(d->raw, 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            break;
        // FFmpeg's lines logged before a failure's line or the item's end are in the router's
        // queue by now: they go first (other events need no order with them, and the router's
        // own wake-up delivers them soon). The event stays valid until the next wait on this
        // handle.
        if (d->routed && (event->event_id == MPV_EVENT_LOG_MESSAGE || event->event_id == MPV_EVENT_END_FILE)) {
            FfmpegLineRouter::started(d->api).drain();
            if (!self || !d->raw)
                break;
        }
        handleEvent(event);
    }
}

void MpvPlayer::takeLogLine(const QString &prefix, const QString &level, const QString &text)
{
    // Handed-over lines come at the router's level; this player reports its own.
    if (!d->raw || levelRank(level) > levelRank(d->configuration.logLevel))
        return;
    // libmpv's lines carry stream addresses, and with them credentials.
    PlayerLogLine line{prefix, level, redactSecrets(text)};
    const bool error = d->errorLines.isError(line.prefix, line.level, line.text);
    emit logMessage(line);
    if (error) {
        d->errorSinceStart = true;
        emit errorOccurred(line.text);
    }
}

void MpvPlayer::handleEvent(const void *rawEvent)
{
    const auto *event = static_cast<const mpv_event *>(rawEvent);
    switch (event->event_id) {
    case MPV_EVENT_COMMAND_REPLY:
    case MPV_EVENT_SET_PROPERTY_REPLY:
    case MPV_EVENT_GET_PROPERTY_REPLY: {
        const auto entry = d->pending.take(event->reply_userdata);
        if (!entry)
            return;
        entry->error = event->error;
        if (event->event_id == MPV_EVENT_COMMAND_REPLY && event->error >= 0) {
            const auto *command = static_cast<const mpv_event_command *>(event->data);
            entry->value = toVariant(command->result);
        } else if (event->event_id == MPV_EVENT_GET_PROPERTY_REPLY && event->error >= 0) {
            const auto *property = static_cast<const mpv_event_property *>(event->data);
            if (property->format == MPV_FORMAT_STRING)
                entry->value = QString::fromUtf8(*static_cast<char **>(property->data));
            else if (property->format == MPV_FORMAT_NODE)
                entry->value = toVariant(*static_cast<mpv_node *>(property->data));
        }
        entry->done.complete();
        return;
    }
    case MPV_EVENT_LOG_MESSAGE: {
        const auto *message = static_cast<const mpv_event_log_message *>(event->data);
        takeLogLine(QString::fromUtf8(message->prefix), QString::fromUtf8(message->level),
                    QString::fromUtf8(message->text).trimmed());
        return;
    }
    case MPV_EVENT_START_FILE: {
        const auto *start = static_cast<const mpv_event_start_file *>(event->data);
        if (start->playlist_entry_id <= d->staleUpToEntry)
            return;
        d->awaitingStart = false;
        d->itemStartedAtNs = steadyNowNs();
        d->pictureReported = false;
        d->loading = true;
        d->eof = false;
        d->errorSinceStart = false;
        reportBuffering(true);
        return;
    }
    case MPV_EVENT_PLAYBACK_RESTART:
        if (d->awaitingStart)
            return;
        d->loading = false;
        break;
    case MPV_EVENT_END_FILE: {
        const auto *end = static_cast<const mpv_event_end_file *>(event->data);
        if (d->awaitingStart || end->playlist_entry_id <= d->staleUpToEntry)
            return;
        d->loading = false;
        if (end->reason == MPV_END_FILE_REASON_ERROR) {
            reportPlaying(false);
            reportBuffering(false);
            // An item that fails without an error line still reports its failure.
            if (!d->errorSinceStart) {
                d->errorSinceStart = true;
                emit errorOccurred(u"loading failed: "_s + QString::fromUtf8(d->api.errorString(end->error)));
            }
        }
        return;
    }
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto *property = static_cast<const mpv_event_property *>(event->data);
        const bool available = property->format != MPV_FORMAT_NONE && property->data;
        auto flag = [&] { return available && *static_cast<int *>(property->data) != 0; };
        auto real = [&] { return available ? *static_cast<double *>(property->data) : 0.0; };
        auto node = [&] { return available ? toVariant(*static_cast<mpv_node *>(property->data)) : QVariant(); };
        switch (event->reply_userdata) {
        case obsPause:
            d->paused = flag();
            break;
        case obsCoreIdle:
            d->coreIdle = flag();
            break;
        case obsPausedForCache:
            d->pausedForCache = flag();
            break;
        case obsIdleActive:
            d->idleActive = flag();
            break;
        case obsEofReached:
            if (d->awaitingStart)
                return;
            d->eof = flag();
            reportCompleted(d->eof);
            break;
        case obsTimePos:
            if (!d->awaitingStart && available)
                reportPosition(qint64(real() * 1000.0));
            break;
        case obsDuration:
            if (!d->awaitingStart && available)
                reportDuration(qint64(real() * 1000.0));
            break;
        case obsVideoParams: {
            if (d->awaitingStart)
                return;
            const QVariantMap params = node().toMap();
            reportVideoParams(params);
            // Until the first frame has passed the filters libmpv knows only the coded size;
            // the display size (dw, dh) is what a picture on screen has.
            if (!params.contains(u"dw"_s) || !params.contains(u"dh"_s)) {
                reportSize(std::nullopt, std::nullopt);
            } else {
                const int rotate = params.value(u"rotate"_s).toInt();
                const int dw = params.value(u"dw"_s).toInt();
                const int dh = params.value(u"dh"_s).toInt();
                const bool sideways = rotate % 180 == 90;
                reportSize(sideways ? dh : dw, sideways ? dw : dh);
            }
            break;
        }
        case obsAudioParams:
            if (!d->awaitingStart)
                reportAudioParams(node().toMap());
            return;
        case obsTrackList: {
            if (d->awaitingStart)
                return;
            PlayerTracks tracks;
            PlayerTrackSelection selection;
            readTrackList(node().toList(), tracks, selection);
            reportTracks(tracks);
            reportCurrentTracks(selection);
            return;
        }
        case obsSubText:
            if (!d->awaitingStart)
                reportSubtitle(available ? QString::fromUtf8(*static_cast<char **>(property->data)) : QString());
            return;
        default:
            return;
        }
        break;
    }
    default:
        return;
    }
    // Playing and buffering follow from the engine's state.
    if (d->awaitingStart)
        return;
    reportPlaying(!d->paused && !d->eof);
    const bool waiting = d->pausedForCache || (d->coreIdle && !d->paused && !d->idleActive);
    reportBuffering(!d->eof && (d->loading || waiting));
}
