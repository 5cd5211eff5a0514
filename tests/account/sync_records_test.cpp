/*
 * Checks the rules by which entries are hashed, chosen, timed and wrapped for synchronisation,
 * using tables of cases held in memory. JSON text is parsed into CBOR values, handed to the
 * `SyncRecords` functions, and the results are compared directly or as written JSON. Envelopes are
 * written in one test and read back in another, each against literal text, so a change of format
 * has to be made in both tables. The tests share no state and can run in any order.
 */
#include "account/sync_records.h"

#include "platform/json.h"

#include <QCborArray>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace SyncRecords;

namespace {
QCborValue fromJson(const char *text) { return Json::parse(QByteArrayView(text)); }
} // namespace

// A row with `same` false says only that these two values do not collide. A 29-bit hash cannot
// promise that for every pair, so a new row may fail by coincidence.
TEST(SyncRecordsHash, EqualValuesHashAlikeAndDifferentOnesApart)
{
    struct Case {
        const char *a;
        const char *b;
        bool same;
    };
    const Case cases[] = {
        {"5", "5.0", true},                 // one JSON number, two box kinds
        {"-0.0", "0", true},
        {"5", "5.5", false},
        {"5", "\"5\"", false},              // text is not a number
        {"true", "1", false},
        {"null", "{}", false},
        {"null", "[]", false},
        {"{\"a\":1,\"b\":[1,2]}", "{\"b\":[1,2],\"a\":1}", true}, // maps ignore order
        {"[1,2]", "[2,1]", false},                               // lists keep it
        {"{\"a\":1,\"b\":2}", "{\"a\":2,\"b\":1}", false},
        {"[[1],[2]]", "[[1,2]]", false},
        {"{\"a\":{\"x\":1.0}}", "{\"a\":{\"x\":1}}", true},
        {"\"\"", "null", false},
        {"1e300", "1e300", true},
    };
    for (const Case &c : cases) {
        // Comparing the equality with `same` lets one expectation cover both directions: 5 and 5.0
        // must agree, 5 and 5.5 must not.
        EXPECT_EQ(structuralHash(fromJson(c.a)) == structuralHash(fromJson(c.b)), c.same) << c.a << " vs " << c.b;
    }
}

TEST(SyncRecordsHash, HashesAreFixedAcrossRunsAndFitTwentyNineBits)
{
    // Kept in `sync_meta` and compared after restarts and upgrades: these figures must never
    // change, or every entry would be pushed again (or, worse, a changed one taken as sent).
    struct Case {
        const char *json;
        quint32 expected;
    };
    const Case cases[] = {
        {"null", 49660369},
        {"\"abc\"", 454902950},
        {"5", 137749068},
        {"true", 204219580},
        {"1.5", 107030925},
        {"{\"pos\":12,\"dur\":3600}", 370401849},
        {"[1,[2,{\"a\":null}]]", 68211014},
        // Text beyond ASCII and numbers at the ends of the integer range take other paths
        // through the hash than the cases above; their figures are fixed all the same.
        {"\"Ağaç ☃ 𝄞\"", 160669487},
        {"\"\\ud800x\"", 148868005}, // a lone surrogate
        {"{\"çğ\":\"x\",\"a\":-7}", 368518602},
        {"\"\"", 369902978},
        {"-9223372036854775808", 185180581},
        {"9007199254740993", 244526853},
        {"-42", 407404310},
        {"-0.0", 87416211},
        {"[4294967296,\"ok\"]", 213863056},
    };
    for (const Case &c : cases) {
        const quint32 h = structuralHash(fromJson(c.json));
        // The message prints the computed figure. Copying it into the table would make the test
        // pass while hashes already stored on devices stop matching.
        EXPECT_EQ(h, c.expected) << c.json << " -> " << h;
        // The bound is 2^29 - 1 = 536870911; the largest figure in the table is 454902950.
        EXPECT_LE(h, 0x1FFFFFFFu) << c.json;
    }
    // The stored form is the decimal text of the structural hash, here the figure of the `null`
    // row above.
    EXPECT_EQ(hashOf(QCborValue(QCborValue::Null)), u"49660369"_s);
}

TEST(SyncRecordsRules, WhichBoxesAndKeysTravel)
{
    struct Case {
        const char *box;
        const char *key;
        bool synced;
    };
    // A version number in a settings key does not decide the matter: `image_cache_v2_cleanup`
    // travels, `cached_xtream_source_v1` stays.
    const Case cases[] = {
        {"favorites", "anything", true},
        {"settings", "profiles", true},
        {"settings", "match_fix_v10_same_title", true},
        {"settings", "image_cache_v2_cleanup", true},
        {"settings", "last_cloud_sync", false},
        {"settings", "pin_attempts_17_count", false},
        {"settings", "activity_last_open_ms", false},
        {"settings", "tivalo_device_uuid", false},
        // Each device takes its active source from its own profile.
        {"settings", "m3u_url", false},
        {"settings", "login_type", false},
        {"settings", "xtream_server", false},
        {"settings", "xtream_username", false},
        {"settings", "xtream_password", false},
        {"settings", "cached_xtream_source_v1", false},
        {"settings", "last_speed_test", false},
        {"history", "last_cloud_sync", true}, // only settings keys are device-local
    };
    for (const Case &c : cases)
        EXPECT_EQ(shouldSync(QString::fromLatin1(c.box), QString::fromLatin1(c.key)), c.synced) << c.box << "/" << c.key;
    EXPECT_TRUE(isSyncedBox(u"custom_groups"));
    EXPECT_FALSE(isSyncedBox(u"sync_meta"));
    EXPECT_FALSE(isSyncedBox(u"downloads"));
}

TEST(SyncRecordsRules, EventTimesAndEnvelopes)
{
    struct Case {
        const char *box;
        QCborValue value;
        QCborValue twin; // the history_ts value under the same key
        std::optional<qint64> expected;
    };
    // Fractions are cut towards zero, so -3.7 gives -3 and not -4, and text is never converted to
    // a number. `history` and `durations` ignore their own value (12) and take the twin's time;
    // without a numeric twin they have none. `favorites` has no event time even when a twin
    // exists.
    const Case cases[] = {
        {"history_ts", QCborValue(1700.9), {}, 1700},
        {"history_ts", QCborValue(-3.7), {}, -3},
        {"history_ts", QCborValue(u"1700"_s), {}, std::nullopt},
        {"history", QCborValue(12), QCborValue(99), 99},
        {"durations", QCborValue(12), QCborValue(99.5), 99},
        {"history", QCborValue(12), QCborValue(), std::nullopt},
        {"history", QCborValue(12), QCborValue(u"99"_s), std::nullopt},
        {"favorites", QCborValue(12), QCborValue(99), std::nullopt},
    };
    for (const Case &c : cases) {
        // The twin is passed as a callable, which leaves the lookup to the function under test.
        const auto et = eventTimestampFor(QString::fromLatin1(c.box), c.value, [&] { return c.twin; });
        EXPECT_EQ(et, c.expected) << c.box;
    }

    // A missing event time is left out, not written as null: `readEnvelope` turns a null `et` into
    // 0, which is a time and not an absence. The comparison is on text, so the order of the keys
    // counts too.
    EXPECT_EQ(Json::write(liveEnvelope(QCborValue(5), std::nullopt)), "{\"v\":5}");
    EXPECT_EQ(Json::write(liveEnvelope(QCborValue(5), 7)), "{\"v\":5,\"et\":7}");
    EXPECT_EQ(Json::write(tombstone(u"history_ts", 42)), "{\"deleted\":true,\"et\":42}");
    // The time 42 is passed here as well, but a box without event times drops it.
    EXPECT_EQ(Json::write(tombstone(u"favorites", 42)), "{\"deleted\":true}");
}

TEST(SyncRecordsRules, RemoteValuesReadBack)
{
    struct Case {
        const char *stored;
        bool deleted;
        std::optional<qint64> et;
        const char *value; // JSON of the entry's value, or null pointer for undefined
    };
    // A map counts as an envelope when it has `v` or when `deleted` is true. `{"deleted":false}`
    // has neither, so the whole map is the value.
    const Case cases[] = {
        {"5", false, std::nullopt, "5"},                            // no envelope
        {"{\"v\":null}", false, std::nullopt, "null"},
        {"{\"v\":{\"a\":1},\"et\":9}", false, 9, "{\"a\":1}"},
        {"{\"a\":1}", false, std::nullopt, "{\"a\":1}"},            // a bare map
        {"{\"deleted\":false}", false, std::nullopt, "{\"deleted\":false}"},
        {"{\"deleted\":true}", true, std::nullopt, nullptr},
        {"{\"deleted\":true,\"et\":5.9}", true, 5, nullptr},
        {"{\"v\":1,\"et\":null}", false, 0, "1"},
        {"[1,2]", false, std::nullopt, "[1,2]"},
    };
    for (const Case &c : cases) {
        const RemoteValue r = readEnvelope(Json::parse(QByteArrayView(c.stored)));
        EXPECT_EQ(r.deleted, c.deleted) << c.stored;
        EXPECT_EQ(r.eventTime, c.et) << c.stored;
        // A deleted entry must read as undefined, because null is a legitimate value: `{"v":null}`
        // is a live entry.
        if (c.value)
            EXPECT_EQ(Json::write(r.value), QByteArray(c.value)) << c.stored;
        else
            EXPECT_TRUE(r.value.isUndefined()) << c.stored;
    }
}
