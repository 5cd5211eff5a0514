/*
 * Fixes the stored form of a user profile and the rules for reading and copying it. Profiles go to
 * JSON and back, then a table bends one key at a time to see which maps still decode, and a last
 * table applies partial changes to a full sample.
 */
#include "profiles/profile.h"

#include <QCborArray>
#include <QCborValue>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
QCborMap map(std::initializer_list<std::pair<QString, QCborValue>> entries)
{
    QCborMap m;
    for (const auto &[key, value] : entries)
        m.insert(key, value);
    return m;
}

// Nearly every field differs from its default, so one that gets lost in a round trip or a copy
// shows up as a difference.
UserProfile sample()
{
    UserProfile p;
    p.id = u"1700000000000"_s;
    p.name = u"Ayşe"_s;
    p.iconAsset = u"woman_2"_s;
    p.isParentalLocked = true;
    p.pin = u"pbkdf2-sha256:abc:def"_s;
    p.type = ProfileType::kid;
    p.playlistId = u"pl1"_s;
    return p;
}
} // namespace

TEST(UserProfile, ToJsonHasTheEightKeysInOrderWithNulls)
{
    UserProfile p;
    p.id = u"1"_s;
    p.name = u"A"_s;
    p.iconAsset = u"man_0"_s;
    const QCborMap json = p.toJson();
    QStringList keys;
    // Walks the map in its stored order, because the order of the keys is part of what is checked.
    for (auto it = json.begin(); it != json.end(); ++it)
        keys << it.key().toString();
    EXPECT_EQ(keys, (QStringList{u"id"_s, u"name"_s, u"iconAsset"_s, u"isParentalLocked"_s, u"isProfileLocked"_s,
                                 u"pin"_s, u"type"_s, u"playlistId"_s}));
    // An absent PIN or playlist is written as null, not left out, and reading null back has to
    // give an absent value again.
    EXPECT_TRUE(json.value(u"pin"_s).isNull());
    EXPECT_TRUE(json.value(u"playlistId"_s).isNull());
    EXPECT_EQ(json.value(u"type"_s).toString(), u"adult"_s);
    EXPECT_EQ(json.value(u"isParentalLocked"_s), QCborValue(false));

    const auto back = UserProfile::fromJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, p);
    EXPECT_FALSE(back->hasPin());

    const auto full = UserProfile::fromJson(sample().toJson());
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, sample());
    EXPECT_EQ(sample().toJson().value(u"type"_s).toString(), u"kid"_s);
}

TEST(UserProfile, FromJsonTable)
{
    // Just the three required keys. Each row adds, replaces or removes one key, so its outcome
    // depends on that key alone.
    const QCborMap base = map({{u"id"_s, u"7"_s}, {u"name"_s, u"N"_s}, {u"iconAsset"_s, u"child_3"_s}});
    struct Case {
        const char *what;
        QString key;
        QCborValue value; // undefined removes the key
        bool decodes;
    };
    // Null counts as absent for optional fields but is refused for a required one such as name. An
    // unknown type refuses the whole profile and does not fall back to adult.
    const Case cases[] = {
        {"only required keys", {}, {}, true},
        {"null lock flag", u"isProfileLocked"_s, QCborValue(QCborValue::Null), true},
        {"null type", u"type"_s, QCborValue(QCborValue::Null), true},
        {"kid type", u"type"_s, u"kid"_s, true},
        {"unknown type from a newer version", u"type"_s, u"teen"_s, false},
        {"type by index", u"type"_s, 1, false},
        {"missing id", u"id"_s, QCborValue(), false},
        {"numeric id", u"id"_s, 1700000000000LL, false},
        {"null name", u"name"_s, QCborValue(QCborValue::Null), false},
        {"missing iconAsset", u"iconAsset"_s, QCborValue(), false},
        {"flag as text", u"isParentalLocked"_s, u"true"_s, false},
        {"pin as number", u"pin"_s, 1234, false},
        {"playlistId as number", u"playlistId"_s, 3, false},
        {"empty pin", u"pin"_s, u""_s, true},
        {"extra key", u"color"_s, u"red"_s, true},
    };
    for (const Case &c : cases) {
        QCborMap m = base;
        if (!c.key.isEmpty()) {
            if (c.value.isUndefined())
                m.remove(c.key);
            else
                m.insert(c.key, c.value);
        }
        EXPECT_EQ(UserProfile::fromJson(m).has_value(), c.decodes) << c.what;
    }

    const auto minimal = UserProfile::fromJson(base);
    ASSERT_TRUE(minimal);
    EXPECT_FALSE(minimal->isParentalLocked);
    EXPECT_FALSE(minimal->isProfileLocked);
    EXPECT_EQ(minimal->type, ProfileType::adult);
    EXPECT_FALSE(minimal->pin.has_value());
    EXPECT_FALSE(minimal->playlistId.has_value());
}

TEST(UserProfile, CopyWithTable)
{
    const UserProfile p = sample();
    struct Case {
        const char *what;
        UserProfile::Changes changes;
        UserProfile expected;
    };
    UserProfile renamed = p;
    renamed.name = u"Ali"_s;
    UserProfile noPin = p;
    // The expected PIN is an empty text, not an absent value; hasPin treats it as no PIN.
    noPin.pin = u""_s;
    UserProfile unlockedAdult = p;
    unlockedAdult.isParentalLocked = false;
    unlockedAdult.type = ProfileType::adult;
    UserProfile otherPlaylist = p;
    otherPlaylist.playlistId = u"pl2"_s;
    otherPlaylist.isProfileLocked = true;
    otherPlaylist.iconAsset = u"man_1"_s;

    // An unset change means keep, so false has to be told apart from not given: the flag row turns
    // a true flag off. Designated initializers must follow the order in which Changes declares its
    // fields.
    const Case cases[] = {
        {"nothing given keeps everything", {}, p},
        {"name", {.name = u"Ali"_s}, renamed},
        {"empty pin removes the PIN", {.pin = u""_s}, noPin},
        {"flag and type", {.isParentalLocked = false, .type = ProfileType::adult}, unlockedAdult},
        {"icon, lock and playlist", {.iconAsset = u"man_1"_s, .isProfileLocked = true, .playlistId = u"pl2"_s},
         otherPlaylist},
    };
    for (const Case &c : cases) {
        const UserProfile copy = p.copyWith(c.changes);
        EXPECT_EQ(copy, c.expected) << c.what;
        EXPECT_EQ(copy.id, p.id) << c.what;
    }
    EXPECT_FALSE(p.copyWith({.pin = u""_s}).hasPin());
    // Counterpart to the line above: without a change the sample's PIN stays.
    EXPECT_TRUE(p.copyWith({}).hasPin());
}
