#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <bitset>

// Byte filter between one upstream MPEG-TS and the player: it finds the 188-byte packet
// alignment, learns the PMT PIDs from the PAT and rewrites PMT sections that declare AC-3
// (0x81) or E-AC-3 (0x87) audio the ATSC way without the matching DVB descriptor: such an
// entry becomes stream type 0x06 with the DVB AC-3 (0x6A) or enhanced AC-3 (0x7A)
// descriptor appended, with the section length and CRC recomputed. Players that only
// know the DVB signalling then find the audio track. Every other byte passes unchanged
// and in order; malformed input is left as received, never reported.
//
// One instance per stream; not thread-safe. Output is never longer than the input: bytes
// before the first alignment are dropped, rewrites happen in place.
class PmtRewriter {
public:
    static constexpr qsizetype kPacketSize = 188;
    static constexpr char kSyncByte = 0x47;
    // An alignment is sought only over this many buffered bytes; beyond them without one
    // the stream passes unchanged.
    static constexpr qsizetype kSyncSearchLimit = 4096;
    // Candidate offsets 0 .. kSyncCandidates - 1 (three packets must fit in the limit).
    static constexpr qsizetype kSyncCandidates = kSyncSearchLimit - 3 * kPacketSize;

    // Takes the next upstream chunk; returns the bytes to send now (possibly empty). An
    // incomplete packet at the end is held back until the next chunk or `flush`.
    QByteArray process(QByteArray chunk);
    // Returns every byte still held back and forgets it (the upstream has ended).
    QByteArray flush();
    // The same bytes mid-stream, for a caller that puts them in front of the next chunk it
    // reads (in one buffer, without a copy of the chunk): process(held + chunk) then gives
    // what process(chunk) would have given.
    QByteArray takeHeldBack() { return flush(); }

    int rewriteCount() const { return m_rewriteCount; }
    bool synced() const { return m_synced; }
    bool passthrough() const { return m_passthrough; }

    // CRC-32/MPEG-2: polynomial 0x04C11DB7, initial value 0xFFFFFFFF, most significant bit
    // first, no reflection, no final inversion (zlib's crc32 is the reflected variant).
    static quint32 crc32Mpeg(QByteArrayView bytes);

private:
    static qsizetype findSync(QByteArrayView bytes);
    void handlePacket(QByteArray &buffer, qsizetype packet);
    void parsePat(const uchar *bytes, qsizetype section, qsizetype packetEnd);
    void rewritePmt(QByteArray &buffer, qsizetype section, qsizetype packetEnd);
    static bool hasDescriptor(const uchar *descriptors, qsizetype length, uchar tag);

    QByteArray m_pending;
    std::bitset<8192> m_pmtPids;
    bool m_synced = false;
    bool m_passthrough = false;
    int m_rewriteCount = 0;
};
