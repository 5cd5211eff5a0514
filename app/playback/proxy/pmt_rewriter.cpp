/*
 * Rewrites audio entries in MPEG-TS program tables as the stream passes through in chunks.
 * `process` joins the held-back bytes with the new chunk, finds the packet alignment once, and
 * hands whole packets to `handlePacket`. That sends PID 0 to `parsePat`, which records the PMT
 * PIDs, and recorded PIDs to `rewritePmt`, so a PMT arriving before its PAT passes as received.
 * Packets keep their size and position, and a PMT is either replaced completely or left alone.
 */
#include "playback/proxy/pmt_rewriter.h"

#include "platform/log.h"

#include <array>
#include <cstring>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr uchar kPatTableId = 0x00;
constexpr uchar kPmtTableId = 0x02;
constexpr uchar kStreamTypeAc3Atsc = 0x81;
constexpr uchar kStreamTypeEac3Atsc = 0x87;
constexpr uchar kStreamTypePrivatePes = 0x06;
constexpr uchar kAc3DescriptorTag = 0x6A;
constexpr uchar kEac3DescriptorTag = 0x7A;
constexpr int kCrcSize = 4;
// A section that fits one packet holds at most 184 bytes, so at most 36 stream entries of
// 5 bytes; each can grow by one 3-byte descriptor.
constexpr qsizetype kMaxRebuiltSection = 2 * PmtRewriter::kPacketSize;

// Entry i is the remainder of byte i after eight shifts, so `crc32Mpeg` can take a byte per step.
// For i = 1 the set bit reaches the top after seven shifts and the eighth leaves the polynomial
// itself, 0x04C11DB7.
constexpr std::array<quint32, 256> makeCrcTable()
{
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 crc = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        table[i] = crc;
    }
    return table;
}

constexpr std::array<quint32, 256> kCrcTable = makeCrcTable();

// The 12-bit length counts the bytes after the length field, CRC included, so a section ends at
// section + 3 + length. The caller must have checked that three bytes are readable.
int sectionLengthAt(const uchar *bytes, qsizetype section)
{
    return ((bytes[section + 1] & 0x0F) << 8) | bytes[section + 2];
}

} // namespace

quint32 PmtRewriter::crc32Mpeg(QByteArrayView bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes)
        crc = (crc << 8) ^ kCrcTable[((crc >> 24) ^ static_cast<uchar>(c)) & 0xFF];
    return crc;
}

QByteArray PmtRewriter::process(QByteArray chunk)
{
    if (m_passthrough)
        return chunk;

    QByteArray buffer;
    // Moving the chunk when nothing is held back avoids a copy in the common aligned case.
    if (m_pending.isEmpty()) {
        buffer = std::move(chunk);
    } else {
        m_pending.append(chunk);
        buffer = std::exchange(m_pending, QByteArray());
    }

    qsizetype start = 0;
    if (!m_synced) {
        const qsizetype found = findSync(buffer);
        if (found < 0) {
            // Up to the limit the bytes are kept and searched again with the next chunk. Past it
            // the whole buffer is released at once, so nothing is lost when the filter gives up.
            if (buffer.size() > kSyncSearchLimit) {
                m_passthrough = true;
                return buffer;
            }
            m_pending = std::move(buffer);
            return {};
        }
        m_synced = true;
        start = found;
    }

    // Integer division keeps whole packets: with 1000 bytes and start 10, 990 / 188 gives 5
    // packets, so 940 bytes go on and the last 50 wait. The tail must be saved before the removal
    // and truncation below.
    const qsizetype usable = (buffer.size() - start) / kPacketSize * kPacketSize;
    if (start + usable < buffer.size())
        m_pending = buffer.sliced(start + usable);
    // Bytes before the first alignment are not part of the stream: dropped, once.
    if (start > 0)
        buffer.remove(0, start);
    buffer.truncate(usable);

    // Reads go through constData() so that a chunk the caller still shares is copied only
    // when a PMT is actually rewritten.
    for (qsizetype packet = 0; packet < usable; packet += kPacketSize) {
        // A packet without the sync byte is sent on unread; the alignment is not sought again.
        if (buffer.constData()[packet] == kSyncByte)
            handlePacket(buffer, packet);
    }
    return buffer;
}

QByteArray PmtRewriter::flush()
{
    return std::exchange(m_pending, QByteArray());
}

qsizetype PmtRewriter::findSync(QByteArrayView bytes)
{
    const qsizetype length = bytes.size();
    const char *data = bytes.data();
    // Three sync bytes 188 apart are required because 0x47 can also occur inside a payload. The
    // strict bound means at least 565 bytes are needed before offset 0 is tried.
    for (qsizetype i = 0; i < length - 3 * kPacketSize && i < kSyncCandidates; ++i) {
        if (data[i] == kSyncByte && data[i + kPacketSize] == kSyncByte
            && data[i + 2 * kPacketSize] == kSyncByte)
            return i;
    }
    return -1;
}

void PmtRewriter::handlePacket(QByteArray &buffer, qsizetype packet)
{
    const auto *bytes = reinterpret_cast<const uchar *>(buffer.constData());
    const qsizetype end = packet + kPacketSize;
    // The PID is 13 bits over two bytes: 0x41 0x00 gives 0x100, and the 0x40 tested below marks a
    // section start.
    const int pid = ((bytes[packet + 1] & 0x1F) << 8) | bytes[packet + 2];
    if (pid != 0 && !m_pmtPids.test(static_cast<size_t>(pid)))
        return;
    // Only sections that start in this packet are read.
    if ((bytes[packet + 1] & 0x40) == 0)
        return;
    // Bit 2 announces an adaptation field, bit 1 a payload. The field's length byte does not count
    // itself, so a length of 7 moves p from packet + 4 to packet + 12. A length running past the
    // packet is caught by the check against `end`.
    const int adaptationFieldControl = (bytes[packet + 3] >> 4) & 3;
    qsizetype p = packet + 4;
    if (adaptationFieldControl & 2)
        p += 1 + bytes[packet + 4];
    if ((adaptationFieldControl & 1) == 0 || p >= end)
        return;
    // The pointer counts the bytes of an earlier section that come before the new one. The next
    // check leaves the table id and both length bytes readable.
    p += 1 + bytes[p]; // pointer_field
    if (p + 3 > end)
        return;
    if (pid == 0)
        parsePat(bytes, p, end);
    else
        rewritePmt(buffer, p, end);
}

void PmtRewriter::parsePat(const uchar *bytes, qsizetype section, qsizetype packetEnd)
{
    if (bytes[section] != kPatTableId)
        return;
    // Entries follow an 8-byte header and stop before the CRC: a section length of 13 leaves room
    // for exactly one. If the PAT continues in another packet, the entries lying whole in this one
    // are still learned. PIDs are added and never removed.
    const qsizetype entriesEnd = section + 3 + sectionLengthAt(bytes, section) - kCrcSize;
    for (qsizetype j = section + 8; j + 4 <= entriesEnd && j + 4 <= packetEnd; j += 4) {
        const int programNumber = (bytes[j] << 8) | bytes[j + 1];
        // Program 0 names the network PID, not a PMT.
        if (programNumber != 0)
            m_pmtPids.set(static_cast<size_t>(((bytes[j + 2] & 0x1F) << 8) | bytes[j + 3]));
    }
}

void PmtRewriter::rewritePmt(QByteArray &buffer, qsizetype section, qsizetype packetEnd)
{
    const auto *bytes = reinterpret_cast<const uchar *>(buffer.constData());
    if (bytes[section] != kPmtTableId)
        return;
    // 13 is the smallest valid length: nine header bytes after the length field plus four of CRC.
    // Together with the packet check this makes the header reads below stay inside the packet.
    const int sectionLength = sectionLengthAt(bytes, section);
    // A PMT that continues in a following packet is never rewritten.
    if (section + 3 + sectionLength > packetEnd || sectionLength < 13)
        return;
    const int programInfoLength = ((bytes[section + 10] & 0x0F) << 8) | bytes[section + 11];
    const qsizetype entriesEnd = section + 3 + sectionLength - kCrcSize;
    const qsizetype entriesStart = section + 12 + programInfoLength;
    if (entriesStart > entriesEnd)
        return;

    // The new section (without CRC): header and program descriptors as received, then
    // every entry written anew.
    std::array<uchar, kMaxRebuiltSection> rebuilt{};
    // The output is built aside, so each early return below leaves the packet untouched. 184
    // received bytes plus 36 descriptors of 3 bytes make 292, within the 376 of the array.
    qsizetype size = entriesStart - section;
    std::memcpy(rebuilt.data(), bytes + section, static_cast<size_t>(size));
    bool changed = false;
    for (qsizetype o = entriesStart; o + 5 <= entriesEnd;) {
        const uchar streamType = bytes[o];
        const qsizetype infoLength = ((bytes[o + 3] & 0x0F) << 8) | bytes[o + 4];
        const qsizetype next = o + 5 + infoLength;
        if (next > entriesEnd)
            return;
        const uchar *descriptors = bytes + o + 5;
        uchar newType = streamType;
        uchar addedTag = 0;
        // An entry that already carries the matching descriptor keeps its type as well, so a
        // rewritten PMT going through again would not change.
        if (streamType == kStreamTypeEac3Atsc
            && !hasDescriptor(descriptors, infoLength, kEac3DescriptorTag)) {
            addedTag = kEac3DescriptorTag;
        } else if (streamType == kStreamTypeAc3Atsc
                   && !hasDescriptor(descriptors, infoLength, kAc3DescriptorTag)) {
            addedTag = kAc3DescriptorTag;
        }
        qsizetype newInfoLength = infoLength;
        if (addedTag != 0) {
            newType = kStreamTypePrivatePes;
            newInfoLength += 3;
            changed = true;
        }
        uchar *out = rebuilt.data() + size;
        out[0] = newType;
        out[1] = bytes[o + 1];
        out[2] = bytes[o + 2];
        // The top four bits are reserved and written as ones; the low four carry the length's
        // upper bits.
        out[3] = static_cast<uchar>(0xF0 | ((newInfoLength >> 8) & 0x0F));
        out[4] = static_cast<uchar>(newInfoLength & 0xFF);
        std::memcpy(out + 5, descriptors, static_cast<size_t>(infoLength));
        if (addedTag != 0) {
            // The descriptor's one flag byte left all zero: nothing further is claimed.
            out[5 + infoLength] = addedTag;
            out[6 + infoLength] = 0x01;
            out[7 + infoLength] = 0x00;
        }
        size += 5 + newInfoLength;
        o = next;
    }
    if (!changed)
        return;

    // `size` includes the three bytes up to the length field but not the CRC. One entry with 5
    // descriptor bytes had length 23; it now has size 25, hence 25 - 3 + 4 = 26.
    const qsizetype newSectionLength = size - 3 + kCrcSize;
    if (section + 3 + newSectionLength > packetEnd) {
        logLine(u"TsProxy: PMT pakete sığmadı, dokunulmadı"_s);
        return;
    }
    rebuilt[1] = static_cast<uchar>((bytes[section + 1] & 0xF0) | ((newSectionLength >> 8) & 0x0F));
    rebuilt[2] = static_cast<uchar>(newSectionLength & 0xFF);
    // Computed after the new length is stored, since the CRC covers those bytes too.
    const quint32 crc = crc32Mpeg(QByteArrayView(rebuilt.data(), size));

    // data() may detach the buffer and move it, so `bytes` must not be read from here on; all that
    // is needed is already in `rebuilt`.
    auto *target = reinterpret_cast<uchar *>(buffer.data()) + section;
    std::memcpy(target, rebuilt.data(), static_cast<size_t>(size));
    // Most significant byte first, so that the same CRC run over the whole section, these four
    // bytes included, gives 0.
    target[size] = static_cast<uchar>(crc >> 24);
    target[size + 1] = static_cast<uchar>(crc >> 16);
    target[size + 2] = static_cast<uchar>(crc >> 8);
    target[size + 3] = static_cast<uchar>(crc);
    const qsizetype written = section + size + kCrcSize;
    // 0xFF is the stuffing value after the last section. The fit check above keeps the count from
    // going negative.
    std::memset(target + size + kCrcSize, 0xFF, static_cast<size_t>(packetEnd - written));

    // Each rewrite is counted but only the first is logged, as a PMT repeats throughout a stream.
    if (++m_rewriteCount == 1)
        logLine(u"TsProxy: PMT düzeltildi (0x87/0x81 → 0x06 + DVB tanımlayıcı)"_s);
}

bool PmtRewriter::hasDescriptor(const uchar *descriptors, qsizetype length, uchar tag)
{
    // Each step skips the two header bytes plus the length they declare; a length past the end
    // simply stops the loop.
    for (qsizetype k = 0; k + 2 <= length; k += 2 + descriptors[k + 1]) {
        if (descriptors[k] == tag)
            return true;
    }
    return false;
}
