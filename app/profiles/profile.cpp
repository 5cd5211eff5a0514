/*
 * Converts profiles to and from their stored map through one table of fields. toJson and fromJson
 * both use that table, so the key, writing and reading of a field are set in one place. The type
 * has a hand-built row because it is stored as a name. copyWith works apart from the table and
 * needs its own lines for a new field.
 */
#include "profiles/profile.h"

#include "platform/field_codecs.h"

using namespace Qt::StringLiterals;

namespace {
using P = UserProfile;

// `type` is written by name; a missing or null one reads as adult.
Field<UserProfile> profileTypeField()
{
    return {"type"_L1, [](const UserProfile &p) { return QCborValue(profileTypeName(p.type)); },
            [](const QCborValue &stored, UserProfile &into, FieldErrors &errors, QLatin1StringView key) {
                if (stored.isUndefined() || stored.isNull()) {
                    into.type = ProfileType::adult;
                    return;
                }
                // A value that is not text is treated like an unknown name: the type is left as it
                // was and the error is recorded under the key.
                const auto parsed = stored.isString() ? profileTypeFromName(stored.toString()) : std::nullopt;
                if (parsed)
                    into.type = *parsed;
                else
                    errors.wrongKind(key, "\"adult\" or \"kid\""_L1);
            },
            [](const UserProfile &p) { return QVariant(profileTypeName(p.type)); }};
}

// The eight fields in their JSON order.
const Field<UserProfile> kProfileFields[] = {
    FieldCodec::requiredText<&P::id, &P::id>("id"),
    FieldCodec::requiredText<&P::name, &P::name>("name"),
    FieldCodec::requiredText<&P::iconAsset, &P::iconAsset>("iconAsset"),
    FieldCodec::flag<&P::isParentalLocked, &P::isParentalLocked>("isParentalLocked"),
    FieldCodec::flag<&P::isProfileLocked, &P::isProfileLocked>("isProfileLocked"),
    FieldCodec::optionalText<&P::pin, &P::pin>("pin"),
    profileTypeField(),
    FieldCodec::optionalText<&P::playlistId, &P::playlistId>("playlistId"),
};
} // namespace

QString profileTypeName(ProfileType type)
{
    // Any value other than kid is written as "adult", so a new ProfileType needs its own case here
    // and in profileTypeFromName.
    return type == ProfileType::kid ? u"kid"_s : u"adult"_s;
}

std::optional<ProfileType> profileTypeFromName(const QString &name)
{
    // Matching is exact: "Kid" yields nothing.
    if (name == u"adult")
        return ProfileType::adult;
    if (name == u"kid")
        return ProfileType::kid;
    return std::nullopt;
}

UserProfile UserProfile::copyWith(const Changes &changes) const
{
    // Starting from a full copy carries over the id, which Changes does not offer.
    UserProfile copy = *this;
    if (changes.name)
        copy.name = *changes.name;
    if (changes.iconAsset)
        copy.iconAsset = *changes.iconAsset;
    if (changes.isParentalLocked)
        copy.isParentalLocked = *changes.isParentalLocked;
    if (changes.isProfileLocked)
        copy.isProfileLocked = *changes.isProfileLocked;
    // An empty text counts as a given value and replaces the old PIN, after which hasPin is false.
    if (changes.pin)
        copy.pin = changes.pin;
    if (changes.type)
        copy.type = *changes.type;
    if (changes.playlistId)
        copy.playlistId = changes.playlistId;
    return copy;
}

FieldTable<UserProfile> UserProfile::fieldTable() { return kProfileFields; }

QCborMap UserProfile::toJson() const { return encodeFields(fieldTable(), *this); }

std::optional<UserProfile> UserProfile::fromJson(const QCborMap &map)
{
    // Decoding fills a local profile, so a failure part way never hands out a half-read one.
    UserProfile profile;
    if (!decodeFields(fieldTable(), map, profile))
        return std::nullopt;
    return profile;
}
