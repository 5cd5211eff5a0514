#pragma once

#include "platform/field_table.h"

#include <QCborMap>
#include <QString>
#include <optional>

enum class ProfileType { adult, kid };

// One viewer of the device. Its JSON map is what the `profiles` and `current_profile`
// settings keys, backups and the cloud rows hold.
struct UserProfile {
    QString id; // creation time in epoch milliseconds as text; never changes
    QString name;
    QString iconAsset; // an avatar preset id (AvatarCatalog::resolve)
    bool isParentalLocked = false;
    bool isProfileLocked = false;
    std::optional<QString> pin; // a "pbkdf2-sha256:" hash; empty or absent means no PIN
    ProfileType type = ProfileType::adult;
    std::optional<QString> playlistId; // key in box `playlists`

    // The values a copy replaces; an unset member keeps the old value. So a PIN is removed
    // by giving an empty `pin`, and `playlistId` can be changed but not taken away.
    struct Changes {
        std::optional<QString> name = std::nullopt;
        std::optional<QString> iconAsset = std::nullopt;
        std::optional<bool> isParentalLocked = std::nullopt;
        std::optional<bool> isProfileLocked = std::nullopt;
        std::optional<QString> pin = std::nullopt;
        std::optional<ProfileType> type = std::nullopt;
        std::optional<QString> playlistId = std::nullopt;
    };
    UserProfile copyWith(const Changes &changes) const;

    bool hasPin() const { return pin && !pin->isEmpty(); }

    // The eight fields: JSON keys (also the list-model role names) in their fixed order.
    static FieldTable<UserProfile> fieldTable();

    // Exactly the eight keys in field order; an absent `pin` or `playlistId` is null.
    QCborMap toJson() const;
    // Strict: nothing when `id`, `name` or `iconAsset` is not text, a flag is neither
    // bool nor null, `pin`/`playlistId` is neither text nor null, or `type` names no
    // ProfileType. Missing flags read false, a missing type reads adult.
    static std::optional<UserProfile> fromJson(const QCborMap &map);

    bool operator==(const UserProfile &) const = default;
};

// A profile's identity in list models.
inline QStringView listKey(const UserProfile &profile) { return profile.id; }

QString profileTypeName(ProfileType type);
std::optional<ProfileType> profileTypeFromName(const QString &name);
