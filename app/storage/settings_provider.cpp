/*
 * Turns the `settings` box into a SettingsState snapshot and carries changes the other way.
 * build() runs the one-time guide address migration, works out the defaults for this device, then
 * fills the snapshot field by field through SettingsReader and the binding tables. A change does
 * not read the box back: it starts the box write, then publishes a copy of the current snapshot
 * with the new value, which the same tables place in the right field. Listeners hear of it through
 * stateChanged, and just when the snapshot really differs. After someone else has written to the
 * box, invalidate() is what brings the snapshot back in line.
 */
#include "storage/settings_provider.h"

#include "platform/async/async.h"
#include "platform/log.h"
#include "platform/net/url_encoding.h"
#include "platform/unicode_text.h"
#include "storage/box_store.h"
#include "storage/setting_inputs.h"

#include <QCborArray>

using namespace Qt::StringLiterals;

namespace {
// The box is also written by cloud pulls and backup restores, so any value can be found
// under a key: one of the wrong kind reads as the field's default, with a line in the log
// (the value itself is left out of it: it may be a password).
class SettingsReader {
public:
    // Keeps a reference, so the reader must not outlive the box; build() uses it as a local while
    // m_box holds the box.
    explicit SettingsReader(const Box &box) : m_box(box) {}

    // The typed readers below take an undefined value as an absent key and return the fallback
    // without a log line. A stored null is not undefined, so it ends in wrongKind() unless the
    // caller looks at the raw value first, as build() does for the automatic profile.
    QCborValue raw(const Storage::SettingKey &key) const { return m_box.get(key.name); }

    QString text(const Storage::SettingKey &key, const QString &fallback) const
    {
        const QCborValue value = raw(key);
        if (value.isUndefined())
            return fallback;
        // A stored empty string is still a string and wins over the fallback, so a cleared text
        // field does not return to its default.
        if (value.isString())
            return value.toString();
        return wrongKind(key, fallback);
    }

    qint64 integer(const Storage::SettingKey &key, qint64 fallback) const
    {
        const QCborValue value = raw(key);
        if (value.isUndefined())
            return fallback;
        // Strict about the kind: a stored double is refused even when it is whole, such as 10.0.
        // The range is not checked here.
        if (value.isInteger())
            return value.toInteger();
        return wrongKind(key, fallback);
    }

    double real(const Storage::SettingKey &key, double fallback) const
    {
        const QCborValue value = raw(key);
        if (value.isUndefined())
            return fallback;
        // A whole number may be stored as an integer, so 3 reads as 3.0 instead of falling back.
        if (value.isInteger() || value.isDouble())
            return value.toDouble();
        return wrongKind(key, fallback);
    }

    // "true only when stored true" and "false only when stored false" both come down to:
    // a stored boolean wins, anything else is the default.
    bool boolean(const Storage::SettingKey &key, bool fallback) const
    {
        const QCborValue value = raw(key);
        if (value.isUndefined())
            return fallback;
        if (value.isBool())
            return value.toBool();
        return wrongKind(key, fallback);
    }

    quint32 colour(const Storage::SettingKey &key, quint32 fallback) const
    {
        const QCborValue value = raw(key);
        if (value.isUndefined())
            return fallback;
        // The cast keeps the low 32 bits, so a colour stored as 4294967295 and one stored as the
        // signed number -1 both read as 0xFFFFFFFF, opaque white.
        if (value.isInteger())
            return quint32(value.toInteger());
        return wrongKind(key, fallback);
    }

    SortMode sortMode(const Storage::SettingKey &key, SortMode fallback) const
    {
        const QCborValue value = raw(key);
        if (value.isUndefined())
            return fallback;
        // An integer outside 0 to 5 gives no mode and drops through both conditions to
        // wrongKind(): 5 reads as oldestFirst, while 6 is logged and gives the fallback.
        if (value.isInteger())
            if (const auto mode = sortModeFromIndex(value.toInteger()))
                return *mode;
        return wrongKind(key, fallback);
    }

    // Each element as text; blank ones are dropped, kept ones are not trimmed.
    QStringList textList(const Storage::SettingKey &key, const QStringList &fallback) const
    {
        const QCborValue value = raw(key);
        if (value.isUndefined())
            return fallback;
        // The fallback stands in just for a value that is not an array. An array whose elements
        // are all unusable gives an empty list, without a log line.
        if (!value.isArray())
            return wrongKind(key, fallback);
        QStringList list;
        for (const QCborValue &element : value.toArray()) {
            // Scalars are turned into text and other kinds, null among them, are skipped: ["a", 5,
            // true, null, " "] reads as "a", "5", "true".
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
    // T is deduced from the fallback, so each reader can return the result directly whatever its
    // type.
    template <typename T>
    T wrongKind(const Storage::SettingKey &key, T fallback) const
    {
        logLine(u"Settings: "_s + key.name + u" holds a value of another kind; the default is used"_s);
        return fallback;
    }

    const Box &m_box;
};

namespace K = Storage::Settings;
using S = SettingsState;

// Which field of the snapshot each of the 29 settings fills, by kind.
template <typename Key, typename Value>
struct Binding {
    // Refers to the descriptor declared in the schema header; the field beside it is a pointer to
    // member, so one table serves any snapshot.
    const Key &key;
    Value S::*field;
};
// The seven tables hold 10, 5, 1, 8, 2, 2 and 1 rows, 29 together. A new setting needs a row in
// the table of its kind: without one, build() leaves the field at its plain default and with()
// finds nothing to replace.
const Binding<Storage::TextSetting, QString> kTextFields[] = {
    {K::m3uUrl, &S::m3uUrl},
    {K::loginType, &S::loginType},
    {K::xtreamUsername, &S::xtreamUsername},
    {K::xtreamPassword, &S::xtreamPassword},
    {K::xtreamServer, &S::xtreamServer},
    {K::epgUrl, &S::epgUrl},
    {K::autoProfileId, &S::autoProfileId},
    {K::userAgent, &S::userAgent},
    {K::screenRefreshRateMode, &S::screenRefreshRateMode},
    {K::tvModeOverride, &S::tvModeOverride},
};
// The descriptor and the field do not share a name in two of these rows: updateInterval fills
// updateIntervalHours and bufferSizeMb fills bufferSizeMB.
const Binding<Storage::IntegerSetting, qint64> kIntegerFields[] = {
    {K::updateInterval, &S::updateIntervalHours},
    {K::seekForwardSeconds, &S::seekForwardSeconds},
    {K::seekBackwardSeconds, &S::seekBackwardSeconds},
    {K::subtitleSizePercent, &S::subtitleSizePercent},
    {K::bufferSizeMb, &S::bufferSizeMB},
};
const Binding<Storage::RealSetting, double> kRealFields[] = {{K::audioBoostDb, &S::audioBoostDb}};
const Binding<Storage::BoolSetting, bool> kBoolFields[] = {
    {K::tunneledPlayback, &S::tunneledPlayback},     {K::passthroughDolby, &S::passthroughDolby},
    {K::passthroughDts, &S::passthroughDts},         {K::dolbyVisionEnabled, &S::dolbyVisionEnabled},
    {K::hdrPlaybackPhone, &S::hdrPlaybackPhone},     {K::hdrOutputMac, &S::hdrOutputMac},
    {K::preloadNextEpisode, &S::preloadNextEpisode}, {K::backgroundAudio, &S::backgroundAudio},
};
const Binding<Storage::ColourSetting, quint32> kColourFields[] = {
    {K::subtitleBackgroundColor, &S::subtitleBackgroundColor},
    {K::subtitleTextColor, &S::subtitleTextColor},
};
const Binding<Storage::SortModeSetting, SortMode> kSortFields[] = {
    {K::defaultMovieSort, &S::defaultMovieSort},
    {K::defaultSeriesSort, &S::defaultSeriesSort},
};
const Binding<Storage::TextListSetting, QStringList> kListFields[] = {{K::epgUrls, &S::epgUrls}};

// Takes the state by value, so the caller's snapshot stays as it was and the changed copy is
// returned. Rows are matched by key name, not by the descriptor's address.
template <typename Key, typename Value, size_t N>
SettingsState replaced(const Binding<Key, Value> (&bindings)[N], SettingsState state, const Key &key,
                       const Value &value)
{
    for (const Binding<Key, Value> &binding : bindings) {
        if (binding.key.name == key.name) {
            state.*binding.field = value;
            return state;
        }
    }
    // Reached with a descriptor of the right type that has no row, such as audioPassthroughMode,
    // which is a text setting but no field of the snapshot. Where Qt's assertions are compiled
    // out, the copy comes back unchanged.
    Q_ASSERT_X(false, "SettingsState::with", "not one of the 29 settings");
    return state;
}

// Reads every field of one kind, each with its default in `defaults` as the fallback.
template <typename Key, typename Value, size_t N, typename Read>
void readAll(const Binding<Key, Value> (&bindings)[N], SettingsState &into, const SettingsState &defaults, Read read)
{
    // The table row supplies both the key to read and the field to fill, and the same field of
    // `defaults` gives the fallback, so key, target and default cannot drift apart.
    for (const Binding<Key, Value> &binding : bindings)
        into.*binding.field = read(binding.key, defaults.*binding.field);
}
} // namespace

// In this and the overloads below, the descriptor's static type picks the table, so a value of the
// wrong type for its key does not compile.
SettingsState SettingsState::with(const Storage::TextSetting &key, const QString &value) const
{
    return replaced(kTextFields, *this, key, value);
}
SettingsState SettingsState::with(const Storage::IntegerSetting &key, qint64 value) const
{
    return replaced(kIntegerFields, *this, key, value);
}
SettingsState SettingsState::with(const Storage::RealSetting &key, double value) const
{
    return replaced(kRealFields, *this, key, value);
}
SettingsState SettingsState::with(const Storage::BoolSetting &key, bool value) const
{
    return replaced(kBoolFields, *this, key, value);
}
SettingsState SettingsState::with(const Storage::ColourSetting &key, quint32 argb) const
{
    return replaced(kColourFields, *this, key, argb);
}
SettingsState SettingsState::with(const Storage::SortModeSetting &key, SortMode value) const
{
    return replaced(kSortFields, *this, key, value);
}
SettingsState SettingsState::with(const Storage::TextListSetting &key, const QStringList &value) const
{
    return replaced(kListFields, *this, key, value);
}

SettingsNotifier::SettingsNotifier(std::shared_ptr<Box> settingsBox, bool tvMode, QObject *parent)
    : QObject(parent), m_box(std::move(settingsBox)), m_tvMode(tvMode)
{
    // Assigned directly, not published, so the first snapshot emits no signal. build() uses m_box
    // and m_tvMode, which the initialiser list has set by now.
    m_state = build();
}

SettingsNotifier::~SettingsNotifier() = default;

// Emits nothing when the box still yields the same values. If a wipe also took the migration flag,
// build() goes through the migration again.
void SettingsNotifier::invalidate() { publish(build()); }

SettingsState SettingsNotifier::build()
{
    const SettingsReader read(*m_box);

    // One-time move of the single legacy guide address into the list. The writes are not
    // awaited: the box holds the new values for the reads below at once.
    if (!read.raw(K::epgUrlsMigrated).isTrue()) {
        const QCborValue legacy = read.raw(K::epgUrl);
        // A legacy value that is not text counts as no address.
        const QString address = UnicodeText::trimmed(legacy.isString() ? legacy.toString() : QString());
        const QCborValue list = read.raw(K::epgUrls);
        // Absent, null and an empty array count as empty. A value of another kind does not, so the
        // migration leaves it in place.
        const bool listEmpty = list.isUndefined() || list.isNull() || (list.isArray() && list.toArray().isEmpty());
        if (!address.isEmpty() && listEmpty)
            write(K::epgUrls, QCborArray{address});
        // Set even when there was nothing to move. The legacy key itself is not deleted, so
        // without the flag a user who later emptied the list would get the old address back at the
        // next build.
        write(K::epgUrlsMigrated, true);
    }

    // Defaults that depend on legacy keys or on the device.
    SettingsState defaults;
    // This changes the default alone: a mode stored as text under its own key still wins in the
    // reads below.
    if (read.raw(K::matchContentRefreshRate).isTrue() || m_tvMode)
        defaults.screenRefreshRateMode = u"auto"_s;
    const QCborValue legacyPassthrough = read.raw(K::audioPassthroughMode);
    // Just the text "decode" switches both defaults off; a boolean stored for either format still
    // overrides its default.
    if (legacyPassthrough.isString() && legacyPassthrough.toString() == u"decode") {
        defaults.passthroughDolby = false;
        defaults.passthroughDts = false;
    }

    // Kept apart from `defaults`, which must stay unchanged as the source of fallbacks while this
    // one is filled.
    SettingsState s;
    using Key = const Storage::SettingKey &;
    // The null check has to come before text(), which would log the null as a value of the wrong
    // kind.
    readAll(kTextFields, s, defaults, [&](Key key, const QString &fallback) {
        // A cleared automatic profile may be stored as null.
        if (key.name == K::autoProfileId.name && read.raw(key).isNull())
            return QString();
        return read.text(key, fallback);
    });
    readAll(kIntegerFields, s, defaults, [&](Key key, qint64 fallback) { return read.integer(key, fallback); });
    readAll(kRealFields, s, defaults, [&](Key key, double fallback) { return read.real(key, fallback); });
    readAll(kBoolFields, s, defaults, [&](Key key, bool fallback) { return read.boolean(key, fallback); });
    readAll(kColourFields, s, defaults, [&](Key key, quint32 fallback) { return read.colour(key, fallback); });
    readAll(kSortFields, s, defaults, [&](Key key, SortMode fallback) { return read.sortMode(key, fallback); });
    readAll(kListFields, s, defaults, [&](Key key, const QStringList &fallback) { return read.textList(key, fallback); });
    return s;
}

void SettingsNotifier::publish(const SettingsState &next)
{
    // Compares all fields, so setting a value that is already current still writes to the box but
    // does not wake the listeners.
    if (next == m_state)
        return;
    // Replaced before the signal, so a slot that calls state() sees the new values.
    m_state = next;
    emit stateChanged();
}

// Returns without waiting for the write. The log prefix names the key and leaves out the value,
// which may be a password.
void SettingsNotifier::write(const Storage::SettingKey &key, const QCborValue &value)
{
    const QString name(key.name);
    startDetached(m_box->put(name, value), u"Settings: writing "_s + name + u" failed: "_s);
}

void SettingsNotifier::remove(const Storage::SettingKey &key)
{
    const QString name(key.name);
    startDetached(m_box->deleteKey(name), u"Settings: deleting "_s + name + u" failed: "_s);
}

QString SettingsNotifier::xtreamM3uUrl(const QString &server, const QString &username, const QString &password)
{
    // Trimmed before the "/" check, since a trailing space would otherwise hide the slash.
    QString base = UnicodeText::trimmed(server);
    if (base.endsWith(u'/'))
        base.chop(1); // one only: a second trailing "/" stays
    // Encoding keeps the credentials inside their parameters: a raw "&" in the password "a&b"
    // would end the parameter after "a".
    return base + u"/get.php?username="_s + urlEncode(UnicodeText::trimmed(username), UrlEncoding::Form)
           + u"&password="_s + urlEncode(UnicodeText::trimmed(password), UrlEncoding::Form)
           + u"&type=m3u_plus&output=ts"_s;
}

// The overloads of set() share this order: the write is started first, so a slot that reacts to
// stateChanged and reads the box finds the new value there. The text is stored as given, so
// trimming and checks belong to the caller.
void SettingsNotifier::set(const Storage::TextSetting &key, const QString &value)
{
    write(key, value);
    publish(m_state.with(key, value));
}

void SettingsNotifier::set(const Storage::IntegerSetting &key, qint64 value)
{
    write(key, value);
    publish(m_state.with(key, value));
}

void SettingsNotifier::set(const Storage::RealSetting &key, double value)
{
    write(key, value);
    publish(m_state.with(key, value));
}

void SettingsNotifier::set(const Storage::BoolSetting &key, bool value)
{
    write(key, value);
    publish(m_state.with(key, value));
}

void SettingsNotifier::set(const Storage::ColourSetting &key, quint32 argb)
{
    // Widened to 64 bits so that the stored number stays positive: 0xFFFFFFFF goes in as
    // 4294967295, and colour() casts it back to the same value.
    write(key, qint64(argb));
    publish(m_state.with(key, argb));
}

void SettingsNotifier::set(const Storage::SortModeSetting &key, SortMode value)
{
    // Stored as its index, for example 2 for nameZA, which sortMode() turns back into the mode.
    write(key, sortModeIndex(value));
    publish(m_state.with(key, value));
}

void SettingsNotifier::set(const Storage::TextListSetting &key, const QStringList &value)
{
    write(key, QCborArray::fromStringList(value));
    publish(m_state.with(key, value));
}

void SettingsNotifier::saveM3uUrl(const QString &url)
{
    write(K::m3uUrl, url);
    write(K::loginType, u"m3u"_s);
    // Both fields go out in one publish, so no listener sees the new address paired with the old
    // login type. The stored Xtream account fields are left alone.
    publish(m_state.with(K::m3uUrl, url).with(K::loginType, u"m3u"_s));
}

void SettingsNotifier::saveXtreamCodes(const QString &server, const QString &username, const QString &password)
{
    // The playlist address is derived here and stored beside the account it came from, so whoever
    // changes the account must go through this method to keep them in step.
    const QString url = xtreamM3uUrl(server, username, password);
    // Just trimmed: a server typed as "host/" is stored with its slash, although the derived
    // address drops it.
    const QString trimmedServer = UnicodeText::trimmed(server);
    const QString trimmedUsername = UnicodeText::trimmed(username);
    const QString trimmedPassword = UnicodeText::trimmed(password);
    write(K::m3uUrl, url);
    write(K::loginType, u"xtream"_s);
    write(K::xtreamServer, trimmedServer);
    write(K::xtreamUsername, trimmedUsername);
    write(K::xtreamPassword, trimmedPassword);
    // Five changed copies are chained and the last one is published, so listeners get at most one
    // signal for the whole account.
    publish(m_state.with(K::m3uUrl, url)
                .with(K::loginType, u"xtream"_s)
                .with(K::xtreamServer, trimmedServer)
                .with(K::xtreamUsername, trimmedUsername)
                .with(K::xtreamPassword, trimmedPassword));
}

void SettingsNotifier::addEpgUrl(const QString &url)
{
    // Only a new http or https address is stored: the guide loader fetches every listed one.
    const SettingInputs::GuideAddress checked = SettingInputs::guideAddress(url, m_state.epgUrls);
    // A blank, unsuitable or already listed address ends here without a write, a signal or a
    // message to the caller.
    if (checked.check != SettingInputs::GuideAddressCheck::accepted)
        return;
    set(K::epgUrls, QStringList(m_state.epgUrls) << checked.address);
}

// The text must equal the listed entry exactly, as nothing is trimmed here, and repeated entries
// all go. If nothing matches, the same list is written again and no signal follows.
void SettingsNotifier::removeEpgUrl(const QString &url)
{
    QStringList next = m_state.epgUrls;
    next.removeAll(url);
    set(K::epgUrls, next);
}

void SettingsNotifier::clearSettings()
{
    // The keys are deleted, not overwritten with defaults, so a later build() finds them absent
    // and arrives at the values published below. The guide addresses are not among them.
    const Storage::SettingKey *cleared[] = {&K::m3uUrl,       &K::updateInterval,  &K::loginType,
                                            &K::xtreamServer, &K::xtreamUsername, &K::xtreamPassword};
    for (const Storage::SettingKey *key : cleared)
        remove(*key);
    // Plain defaults are enough: none of these six depends on the legacy keys or on TV mode,
    // unlike some of those in build(). The interval returns to 72 and the login type to "m3u".
    const SettingsState defaults;
    publish(m_state.with(K::m3uUrl, {})
                .with(K::updateInterval, defaults.updateIntervalHours)
                .with(K::loginType, defaults.loginType)
                .with(K::xtreamServer, {})
                .with(K::xtreamUsername, {})
                .with(K::xtreamPassword, {}));
}
