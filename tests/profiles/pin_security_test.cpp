/*
 * Checks PIN hashing, matching, attempt limits and the migration of stored profiles. The blocking
 * functions do the hashing and comparing directly, while check adds the rules around them: it
 * refuses a scope that is locked or already being checked, compares the PIN, then updates the
 * count and lock time in the settings box. Those two values are kept per scope, so `p1` and
 * `parental` do not affect each other. The clock is passed in, which lets the tests step to the
 * exact millisecond at which a lock ends.
 */
#include "profiles/pin_security.h"

#include "platform/clock.h"
#include "storage/box_store.h"
#include "support/sync_wait.h"

#include <QCborArray>
#include <QCborMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Made with Python's hashlib.pbkdf2_hmac("sha256", pin, bytes(range(16)), 100000, 32).
const QString kHashOf1234 = u"pbkdf2-sha256:AAECAwQFBgcICQoLDA0ODw==:hp5sg1DFvrCsw5n7qsO2DSIEM4lrJqZHc00NjxWG4fo="_s;
// Same salt as above, but for a PIN with a non-ASCII letter, so it matches only if the PIN is
// hashed as UTF-8.
const QString kHashOfSifre = u"pbkdf2-sha256:AAECAwQFBgcICQoLDA0ODw==:D2eSGr4x74WXTww/gqCl5qEb75zmFC59VpeK4MrZwKw="_s;
// Unsalted hex digest without a prefix. Nothing in the value tells it from plain text, so callers
// must pass the legacy flag.
const QString kSha256Of1234 = u"03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4"_s;

// A settings box of its own in a temporary folder.
struct SettingsBox {
    QTemporaryDir dir;
    BoxStore store;
    std::shared_ptr<Box> box;
    // Overlapping checks are noticed only if they are given this same object.
    PinSecurity::ChecksInProgress checks; // of this settings box
    SettingsBox()
    {
        BoxOptions options;
        options.folder = dir.path();
        box = syncWait(store.openBox(u"settings"_s, options));
    }
    // A missing key reads as undefined, which the lock tests use to tell "never written" from 0.
    QCborValue get(const QString &key) const { return box->get(key); }
};
} // namespace

TEST(PinSecurity, HashFormIsSaltedAndChecksItself)
{
    const QString a = PinSecurity::hashBlocking(u"1234"_s);
    const QString b = PinSecurity::hashBlocking(u"1234"_s);
    // 16 salt bytes give 22 base64 characters plus `==`, and 32 key bytes give 43 plus `=`. With
    // the 14-character prefix and one colon that is 14 + 24 + 1 + 44 = 83.
    static const QRegularExpression form(u"^pbkdf2-sha256:[A-Za-z0-9+/]{22}==:[A-Za-z0-9+/]{43}=$"_s);
    EXPECT_EQ(a.size(), 83);
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, b); // a fresh salt every time
    EXPECT_TRUE(PinSecurity::matchesBlocking(u"1234"_s, a, false));
    EXPECT_FALSE(PinSecurity::matchesBlocking(u"1235"_s, a, false));
}

TEST(PinSecurity, MatchingTable)
{
    // `legacyHash` says how to read a stored value that lacks the pbkdf2 prefix: as a SHA-256
    // digest when true, as the plain PIN when false. A value with the prefix is read as a salted
    // hash either way.
    struct Case {
        const char *what;
        QString pin;
        QString stored;
        bool legacyHash;
        bool matches;
    };
    // The malformed rows use the PIN 1234, so it is the stored form that makes them fail. A value
    // with the prefix but a wrong salt length, key length or number of parts is a mismatch, not an
    // error.
    const Case cases[] = {
        {"hash made elsewhere", u"1234"_s, kHashOf1234, false, true},
        {"hash with the legacy flag still uses the hash", u"1234"_s, kHashOf1234, true, true},
        {"non-ASCII PIN as UTF-8", u"şifre"_s, kHashOfSifre, false, true},
        {"wrong PIN", u"4321"_s, kHashOf1234, false, false},
        {"salt of 15 bytes", u"1234"_s, u"pbkdf2-sha256:AAECAwQFBgcICQoLDA0O:hp5sg1DFvrCsw5n7qsO2DSIEM4lrJqZHc00NjxWG4fo="_s,
         false, false},
        {"salt of 17 bytes", u"1234"_s,
         u"pbkdf2-sha256:AAECAwQFBgcICQoLDA0ODxA=:hp5sg1DFvrCsw5n7qsO2DSIEM4lrJqZHc00NjxWG4fo="_s, false, false},
        {"key of 31 bytes", u"1234"_s, u"pbkdf2-sha256:AAECAwQFBgcICQoLDA0ODw==:hp5sg1DFvrCsw5n7qsO2DSIEM4lrJqZHc00NjxWG4Q=="_s,
         false, false},
        {"key of 33 bytes", u"1234"_s, u"pbkdf2-sha256:AAECAwQFBgcICQoLDA0ODw==:hp5sg1DFvrCsw5n7qsO2DSIEM4lrJqZHc00NjxWG4foA"_s,
         false, false},
        {"three parts", u"1234"_s, QString(kHashOf1234 + u":x"_s), false, false},
        {"one part", u"1234"_s, u"pbkdf2-sha256:AAECAwQFBgcICQoLDA0ODw=="_s, false, false},
        {"broken base64", u"1234"_s, u"pbkdf2-sha256:AAECAwQF*gcICQoLDA0ODw==:hp5sg1DFvrCsw5n7qsO2DSIEM4lrJqZHc00NjxWG4fo="_s,
         false, false},
        {"non-ASCII in the hash", u"1234"_s, u"pbkdf2-sha256:ÄAECAwQFBgcICQoLDA0ODw==:hp5sg1DFvrCsw5n7qsO2DSIEM4lrJqZHc00NjxWG4fo="_s,
         false, false},
        {"legacy SHA-256 digest with the flag", u"1234"_s, kSha256Of1234, true, true},
        {"legacy SHA-256 digest without the flag", u"1234"_s, kSha256Of1234, false, false},
        {"legacy plain PIN", u"1234"_s, u"1234"_s, false, true},
        {"legacy plain PIN, one digit more", u"12345"_s, u"1234"_s, false, false},
        {"legacy plain PIN, one digit fewer", u"123"_s, u"1234"_s, false, false},
        {"legacy plain PIN with the flag compares digests", u"1234"_s, u"1234"_s, true, false},
        {"empty stored value never matches a PIN", u"1234"_s, u""_s, false, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PinSecurity::matchesBlocking(c.pin, c.stored, c.legacyHash), c.matches) << c.what;
}

TEST(PinSecurity, FiveMissesLockTheScopeForSixtySeconds)
{
    SettingsBox settings;
    ManualClock clock;
    const QString stored = PinSecurity::hashBlocking(u"2468"_s);
    // Both keys are built from the scope name, here `p1`.
    const QString count = u"pin_attempts_p1_count"_s;
    const QString until = u"pin_attempts_p1_until"_s;

    for (int miss = 1; miss <= 4; ++miss) {
        EXPECT_FALSE(syncWait(PinSecurity::check(u"0000"_s, stored, *settings.box, u"p1"_s, settings.checks, false, clock)));
        EXPECT_EQ(settings.get(count).toInteger(), miss);
        // Before the fifth miss no lock time is written at all.
        EXPECT_TRUE(settings.get(until).isUndefined());
        // Spreads the misses over time, so the lock must be counted from the fifth one and not
        // from the first.
        clock.advance(1'000);
    }
    const qint64 fifthStarted = clock.epochMs();
    EXPECT_FALSE(syncWait(PinSecurity::check(u"0000"_s, stored, *settings.box, u"p1"_s, settings.checks, false, clock)));
    // The fifth miss sets the count back to 0 as it writes the lock time, so the count alone does
    // not show that a scope is locked.
    EXPECT_EQ(settings.get(count), QCborValue(0));
    EXPECT_EQ(settings.get(until), QCborValue(fifthStarted + 60'000));
    EXPECT_TRUE(PinSecurity::isBlocked(*settings.box, u"p1"_s, clock.epochMs()));
    // Another scope in the same box stays open.
    EXPECT_FALSE(PinSecurity::isBlocked(*settings.box, u"parental"_s, clock.epochMs()));

    // Locked: even the right PIN is refused, and nothing is counted.
    clock.advance(59'999);
    // 59,999 ms after the fifth miss is the last millisecond of the lock.
    EXPECT_FALSE(syncWait(PinSecurity::check(u"2468"_s, stored, *settings.box, u"p1"_s, settings.checks, false, clock)));
    EXPECT_FALSE(syncWait(PinSecurity::check(u"0000"_s, stored, *settings.box, u"p1"_s, settings.checks, false, clock)));
    EXPECT_EQ(settings.get(count), QCborValue(0));
    EXPECT_TRUE(PinSecurity::isBlocked(*settings.box, u"p1"_s, clock.epochMs()));

    // Now exactly 60,000 ms have passed. The stored time itself no longer blocks, so the end of
    // the lock is exclusive.
    clock.advance(1);
    EXPECT_FALSE(PinSecurity::isBlocked(*settings.box, u"p1"_s, clock.epochMs()));
    EXPECT_TRUE(syncWait(PinSecurity::check(u"2468"_s, stored, *settings.box, u"p1"_s, settings.checks, false, clock)));
    // A match removes both keys instead of setting them to 0.
    EXPECT_FALSE(settings.box->contains(count));
    EXPECT_FALSE(settings.box->contains(until));
}

TEST(PinSecurity, OverlappingChecksOfOneScopeAreRefused)
{
    SettingsBox settings;
    ManualClock clock;
    const QString stored = PinSecurity::hashBlocking(u"1357"_s);

    // The first check is hashing in its worker when the others arrive.
    auto first = PinSecurity::check(u"1357"_s, stored, *settings.box, u"p1"_s, settings.checks, false, clock);
    // Refused because `p1` is already marked as running in the shared checks object. That mark has
    // to be set before the first check gives up control, or this call would slip through.
    auto overlapping = PinSecurity::check(u"0000"_s, stored, *settings.box, u"p1"_s, settings.checks, false, clock);
    // Shares the checks object but not the scope, so it runs normally and its wrong PIN counts as
    // a miss.
    auto otherScope = PinSecurity::check(u"0000"_s, stored, *settings.box, u"parental"_s, settings.checks, false, clock);
    EXPECT_FALSE(syncWait(std::move(overlapping)));
    EXPECT_TRUE(syncWait(std::move(first)));
    EXPECT_FALSE(syncWait(std::move(otherScope)));
    EXPECT_FALSE(settings.box->contains(u"pin_attempts_p1_count"_s)); // the refused one was not counted
    EXPECT_EQ(settings.get(u"pin_attempts_parental_count"_s), QCborValue(1));

    // Once the check has ended the scope is free again.
    EXPECT_TRUE(syncWait(PinSecurity::check(u"1357"_s, stored, *settings.box, u"p1"_s, settings.checks, false, clock)));
}

TEST(PinSecurity, DamagedAttemptValuesNeverBlockForGood)
{
    // Neither value is an integer in these rows. Reading the text or the double as a time would
    // put the end of the lock far in the future.
    struct Case {
        const char *what;
        QCborValue count;
        QCborValue until;
    };
    const Case cases[] = {
        {"text count and time", u"4"_s, u"99999999999999"_s},
        {"double time", QCborValue(3.5), QCborValue(9.9e15)},
        {"list and map", QCborArray{1}, QCborMap{}},
    };
    for (const Case &c : cases) {
        SettingsBox settings;
        ManualClock clock;
        // These writes are not waited for, yet the calls below already see the new values.
        settings.box->put(u"pin_attempts_p1_count"_s, c.count);
        settings.box->put(u"pin_attempts_p1_until"_s, c.until);
        EXPECT_FALSE(PinSecurity::isBlocked(*settings.box, u"p1"_s, clock.epochMs())) << c.what;
        // isBlocked is more than a read: it replaces an unusable lock time with 0.
        EXPECT_EQ(settings.get(u"pin_attempts_p1_until"_s), QCborValue(0)) << c.what;

        EXPECT_FALSE(syncWait(PinSecurity::check(u"0000"_s, u"1234"_s, *settings.box, u"p1"_s, settings.checks, false, clock)))
            << c.what;
        // An unusable count starts again from zero, so this miss makes it 1. Taking the text `4`
        // as a number would have made it the fifth miss and locked the scope.
        EXPECT_EQ(settings.get(u"pin_attempts_p1_count"_s), QCborValue(1)) << c.what;
        EXPECT_TRUE(syncWait(PinSecurity::check(u"1234"_s, u"1234"_s, *settings.box, u"p1"_s, settings.checks, false, clock)))
            << c.what;
    }
}

TEST(PinSecurity, LegacyDigestChecksWithTheFlag)
{
    SettingsBox settings;
    EXPECT_TRUE(syncWait(PinSecurity::matches(u"1234"_s, kSha256Of1234, true)));
    // Without the third argument the digest is taken as a plain PIN, and `1234` is not equal to
    // it.
    EXPECT_FALSE(syncWait(PinSecurity::matches(u"1234"_s, kSha256Of1234)));
    EXPECT_TRUE(syncWait(PinSecurity::check(u"1234"_s, kSha256Of1234, *settings.box, u"parental"_s, settings.checks, true)));
    // Hash and match through the asynchronous pair, to show that they agree on the format.
    EXPECT_TRUE(syncWait(PinSecurity::matches(u"1234"_s, syncWait(PinSecurity::hash(u"1234"_s)))));
}

TEST(PinSecurity, MigrateProfilesHashesOnlyPlainPins)
{
    // Fields besides the PIN are filled in so that the comparison with the stored entry notices if
    // migration drops or changes one.
    const auto profile = [](const QString &id, const QCborValue &pin) {
        QCborMap map;
        map.insert(u"id"_s, id);
        map.insert(u"name"_s, id);
        map.insert(u"iconAsset"_s, u"man_0"_s);
        map.insert(u"pin"_s, pin);
        return map;
    };
    SettingsBox settings;
    // Only the first entry holds a plain PIN. The others are already hashed, empty, null, or not a
    // profile map at all.
    const QCborArray stored{profile(u"plain"_s, u"1234"_s), profile(u"hashed"_s, kHashOf1234),
                            profile(u"empty"_s, u""_s), profile(u"none"_s, QCborValue(QCborValue::Null)),
                            u"not a profile"_s};
    settings.box->put(u"profiles"_s, stored);
    // This separate copy of the profile carries the plain PIN too.
    settings.box->put(u"current_profile"_s, profile(u"plain"_s, u"1234"_s));

    syncWait(PinSecurity::migrateProfiles(*settings.box));
    const QCborArray migrated = settings.get(u"profiles"_s).toArray();
    ASSERT_EQ(migrated.size(), 5);
    const QString newHash = migrated[0].toMap().value(u"pin"_s).toString();
    EXPECT_TRUE(newHash.startsWith(u"pbkdf2-sha256:"_s));
    // The new hash must still accept the old PIN, otherwise migration would lock the user out.
    EXPECT_TRUE(PinSecurity::matchesBlocking(u"1234"_s, newHash, false));
    // Entries with nothing to migrate keep their position and content, including the one that is
    // not a map.
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(migrated[i], stored[i]) << i;
    EXPECT_FALSE(settings.box->contains(u"current_profile"_s));

    // Nothing plain left: the list is not written again, current_profile is still deleted.
    int profileWrites = 0;
    QObject context;
    // Registered only after the first migration, so the write made by that one is not counted.
    settings.box->watchKey(u"profiles"_s, &context, [&](const QCborValue &, bool) { ++profileWrites; });
    settings.box->put(u"current_profile"_s, profile(u"hashed"_s, kHashOf1234));
    syncWait(PinSecurity::migrateProfiles(*settings.box));
    EXPECT_EQ(profileWrites, 0);
    EXPECT_FALSE(settings.box->contains(u"current_profile"_s));

    // A `profiles` value that is not a list leaves everything alone.
    settings.box->put(u"profiles"_s, u"broken"_s);
    settings.box->put(u"current_profile"_s, profile(u"hashed"_s, kHashOf1234));
    // The early exit comes before the deletion, so here current_profile survives, unlike in the
    // two runs above.
    syncWait(PinSecurity::migrateProfiles(*settings.box));
    EXPECT_EQ(settings.get(u"profiles"_s), QCborValue(u"broken"_s));
    EXPECT_TRUE(settings.box->contains(u"current_profile"_s));
}
