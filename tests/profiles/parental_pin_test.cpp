/*
 * Checks the parental PIN from typed text to stored hash. ParentalPin works on a settings box, a
 * set of running checks and a clock, all supplied by the Device rig. Its check answers match, miss
 * or blocked, and the attempt count lives in the same settings box as the PIN.
 */
#include "profiles/parental_pin.h"

#include "platform/clock.h"
#include "storage/box_store.h"
#include "support/sync_wait.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// The clock moves only when a test advances it, so the lock can run out without real waiting.
struct Device {
    QTemporaryDir dir;
    BoxStore store;
    std::shared_ptr<Box> settings;
    ManualClock clock{1'700'000'000'000};
    PinSecurity::ChecksInProgress running;
    Device()
    {
        store.setHome(dir.path());
        settings = syncWait(store.openBox(u"settings"_s));
    }
    QString stored() const { return settings->get(u"parental_pin_hash"_s).toString(); }
};
} // namespace

TEST(ParentalPin, AcceptsExactlyFourDigitsAfterTrimming)
{
    // `+123` and `-123` are four characters long and would parse as numbers, so each character has
    // to be tested as a digit.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {u"1234"_s, u"1234"_s}, {u" 1234 "_s, u"1234"_s}, {u"123"_s, std::nullopt},   {u"12a4"_s, std::nullopt},
        {u"+123"_s, std::nullopt}, {u"-123"_s, std::nullopt}, {u"12345"_s, std::nullopt}, {u""_s, std::nullopt},
        {u"١٢٣٤"_s, std::nullopt}, // Arabic-Indic digits are not decimal ASCII digits
    };
    for (const auto &[typed, expected] : cases)
        EXPECT_EQ(ParentalPin::fourDigits(typed), expected) << qPrintable(typed);
}

TEST(ParentalPin, WithoutAPinEveryCheckPasses)
{
    Device device;
    ParentalPin pin(device.settings, device.running, device.clock);
    EXPECT_FALSE(pin.hasPin());
    // With no PIN stored, any input is a match, not a miss.
    EXPECT_EQ(syncWait(pin.check(u"0000"_s)), ParentalPin::Result::match);
}

TEST(ParentalPin, OlderFormsAreAcceptedOnceAndStoredHashed)
{
    const QString sha = QString::fromLatin1(QCryptographicHash::hash("4321", QCryptographicHash::Sha256).toHex());
    // The two older forms are the plain digits and their bare SHA-256 digest in hex.
    for (const QString &older : {u"4321"_s, sha}) {
        Device device;
        syncWait(device.settings->put(u"parental_pin_hash"_s, older));
        ParentalPin pin(device.settings, device.running, device.clock);
        EXPECT_EQ(syncWait(pin.check(u"1111"_s)), ParentalPin::Result::miss);
        // A miss leaves the older value untouched; only a match proves the PIN and allows it to be
        // rewritten.
        EXPECT_EQ(device.stored(), older);
        EXPECT_EQ(syncWait(pin.check(u"4321"_s)), ParentalPin::Result::match);
        EXPECT_TRUE(device.stored().startsWith(u"pbkdf2-sha256:"_s));
        // This time the check runs against the new hash.
        EXPECT_EQ(syncWait(pin.check(u"4321"_s)), ParentalPin::Result::match);
    }
}

TEST(ParentalPin, FiveMissesLockEvenTheRightPinForAMinute)
{
    Device device;
    ParentalPin pin(device.settings, device.running, device.clock);
    syncWait(pin.savePin(u"2468"_s));
    for (int miss = 1; miss <= 4; ++miss)
        EXPECT_EQ(syncWait(pin.check(u"0000"_s)), ParentalPin::Result::miss) << miss;
    // The fifth miss already answers blocked, not miss.
    EXPECT_EQ(syncWait(pin.check(u"0000"_s)), ParentalPin::Result::blocked);
    EXPECT_EQ(syncWait(pin.check(u"2468"_s)), ParentalPin::Result::blocked);
    device.clock.advance(59'000);
    EXPECT_EQ(syncWait(pin.check(u"2468"_s)), ParentalPin::Result::blocked);
    // 59,000 ms were still inside the lock; 1,001 more make 60,001, just past the minute.
    device.clock.advance(1'001);
    EXPECT_EQ(syncWait(pin.check(u"2468"_s)), ParentalPin::Result::match);
    EXPECT_FALSE(device.settings->contains(u"pin_attempts_parental_count"_s));
}
