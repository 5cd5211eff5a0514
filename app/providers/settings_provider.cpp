/*
 * Turns the loosely typed values of a key-value box into one typed snapshot of settings and keeps
 * the two in step. The constructor and invalidate() read a whole snapshot through build(), which
 * checks the kind of each value and fills gaps with defaults. The saving operations work the other
 * way: they start their box writes, then publish a copy of the current snapshot with the same
 * fields replaced. After construction the snapshot changes only in publish(), which stays silent
 * when nothing differs. As the writes come first, a listener that calls invalidate() reads the
 * saved values back.
 */
#include "providers/settings_provider.h"

#include "platform/async.h"
#include "platform/box_store.h"
#include "platform/log.h"
#include "platform/unicode_text.h"
#include "platform/url_encoding.h"

#include <QCborArray>

using namespace Qt::StringLiterals;

namespace {
// The box is also written by cloud pulls and backup restores, so any value can be found
// under a key: one of the wrong kind reads as the field's default, with a line in the log
// (the value itself is left out of it: it may be a password).
class SettingsReader {
public:
    // Only a reference is kept, so the box must outlive the reader; build() makes one on its stack
    // while m_box holds the box.
    explicit SettingsReader(const Box &box) : m_box(box) {}

    // Checks no kind and logs nothing, which suits the legacy keys and flags that build() inspects
    // itself. An undefined result stands for an absent key, and the typed readers below answer it
    // with the default without a log line.
    QCborValue raw(QLatin1StringView key) const { return m_box.get(QString(key)); }

    // A stored empty string is a value and wins over the fallback. A stored null is neither
    // undefined nor a string, so it is logged and gives the fallback.
    QString text(QLatin1StringView key, const QString &fallback) const
    {
        const QCborValue value = raw(key);
        if (value.isUndefined())
            return fallback;
        if (value.isString())
            return value.toString();
        return wrongKind(key, fallback);
    }

    qint64 integer(QLatin1StringView key, qint64 fallback) const
    {
        const QCborValue value = raw(key);
        if (value.isUndefined())
            return fallback;
        // Doubles are not rounded: a stored 72.5 counts as another kind and gives the fallback.
        if (value.isInteger())
            return value.toInteger();
        return wrongKind(key, fallback);
    }

    double real(QLatin1StringView key, double fallback) const
    {
        const QCborValue value = raw(key);
        if (value.isUndefined())
            return fallback;
        // A whole number may be stored as an integer, so both kinds are accepted: 3 reads as 3.0.
        if (value.isInteger() || value.isDouble())
            return value.toDouble();
        return wrongKind(key, fallback);
    }

    // "true only when stored true" and "false only when stored false" both come down to:
    // a stored boolean wins, anything else is the default.
    bool boolean(QLatin1StringView key, bool fallback) const
    {
        const QCborValue value = raw(key);
        if (value.isUndefined())
            return fallback;
        // Numbers are not taken as flags: a stored 1 or 0 gives the default.
        if (value.isBool())
            return value.toBool();
        return wrongKind(key, fallback);
    }

    quint32 colour(QLatin1StringView key, quint32 fallback) const
    {
        const QCborValue value = raw(key);
        if (value.isUndefined())
            return fallback;
        // Keeps the low 32 bits, so a stored 4294967295 and a stored -1 both read as 0xFFFFFFFF.
        if (value.isInteger())
            return quint32(value.toInteger());
        return wrongKind(key, fallback);
    }

    SortMode sortMode(QLatin1StringView key) const
    {
        const QCborValue value = raw(key);
        if (value.isUndefined())
            return SortMode::defaultOrder;
        // An integer that sortModeFromIndex() does not accept falls out of both conditions and
        // ends in wrongKind() below, just like a value that is no integer.
        if (value.isInteger())
            if (const auto mode = sortModeFromIndex(value.toInteger()))
                return *mode;
        return wrongKind(key, SortMode::defaultOrder);
    }

    // Each element as text; blank ones are dropped, kept ones are not trimmed.
    QStringList textList(QLatin1StringView key) const
    {
        const QCborValue value = raw(key);
        if (value.isUndefined())
            return {};
        if (!value.isArray())
            return wrongKind(key, QStringList());
        QStringList list;
        // Numbers and booleans are turned into text; nulls, maps and nested arrays are skipped
        // without a log line. A stored ["a", 7, " ", null] gives ["a", "7"].
        for (const QCborValue &element : value.toArray()) {
            QString text;
            if (element.isString())
                text = element.toString();
            else if (element.isInteger())
                text = QString::number(element.toInteger());
            else if (element.isDouble())
                text = QString::number(element.toDouble());
            else if (element.isBool())
                text = element.toBool() ? u"true"_s : u"false"_s;
            else
                continue;
            if (!UnicodeText::trimmedView(text).isEmpty())
                list.append(text);
        }
        return list;
    }

private:
    // A template, so that each reader can log and return its own result type in one statement.
    template <typename T>
    T wrongKind(QLatin1StringView key, T fallback) const
    {
        logLine(u"Settings: "_s + QString(key) + u" holds a value of another kind; the default is used"_s);
        return fallback;
    }

    const Box &m_box;
};
} // namespace

// Each of these returns a changed copy by value, so calls can be chained to replace several fields
// before a single publish(). The snapshot they are called on stays as it was, which lets publish()
// compare old and new.
SettingsState SettingsState::withM3uUrl(const QString &value) const { auto s = *this; s.m3uUrl = value; return s; }
SettingsState SettingsState::withUpdateIntervalHours(qint64 value) const { auto s = *this; s.updateIntervalHours = value; return s; }
SettingsState SettingsState::withLoginType(const QString &value) const { auto s = *this; s.loginType = value; return s; }
SettingsState SettingsState::withXtreamUsername(const QString &value) const { auto s = *this; s.xtreamUsername = value; return s; }
SettingsState SettingsState::withXtreamPassword(const QString &value) const { auto s = *this; s.xtreamPassword = value; return s; }
SettingsState SettingsState::withXtreamServer(const QString &value) const { auto s = *this; s.xtreamServer = value; return s; }
SettingsState SettingsState::withEpgUrls(const QStringList &value) const { auto s = *this; s.epgUrls = value; return s; }
SettingsState SettingsState::withSeekForwardSeconds(qint64 value) const { auto s = *this; s.seekForwardSeconds = value; return s; }
SettingsState SettingsState::withSeekBackwardSeconds(qint64 value) const { auto s = *this; s.seekBackwardSeconds = value; return s; }
SettingsState SettingsState::withAutoProfileId(const QString &value) const { auto s = *this; s.autoProfileId = value; return s; }
SettingsState SettingsState::withSubtitleSizePercent(qint64 value) const { auto s = *this; s.subtitleSizePercent = value; return s; }
SettingsState SettingsState::withSubtitleBackgroundColor(quint32 value) const { auto s = *this; s.subtitleBackgroundColor = value; return s; }
SettingsState SettingsState::withSubtitleTextColor(quint32 value) const { auto s = *this; s.subtitleTextColor = value; return s; }
SettingsState SettingsState::withDefaultMovieSort(SortMode value) const { auto s = *this; s.defaultMovieSort = value; return s; }
SettingsState SettingsState::withDefaultSeriesSort(SortMode value) const { auto s = *this; s.defaultSeriesSort = value; return s; }
SettingsState SettingsState::withUserAgent(const QString &value) const { auto s = *this; s.userAgent = value; return s; }
SettingsState SettingsState::withBufferSizeMB(qint64 value) const { auto s = *this; s.bufferSizeMB = value; return s; }
SettingsState SettingsState::withScreenRefreshRateMode(const QString &value) const { auto s = *this; s.screenRefreshRateMode = value; return s; }
SettingsState SettingsState::withHdrOutputMac(bool value) const { auto s = *this; s.hdrOutputMac = value; return s; }
SettingsState SettingsState::withAudioBoostDb(double value) const { auto s = *this; s.audioBoostDb = value; return s; }

// The box must not be null, as build() dereferences it. The box and the TV flag are set before
// build() runs because it uses both. The first snapshot is assigned directly, without a signal:
// nothing can be connected yet.
SettingsNotifier::SettingsNotifier(std::shared_ptr<Box> settingsBox, bool tvMode, QObject *parent)
    : QObject(parent), m_box(std::move(settingsBox)), m_tvMode(tvMode)
{
    m_state = build();
}

SettingsNotifier::~SettingsNotifier() = default;

// Listeners hear of it only if a setting really changed; writes to other keys of the box leave the
// snapshot equal. If the new contents lack the migration flag, build() runs the guide migration
// again.
void SettingsNotifier::invalidate() { publish(build()); }

// Reads everything anew rather than patching m_state, and leaves publishing to the caller. It is
// not a pure read: the migration may write two keys.
SettingsState SettingsNotifier::build()
{
    namespace K = SettingsKeys;
    const SettingsReader read(*m_box);

    // One-time move of the single legacy guide address into the list. The writes are not
    // awaited: the box holds the new values for the reads below at once.
    if (!read.raw(K::epgUrlsMigrated).isTrue()) {
        const QCborValue legacy = read.raw(K::epgUrl);
        // A legacy value that is no string counts as an empty address, so there is nothing to
        // move.
        const QString address = UnicodeText::trimmed(legacy.isString() ? legacy.toString() : QString());
        const QCborValue list = read.raw(K::epgUrls);
        // A list that already has entries is never replaced, nor is a value of another kind. Only
        // an absent, null or empty list takes the legacy address.
        const bool listEmpty = list.isUndefined() || list.isNull() || (list.isArray() && list.toArray().isEmpty());
        if (!address.isEmpty() && listEmpty)
            write(K::epgUrls, QCborArray{address});
        // Set even when nothing was moved. Without the flag, a user who later removes the last
        // guide address would get the legacy one back at the next build, since its key is not
        // deleted.
        write(K::epgUrlsMigrated, true);
    }

    SettingsState s;
    // The fallbacks come from a default-constructed state, so a default changed in the struct also
    // applies here. The exceptions are the literal fallbacks below and those worked out from
    // legacy keys or the TV mode.
    const SettingsState defaults;
    s.m3uUrl = read.text(K::m3uUrl, defaults.m3uUrl);
    s.updateIntervalHours = read.integer(K::updateInterval, defaults.updateIntervalHours);
    s.loginType = read.text(K::loginType, defaults.loginType);
    s.xtreamUsername = read.text(K::xtreamUsername, {});
    s.xtreamPassword = read.text(K::xtreamPassword, {});
    s.xtreamServer = read.text(K::xtreamServer, {});
    s.epgUrl = read.text(K::epgUrl, {});
    s.epgUrls = read.textList(K::epgUrls);
    s.seekForwardSeconds = read.integer(K::seekForwardSeconds, defaults.seekForwardSeconds);
    s.seekBackwardSeconds = read.integer(K::seekBackwardSeconds, defaults.seekBackwardSeconds);
    // A stored null is an accepted way to say "no profile" here, so it is caught before text(),
    // which would log it as a value of another kind.
    s.autoProfileId = read.raw(K::autoProfileId).isNull() ? QString() : read.text(K::autoProfileId, {});
    s.subtitleSizePercent = read.integer(K::subtitleSizePercent, defaults.subtitleSizePercent);
    s.subtitleBackgroundColor = read.colour(K::subtitleBackgroundColor, defaults.subtitleBackgroundColor);
    s.subtitleTextColor = read.colour(K::subtitleTextColor, defaults.subtitleTextColor);
    s.defaultMovieSort = read.sortMode(K::defaultMovieSort);
    s.defaultSeriesSort = read.sortMode(K::defaultSeriesSort);
    s.userAgent = read.text(K::userAgent, defaults.userAgent);
    s.bufferSizeMB = read.integer(K::bufferSizeMb, defaults.bufferSizeMB);
    // The old switch and the TV mode only choose the fallback: either one gives "auto", neither
    // gives "default". A stored mode wins over both.
    const bool legacyMatchRate = read.raw(K::matchContentRefreshRate).isTrue();
    s.screenRefreshRateMode =
        read.text(K::screenRefreshRateMode, legacyMatchRate || m_tvMode ? u"auto"_s : u"default"_s);
    s.tunneledPlayback = read.boolean(K::tunneledPlayback, false);
    const QCborValue legacyPassthrough = read.raw(K::audioPassthroughMode);
    // Passthrough is on by default unless the legacy mode is exactly "decode". That one value
    // supplies the default for both formats, and each format's own key overrides it: legacy
    // "decode" with a stored true for DTS gives Dolby off and DTS on.
    const bool passthroughDefault = !(legacyPassthrough.isString() && legacyPassthrough.toString() == u"decode");
    s.passthroughDolby = read.boolean(K::passthroughDolby, passthroughDefault);
    s.passthroughDts = read.boolean(K::passthroughDts, passthroughDefault);
    s.dolbyVisionEnabled = read.boolean(K::dolbyVisionEnabled, true);
    s.hdrPlaybackPhone = read.boolean(K::hdrPlaybackPhone, false);
    s.hdrOutputMac = read.boolean(K::hdrOutputMac, false);
    s.preloadNextEpisode = read.boolean(K::preloadNextEpisode, false);
    s.backgroundAudio = read.boolean(K::backgroundAudio, false);
    s.tvModeOverride = read.text(K::tvModeOverride, defaults.tvModeOverride);
    s.audioBoostDb = read.real(K::audioBoostDb, defaults.audioBoostDb);
    return s;
}

void SettingsNotifier::publish(const SettingsState &next)
{
    // Compares all fields, so saving a value that is already shown emits nothing, although its box
    // write has been started.
    if (next == m_state)
        return;
    // Assigned before the signal, so a slot that calls state() sees the new snapshot.
    m_state = next;
    emit stateChanged();
}

// Returns before the write has completed. The failure text names the key but not the value, which
// may be a password.
void SettingsNotifier::write(QLatin1StringView key, const QCborValue &value)
{
    const QString name(key);
    startDetached(m_box->put(name, value), u"Settings: writing "_s + name + u" failed: "_s);
}

// The counterpart of write() for removing a key, so that the next build() falls back to the
// default.
void SettingsNotifier::remove(QLatin1StringView key)
{
    const QString name(key);
    startDetached(m_box->deleteKey(name), u"Settings: deleting "_s + name + u" failed: "_s);
}

// Example: server "host/", user "ann" and password "p&q" give
// "host/get.php?username=ann&password=p%26q&type=m3u_plus&output=ts".
QString SettingsNotifier::xtreamM3uUrl(const QString &server, const QString &username, const QString &password)
{
    QString base = UnicodeText::trimmed(server);
    if (base.endsWith(u'/'))
        base.chop(1); // one only: a second trailing "/" stays
    // Trimming comes before encoding, as encoded blanks could no longer be trimmed. Without the
    // encoding, an "&" in a password would end the parameter early.
    return base + u"/get.php?username="_s + urlEncode(UnicodeText::trimmed(username), UrlEncoding::Form)
           + u"&password="_s + urlEncode(UnicodeText::trimmed(password), UrlEncoding::Form)
           + u"&type=m3u_plus&output=ts"_s;
}

// The address is stored as given, untrimmed. The Xtream keys are left in place; the login type
// says which kind of source is active.
void SettingsNotifier::saveM3uUrl(const QString &url)
{
    write(SettingsKeys::m3uUrl, url);
    write(SettingsKeys::loginType, u"m3u"_s);
    // Both fields go out in one publish, so no listener sees the new address with the old login
    // type.
    publish(m_state.withM3uUrl(url).withLoginType(u"m3u"_s));
}

// Stores the account twice: as the ready playlist address under the M3U key and as separate
// trimmed fields. The server field keeps a trailing "/" that the address drops.
void SettingsNotifier::saveXtreamCodes(const QString &server, const QString &username, const QString &password)
{
    const QString url = xtreamM3uUrl(server, username, password);
    const QString trimmedServer = UnicodeText::trimmed(server);
    const QString trimmedUsername = UnicodeText::trimmed(username);
    const QString trimmedPassword = UnicodeText::trimmed(password);
    write(SettingsKeys::m3uUrl, url);
    write(SettingsKeys::loginType, u"xtream"_s);
    write(SettingsKeys::xtreamServer, trimmedServer);
    write(SettingsKeys::xtreamUsername, trimmedUsername);
    write(SettingsKeys::xtreamPassword, trimmedPassword);
    // One publish for all five fields: a listener that loads on a change must not meet a new
    // server with the old password.
    publish(m_state.withM3uUrl(url)
                .withLoginType(u"xtream"_s)
                .withXtreamServer(trimmedServer)
                .withXtreamUsername(trimmedUsername)
                .withXtreamPassword(trimmedPassword));
}

void SettingsNotifier::saveUpdateInterval(qint64 hours)
{
    write(SettingsKeys::updateInterval, hours);
    publish(m_state.withUpdateIntervalHours(hours));
}

void SettingsNotifier::addEpgUrl(const QString &url)
{
    const QString address = UnicodeText::trimmed(url);
    // Blank and known addresses end here with no write and no signal. The comparison is exact, so
    // another letter case counts as a new address.
    if (address.isEmpty() || m_state.epgUrls.contains(address))
        return;
    // Appends to a copy, as m_state must stay unchanged until publish() compares it with the new
    // snapshot.
    const QStringList next = QStringList(m_state.epgUrls) << address;
    write(SettingsKeys::epgUrls, QCborArray::fromStringList(next));
    publish(m_state.withEpgUrls(next));
}

// Takes out every exact match. The argument is not trimmed, because a list read from the box may
// hold untrimmed entries; pass the entry as state() shows it. For an unknown address the same list
// is written again and no signal follows.
void SettingsNotifier::removeEpgUrl(const QString &url)
{
    QStringList next = m_state.epgUrls;
    next.removeAll(url);
    write(SettingsKeys::epgUrls, QCborArray::fromStringList(next));
    publish(m_state.withEpgUrls(next));
}

void SettingsNotifier::saveSeekForward(qint64 seconds)
{
    write(SettingsKeys::seekForwardSeconds, seconds);
    publish(m_state.withSeekForwardSeconds(seconds));
}

void SettingsNotifier::saveSeekBackward(qint64 seconds)
{
    write(SettingsKeys::seekBackwardSeconds, seconds);
    publish(m_state.withSeekBackwardSeconds(seconds));
}

void SettingsNotifier::saveAutoProfileId(const QString &profileId)
{
    write(SettingsKeys::autoProfileId, profileId);
    publish(m_state.withAutoProfileId(profileId));
}

void SettingsNotifier::saveSubtitleSize(qint64 percent)
{
    write(SettingsKeys::subtitleSizePercent, percent);
    publish(m_state.withSubtitleSizePercent(percent));
}

void SettingsNotifier::saveSubtitleBackgroundColor(quint32 color)
{
    // Widened to qint64, so 0xFFFFFFFF is stored as the positive integer 4294967295, which
    // colour() turns back into the same value.
    write(SettingsKeys::subtitleBackgroundColor, qint64(color));
    publish(m_state.withSubtitleBackgroundColor(color));
}

void SettingsNotifier::saveSubtitleTextColor(quint32 color)
{
    write(SettingsKeys::subtitleTextColor, qint64(color));
    publish(m_state.withSubtitleTextColor(color));
}

void SettingsNotifier::saveDefaultMovieSort(SortMode mode)
{
    // The box holds the index, not the enumerator; sortMode() maps it back with
    // sortModeFromIndex(). The two mappings must agree, or a saved order is read back as another
    // one.
    write(SettingsKeys::defaultMovieSort, sortModeIndex(mode));
    publish(m_state.withDefaultMovieSort(mode));
}

void SettingsNotifier::saveDefaultSeriesSort(SortMode mode)
{
    write(SettingsKeys::defaultSeriesSort, sortModeIndex(mode));
    publish(m_state.withDefaultSeriesSort(mode));
}

void SettingsNotifier::saveUserAgent(const QString &userAgent)
{
    write(SettingsKeys::userAgent, userAgent);
    publish(m_state.withUserAgent(userAgent));
}

void SettingsNotifier::saveBufferSize(qint64 megabytes)
{
    write(SettingsKeys::bufferSizeMb, megabytes);
    publish(m_state.withBufferSizeMB(megabytes));
}

// Once a mode is stored, the legacy switch and the TV mode no longer affect this setting in
// build().
void SettingsNotifier::saveScreenRefreshRateMode(const QString &mode)
{
    write(SettingsKeys::screenRefreshRateMode, mode);
    publish(m_state.withScreenRefreshRateMode(mode));
}

void SettingsNotifier::saveAudioBoostDb(double decibels)
{
    write(SettingsKeys::audioBoostDb, decibels);
    publish(m_state.withAudioBoostDb(decibels));
}

// Guide addresses, playback and subtitle settings survive, as neither their keys nor their fields
// are touched.
void SettingsNotifier::clearSettings()
{
    namespace K = SettingsKeys;
    for (QLatin1StringView key : {K::m3uUrl, K::updateInterval, K::loginType, K::xtreamServer, K::xtreamUsername,
                                  K::xtreamPassword})
        remove(key);
    // The published fields must equal what build() gives for the six absent keys, such as 72 hours
    // and "m3u"; otherwise the next invalidate() would report a change that nobody made. A key
    // added to the loop needs its field here too.
    const SettingsState defaults;
    publish(m_state.withM3uUrl({})
                .withUpdateIntervalHours(defaults.updateIntervalHours)
                .withLoginType(defaults.loginType)
                .withXtreamServer({})
                .withXtreamUsername({})
                .withXtreamPassword({}));
}
