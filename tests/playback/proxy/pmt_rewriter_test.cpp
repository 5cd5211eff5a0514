/*
 * Builds small MPEG transport streams in memory, with PAT and PMT sections that carry valid CRCs,
 * runs them through PmtRewriter and compares the output byte for byte with the stream expected.
 * The builders stack: `finish` adds length and CRC to a section, `packet` wraps it into 188 bytes,
 * and `run` feeds the chunks and then flushes. The rewriter keeps its alignment, the PID learnt
 * from the PAT and held-back bytes between calls, so each stream gets a fresh one and a PAT has to
 * come before its PMT.
 */
#include "playback/proxy/pmt_rewriter.h"

#include "platform/log.h"

#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <algorithm>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPmtPid = 0x100;

struct Entry {
    uchar type;
    int pid;
    QByteArray descriptors;
    uchar infoReserved = 0xF0; // the 4 bits before ES_info_length, as a muxer wrote them
};

QByteArray withCrc(QByteArray section)
{
    // Highest byte first: in that order the CRC over the section plus its CRC comes out as zero,
    // which the tests use as their check.
    const quint32 crc = PmtRewriter::crc32Mpeg(section);
    for (int shift = 24; shift >= 0; shift -= 8)
        section.append(char((crc >> shift) & 0xFF));
    return section;
}

// A section header: table id, section_length (filled in by `finish`), number 1, version 0.
QByteArray sectionHeader(uchar tableId)
{
    return QByteArray::fromHex("00b0000001c10000").replace(0, 1, QByteArray(1, char(tableId)));
}

QByteArray finish(QByteArray section)
{
    // section_length counts what follows its own field: the 3 bytes up to it drop out and the 4
    // CRC bytes, not there yet, are added. A PAT with one program has 12 bytes here, so the length
    // is 12 - 3 + 4 = 13 and the section ends up with 16. The length has to be in place before the
    // CRC, which covers it.
    const int length = int(section.size()) - 3 + 4;
    section[1] = char(0xB0 | (length >> 8));
    section[2] = char(length & 0xFF);
    return withCrc(section);
}

QByteArray patSection(const QList<QPair<int, int>> &programs)
{
    QByteArray s = sectionHeader(0x00);
    // The program number takes 16 bits, then the PID 13, with the three reserved bits above it
    // set: PID 0x100 becomes e1 00. Program number 0 names the network PID instead of a PMT.
    for (const auto &[number, pid] : programs) {
        s.append(char(number >> 8)).append(char(number & 0xFF));
        s.append(char(0xE0 | (pid >> 8))).append(char(pid & 0xFF));
    }
    return finish(s);
}

QByteArray pmtSection(const QList<Entry> &entries, const QByteArray &programInfo = {})
{
    QByteArray s = sectionHeader(0x02);
    s.append(QByteArray::fromHex("e100")); // PCR PID 0x100
    s.append(char(0xF0 | (programInfo.size() >> 8))).append(char(programInfo.size() & 0xFF));
    s.append(programInfo);
    for (const Entry &e : entries) {
        s.append(char(e.type)).append(char(0xE0 | (e.pid >> 8))).append(char(e.pid & 0xFF));
        s.append(char(e.infoReserved | (e.descriptors.size() >> 8)));
        s.append(char(e.descriptors.size() & 0xFF));
        s.append(e.descriptors);
    }
    return finish(s);
}

// One packet with payload only; a section start gets a zero pointer_field.
QByteArray packet(int pid, const QByteArray &payload, bool unitStart = true, int counter = 0)
{
    // The padding can fill a packet up but not shorten it, so a payload may have at most 183 bytes
    // with a section start and 184 without; a longer one would make more than 188 bytes and shift
    // every packet after it.
    QByteArray p;
    p.append(char(0x47)).append(char((unitStart ? 0x40 : 0x00) | (pid >> 8))).append(char(pid & 0xFF));
    p.append(char(0x10 | (counter & 0x0F)));
    if (unitStart)
        p.append(char(0));
    p.append(payload);
    p.append(QByteArray(188 - p.size(), char(0xFF)));
    return p;
}

QByteArray patPacket(const QList<QPair<int, int>> &programs = {{1, kPmtPid}})
{
    return packet(0, patSection(programs));
}

QByteArray pmtPacket(const QList<Entry> &entries, int pid = kPmtPid)
{
    return packet(pid, pmtSection(entries));
}

QByteArray mediaPacket(int pid, char fill)
{
    // Without a section start there is no section to read here; 4 header bytes and 183 of fill
    // leave one byte of 0xFF padding.
    return packet(pid, QByteArray(183, fill), false);
}

QByteArray run(PmtRewriter &rewriter, const QList<QByteArray> &chunks)
{
    QByteArray out;
    for (const QByteArray &chunk : chunks)
        out += rewriter.process(chunk);
    // Without the flush, bytes still held back (an unfinished packet, or a stream too short to
    // align) would be missing from the result.
    out += rewriter.flush();
    return out;
}

QByteArray run(const QByteArray &stream)
{
    PmtRewriter rewriter;
    return run(rewriter, {stream});
}

QByteArray descriptor(uchar tag, const QByteArray &body = QByteArray(1, 0))
{
    return QByteArray(1, char(tag)) + char(body.size()) + body;
}

// The section of a packet that starts one, CRC included, as its section_length gives it.
QByteArray sectionOf(const QByteArray &pkt)
{
    const int start = 5 + uchar(pkt[4]);
    const int length = ((uchar(pkt[start + 1]) & 0x0F) << 8) | uchar(pkt[start + 2]);
    return pkt.mid(start, 3 + length);
}

QByteArray readFixture(const QString &name)
{
    QFile file(QStringLiteral(TIVALO_FIXTURES_DIR) + u"/ts/"_s + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

TEST(PmtRewriter, CrcIsMpeg2)
{
    EXPECT_EQ(PmtRewriter::crc32Mpeg("123456789"), 0x0376E6E7u);
    EXPECT_EQ(PmtRewriter::crc32Mpeg({}), 0xFFFFFFFFu);
    // A section followed by its own CRC checks to zero.
    EXPECT_EQ(PmtRewriter::crc32Mpeg(patSection({{1, kPmtPid}})), 0u);
}

TEST(PmtRewriter, RewritesPmtEntries)
{
    const QByteArray ac3 = descriptor(0x6A);
    const QByteArray eac3 = descriptor(0x7A);
    const QByteArray language = descriptor(0x0A, "tur\0"_ba);
    struct Case {
        const char *name;
        QList<Entry> in;
        QList<Entry> expected; // empty: the packet passes byte for byte
    };
    // The descriptor has to match the type: 0x81 needs 0x6A, and a 0x7A beside it does not count,
    // so the third case keeps its 0x7A and gains a 0x6A. New descriptors go after those present.
    // An entry that has its descriptor already keeps its 0x87 or 0x81 type.
    const QList<Case> cases = {
        {"E-AC-3 without descriptor",
         {{0x1B, 0x101, {}}, {0x87, 0x102, {}}},
         {{0x1B, 0x101, {}}, {0x06, 0x102, "\x7a\x01\x00"_ba}}},
        {"AC-3 after a language descriptor",
         {{0x81, 0x102, language}},
         {{0x06, 0x102, language + "\x6a\x01\x00"_ba}}},
        {"AC-3 carrying only the enhanced descriptor",
         {{0x81, 0x102, eac3}},
         {{0x06, 0x102, eac3 + "\x6a\x01\x00"_ba}}},
        {"both signalled already", {{0x87, 0x102, eac3}, {0x81, 0x103, language + ac3}}, {}},
        {"no AC-3 at all", {{0x1B, 0x101, {}}, {0x0F, 0x102, language}}, {}},
        {"reserved bits of every entry set in a rewritten section",
         {{0x1B, 0x101, {}, 0x00}, {0x87, 0x102, {}, 0x00}},
         {{0x1B, 0x101, {}}, {0x06, 0x102, "\x7a\x01\x00"_ba}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An alignment needs more than three packets.
        const QByteArray media = mediaPacket(0x101, 'v') + mediaPacket(0x102, 'a');
        const QByteArray in = patPacket() + pmtPacket(c.in) + media;
        PmtRewriter rewriter;
        const QByteArray out = run(rewriter, {in});
        // An added descriptor takes its 3 bytes from the 0xFF padding, so the packet stays at 188
        // bytes.
        ASSERT_EQ(out.size(), in.size());
        const QByteArray expectedPmt = c.expected.isEmpty() ? pmtPacket(c.in) : pmtPacket(c.expected);
        EXPECT_EQ(out.mid(188, 188).toHex(), expectedPmt.toHex());
        EXPECT_EQ(out.left(188), patPacket());
        EXPECT_EQ(out.mid(376), media);
        EXPECT_EQ(PmtRewriter::crc32Mpeg(sectionOf(out.mid(188, 188))), 0u);
        EXPECT_EQ(rewriter.rewriteCount(), c.expected.isEmpty() ? 0 : 1);
    }
}

TEST(PmtRewriter, LeavesUnreadablePmtsAlone)
{
    // Thirty AC-3 entries fit; with a descriptor each they would not.
    QList<Entry> crowded;
    // 12 bytes up to the first entry, 30 entries of 5 and the CRC make 166, within the 183 a
    // packet has room for; 30 descriptors of 3 bytes would bring it to 256.
    for (int i = 0; i < 30; ++i)
        crowded.append({0x81, 0x200 + i, {}});
    // A section continued in the next packet.
    const QByteArray longSection = pmtSection({{0x87, 0x102, {}}, {0x05, 0x103, descriptor(0xFE, QByteArray(200, 'x'))}});
    // The section has 228 bytes, so 45 of them go into a second packet, which has no section start
    // and carries counter 1.
    const QByteArray split = packet(kPmtPid, longSection.left(183)) + packet(kPmtPid, longSection.mid(183), false, 1);
    const QByteArray eac3 = pmtPacket({{0x87, 0x102, {}}});

    struct Case {
        const char *name;
        QByteArray stream;
        bool logsNoRoom;
    };
    const QList<Case> cases = {
        {"no room for the descriptors", patPacket() + pmtPacket(crowded), true},
        {"section split over two packets", patPacket() + split, false},
        {"PMT before any PAT", eac3 + patPacket() + mediaPacket(0x102, 'a'), false},
        {"PAT naming only the network PID", patPacket({{0, kPmtPid}}) + eac3 + mediaPacket(0x102, 'a'), false},
        {"PMT on a PID the PAT does not list", patPacket({{1, 0x300}}) + eac3 + mediaPacket(0x102, 'a'), false},
        {"E-AC-3 without a section start",
         patPacket() + packet(kPmtPid, pmtSection({{0x87, 0x102, {}}}), false) + mediaPacket(0x102, 'a'), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        PmtRewriter rewriter;
        // Two more packets bring even the two-packet streams to four, enough for an alignment;
        // without one, the output would be unchanged for the wrong reason.
        const QByteArray stream = c.stream + mediaPacket(0x101, 'v') + mediaPacket(0x101, 'w');
        EXPECT_EQ(run(rewriter, {stream}).toHex(), stream.toHex());
        EXPECT_EQ(rewriter.rewriteCount(), 0);
        EXPECT_EQ(log.contains(u"TsProxy: PMT pakete sığmadı, dokunulmadı"_s), c.logsNoRoom);
    }
}

TEST(PmtRewriter, LogsTheFirstRewriteOnce)
{
    LogCapture log;
    PmtRewriter rewriter;
    const QByteArray pmt = pmtPacket({{0x87, 0x102, {}}});
    run(rewriter, {patPacket() + pmt + pmt + mediaPacket(0x102, 'a')});
    EXPECT_EQ(rewriter.rewriteCount(), 2);
    EXPECT_EQ(log.lines().count(u"TsProxy: PMT düzeltildi (0x87/0x81 → 0x06 + DVB tanımlayıcı)"_s), 1);
}

TEST(PmtRewriter, FindsThePacketAlignment)
{
    const QByteArray packets = patPacket() + pmtPacket({{0x87, 0x102, {}}}) + mediaPacket(0x102, 'a')
                               + mediaPacket(0x102, 'b');
    const QByteArray rewritten = run(packets);
    ASSERT_NE(rewritten, packets);

    {
        SCOPED_TRACE("garbage before the first packet is dropped");
        // 90 bytes strewn with 0x47, the sync byte: a lone sync byte must not be taken for the
        // start of a packet.
        const QByteArray garbage = "\x47garbage\x47\x00"_ba.repeated(9);
        EXPECT_EQ(run(garbage + packets).toHex(), rewritten.toHex());
    }
    {
        SCOPED_TRACE("no alignment in the first 4096 bytes: everything passes unchanged");
        // Two sync bytes 188 apart, at 100 and 288, with none at 476: a pair is not enough to
        // align. The second chunk crosses the 4096-byte limit, and the packets behind the noise
        // then pass without a rewrite.
        QByteArray noise(5000, 'n');
        noise[100] = 0x47;
        noise[288] = 0x47;
        PmtRewriter rewriter;
        const QByteArray in = noise + packets;
        EXPECT_EQ(run(rewriter, {in.left(4000), in.mid(4000, 200), in.mid(4200)}), in);
        EXPECT_TRUE(rewriter.passthrough());
    }
    {
        SCOPED_TRACE("nothing before three packets and a byte have arrived");
        PmtRewriter rewriter;
        EXPECT_TRUE(rewriter.process(packets.left(564)).isEmpty());
        // The 565th byte is the sync byte of the fourth packet. It lets out the three packets
        // before it and is itself held until the flush, which leaves nothing for a second flush.
        const QByteArray first = rewriter.process(packets.mid(564, 1));
        EXPECT_EQ(first, rewritten.left(564));
        EXPECT_EQ(rewriter.flush(), packets.mid(564, 1));
        EXPECT_TRUE(rewriter.flush().isEmpty());
    }
    {
        SCOPED_TRACE("a short stream comes out whole at the end");
        PmtRewriter rewriter;
        EXPECT_TRUE(rewriter.process(packets.left(300)).isEmpty());
        EXPECT_EQ(rewriter.flush(), packets.left(300));
    }
    {
        SCOPED_TRACE("an incomplete packet waits for the next chunk");
        PmtRewriter rewriter;
        EXPECT_EQ(rewriter.process(packets.left(700)), rewritten.left(564));
        EXPECT_EQ(rewriter.process(packets.mid(700, 10)), QByteArray());
        EXPECT_EQ(rewriter.process(packets.mid(710)), rewritten.mid(564));
        EXPECT_TRUE(rewriter.flush().isEmpty());
    }
}

TEST(PmtRewriter, AnySplitOfARealStreamGivesTheSameOutput)
{
    // A real segment whose first PAT and PMT come after 41 media packets; its audio entry
    // is declared as E-AC-3 here (the PMT is on PID 0x1000, the audio on 0x101).
    QByteArray stream = readFixture(u"muxjs_test-middle-pat-pmt.ts"_s);
    ASSERT_EQ(stream.size(), 64 * 188);
    const QByteArray declaredEac3 = packet(0x1000, pmtSection({{0x1B, 0x100, {}}, {0x87, 0x101, {}}}));
    stream.replace(42 * 188, 188, declaredEac3);
    // 22 bytes in front, so offsets into the input below are 22 higher than those into the output,
    // from which the junk is dropped.
    stream.prepend("junk before the stream");

    const QByteArray whole = run(stream);
    ASSERT_EQ(whole.size(), 64 * 188);
    const QByteArray expectedPmt = packet(0x1000, pmtSection({{0x1B, 0x100, {}}, {0x06, 0x101, "\x7a\x01\x00"_ba}}));
    EXPECT_EQ(whole.mid(42 * 188, 188).toHex(), expectedPmt.toHex());
    EXPECT_EQ(PmtRewriter::crc32Mpeg(sectionOf(whole.mid(42 * 188, 188))), 0u);
    EXPECT_EQ(whole.left(42 * 188), stream.mid(22, 42 * 188));
    EXPECT_EQ(whole.mid(43 * 188), stream.mid(22 + 43 * 188));
    // The untouched original passes byte for byte.
    const QByteArray original = readFixture(u"muxjs_test-middle-pat-pmt.ts"_s);
    EXPECT_EQ(run(original), original);

    QRandomGenerator random(20261214);
    for (int round = 0; round < 200; ++round) {
        QList<QByteArray> chunks;
        for (qsizetype at = 0; at < stream.size();) {
            // Chunks of up to 39 bytes in odd rounds and up to 1999 in even ones can cut inside
            // packets, headers and the junk; a size of 0 is possible and feeds an empty chunk. The
            // fixed seed repeats the same cuts on every run.
            const qsizetype size = std::min<qsizetype>(stream.size() - at, random.bounded(round % 2 ? 40 : 2000));
            chunks.append(stream.mid(at, size));
            at += size;
        }
        PmtRewriter rewriter;
        ASSERT_EQ(run(rewriter, chunks), whole) << "round " << round;
    }
}
