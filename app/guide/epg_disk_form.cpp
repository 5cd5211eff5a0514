#include "guide/epg_disk_form.h"

#include "guide/xmltv_reader.h"
#include "platform/files.h"
#include "platform/unicode_text.h"

#include <QFile>
#include <functional>
#include <optional>
#include <bit>
#include <immintrin.h>
#include <simdjson.h>

using namespace Qt::StringLiterals;

namespace {

// Hands the text to `out` in large pieces: one write call per programme would cost more than
// the text it writes. `out` returns false when a piece could not be written.
class PieceWriter {
public:
    explicit PieceWriter(std::function<bool(const QByteArray &)> out) : m_out(std::move(out))
    {
        m_buffer.reserve(kPiece + 4096);
    }

    void raw(QByteArrayView bytes)
    {
        m_buffer.append(bytes);
        if (m_buffer.size() >= kPiece)
            flush();
    }
    void raw(char c) { m_buffer.append(c); }

    // A JSON string from UTF-8 bytes: only what JSON requires is escaped.
    void string(QByteArrayView utf8)
    {
        static constexpr char kHex[] = "0123456789abcdef";
        m_buffer.append('"');
        qsizetype plainFrom = 0;
        for (qsizetype i = 0; i < utf8.size(); ++i) {
            const uchar c = uchar(utf8[i]);
            if (c >= 0x20 && c != '"' && c != '\\')
                continue;
            m_buffer.append(utf8.sliced(plainFrom, i - plainFrom));
            plainFrom = i + 1;
            switch (c) {
            case '"': m_buffer.append("\\\""); break;
            case '\\': m_buffer.append("\\\\"); break;
            case '\n': m_buffer.append("\\n"); break;
            case '\r': m_buffer.append("\\r"); break;
            case '\t': m_buffer.append("\\t"); break;
            default: {
                const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
                m_buffer.append(escape, 6);
            }
            }
        }
        m_buffer.append(utf8.sliced(plainFrom));
        m_buffer.append('"');
        if (m_buffer.size() >= kPiece)
            flush();
    }
    void string(const QString &text) { string(QByteArrayView(text.toUtf8())); }
    void number(qint64 value) { m_buffer.append(QByteArray::number(value)); }

    bool flush()
    {
        if (!m_buffer.isEmpty() && !m_failed && !m_out(m_buffer))
            m_failed = true;
        m_buffer.clear();
        return !m_failed;
    }

private:
    static constexpr qsizetype kPiece = 1 << 20;
    std::function<bool(const QByteArray &)> m_out;
    QByteArray m_buffer;
    bool m_failed = false;
};

constexpr QByteArrayView kUntitled = "Bilinmeyen Program";
constexpr size_t kKeptReaderBytes = size_t(64) << 20;
// The store's table is made ready for a programme per this many bytes of a file in the writer's
// form: a programme with a short description takes about as many (most take more), so the
// table rarely has to grow while it is filled.
constexpr qsizetype kReservedProgrammeBytes = 128;

// A string's text: straight from the file's bytes when it holds no escape (most texts have
// none; `inFile` says so), which spares unescaping it into the reader's buffer and copying it
// into the store; else as the reader unescapes it. The reader has checked the whole file as
// UTF-8 already.
simdjson::error_code textOf(simdjson::ondemand::value &element, std::string_view &text, bool &inFile)
{
    inFile = false;
    std::string_view token = element.raw_json_token();
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r'))
        token.remove_suffix(1);
    if (token.size() >= 2 && token.front() == '"' && token.back() == '"' &&
        token.find('\\') == std::string_view::npos) {
        text = token.substr(1, token.size() - 2);
        inFile = true;
        return simdjson::SUCCESS;
    }
    return element.get_string().get(text);
}

// One programme as the writer lays it out: ["title","description",start,end], no white space,
// no escape in either text.
struct CompactProgramme {
    std::string_view title;
    std::string_view description;
    qint64 startMs = 0;
    qint64 endMs = 0;
};

// A string from `at` (its opening quote) to its closing quote, when it holds no escape; `at`
// moves past it. The texts are most of a file's bytes: sixteen of them are looked at at once
// for a quote or a backslash, in one pass. The reader's text has padding after its end, so a
// load of sixteen bytes from before `end` stays inside it.
bool readPlainString(const char *&at, const char *end, std::string_view &text)
{
    if (at >= end || *at != '"')
        return false;
    const char *const from = at + 1;
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    for (const char *p = from; p < end; p += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const unsigned quotes = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, quote)));
        const unsigned escapes = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, backslash)));
        if ((quotes | escapes) == 0)
            continue;
        const int first = std::countr_zero(quotes | escapes);
        const char *const stop = p + first;
        if (stop >= end || !(quotes & (1u << first)))
            return false; // past the element, or an escape: the full reader's case
        text = std::string_view(from, size_t(stop - from));
        at = stop + 1;
        return true;
    }
    return false;
}

// Eight ASCII digits at `p` as a number, when all eight are digits.
bool readEightDigits(const char *p, quint64 &value)
{
    quint64 word;
    std::memcpy(&word, p, 8);
    // Each byte is 0x30..0x39: its high half is 3, and adding 6 leaves it 3.
    if (((word & 0xF0F0F0F0F0F0F0F0ULL) | (((word + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) >> 4)) !=
        0x3333333333333333ULL)
        return false;
    word -= 0x3030303030303030ULL;
    // Pairs, then fours, then the eight (the first digit is the lowest byte).
    word = word * 10 + (word >> 8);
    word = (((word & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
            (((word >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >> 32;
    value = word;
    return true;
}

// A JSON integer of up to 18 digits (no fraction, no exponent, no leading zero), followed by
// `after`; `at` moves past `after`.
bool readPlainInteger(const char *&at, const char *end, char after, qint64 &value)
{
    const char *p = at;
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    const char *const digits = p;
    // Times are thirteen digits: eight at once, then one by one. Unsigned, so a run too long
    // to be taken wraps harmlessly before it is refused.
    quint64 v = 0;
    quint64 eight = 0;
    if (end - p >= 8 && readEightDigits(p, eight)) {
        v = eight;
        p += 8;
    }
    while (p < end && unsigned(*p - '0') < 10) {
        v = v * 10 + unsigned(*p - '0');
        ++p;
    }
    const qsizetype count = p - digits;
    if (count == 0 || count > 18 || (count > 1 && *digits == '0') || p >= end || *p != after)
        return false;
    value = negative ? -qint64(v) : qint64(v);
    at = p + 1;
    return true;
}

// Reads the text of one programme array (from its '[' to the next element, white space
// after it allowed) in the writer's own compact form, without stepping into its elements one
// by one: nearly every programme of a file is so. False for any other form, which the full
// reader then takes.
bool readCompactProgramme(std::string_view raw, CompactProgramme &programme)
{
    const char *at = raw.data();
    const char *end = at + raw.size();
    while (end > at && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\n' || end[-1] == '\r'))
        --end;
    if (end - at < 2 || *at != '[' || end[-1] != ']')
        return false;
    ++at;
    return readPlainString(at, end, programme.title) && at < end && *at++ == ',' &&
           readPlainString(at, end, programme.description) && at < end && *at++ == ',' &&
           readPlainInteger(at, end, ',', programme.startMs) && readPlainInteger(at, end, ']', programme.endMs) &&
           at == end;
}

// A programme in any other form (white space, escapes, more elements, numbers written
// otherwise): its text read element by element by a reader of its own. Texts that lie in
// `raw` are given there (`inFile`); others lie in that reader's buffer until its next use.
simdjson::error_code readProgramme(std::string_view raw, CompactProgramme &programme, bool &titleInFile,
                                   bool &descriptionInFile, int &elements)
{
    using namespace simdjson;
    thread_local ondemand::parser reader;
    titleInFile = false;
    descriptionInFile = false;
    const padded_string copy(raw);
    ondemand::document doc;
    ondemand::array fields;
    if (auto code = reader.iterate(copy).get(doc); code)
        return code;
    if (auto code = doc.get_array().get(fields); code)
        return code;
    int64_t startMs = 0;
    int64_t endMs = 0;
    for (auto entryField : fields) {
        ondemand::value element;
        error_code code = entryField.get(element);
        if (code)
            return code;
        switch (elements++) {
        case 0: code = textOf(element, programme.title, titleInFile); break;
        case 1: code = textOf(element, programme.description, descriptionInFile); break;
        case 2: code = element.get_int64().get(startMs); break;
        case 3: code = element.get_int64().get(endMs); break;
        default: break; // left unread, passed over
        }
        if (code)
            return code;
    }
    programme.startMs = startMs;
    programme.endMs = endMs;
    // Texts read straight from the copy lie at the same place in the file's own bytes.
    auto inRaw = [&](std::string_view &text) { text = std::string_view(raw.data() + (text.data() - copy.data()), text.size()); };
    if (titleInFile)
        inRaw(programme.title);
    if (descriptionInFile)
        inRaw(programme.description);
    return SUCCESS;
}

// The reader wants spare bytes after the text: loads of several bytes at once run past its
// end, and simdjson requires them. decodeFile leaves them; other callers may cost a copy.
// The room is what lies after the text in its block (capacity() also counts room before it).
qsizetype roomAfter(QByteArray &bytes)
{
    return bytes.data_ptr().freeSpaceAtEnd();
}

void padForReading(QByteArray &bytes)
{
    if (roomAfter(bytes) < qsizetype(simdjson::SIMDJSON_PADDING))
        bytes.reserve(bytes.size() + qsizetype(simdjson::SIMDJSON_PADDING));
}

// Adds one programme read from the file to its channel when it lies inside the window.
// `inFile`: both texts lie in the file's bytes, which the store keeps instead of copying them.
// The programme is taken by reference: a copy per programme was made by a slow block move.
void addRead(EpgGuideStoreBuilder &builder, std::string_view channelId, const CompactProgramme &programme, bool inFile,
             qint64 windowStart, qint64 windowEnd)
{
    if (programme.endMs < windowStart || programme.startMs > windowEnd)
        return;
    std::string_view title = programme.title;
    // The reader never stores an empty title; a hand-edited file might.
    if (title.empty()) {
        title = std::string_view(kUntitled.data(), size_t(kUntitled.size()));
        inFile = false;
    }
    if (inFile)
        builder.addKeptProgramme(channelId, programme.startMs, programme.endMs, title, programme.description);
    else
        builder.addProgramme(channelId, programme.startMs, programme.endMs, title, programme.description);
}

// The UTF-8 check that rides on the widest scan. Each byte is judged with the three before it:
// the pair (byte before, byte) is looked up by three nibbles in tables of the faults it may
// show, and a byte that the third or fourth byte before says must continue a sequence has to
// be a continuation byte. A fault found at a byte is that sequence's fault, whatever follows.
constexpr quint8 kTooShort = 1 << 0;     // a lead byte not followed by a continuation
constexpr quint8 kTooLong = 1 << 1;      // a continuation after ASCII
constexpr quint8 kOverlong3 = 1 << 2;    // E0 followed by 80..9F
constexpr quint8 kTooLarge = 1 << 3;     // above U+10FFFF: F4..FF followed by 90..BF
constexpr quint8 kSurrogate = 1 << 4;    // ED followed by A0..BF
constexpr quint8 kOverlong2 = 1 << 5;    // C0 or C1
constexpr quint8 kTooLarge1000 = 1 << 6; // F5..FF followed by 80..8F
constexpr quint8 kOverlong4 = 1 << 6;    // F0 followed by 80..8F (the same bit: both need 80..8F)
constexpr quint8 kTwoContinuations = 1 << 7;
// Faults a pair may show whatever the low nibble of its first byte.
constexpr quint8 kAnyLow = kTooShort | kTooLong | kTwoContinuations;
// By the high nibble of the first byte of the pair.
alignas(16) constexpr quint8 kByFirstHigh[16] = {
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, // ASCII
    kTwoContinuations, kTwoContinuations, kTwoContinuations, kTwoContinuations,     // continuation
    kTooShort | kOverlong2,                                                         // C0..CF
    kTooShort,                                                                      // D0..DF
    kTooShort | kOverlong3 | kSurrogate,                                            // E0..EF
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};                            // F0..FF
// By its low nibble.
alignas(16) constexpr quint8 kByFirstLow[16] = {
    kAnyLow | kOverlong3 | kOverlong2 | kOverlong4, // x0
    kAnyLow | kOverlong2,                           // x1
    kAnyLow, kAnyLow,                               // x2, x3
    kAnyLow | kTooLarge,                            // x4
    kAnyLow | kTooLarge | kTooLarge1000, kAnyLow | kTooLarge | kTooLarge1000, kAnyLow | kTooLarge | kTooLarge1000,
    kAnyLow | kTooLarge | kTooLarge1000, kAnyLow | kTooLarge | kTooLarge1000, kAnyLow | kTooLarge | kTooLarge1000,
    kAnyLow | kTooLarge | kTooLarge1000, kAnyLow | kTooLarge | kTooLarge1000,
    kAnyLow | kTooLarge | kTooLarge1000 | kSurrogate, // xD
    kAnyLow | kTooLarge | kTooLarge1000, kAnyLow | kTooLarge | kTooLarge1000};
// By the high nibble of the second byte.
alignas(16) constexpr quint8 kBySecondHigh[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, // ASCII
    kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge1000 | kOverlong4,   // 80..8F
    kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge,                    // 90..9F
    kTooLong | kOverlong2 | kTwoContinuations | kSurrogate | kTooLarge,                    // A0..AF
    kTooLong | kOverlong2 | kTwoContinuations | kSurrogate | kTooLarge,                    // B0..BF
    kTooShort, kTooShort, kTooShort, kTooShort};                                           // lead bytes

// The table in each 128-bit lane, for a lookup by nibble (the masked form: GCC 12 warns of the
// plain one's undefined source).
__attribute__((target("avx512bw"))) inline __m512i nibbleTable(const quint8 (&table)[16])
{
    return _mm512_maskz_broadcast_i32x4(__mmask16(0xffff), _mm_load_si128(reinterpret_cast<const __m128i *>(table)));
}

// Where the first quote, backslash or control character (below 0x20) from `p` on lies: a
// result at or past `end` means none before it. The loads read into the padding after `end`.
// Texts are most of a file's bytes: sixty-four are looked at at once where the processor has
// 512-bit or 256-bit vectors, thirty-two otherwise.
// The widest scan checks the text it passes as UTF-8 on the way, so the reader need not check
// the whole file first: `end` when a byte up to the stop is no UTF-8. Only the blocks that hold
// a byte of 0x80 or more (or follow one that does) are judged; for a text of ASCII the scan
// costs what it did. The stop is judged too: a sequence cut short by the closing quote is a
// fault at the quote. Outside texts the writer's form has ASCII only, which the grammar checks.
// Its tables and constants are made once, when the reader is, and kept with it: most texts
// hold a letter beyond ASCII, and each text judged had them made anew.
struct WidestScan {
    static constexpr bool kChecksUtf8 = true;
    static constexpr bool kReadsTextPairs = true;

    __attribute__((target("avx512bw"))) WidestScan()
        : quote(_mm512_set1_epi8('"')), backslash(_mm512_set1_epi8('\\')), lastControl(_mm512_set1_epi8(0x1f)),
          nibble(_mm512_set1_epi8(0x0f)), byFirstHigh(nibbleTable(kByFirstHigh)), byFirstLow(nibbleTable(kByFirstLow)),
          bySecondHigh(nibbleTable(kBySecondHigh)), threeBack(_mm512_set1_epi8(char(0xe0 - 0x80))),
          fourBack(_mm512_set1_epi8(char(0xf0 - 0x80))), top(_mm512_set1_epi8(char(0x80))),
          lanesBackIndex(_mm512_setr_epi64(6, 7, 8, 9, 10, 11, 12, 13))
    {
    }

    // The bytes of `block` where a UTF-8 fault shows, one bit each; `before` is the block
    // before it (zeros, which are ASCII, at the start of a text).
    __attribute__((target("avx512bw"))) quint64 utf8Faults(__m512i block, __m512i before) const
    {
        // The bytes one, two and three places back: each 128-bit lane with the end of the lane
        // before it (the last lane of `before` for the first).
        const __m512i lanesBack = _mm512_permutex2var_epi64(before, lanesBackIndex, block);
        const __m512i back1 = _mm512_alignr_epi8(block, lanesBack, 15);
        const __m512i back2 = _mm512_alignr_epi8(block, lanesBack, 14);
        const __m512i back3 = _mm512_alignr_epi8(block, lanesBack, 13);
        const __m512i pairFaults = _mm512_and_si512(
            _mm512_and_si512(_mm512_shuffle_epi8(byFirstHigh, _mm512_and_si512(_mm512_srli_epi16(back1, 4), nibble)),
                             _mm512_shuffle_epi8(byFirstLow, _mm512_and_si512(back1, nibble))),
            _mm512_shuffle_epi8(bySecondHigh, _mm512_and_si512(_mm512_srli_epi16(block, 4), nibble)));
        // A lead byte of three (E0..FF) two places back, or of four (F0..FF) three places
        // back: the top bit after the subtraction. Those continuations are the only pairs of
        // two continuations that are no fault, which the pair's own bit says.
        const __m512i mustContinue =
            _mm512_and_si512(_mm512_or_si512(_mm512_subs_epu8(back2, threeBack), _mm512_subs_epu8(back3, fourBack)), top);
        const __m512i faults = _mm512_xor_si512(pairFaults, mustContinue);
        return _mm512_test_epi8_mask(faults, faults);
    }

    // The quotes, backslashes and control characters of `block`, one bit each.
    [[gnu::always_inline]] __attribute__((target("avx512bw"))) quint64 stopsOf(__m512i block) const
    {
        return _mm512_cmpeq_epi8_mask(block, quote) | _mm512_cmpeq_epi8_mask(block, backslash) |
               _mm512_cmple_epu8_mask(block, lastControl);
    }

    // Whether a UTF-8 fault shows in `block` up to its first stop of `stops` (the whole block
    // when there is none); `high` marks its bytes of 0x80 or more, `highBefore` those of the
    // block before. Blocks of ASCII, after one of ASCII, are not judged.
    [[gnu::always_inline]] __attribute__((target("avx512bw"))) bool faultThroughStop(__m512i block, __m512i before,
                                                                                    quint64 stops, quint64 high,
                                                                                    quint64 highBefore) const
    {
        const quint64 throughStop = stops ^ (stops - 1); // every byte when there is no stop
        return ((high & throughStop) | highBefore) != 0 && (utf8Faults(block, before) & throughStop) != 0;
    }

    __attribute__((target("avx512bw"))) const char *nextStop(const char *p, const char *end) const
    {
        // What comes before the text is its opening quote or an escape: ASCII.
        __m512i before = _mm512_setzero_si512();
        quint64 highBefore = 0;
        for (; p < end; p += 64) {
            const __m512i block = _mm512_loadu_si512(p);
            const quint64 stops = stopsOf(block);
            const quint64 high = _mm512_movepi8_mask(block);
            if (faultThroughStop(block, before, stops, high, highBefore))
                return end;
            if (stops != 0)
                return p + std::countr_zero(stops);
            before = block;
            highBefore = high;
        }
        return end;
    }

    // A programme's title and description in one pass, from `p` (after the title's opening
    // quote): the closing quotes of both, when the title is followed by `","`, neither text
    // holds an escape or a control character, and all from `p` to the description's closing
    // quote is UTF-8 (the separator is ASCII, so the run is judged as the two texts would be).
    // Else false, and the reader takes the texts one by one. A title and its description
    // mostly lie in one or two blocks of sixty-four bytes: each is loaded and judged once, not
    // once per text.
    __attribute__((target("avx512bw"))) bool nextTextPair(const char *p, const char *end, const char *&titleEnd,
                                                          const char *&descriptionEnd) const
    {
        __m512i before = _mm512_setzero_si512();
        quint64 highBefore = 0;
        quint64 taken = 0; // stops of this block already read: the title's quote and the description's opening one
        titleEnd = nullptr;
        for (; p < end; p += 64) {
            const __m512i block = _mm512_loadu_si512(p);
            quint64 stops = stopsOf(block) & ~taken;
            taken = 0;
            if (!titleEnd && stops != 0) {
                const int at = std::countr_zero(stops);
                titleEnd = p + at;
                if (titleEnd + 2 >= end || titleEnd[0] != '"' || titleEnd[1] != ',' || titleEnd[2] != '"')
                    return false;
                if (at + 2 < 64) {
                    stops &= ~((2ULL << (at + 2)) - 1); // at 61, 2 << 63 wraps to 0: every bit goes
                } else {
                    taken = (2ULL << (at + 2 - 64)) - 1; // the description's opening quote is in the next block
                    stops = 0;
                }
            }
            const quint64 high = _mm512_movepi8_mask(block);
            if (faultThroughStop(block, before, stops, high, highBefore))
                return false;
            if (stops != 0) {
                descriptionEnd = p + std::countr_zero(stops);
                return descriptionEnd < end && *descriptionEnd == '"';
            }
            before = block;
            highBefore = high;
        }
        return false;
    }

    __m512i quote, backslash, lastControl, nibble, byFirstHigh, byFirstLow, bySecondHigh, threeBack, fourBack, top,
        lanesBackIndex;
};

__attribute__((target("avx2"))) quint64 stringStopsWide(const char *at)
{
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
    const __m256i lastControl = _mm256_set1_epi8(0x1f);
    const __m256i hits = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(block, _mm256_set1_epi8('"')), _mm256_cmpeq_epi8(block, _mm256_set1_epi8('\\'))),
        _mm256_cmpeq_epi8(_mm256_max_epu8(block, lastControl), lastControl));
    return quint64(quint32(_mm256_movemask_epi8(hits)));
}

__attribute__((target("avx2"))) const char *nextStringStopWide(const char *p, const char *end)
{
    for (; p < end; p += 64) {
        const quint64 mask = stringStopsWide(p) | (stringStopsWide(p + 32) << 32);
        if (mask != 0)
            return p + std::countr_zero(mask);
    }
    return end;
}

const char *nextStringStopNarrow(const char *p, const char *end)
{
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i lastControl = _mm_set1_epi8(0x1f);
    auto stops = [&](const char *at) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)),
                                          _mm_cmpeq_epi8(_mm_max_epu8(block, lastControl), lastControl));
        return unsigned(_mm_movemask_epi8(hits));
    };
    for (; p < end; p += 32) {
        const unsigned mask = stops(p) | (stops(p + 16) << 16);
        if (mask != 0)
            return p + std::countr_zero(mask);
    }
    return end;
}

// The other text scans, which leave the UTF-8 check to the reader: it checks the whole file
// first.
struct WideScan {
    static constexpr bool kChecksUtf8 = false;
    static constexpr bool kReadsTextPairs = false;
    [[gnu::always_inline]] const char *nextStop(const char *p, const char *end) const { return nextStringStopWide(p, end); }
};
struct NarrowScan {
    static constexpr bool kChecksUtf8 = false;
    static constexpr bool kReadsTextPairs = false;
    [[gnu::always_inline]] const char *nextStop(const char *p, const char *end) const { return nextStringStopNarrow(p, end); }
};

// Per byte of `word`: zero where it is an ASCII digit, else not. Adding six carries into the
// next byte only from a byte that is no digit, so the lowest such byte is always found right.
[[gnu::always_inline]] inline quint64 nonDigitBytes(quint64 word)
{
    return ((word & 0xF0F0F0F0F0F0F0F0ULL) | (((word + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) >> 4)) ^
           0x3333333333333333ULL;
}

// The value of the eight ASCII digits in `word`, the first in its lowest byte.
[[gnu::always_inline]] inline quint64 eightDigitsValue(quint64 word)
{
    word -= 0x3030303030303030ULL;
    word = word * 10 + (word >> 8);
    return (((word & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
            (((word >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >> 32;
}

// The value of the first `count` (1 to 7) digits of `word`: moved to its top, with zeros
// before them.
[[gnu::always_inline]] inline quint64 leadingDigitsValue(quint64 word, int count)
{
    return eightDigitsValue((word << (8 - count) * 8) | (0x3030303030303030ULL >> count * 8));
}

// A time as the writer writes it: a JSON integer (no fraction, no exponent, no leading zero)
// followed by `after`; `at` moves past `after`. Up to fifteen digits are read eight bytes at a
// time with no loop (times are thirteen); longer ones by readPlainInteger. The bytes looked at
// may lie in the padding: digits that run to `end` are refused.
[[gnu::always_inline]] inline bool readTime(const char *&at, const char *end, char after, qint64 &value)
{
    static constexpr quint64 kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
    const char *p = at;
    const bool negative = p < end && *p == '-';
    p += negative;
    quint64 first;
    std::memcpy(&first, p, 8);
    const quint64 firstBad = nonDigitBytes(first);
    quint64 v;
    qsizetype count;
    if (firstBad != 0) {
        count = std::countr_zero(firstBad) / 8;
        if (count == 0)
            return false;
        v = leadingDigitsValue(first, int(count));
    } else {
        quint64 second;
        std::memcpy(&second, p + 8, 8);
        const quint64 secondBad = nonDigitBytes(second);
        if (secondBad == 0)
            return readPlainInteger(at, end, after, value);
        const int more = std::countr_zero(secondBad) / 8;
        v = eightDigitsValue(first) * kPowers[more] + (more > 0 ? leadingDigitsValue(second, more) : 0);
        count = 8 + more;
    }
    if ((count > 1 && *p == '0') || end - p <= count || p[count] != after)
        return false;
    value = negative ? -qint64(v) : qint64(v);
    at = p + count + 1;
    return true;
}

// A programme's two times as the writer writes those of today's guides, thirteen digits each:
// "ddddddddddddd,ddddddddddddd]" at `at`, read in one vector (each number as sixteen digits,
// the three bytes before it taken as zeros); `at` moves past the ']'. False for any other form
// (another length, a sign, a leading zero), which readTime then reads.
__attribute__((target("avx2"))) bool readThirteenDigitTimes(const char *&at, const char *end, qint64 &startMs, qint64 &endMs)
{
    const char *const p = at;
    if (end - p < 28 || p[13] != ',' || p[27] != ']' || p[0] == '0' || p[14] == '0')
        return false;
    // Each lane ends with its number. The three bytes before the first (the description's last
    // byte or opening quote, its closing quote, the comma) lie in the file too.
    __m256i digits = _mm256_sub_epi8(_mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(p + 11),
                                                         reinterpret_cast<const __m128i *>(p - 3)),
                                     _mm256_set1_epi8('0'));
    digits = _mm256_and_si256(digits, _mm256_setr_epi8(0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, //
                                                       0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    const __m256i nine = _mm256_set1_epi8(9);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(digits, nine), nine)) != -1)
        return false;
    // Pairs, then fours, then eights: the first of each two the higher.
    const __m256i pairs = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010a));
    const __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
    const __m256i fourWords = _mm256_packus_epi32(fours, fours);
    const __m256i eights = _mm256_madd_epi16(fourWords, _mm256_set1_epi32(0x00012710));
    startMs = qint64(quint32(_mm256_extract_epi32(eights, 0))) * 100'000'000 + quint32(_mm256_extract_epi32(eights, 1));
    endMs = qint64(quint32(_mm256_extract_epi32(eights, 4))) * 100'000'000 + quint32(_mm256_extract_epi32(eights, 5));
    at = p + 28;
    return true;
}

// Reads a file in the writer's own form straight from its bytes, without a JSON reader's
// structure pass: the root object with "c" (and then "n", as the writer puts them), each
// channel's programmes as [title,description,start,end], no white space. Everything it takes
// it checks in full as JSON: the whole text is valid UTF-8, strings hold no raw control
// character and only JSON's escapes (read as a JSON reader reads them), times are integers
// without a leading zero, and nothing follows the root. Anything else (white space, other
// members, null, a fifth element, numbers of nineteen digits or more, escaped surrogates, a cut
// or damaged file) it declines, and the file goes to the JSON reader whole: a builder it has
// filled in part is thrown away.
template <typename Scan>
class CompactFormReader {
public:
    CompactFormReader(const QByteArray &bytes, qint64 nowMs, EpgGuideStoreBuilder &builder)
        : m_scan(), m_at(bytes.constData()), m_end(bytes.constData() + bytes.size()),
          m_windowStart(nowMs - XmltvReader::kWindowBeforeMs), m_windowEnd(nowMs + XmltvReader::kWindowAfterMs),
          m_builder(builder)
    {
    }

    bool read()
    {
        if (!Scan::kChecksUtf8 && !simdjson::validate_utf8(m_at, size_t(m_end - m_at)))
            return false;
        std::string_view key;
        if (!take('{') || !string(key, m_id) || key != "c" || !take(':') || !channels())
            return false;
        if (take(',')) {
            if (!string(key, m_id) || key != "n" || !take(':') || !names())
                return false;
        }
        return take('}') && m_at == m_end;
    }

private:

    bool take(char c)
    {
        if (m_at < m_end && *m_at == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    // An object of channel id → array, each element read by `element(id)`: "c" and "n" both
    // have this shape.
    template <typename Element>
    [[gnu::always_inline]] bool channelArrays(Element &&element)
    {
        if (!take('{'))
            return false;
        if (take('}'))
            return true;
        do {
            std::string_view id;
            if (!string(id, m_id) || !take(':') || !take('['))
                return false;
            if (take(']'))
                continue;
            do {
                if (!element(id))
                    return false;
            } while (take(','));
            if (!take(']'))
                return false;
        } while (take(','));
        return take('}');
    }

    // "c": channel id → [programme, ...].
    bool channels()
    {
        return channelArrays([this](std::string_view id) {
            CompactProgramme programme;
            bool titleInFile = false;
            bool descriptionInFile = false;
            // Most programmes: both texts found in one pass, straight from the file's bytes.
            if constexpr (Scan::kReadsTextPairs) {
                const char *titleEnd;
                const char *descriptionEnd;
                if (m_end - m_at >= 2 && m_at[0] == '[' && m_at[1] == '"' &&
                    m_scan.nextTextPair(m_at + 2, m_end, titleEnd, descriptionEnd)) {
                    programme.title = std::string_view(m_at + 2, size_t(titleEnd - (m_at + 2)));
                    programme.description = std::string_view(titleEnd + 3, size_t(descriptionEnd - (titleEnd + 3)));
                    m_at = descriptionEnd + 1;
                    if (!take(','))
                        return false;
                    if (!readThirteenDigitTimes(m_at, m_end, programme.startMs, programme.endMs) &&
                        (!readTime(m_at, m_end, ',', programme.startMs) || !readTime(m_at, m_end, ']', programme.endMs)))
                        return false;
                    addRead(m_builder, id, programme, true, m_windowStart, m_windowEnd);
                    return true;
                }
            }
            if (!take('[') || !string(programme.title, m_title, &titleInFile) || !take(',') ||
                !string(programme.description, m_description, &descriptionInFile) || !take(',') ||
                !readTime(m_at, m_end, ',', programme.startMs) || !readTime(m_at, m_end, ']', programme.endMs))
                return false;
            addRead(m_builder, id, programme, titleInFile && descriptionInFile, m_windowStart, m_windowEnd);
            return true;
        });
    }

    // "n": channel id → [name, ...], every name a string.
    bool names()
    {
        const XmltvLimits limits;
        return channelArrays([this, &limits](std::string_view id) {
            std::string_view text;
            if (!string(text, m_title))
                return false;
            const QString name = QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed();
            if (!name.isEmpty())
                m_builder.addDisplayName(id, name, limits.maxNamesPerChannel, limits.maxNamedChannels);
            return true;
        });
    }

    // A JSON string: `text` views the file's bytes when it holds no escape (`inFile` set), else
    // its unescaped text in `scratch`.
    [[gnu::always_inline]] bool string(std::string_view &text, std::string &scratch, bool *inFile = nullptr)
    {
        if (!take('"'))
            return false;
        const char *from = m_at;
        const char *stop = m_scan.nextStop(from, m_end);
        if (stop >= m_end)
            return false;
        if (*stop == '"') {
            text = std::string_view(from, size_t(stop - from));
            m_at = stop + 1;
            if (inFile)
                *inFile = true;
            return true;
        }
        scratch.clear();
        for (;;) {
            scratch.append(from, size_t(stop - from));
            if (*stop == '"')
                break;
            if (*stop != '\\' || !escape(stop, scratch)) // a raw control character, or a bad escape
                return false;
            from = stop;
            stop = m_scan.nextStop(from, m_end);
            if (stop >= m_end)
                return false;
        }
        text = scratch;
        m_at = stop + 1;
        if (inFile)
            *inFile = false;
        return true;
    }

    // One escape at `at` (its backslash) appended to `out`; `at` moves past it. Escaped
    // surrogates are declined: the writer never makes them, and the JSON reader judges pairs.
    bool escape(const char *&at, std::string &out)
    {
        if (m_end - at < 2)
            return false;
        char plain = 0;
        switch (at[1]) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
            if (m_end - at < 6)
                return false;
            unsigned code = 0;
            for (int i = 2; i < 6; ++i) {
                const int digit = UnicodeText::hexDigitValue(at[i]);
                if (digit < 0)
                    return false;
                code = code * 16 + unsigned(digit);
            }
            if (code >= 0xd800 && code <= 0xdfff)
                return false;
            if (code < 0x80) {
                out += char(code);
            } else if (code < 0x800) {
                out += char(0xc0 | (code >> 6));
                out += char(0x80 | (code & 0x3f));
            } else {
                out += char(0xe0 | (code >> 12));
                out += char(0x80 | ((code >> 6) & 0x3f));
                out += char(0x80 | (code & 0x3f));
            }
            at += 6;
            return true;
        }
        default: return false;
        }
        out += plain;
        at += 2;
        return true;
    }

    const Scan m_scan;
    const char *m_at;
    const char *const m_end;
    const qint64 m_windowStart;
    const qint64 m_windowEnd;
    EpgGuideStoreBuilder &m_builder;
    // Unescaped texts of the current key, title and description.
    std::string m_id;
    std::string m_title;
    std::string m_description;
};

// The reader whole for each processor's text scan: each is compiled for its instruction set
// with everything it calls in this file put inline, so the scan runs in the grammar walk's own
// loop instead of through a call per text. The one for this processor is chosen once, while
// the library's statics are made (its features read first, as that may come before the C
// runtime's own start-up code has read them).
__attribute__((target("avx512bw"), flatten)) bool readWidest(const QByteArray &bytes, qint64 nowMs,
                                                             EpgGuideStoreBuilder &builder)
{
    return CompactFormReader<WidestScan>(bytes, nowMs, builder).read();
}

__attribute__((target("avx2"), flatten)) bool readWide(const QByteArray &bytes, qint64 nowMs, EpgGuideStoreBuilder &builder)
{
    return CompactFormReader<WideScan>(bytes, nowMs, builder).read();
}

__attribute__((flatten)) bool readNarrow(const QByteArray &bytes, qint64 nowMs, EpgGuideStoreBuilder &builder)
{
    return CompactFormReader<NarrowScan>(bytes, nowMs, builder).read();
}

const auto readCompactForm = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512bw") ? readWidest : __builtin_cpu_supports("avx2") ? readWide : readNarrow;
}();

} // namespace

namespace EpgDiskForm {

namespace {

bool writeTo(const EpgGuideStore &guide, std::function<bool(const QByteArray &)> out)
{
    PieceWriter w(std::move(out));
    w.raw("{\"c\":{");
    for (int channel = 0; channel < guide.channelCount(); ++channel) {
        if (channel > 0)
            w.raw(',');
        w.string(guide.channelId(channel));
        w.raw(":[");
        const qsizetype count = guide.programmeCount(channel);
        for (qsizetype i = 0; i < count; ++i) {
            const EpgGuideStore::Programme &p = guide.programmeAt(channel, i);
            w.raw(i > 0 ? ",[" : "[");
            w.string(guide.title(channel, i));
            w.raw(',');
            w.string(guide.description(channel, i));
            w.raw(',');
            w.number(p.startMs);
            w.raw(',');
            w.number(p.endMs);
            w.raw(']');
        }
        w.raw(']');
    }
    w.raw("},\"n\":{");
    bool first = true;
    for (const auto &[id, names] : guide.displayNames()) {
        if (!guide.contains(id))
            continue;
        if (!first)
            w.raw(',');
        first = false;
        w.string(id);
        w.raw(":[");
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (i > 0)
                w.raw(',');
            w.string(names[i]);
        }
        w.raw(']');
    }
    w.raw("}}");
    return w.flush();
}

} // namespace

bool write(const EpgGuideStore &guide, QIODevice &out)
{
    return writeTo(guide, [&out](const QByteArray &piece) { return out.write(piece) == piece.size(); });
}

std::optional<QString> writeFile(const EpgGuideStore &guide, const QString &path)
{
    // Owner-only whatever the umask: the guide's sources are the user's.
    Files::AtomicFile file(path);
    if (!file.error().isEmpty())
        return file.error();
    QString failure;
    writeTo(guide, [&](const QByteArray &piece) {
        failure = file.write(piece.constData(), piece.size());
        return failure.isEmpty();
    });
    if (failure.isEmpty())
        failure = file.commit();
    if (!failure.isEmpty())
        return failure;
    return std::nullopt;
}

EpgParseResult decode(QByteArray bytes, qint64 nowMs, int maxChannels)
{
    padForReading(bytes);
    if (std::optional<EpgParseResult> read = decodeCompact(bytes, nowMs, maxChannels))
        return std::move(*read);
    return decodeJson(std::move(bytes), nowMs, maxChannels);
}

std::optional<EpgParseResult> decodeCompact(QByteArray bytes, qint64 nowMs, int maxChannels)
{
    padForReading(bytes);
    EpgGuideStoreBuilder builder(maxChannels);
    builder.keepBuffer(bytes);
    builder.reserveProgrammes(bytes.size() / kReservedProgrammeBytes);
    if (!readCompactForm(bytes, nowMs, builder))
        return std::nullopt; // the builder and all it holds go
    EpgParseResult result;
    result.inputBytes = bytes.size();
    result.documentBytes = bytes.size();
    result.refusedProgrammes = builder.refusedProgrammes();
    result.guide = builder.build();
    return result;
}

EpgParseResult decodeJson(QByteArray bytes, qint64 nowMs, int maxChannels)
{
    using namespace simdjson;
    const qint64 windowStart = nowMs - XmltvReader::kWindowBeforeMs;
    const qint64 windowEnd = nowMs + XmltvReader::kWindowAfterMs;
    const XmltvLimits limits;
    EpgGuideStoreBuilder builder(maxChannels);
    EpgParseResult result;
    result.inputBytes = bytes.size();
    result.documentBytes = bytes.size();
    // Read with simdjson's on-demand reader; texts without escapes stay in the file's bytes,
    // which the store keeps.
    padForReading(bytes);
    const qsizetype length = bytes.size();
    const padded_string_view text(bytes.constData(), size_t(length), size_t(length + roomAfter(bytes)));
    builder.keepBuffer(bytes);
    // One reader per thread, kept: a fresh one takes fresh buffers for the file's structure
    // (megabytes for a guide) on every read, each page of them touched anew. They are kept
    // only after a file of up to kKeptReaderBytes (a few megabytes touched) and go with the
    // worker thread, which the pool ends after a while without work.
    thread_local ondemand::parser parser;
    auto fail = [&](error_code code, const QString &where) {
        result.error = where + u": "_s + QString::fromUtf8(error_message(code));
    };
    ondemand::document doc;
    ondemand::object root;
    if (auto code = parser.iterate(text).get(doc); code) {
        fail(code, u"Not JSON"_s);
    } else if (auto code2 = doc.get_object().get(root); code2) {
        fail(code2, u"Expected a JSON object"_s);
    } else {
        [&] {
            for (auto member : root) {
                std::string_view key;
                ondemand::value value;
                if (auto code = member.unescaped_key().get(key); code)
                    return fail(code, u"Bad key"_s);
                if (auto code = member.value().get(value); code)
                    return fail(code, u"Bad value"_s);
                bool isNull = false;
                if (auto code = value.is_null().get(isNull); code)
                    return fail(code, u"Bad value"_s);
                if (isNull)
                    continue;
                if (key == "c") {
                    ondemand::object channels;
                    if (auto code = value.get_object().get(channels); code)
                        return fail(code, u"Expected a map for \"c\""_s);
                    for (auto channel : channels) {
                        std::string_view id;
                        ondemand::array programmes;
                        if (auto code = channel.unescaped_key().get(id); code)
                            return fail(code, u"Bad channel id"_s);
                        const QString where = u"Channel \""_s + QString::fromUtf8(id.data(), qsizetype(id.size())) + u'"';
                        if (auto code = channel.value().get_array().get(programmes); code)
                            return fail(code, where);
                        for (auto entry : programmes) {
                            ondemand::array fields;
                            std::string_view raw;
                            if (auto code = entry.get_array().get(fields); code)
                                return fail(code, where);
                            if (auto code = fields.raw_json().get(raw); code)
                                return fail(code, where);
                            CompactProgramme programme;
                            bool titleInFile = true;
                            bool descriptionInFile = true;
                            if (!readCompactProgramme(raw, programme)) {
                                int elements = 0;
                                if (auto code = readProgramme(raw, programme, titleInFile, descriptionInFile, elements); code)
                                    return fail(code, where);
                                if (elements < 4)
                                    return fail(INCORRECT_TYPE, where + u": a programme of fewer than four elements"_s);
                            }
                            addRead(builder, id, programme, titleInFile && descriptionInFile, windowStart, windowEnd);
                        }
                    }
                } else if (key == "n") {
                    ondemand::object channels;
                    if (auto code = value.get_object().get(channels); code)
                        return fail(code, u"Expected a map for \"n\""_s);
                    for (auto channel : channels) {
                        std::string_view id;
                        if (auto code = channel.unescaped_key().get(id); code)
                            return fail(code, u"Bad channel id"_s);
                        ondemand::array names;
                        if (channel.value().get_array().get(names))
                            continue; // names of another kind are no names
                        for (auto element : names) {
                            ondemand::json_type type;
                            if (auto code = element.type().get(type); code)
                                return fail(code, u"Bad name"_s);
                            QString name;
                            if (type == ondemand::json_type::string) {
                                std::string_view view;
                                if (auto code = element.get_string().get(view); code)
                                    return fail(code, u"Bad name"_s);
                                name = QString::fromUtf8(view.data(), qsizetype(view.size()));
                            } else if (type == ondemand::json_type::number || type == ondemand::json_type::boolean) {
                                // Written as text, as the value reads.
                                const std::string_view token = element.raw_json_token();
                                name = QString::fromUtf8(token.data(), qsizetype(token.size()));
                            }
                            if (!name.trimmed().isEmpty())
                                builder.addDisplayName(id, name.trimmed(), limits.maxNamesPerChannel,
                                                       limits.maxNamedChannels);
                        }
                    }
                }
            }
        }();
    }
    if (parser.capacity() > kKeptReaderBytes)
        parser = ondemand::parser(); // lets the large buffers go; a new reader takes none until used
    result.refusedProgrammes = builder.refusedProgrammes();
    result.guide = builder.build();
    return result;
}

EpgParseResult decodeFile(const QString &path, qint64 nowMs, qint64 maxBytes)
{
    QFile file(path);
    EpgParseResult result;
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    if (file.size() > maxBytes) {
        result.error = u"File too large"_s;
        return result;
    }
    // Spare room at the end lets the JSON reader pad the text in place instead of copying it.
    QByteArray bytes;
    bytes.reserve(file.size() + 64);
    bytes.resize(file.size());
    if (file.read(bytes.data(), bytes.size()) != bytes.size()) {
        result.error = file.errorString();
        return result;
    }
    return decode(std::move(bytes), nowMs);
}

} // namespace EpgDiskForm
