/*
 * Converts a user profile to and from a CBOR map and builds changed copies of it. toJson and
 * fromJson must agree on the key names and on the texts for the type, which the two name functions
 * map in each direction. Reading is strict: one value of the wrong kind rejects the whole record,
 * while missing optional values fall back to defaults.
 */
#include "models/profile.h"

using namespace Qt::StringLiterals;

namespace {
// A flag that is missing or null reads false; any other non-bool fails the record.
bool readFlag(const QCborValue &value, bool &ok)
{
    if (value.isUndefined() || value.isNull())
        return false;
    if (!value.isBool())
        ok = false;
    return value.toBool();
}

// An empty string counts as a present value; only missing or null gives nullopt with ok left
// alone.
std::optional<QString> readOptionalText(const QCborValue &value, bool &ok)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString()) {
        ok = false;
        return std::nullopt;
    }
    return value.toString();
}

// Writes null for no value, so the key stays in the map and reads back as nullopt.
QCborValue optionalText(const std::optional<QString> &text)
{
    return text ? QCborValue(*text) : QCborValue(QCborValue::Null);
}
} // namespace

QString profileTypeName(ProfileType type)
{
    return type == ProfileType::kid ? u"kid"_s : u"adult"_s;
}

// Matches the exact lower-case text: "Kid" gives nullopt, which makes fromJson reject the record.
std::optional<ProfileType> profileTypeFromName(const QString &name)
{
    if (name == u"adult")
        return ProfileType::adult;
    if (name == u"kid")
        return ProfileType::kid;
    return std::nullopt;
}

// An unset change keeps the current value, so pin and playlistId can be replaced here but not
// cleared; id always carries over.
UserProfile UserProfile::copyWith(const Changes &changes) const
{
    UserProfile copy = *this;
    if (changes.name)
        copy.name = *changes.name;
    if (changes.iconAsset)
        copy.iconAsset = *changes.iconAsset;
    if (changes.isParentalLocked)
        copy.isParentalLocked = *changes.isParentalLocked;
    if (changes.isProfileLocked)
        copy.isProfileLocked = *changes.isProfileLocked;
    if (changes.pin)
        copy.pin = changes.pin;
    if (changes.type)
        copy.type = *changes.type;
    if (changes.playlistId)
        copy.playlistId = changes.playlistId;
    return copy;
}

QCborMap UserProfile::toJson() const
{
    QCborMap map;
    map.insert(u"id"_s, id);
    map.insert(u"name"_s, name);
    map.insert(u"iconAsset"_s, iconAsset);
    map.insert(u"isParentalLocked"_s, isParentalLocked);
    map.insert(u"isProfileLocked"_s, isProfileLocked);
    map.insert(u"pin"_s, optionalText(pin));
    map.insert(u"type"_s, profileTypeName(type));
    map.insert(u"playlistId"_s, optionalText(playlistId));
    return map;
}

std::optional<UserProfile> UserProfile::fromJson(const QCborMap &map)
{
    const QCborValue id = map.value(u"id"_s);
    const QCborValue name = map.value(u"name"_s);
    const QCborValue iconAsset = map.value(u"iconAsset"_s);
    if (!id.isString() || !name.isString() || !iconAsset.isString())
        return std::nullopt;

    // The readers only ever set ok to false, so a later good value cannot hide an earlier bad one
    // and a single check at the end is enough.
    bool ok = true;
    UserProfile profile;
    profile.id = id.toString();
    profile.name = name.toString();
    profile.iconAsset = iconAsset.toString();
    profile.isParentalLocked = readFlag(map.value(u"isParentalLocked"_s), ok);
    profile.isProfileLocked = readFlag(map.value(u"isProfileLocked"_s), ok);
    profile.pin = readOptionalText(map.value(u"pin"_s), ok);
    profile.playlistId = readOptionalText(map.value(u"playlistId"_s), ok);

    const QCborValue type = map.value(u"type"_s);
    // A missing or null type keeps the default of a new UserProfile, but a number or an unknown
    // name fails the record.
    if (!type.isUndefined() && !type.isNull()) {
        const auto parsed = type.isString() ? profileTypeFromName(type.toString()) : std::nullopt;
        if (!parsed)
            return std::nullopt;
        profile.type = *parsed;
    }
    if (!ok)
        return std::nullopt;
    return profile;
}
