/*
 * Checks RealtimeFrames as plain functions, without a socket. read turns JSON text into a
 * PhoenixFrame or nothing, write does the reverse, and changeOf takes a frame that was read and
 * picks out the row change, if it carries one. The table tests follow that path from text to frame
 * to change, each stage with its own refusals.
 */
#include "platform/net/realtime_frames.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(RealtimeFrames, ReadsPhoenixFramesAndRefusesOtherShapes)
{
    // The empty defaults are real expectations: a field that is absent or null must read as an
    // empty string.
    struct Case {
        const char *text;
        bool ok;
        const char *topic = "";
        const char *event = "";
        const char *ref = "";
        const char *joinRef = "";
    };
    // A ref may come as text or as a number: 7 reads as "7", while 7.5 is refused and not rounded.
    // A missing or null payload is accepted, but an array in its place refuses the whole frame.
    const Case cases[] = {
        {R"({"topic":"phoenix","event":"phx_reply","payload":{"status":"ok"},"ref":"3"})", true, "phoenix", "phx_reply", "3"},
        {R"({"topic":"realtime:x","event":"postgres_changes","payload":{},"ref":null,"join_ref":"1"})", true,
         "realtime:x", "postgres_changes", "", "1"},
        {R"({"topic":"t","event":"e","ref":7})", true, "t", "e", "7"},        // numeric ref, no payload
        {R"({"topic":"t","event":"e","payload":null})", true, "t", "e"},
        {R"({"topic":"t","event":"e","ref":7.5})", false},                    // not a whole ref
        {R"({"topic":1,"event":"e"})", false},
        {R"({"topic":"t"})", false},
        {R"({"topic":"t","event":"e","payload":[1]})", false},
        {R"(["1","1","t","e",{}])", false},                                  // the array form is not ours
        {"not json", false},
        {"", false},
    };
    for (const Case &c : cases) {
        const auto frame = RealtimeFrames::read(QByteArrayView(c.text));
        // Stops the test on a mismatch, because the lines below look inside the frame.
        ASSERT_EQ(frame.has_value(), c.ok) << c.text;
        if (!frame)
            continue;
        EXPECT_EQ(frame->topic, QString::fromUtf8(c.topic)) << c.text;
        EXPECT_EQ(frame->event, QString::fromUtf8(c.event)) << c.text;
        EXPECT_EQ(frame->ref, QString::fromUtf8(c.ref)) << c.text;
        EXPECT_EQ(frame->joinRef, QString::fromUtf8(c.joinRef)) << c.text;
    }
    EXPECT_FALSE(RealtimeFrames::read(QByteArray(RealtimeFrames::kMaxFrameBytes + 1, ' ')).has_value());
}

TEST(RealtimeFrames, WrittenFramesReadBack)
{
    QCborMap payload;
    payload.insert(u"access_token"_s, u"tok"_s);
    const PhoenixFrame frame{u"realtime:sync_data_u"_s, u"access_token"_s, payload, u"9"_s, u"2"_s};
    EXPECT_EQ(RealtimeFrames::read(RealtimeFrames::write(frame)), frame);
    // The heartbeat has an empty payload and no join ref, so this also covers the empty fields
    // surviving the round trip.
    const PhoenixFrame beat{u"phoenix"_s, u"heartbeat"_s, {}, u"4"_s, {}};
    EXPECT_EQ(RealtimeFrames::read(RealtimeFrames::write(beat)), beat);
}

TEST(RealtimeFrames, RowChangesOfPostgresChangesFrames)
{
    // No type means that changeOf must find no change in the frame.
    struct Case {
        const char *text;
        std::optional<RealtimeChange::Type> type;
    };
    // An INSERT needs no old_record and a DELETE no record. A record that is not an object ("x")
    // gives no change, and neither does a broadcast whose data would otherwise fit, because the
    // event name decides first.
    const Case cases[] = {
        {R"({"topic":"t","event":"postgres_changes","payload":{"data":{"type":"INSERT","table":"sync_data","record":{"box":"favorites"}}}})",
         RealtimeChange::Type::insert},
        {R"({"topic":"t","event":"postgres_changes","payload":{"data":{"type":"UPDATE","record":{},"old_record":{}}}})",
         RealtimeChange::Type::update},
        {R"({"topic":"t","event":"postgres_changes","payload":{"data":{"type":"DELETE","old_record":{"key":"k"}}}})",
         RealtimeChange::Type::remove},
        {R"({"topic":"t","event":"postgres_changes","payload":{"data":{"type":"TRUNCATE"}}})", std::nullopt},
        {R"({"topic":"t","event":"postgres_changes","payload":{"data":{"type":"INSERT","record":"x"}}})", std::nullopt},
        {R"({"topic":"t","event":"postgres_changes","payload":{"data":[]}})", std::nullopt},
        {R"({"topic":"t","event":"broadcast","payload":{"data":{"type":"INSERT","record":{}}}})", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto frame = RealtimeFrames::read(QByteArrayView(c.text));
        // Every row here is a valid frame, so a missing change below is the verdict of changeOf
        // and not of read.
        ASSERT_TRUE(frame) << c.text;
        const auto change = RealtimeFrames::changeOf(*frame);
        ASSERT_EQ(change.has_value(), c.type.has_value()) << c.text;
        if (change) {
            EXPECT_EQ(change->type, *c.type) << c.text;
        }
    }
}
