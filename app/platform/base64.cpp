/*
 * Encodes and decodes base64 through tables computed at compile time, so the main loops are table
 * reads and shifts without a branch per character. The encoder grows the caller's buffer once and
 * fills it in place. The decoder collects errors in one flag while it writes and looks at it only
 * at the end. When the flag is set, or the length is not a multiple of four, the whole text goes
 * to Qt's decoder, whose verdict is the answer.
 */
#include "platform/base64.h"

#include <array>
#include <cstdint>

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Bit 31 lies above the 24 bits that a group of four characters fills, so it survives the ORs
// without touching data.
constexpr uint32_t kInvalid = 0x80000000u;

// Pairs of output characters for every 12-bit group: two table reads per three bytes.
constexpr std::array<char, 8192> pairTable()
{
    std::array<char, 8192> table{};
    for (int i = 0; i < 4096; ++i) {
        table[size_t(i) * 2] = kAlphabet[i >> 6];
        table[size_t(i) * 2 + 1] = kAlphabet[i & 63];
    }
    return table;
}
constexpr std::array<char, 8192> kPairs = pairTable();

// The value of a character shifted into its place in a group of four (kInvalid when the
// character is not in the alphabet): one table per place, so a group is four reads ORed.
constexpr std::array<uint32_t, 256> placeTable(int shift)
{
    std::array<uint32_t, 256> table{};
    for (uint32_t &v : table)
        v = kInvalid;
    // 'B' has index 1, so it is stored as 1 << 18 for the first place and as 1 for the last. '='
    // keeps kInvalid, which catches padding inside the text.
    for (uint32_t i = 0; i < 64; ++i)
        table[uint8_t(kAlphabet[i])] = i << shift;
    return table;
}
constexpr std::array<uint32_t, 256> kPlace0 = placeTable(18);
constexpr std::array<uint32_t, 256> kPlace1 = placeTable(12);
constexpr std::array<uint32_t, 256> kPlace2 = placeTable(6);
constexpr std::array<uint32_t, 256> kPlace3 = placeTable(0);

std::optional<QByteArray> decodeLikeQt(QByteArrayView text)
{
    auto result = QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return std::move(*result);
}
} // namespace

namespace Base64 {

void append(QByteArray &out, QByteArrayView bytes)
{
    const qsizetype start = out.size();
    out.resize(start + encodedSize(bytes.size()));
    auto *in = reinterpret_cast<const uint8_t *>(bytes.data());
    char *o = out.data() + start;
    const qsizetype whole = bytes.size() / 3 * 3;
    for (qsizetype i = 0; i < whole; i += 3) {
        // "Man" is 0x4D616E: the high half 0x4D6 gives "TW" and the low half 0x16E gives "Fu".
        const uint32_t group = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        const char *high = &kPairs[size_t(group >> 12) * 2];
        const char *low = &kPairs[size_t(group & 0xFFF) * 2];
        o[0] = high[0];
        o[1] = high[1];
        o[2] = low[0];
        o[3] = low[1];
        o += 4;
    }
    const qsizetype rest = bytes.size() - whole;
    if (rest > 0) {
        // The missing bytes count as zero bits: "M" becomes 0x4D0000 and is written as "TQ==".
        const uint32_t group = uint32_t(in[whole]) << 16 | (rest == 2 ? uint32_t(in[whole + 1]) << 8 : 0);
        o[0] = kAlphabet[group >> 18];
        o[1] = kAlphabet[(group >> 12) & 63];
        o[2] = rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        o[3] = '=';
    }
}

std::optional<QByteArray> decode(QByteArrayView text, qsizetype reserveAfter)
{
    const qsizetype size = text.size();
    // The fast path takes the padded form; anything else is read by Qt's own decoder, which
    // defines what is accepted.
    if (size % 4 != 0)
        return decodeLikeQt(text);
    if (size == 0)
        return QByteArray();
    auto *in = reinterpret_cast<const uint8_t *>(text.data());
    // The size is at least 4 here, so both reads are in range.
    const int padding = in[size - 1] != '=' ? 0 : in[size - 2] != '=' ? 1 : 2;
    QByteArray out;
    // Reserved before the resize, so the spare capacity is part of the one allocation. Eight
    // characters with one '=' give 8 / 4 * 3 - 1 = 5 bytes.
    out.reserve(size / 4 * 3 - padding + reserveAfter);
    out.resize(size / 4 * 3 - padding);
    auto *o = reinterpret_cast<uint8_t *>(out.data());
    // A padded last group is held back: its '=' would read as invalid, and `out` has no room for
    // three more bytes.
    const qsizetype whole = padding ? size - 4 : size;
    uint32_t invalid = 0;
    for (qsizetype i = 0; i < whole; i += 4) {
        const uint32_t group = kPlace0[in[i]] | kPlace1[in[i + 1]] | kPlace2[in[i + 2]] | kPlace3[in[i + 3]];
        invalid |= group;
        o[0] = uint8_t(group >> 16);
        o[1] = uint8_t(group >> 8);
        o[2] = uint8_t(group);
        o += 3;
    }
    if (padding) {
        const uint32_t group = kPlace0[in[whole]] | kPlace1[in[whole + 1]]
            | (padding == 1 ? kPlace2[in[whole + 2]] : 0);
        invalid |= group;
        o[0] = uint8_t(group >> 16);
        if (padding == 1)
            o[1] = uint8_t(group >> 8);
    }
    if (invalid & kInvalid)
        return decodeLikeQt(text);
    return out;
}

} // namespace Base64
