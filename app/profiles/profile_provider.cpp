#include "profiles/profile_provider.h"

#include "platform/async/async.h"
#include "platform/unicode_text.h"
#include "profiles/pin_security.h"
#include "storage/box_store.h"
#include "storage/cloud_sync_trigger.h"
#include "storage/settings_provider.h"
#include "storage/storage_schema.h"

#include <QCborArray>
#include <QPointer>
#include <utility>
#include <variant>

using namespace Qt::StringLiterals;

namespace {
const auto kProfilesKey = Storage::Settings::profiles.name;
const auto kCurrentProfileKey = Storage::Settings::currentProfile.name;

// Stored profiles carry only hashes; a record handed in with a plain PIN is hashed first.
QCoro::Task<UserProfile> withHashedPin(UserProfile profile)
{
    // A PIN of blanks can never be typed (entries are trimmed): it is no PIN, not the hash
    // of one that would lock the profile for good.
    if (profile.hasPin() && UnicodeText::trimmed(*profile.pin).isEmpty())
        profile.pin = QString();
    if (profile.hasPin() && !profile.pin->startsWith(QLatin1StringView(PinSecurity::kHashPrefix))) {
        const QString hashed = co_await PinSecurity::hash(*profile.pin);
        profile.pin = hashed;
    }
    co_return profile;
}

QCoro::Task<void> pushThenPull(CloudSyncTrigger *cloudSync)
{
    if (!cloudSync)
        co_return;
    try {
        co_await cloudSync->pushToCloud();
    } catch (...) {
        // A failed push does not stop the pull.
    }
    try {
        co_await cloudSync->pullFromCloud();
    } catch (...) {
    }
}

// One entry of the stored list: a decoded profile, or the raw value of an entry this
// version cannot read, kept so that writing the list back never drops it.
using Slot = std::variant<UserProfile, QCborValue>;

QList<Slot> decodeSlots(const QCborArray &stored)
{
    QList<Slot> entries;
    entries.reserve(stored.size());
    for (const QCborValue &entry : stored) {
        std::optional<UserProfile> profile;
        if (entry.isMap())
            profile = UserProfile::fromJson(entry.toMap());
        if (profile)
            entries.append(*std::move(profile));
        else
            entries.append(entry);
    }
    return entries;
}

QList<UserProfile> profilesOf(const QList<Slot> &entries)
{
    QList<UserProfile> profiles;
    for (const Slot &slot : entries)
        if (const auto *profile = std::get_if<UserProfile>(&slot))
            profiles.append(*profile);
    return profiles;
}

QCborArray encodeSlots(const QList<Slot> &entries)
{
    QCborArray stored;
    for (const Slot &slot : entries) {
        if (const auto *profile = std::get_if<UserProfile>(&slot))
            stored.append(profile->toJson());
        else
            stored.append(std::get<QCborValue>(slot));
    }
    return stored;
}

// Makes a playlist entry the active playlist. Changes nothing when the type is unknown or
// a present connection value is not text.
void activatePlaylistEntry(SettingsNotifier &settings, const QCborMap &entry)
{
    bool ok = true;
    const auto text = [&](const QString &key) {
        const QCborValue value = entry.value(key);
        if (value.isString())
            return value.toString();
        if (!value.isUndefined() && !value.isNull())
            ok = false;
        return QString();
    };
    const QCborValue type = entry.value(u"type"_s);
    if (type == QCborValue(u"m3u"_s)) {
        const QString url = text(Storage::PlaylistEntry::m3uUrl);
        if (ok)
            settings.saveM3uUrl(url);
    } else if (type == QCborValue(u"xtream"_s)) {
        const QString server = text(Storage::PlaylistEntry::xtreamServer);
        const QString username = text(Storage::PlaylistEntry::xtreamUsername);
        const QString password = text(Storage::PlaylistEntry::xtreamPassword);
        if (ok)
            settings.saveXtreamCodes(server, username, password);
    }
}
} // namespace

struct ProfileNotifier::Private {
    std::shared_ptr<Box> settings;
    std::shared_ptr<Box> playlists;
    SettingsNotifier &settingsNotifier;
    CloudSyncTrigger *cloudSync;
    std::optional<UserProfile> current;
};

ProfileNotifier::ProfileNotifier(std::shared_ptr<Box> settings, std::shared_ptr<Box> playlists,
                                 SettingsNotifier &settingsNotifier, CloudSyncTrigger *cloudSync, QObject *parent)
    : QObject(parent),
      d(new Private{std::move(settings), std::move(playlists), settingsNotifier, cloudSync, std::nullopt})
{
}

ProfileNotifier::~ProfileNotifier() = default;

const std::optional<UserProfile> &ProfileNotifier::state() const
{
    return d->current;
}

QCoro::Task<void> ProfileNotifier::selectProfile(UserProfile profile)
{
    const QPointer<ProfileNotifier> self(this);
    const UserProfile selected = co_await withHashedPin(std::move(profile));
    if (!self)
        co_return;
    const std::shared_ptr<Box> settings = d->settings;
    co_await settings->put(kCurrentProfileKey, selected.toJson());
    if (!self)
        co_return;
    d->current = selected;
    emit stateChanged();

    if (selected.playlistId) {
        // The selection stands whatever happens here; the previous playlist stays active.
        try {
            const QCborValue entry = d->playlists->get(*selected.playlistId);
            if (entry.isMap())
                activatePlaylistEntry(d->settingsNotifier, entry.toMap());
        } catch (const std::exception &) {
        }
    }
    startDetached(pushThenPull(d->cloudSync), u"ProfileNotifier: "_s);
}

QCoro::Task<void> ProfileNotifier::clearProfile()
{
    const QPointer<ProfileNotifier> self(this);
    const std::shared_ptr<Box> settings = d->settings;
    co_await settings->deleteKey(kCurrentProfileKey);
    if (!self)
        co_return;
    d->current.reset();
    emit stateChanged();
}

struct ProfilesListNotifier::Private {
    ProfilesListNotifier *q;
    std::shared_ptr<Box> settings;
    CloudSyncTrigger *cloudSync;
    QList<Slot> entries;
    QList<UserProfile> profiles;

    // Takes a stored list; false when the key holds something that is not a list.
    bool load(const QCborValue &stored)
    {
        if (stored.isUndefined() || stored.isNull())
            entries.clear();
        else if (stored.isArray())
            entries = decodeSlots(stored.toArray());
        else
            return false;
        profiles = profilesOf(entries);
        return true;
    }

    // Publishes an edited list and gives the form to store, unreadable entries in place.
    QCborArray publish(QList<Slot> edited)
    {
        entries = std::move(edited);
        const QList<UserProfile> before = std::exchange(profiles, profilesOf(entries));
        if (profiles != before)
            emit q->stateChanged();
        return encodeSlots(entries);
    }
};

namespace {
QCoro::Task<void> storeAndPush(std::shared_ptr<Box> settings, QCborArray stored, CloudSyncTrigger *cloudSync)
{
    co_await settings->put(kProfilesKey, stored);
    if (cloudSync)
        startDetached(ignoreOutcome(cloudSync->pushToCloud()), u"ProfilesListNotifier: "_s);
}
} // namespace

ProfilesListNotifier::ProfilesListNotifier(std::shared_ptr<Box> settings, CloudSyncTrigger *cloudSync, QObject *parent)
    : QObject(parent), d(new Private{this, std::move(settings), cloudSync, {}, {}})
{
    d->load(d->settings->get(kProfilesKey));
    // Follows every write of the key: our own, cloud pulls, restores, sign-out and wipe.
    d->settings->watchKey(kProfilesKey, this, [this](const QCborValue &value, bool deleted) {
        const QList<UserProfile> before = d->profiles;
        if (!d->load(deleted ? QCborValue() : value))
            return; // unreadable: the current list stays published
        if (d->profiles != before)
            emit stateChanged();
    });
}

ProfilesListNotifier::~ProfilesListNotifier() = default;

const QList<UserProfile> &ProfilesListNotifier::state() const
{
    return d->profiles;
}

std::optional<UserProfile> ProfilesListNotifier::find(const QString &id) const
{
    for (const UserProfile &profile : state()) {
        if (profile.id == id)
            return profile;
    }
    return std::nullopt;
}

QCoro::Task<void> ProfilesListNotifier::addProfile(UserProfile profile)
{
    const QPointer<ProfilesListNotifier> self(this);
    const UserProfile added = co_await withHashedPin(std::move(profile));
    if (!self)
        co_return;
    QList<Slot> edited = d->entries;
    edited.append(added);
    co_await storeAndPush(d->settings, d->publish(std::move(edited)), d->cloudSync);
}

QCoro::Task<void> ProfilesListNotifier::updateProfile(UserProfile profile)
{
    const QPointer<ProfilesListNotifier> self(this);
    const UserProfile updated = co_await withHashedPin(std::move(profile));
    if (!self)
        co_return;
    QList<Slot> edited = d->entries;
    for (Slot &slot : edited) {
        auto *existing = std::get_if<UserProfile>(&slot);
        if (existing && existing->id == updated.id)
            slot = updated;
    }
    co_await storeAndPush(d->settings, d->publish(std::move(edited)), d->cloudSync);
}

QCoro::Task<void> ProfilesListNotifier::deleteProfile(QString id)
{
    QList<Slot> edited = d->entries;
    edited.removeIf([&id](const Slot &slot) {
        const auto *existing = std::get_if<UserProfile>(&slot);
        return existing && existing->id == id;
    });
    co_await storeAndPush(d->settings, d->publish(std::move(edited)), d->cloudSync);
}
