#include "catalogue/m3u/m3u_service.h"

#include "platform/async/worker.h"
#include "platform/huge_page_arena.h"
#include "platform/log.h"
#include "platform/net/body_checks.h"
#include "platform/unicode_text.h"

#include <QHash>
#include <QStringDecoder>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <iterator>
#include <thread>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

using namespace Qt::StringLiterals;
using UnicodeText::isAsciiDigit;
using UnicodeText::isPatternSpace;
using UnicodeText::trimmedView;

namespace {

const QString &otherGroup()
{
    static const QString group = u"Diğer"_s;
    return group;
}

// ISO-8859-9 is Latin-1 except for six Turkish letters.
void decodeLatin5(QByteArrayView bytes, char16_t *out)
{
    for (char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        char16_t c = b;
        switch (b) {
        case 0xD0: c = u'Ğ'; break;
        case 0xDD: c = u'İ'; break;
        case 0xDE: c = u'Ş'; break;
        case 0xF0: c = u'ğ'; break;
        case 0xFD: c = u'ı'; break;
        case 0xFE: c = u'ş'; break;
        default: break;
        }
        *out++ = c;
    }
}

char16_t asciiLower(char16_t c) noexcept
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
}

// Case-insensitive match of an ASCII word at `at`. Only ASCII letters fold: a character
// outside ASCII never equals an ASCII one when compared without case.
bool matchesAsciiNoCase(QStringView text, qsizetype at, QLatin1StringView word) noexcept
{
    if (at < 0 || text.size() - at < word.size())
        return false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (asciiLower(text[at + i].unicode()) != char16_t(word[i].unicode()))
            return false;
    }
    return true;
}

bool matchesExact(QStringView text, qsizetype at, QLatin1StringView word) noexcept
{
    if (at < 0 || text.size() - at < word.size())
        return false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (text[at + i].unicode() != char16_t(word[i].unicode()))
            return false;
    }
    return true;
}

// Calls `hit(index)` for every '=', '"' and ',' of the text, in order; eight characters
// at a time where SSE2 is there (every x86-64 processor).
template <typename Hit>
void forEachDelimiter(QStringView text, Hit &&hit)
{
    const char16_t *const s = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i equals = _mm_set1_epi16(u'=');
    const __m128i quote = _mm_set1_epi16(u'"');
    const __m128i comma = _mm_set1_epi16(u',');
    for (; i + 8 <= n; i += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        const __m128i found = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(chunk, equals), _mm_cmpeq_epi16(chunk, quote)),
                                           _mm_cmpeq_epi16(chunk, comma));
        unsigned mask = unsigned(_mm_movemask_epi8(found));
        while (mask) {
            const int bit = __builtin_ctz(mask);
            hit(i + bit / 2);
            mask &= ~(3u << bit);
        }
    }
#endif
    for (; i < n; ++i) {
        if (s[i] == u'=' || s[i] == u'"' || s[i] == u',')
            hit(i);
    }
}

// QStringView::indexOf for one character without the library call: the parser asks it a
// million times per large playlist, mostly for short distances.
qsizetype indexOfChar(QStringView text, char16_t wanted, qsizetype from = 0) noexcept
{
    const char16_t *const s = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = from;
#ifdef __SSE2__
    const __m128i needle = _mm_set1_epi16(short(wanted));
    for (; i + 8 <= n; i += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(chunk, needle));
        if (mask)
            return i + __builtin_ctz(unsigned(mask)) / 2;
    }
#endif
    for (; i < n; ++i) {
        if (s[i] == wanted)
            return i;
    }
    return -1;
}

// Lower case as far as the URL path tests need it: ASCII letters, and the Kelvin sign,
// the one character outside ASCII whose lower case is an ASCII letter.
char16_t pathLower(char16_t c) noexcept
{
    if (c == 0x212A)
        return u'k';
    return asciiLower(c);
}

bool pathEndsWith(QStringView path, QLatin1StringView suffix) noexcept
{
    if (path.size() < suffix.size())
        return false;
    const qsizetype at = path.size() - suffix.size();
    for (qsizetype i = 0; i < suffix.size(); ++i) {
        if (pathLower(path[at + i].unicode()) != char16_t(suffix[i].unicode()))
            return false;
    }
    return true;
}

bool pathContains(QStringView path, QLatin1StringView needle) noexcept
{
    // The needle starts with '/', so only the slashes of the path can begin it.
    for (qsizetype at = indexOfChar(path, u'/'); at >= 0 && at + needle.size() <= path.size();
         at = indexOfChar(path, u'/', at + 1)) {
        qsizetype i = 0;
        while (i < needle.size() && pathLower(path[at + i].unicode()) == char16_t(needle[i].unicode()))
            ++i;
        if (i == needle.size())
            return true;
    }
    return false;
}

// The path of a URL line as a generic URL parser reads it: after the scheme and the
// authority, up to the query or fragment. A line that does not parse as a URL (a port
// that is not a number, an unclosed IPv6 bracket) is taken whole.
QStringView urlPath(QStringView line) noexcept
{
    qsizetype i = 0;
    const qsizetype colon = indexOfChar(line, u':');
    bool scheme = colon > 0;
    for (qsizetype k = 0; scheme && k < colon; ++k) {
        const char16_t c = line[k].unicode();
        scheme = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (k > 0 && (isAsciiDigit(c) || c == u'+' || c == u'-' || c == u'.'));
    }
    if (scheme)
        i = colon + 1;
    if (line.sliced(i).startsWith(u"//")) {
        i += 2;
        const qsizetype authorityStart = i;
        while (i < line.size() && line[i] != u'/' && line[i] != u'?' && line[i] != u'#')
            ++i;
        QStringView authority = line.sliced(authorityStart, i - authorityStart);
        const qsizetype at = authority.lastIndexOf(u'@');
        if (at >= 0)
            authority = authority.sliced(at + 1);
        qsizetype portColon = -1;
        if (authority.startsWith(u'[')) {
            const qsizetype close = authority.indexOf(u']');
            if (close < 0)
                return line;
            if (close + 1 < authority.size()) {
                if (authority[close + 1] != u':')
                    return line;
                portColon = close + 1;
            }
        } else {
            portColon = authority.indexOf(u':');
        }
        if (portColon >= 0) {
            for (qsizetype k = portColon + 1; k < authority.size(); ++k) {
                if (!isAsciiDigit(authority[k].unicode()))
                    return line;
            }
        }
    }
    qsizetype end = i;
    while (end < line.size() && line[end] != u'?' && line[end] != u'#')
        ++end;
    return line.sliced(i, end - i);
}

// `[Ss]\d+\s*[Ee]\d+` anywhere in the name.
bool hasEpisodeMarker(QStringView name) noexcept
{
    const qsizetype n = name.size();
    for (qsizetype i = 0; i + 3 < n; ++i) {
        const char16_t c = name[i].unicode();
        if ((c != u'S' && c != u's') || !isAsciiDigit(name[i + 1].unicode()))
            continue;
        qsizetype k = i + 2;
        while (k < n && isAsciiDigit(name[k].unicode()))
            ++k;
        while (k < n && isPatternSpace(name[k].unicode()))
            ++k;
        if (k + 1 < n && (name[k] == u'E' || name[k] == u'e') && isAsciiDigit(name[k + 1].unicode()))
            return true;
    }
    return false;
}

// The value after "=" at `equals` in the double-quoted form `"..."`: at least one
// character when `allowEmpty` is false. Returns the value's range or nothing.
std::optional<QStringView> quotedValue(QStringView line, qsizetype equals, char16_t quote, bool allowEmpty) noexcept
{
    const qsizetype open = equals + 1;
    if (open >= line.size() || line[open] != quote)
        return std::nullopt;
    const qsizetype close = indexOfChar(line, quote, open + 1);
    if (close < 0 || (!allowEmpty && close == open + 1))
        return std::nullopt;
    return line.sliced(open + 1, close - open - 1);
}

// `"([^"]*)"|'([^']*)'|([^,\n\r]+)` after "group-title=".
std::optional<QStringView> groupValue(QStringView line, qsizetype equals) noexcept
{
    if (auto value = quotedValue(line, equals, u'"', true))
        return value;
    if (auto value = quotedValue(line, equals, u'\'', true))
        return value;
    qsizetype end = equals + 1;
    while (end < line.size() && line[end] != u',' && line[end] != u'\n' && line[end] != u'\r')
        ++end;
    if (end == equals + 1)
        return std::nullopt;
    return line.sliced(equals + 1, end - equals - 1);
}

// An integer; "12.5" gives 12 (the part before a point that is not the first character).
std::optional<qint64> channelNumber(QStringView text) noexcept
{
    if (text.isEmpty())
        return std::nullopt;
    if (auto number = UnicodeText::parseInteger(text))
        return number;
    const qsizetype point = text.indexOf(u'.');
    if (point > 0)
        return UnicodeText::parseInteger(text.first(point));
    return std::nullopt;
}

StreamType kindOfGroup(const QString &group)
{
    // Unicode lower case turns the Turkish capital "İ" into "i" plus a combining dot above;
    // without dropping that dot, upper-case Turkish groups such as "YERLİ DİZİ" or "FİLMLER"
    // would never match their words.
    QString lower = group.toLower();
    lower.remove(QChar(0x0307));
    for (QStringView word : {u"film", u"movie", u"vod", u"sinema"}) {
        if (lower.contains(word))
            return StreamType::movie;
    }
    for (QStringView word : {u"dizi", u"series", u"şov", u"sezon"}) {
        if (lower.contains(word))
            return StreamType::series;
    }
    return StreamType::live;
}

// A line skipped for its length: its number within the text parsed, and its length.
struct LongLine {
    qsizetype number;
    qsizetype length;
};

void logLongLine(qsizetype lineNumber, qsizetype length)
{
    logLine(QString(u"M3UService: satır "_s + QString::number(lineNumber) + u" çok uzun ("_s + QString::number(length)
                    + u" karakter), atlandı"_s));
}

// The UTF-16 units of a thread's block of item texts (see Parser): four huge pages, the texts
// of several pieces.
constexpr qsizetype kTextBlockLength = qsizetype(4 * HugePageArena::kHugePageBytes / sizeof(char16_t));

// Items built by one thread for several pieces, in one list whose room is made once: the
// pieces' items lie in it one run after another, and the list lives until every piece's
// items moved out.
struct ItemChunk {
    QList<M3UChannel> items;
};

// What one piece of a playlist parsed to: its items (a run in a chunk), the overlong lines it
// skipped and its line count (for line numbers in the whole file).
struct PieceResult {
    std::shared_ptr<ItemChunk> chunk;
    M3UChannel *items = nullptr;
    qsizetype count = 0;
    std::vector<LongLine> longLines;
    qsizetype lineCount = 0;
};

// Reads a playlist text in two steps: `read` finds the entries and what room their texts
// need, `build` makes their items with all their texts in a block with room for them. One
// parser serves every piece a thread reads, reusing its list of entries, its block of texts
// (items of later pieces take their texts from the room earlier ones left) and the groups it
// has met.
class Parser {
public:
    // `blockLength`: the UTF-16 units of a new block of texts when the block's room runs out,
    // unless a piece needs more. Pieces of a large file share blocks of a few huge pages,
    // so that only the last page of a thread's last block is filled in part.
    explicit Parser(qsizetype blockLength = 0) : m_blockLength(blockLength) {}
    Parser(const Parser &) = delete;
    Parser &operator=(const Parser &) = delete;
    // The untouched end of the last block goes back to the system: a huge page filled in
    // part would otherwise stay resident whole as long as the catalogue lives.
    ~Parser() { m_room.releaseRest(); }

    QList<M3UChannel> run(QStringView content)
    {
        read(content);
        return build();
    }

    // The entries hold views of `content`, which must live until `build`.
    void read(QStringView content)
    {
        m_entries.clear();
        // An entry takes at least two lines: room for that many is made once, so the list
        // never grows by copying while it is filled.
        const qsizetype lines = qsizetype(std::count(content.utf16(), content.utf16() + content.size(), u'\n'));
        const qsizetype bound = std::max(kMinEntries, lines / 2 + 1);
        if (m_entryRoom < bound) {
            m_entries = HugePageArena::list<Entry>(bound);
            m_entryRoom = bound;
        }
        m_textLength = 0;
        m_longLines.clear();
        m_pending = Pending();
        qsizetype lineNumber = 0;
        qsizetype start = 0;
        while (start <= content.size()) {
            qsizetype end = indexOfChar(content, u'\n', start);
            if (end < 0)
                end = content.size();
            ++lineNumber;
            const qsizetype length = end - start;
            if (length > M3UService::kMaxLineLength) {
                m_longLines.push_back({lineNumber, length});
            } else if (length > 0) {
                handleLine(trimmedView(content.sliced(start, length)));
            }
            start = end + 1;
        }
        m_lineCount = lineNumber;
    }

    QList<M3UChannel> build()
    {
        QList<M3UChannel> items = HugePageArena::list<M3UChannel>(m_entries.size());
        buildInto(items);
        return items;
    }

    // Builds the entries' items at the end of this thread's current chunk of items (a new one
    // when its room is short) and points `result` at them.
    void buildPiece(PieceResult &result)
    {
        const qsizetype count = m_entries.size();
        if (!m_chunk || m_chunkLeft < count) {
            m_chunkLeft = std::max(count, kChunkItems);
            m_chunk = std::make_shared<ItemChunk>();
            m_chunk->items = HugePageArena::list<M3UChannel>(m_chunkLeft);
        }
        const qsizetype first = m_chunk->items.size();
        buildInto(m_chunk->items);
        m_chunkLeft -= count;
        result.chunk = m_chunk;
        result.items = m_chunk->items.data() + first;
        result.count = count;
    }

    const std::vector<LongLine> &longLines() const { return m_longLines; }
    // Lines of the text parsed, counting the (possibly empty) one after the last line break.
    qsizetype lineCount() const { return m_lineCount; }

private:
    // Items of one huge page: a chunk serves a few pieces, and is freed once their items moved
    // on, so few items are held twice at any time.
    static constexpr qsizetype kChunkItems = qsizetype(HugePageArena::kHugePageBytes / sizeof(M3UChannel));

    // Appends the entries' items to `items`, which has room for them.
    void buildInto(QList<M3UChannel> &items)
    {
        if (m_room.left() < m_textLength) {
            m_room.releaseRest();
            m_room = M3UChannel::TextRoom(HugePageArena::textBlock(std::max(m_textLength, m_blockLength)));
        }
        for (const Entry &entry : std::as_const(m_entries))
            items.emplaceBack(entry.texts, entry.group->name, entry.kind, entry.chno, m_room);
    }

    struct Group {
        QString name;
        StreamType kind;
    };

    struct Pending {
        bool active = false;
        QStringView name;
        QStringView logo;
        const Group *group = nullptr;
        std::optional<QStringView> tvgId;
        std::optional<qint64> chno;
    };

    // An entry read, waiting for its item to be built.
    struct Entry {
        M3UChannel::EntryTexts texts;
        const Group *group;
        StreamType kind;
        std::optional<qint64> chno;
    };
    // Entries of half a huge page at least: the one list a thread keeps takes one fault.
    static constexpr qsizetype kMinEntries = qsizetype(HugePageArena::kHugePageBytes / 2 / sizeof(Entry)) + 1;

    void handleLine(QStringView line)
    {
        if (line.isEmpty())
            return;
        const char16_t first = line[0].unicode();
        if (first == u'#') {
            if (matchesExact(line, 0, "#EXTINF"_L1))
                readExtinf(line);
        } else if (first == u'h' && m_pending.active && matchesExact(line, 0, "http"_L1)) {
            emitItem(line);
        }
    }

    void readExtinf(QStringView line)
    {
        Pending pending;
        pending.active = true;

        // One sweep over the line's '=', '"' and ',' signs. Each attribute is the first
        // place where its name ends at an "=" and its value form follows, so the "=" signs
        // are tried left to right (inside values too, as a pattern search would); the
        // commas and the last double quote decide where the name begins.
        std::optional<QStringView> logo, group, tvgId, chno;
        int found = 0;
        qsizetype firstComma = -1;
        qsizetype commaAfterLastQuote = -1;
        bool quoteSeen = false;
        forEachDelimiter(line, [&](qsizetype i) {
            const char16_t c = line[i].unicode();
            if (c == u',') {
                if (firstComma < 0)
                    firstComma = i;
                if (commaAfterLastQuote < 0)
                    commaAfterLastQuote = i;
                return;
            }
            if (c == u'"') {
                quoteSeen = true;
                commaAfterLastQuote = -1;
                return;
            }
            if (found == 4 || i == 0)
                return;
            // Every name ends in 'o', 'd' or 'e' (in either case): a cheap first test.
            switch (asciiLower(line[i - 1].unicode())) {
            case u'o':
                if (!logo && matchesExact(line, i - 8, "tvg-logo"_L1)) {
                    if ((logo = quotedValue(line, i, u'"', false)))
                        ++found;
                } else if (!chno && matchesAsciiNoCase(line, i - 8, "tvg-chno"_L1)) {
                    chno = quotedValue(line, i, u'"', true);
                    if (!chno)
                        chno = quotedValue(line, i, u'\'', true);
                    if (chno)
                        ++found;
                }
                break;
            case u'd':
                if (!tvgId && matchesExact(line, i - 6, "tvg-id"_L1) && (tvgId = quotedValue(line, i, u'"', false)))
                    ++found;
                break;
            case u'e':
                if (!group && matchesAsciiNoCase(line, i - 11, "group-title"_L1) && (group = groupValue(line, i)))
                    ++found;
                break;
            default:
                break;
            }
        });

        // The name follows the first comma after the last double quote, else the first
        // comma; a line without a comma is its own name.
        if (quoteSeen && commaAfterLastQuote >= 0)
            pending.name = trimmedView(line.sliced(commaAfterLastQuote + 1));
        else if (firstComma >= 0)
            pending.name = trimmedView(line.sliced(firstComma + 1));
        else
            pending.name = line;

        if (logo)
            pending.logo = *logo;
        pending.group = &internGroup(group ? trimmedView(*group) : QStringView());
        pending.tvgId = tvgId;
        if (chno)
            pending.chno = channelNumber(trimmedView(*chno));
        m_pending = pending;
    }

    const Group &internGroup(QStringView name)
    {
        if (name.isEmpty())
            name = otherGroup();
        auto it = m_groups.constFind(name);
        if (it != m_groups.constEnd())
            return *it.value();
        auto group = std::make_unique<Group>();
        group->name = name.toString();
        group->kind = kindOfGroup(group->name);
        const Group &stored = *group;
        // The key views the interned text itself, which never moves while the table lives.
        m_groups.insert(QStringView(stored.name), group.get());
        m_groupStore.push_back(std::move(group));
        return stored;
    }

    void emitItem(QStringView url)
    {
        StreamType kind = m_pending.group->kind;
        if (hasEpisodeMarker(m_pending.name)) {
            kind = StreamType::series;
        } else if (kind == StreamType::live) {
            const QStringView path = urlPath(url);
            if (pathEndsWith(path, ".mp4"_L1) || pathEndsWith(path, ".mkv"_L1) || pathEndsWith(path, ".avi"_L1)
                || pathContains(path, "/movie/"_L1))
                kind = StreamType::movie;
        }
        const M3UChannel::EntryTexts texts{m_pending.name, url, m_pending.logo, m_pending.tvgId};
        m_textLength += M3UChannel::textLength(texts);
        m_entries.push_back({texts, m_pending.group, kind, m_pending.chno});
        m_pending = Pending();
    }

    QList<Entry> m_entries;
    qsizetype m_entryRoom = 0; // the entries it holds without growing
    qsizetype m_textLength = 0;
    qsizetype m_blockLength = 0;
    M3UChannel::TextRoom m_room;
    std::shared_ptr<ItemChunk> m_chunk;
    qsizetype m_chunkLeft = 0;
    std::vector<LongLine> m_longLines;
    qsizetype m_lineCount = 0;
    Pending m_pending;
    QHash<QStringView, const Group *> m_groups;
    std::vector<std::unique_ptr<Group>> m_groupStore;
};

// The title part of `(.*?)\s*[Ss](\d+)\s*[Ee](\d+)`, with season and episode digits.
struct SeriesNameMatch {
    QStringView title;
    QStringView season;
};

std::optional<SeriesNameMatch> matchSeriesName(QStringView name) noexcept
{
    const qsizetype n = name.size();
    for (qsizetype m = 0; m + 3 < n; ++m) {
        const char16_t c = name[m].unicode();
        if ((c != u'S' && c != u's') || !isAsciiDigit(name[m + 1].unicode()))
            continue;
        qsizetype k = m + 2;
        while (k < n && isAsciiDigit(name[k].unicode()))
            ++k;
        const qsizetype seasonEnd = k;
        while (k < n && isPatternSpace(name[k].unicode()))
            ++k;
        if (!(k + 1 < n && (name[k] == u'E' || name[k] == u'e') && isAsciiDigit(name[k + 1].unicode())))
            continue;
        // The lazy title ends where the blanks before the marker begin; it cannot span a
        // line terminator, so the match starts after the last one before that point.
        qsizetype titleEnd = m;
        while (titleEnd > 0 && isPatternSpace(name[titleEnd - 1].unicode()))
            --titleEnd;
        qsizetype titleStart = titleEnd;
        while (titleStart > 0 && !UnicodeText::isLineTerminator(name[titleStart - 1].unicode()))
            --titleStart;
        return SeriesNameMatch{name.sliced(titleStart, titleEnd - titleStart), name.sliced(m + 1, seasonEnd - m - 1)};
    }
    return std::nullopt;
}

QList<M3UChannel> parseText(QString content)
{
    return M3UService::parse(content);
}

} // namespace

QString M3UService::decodeTurkishSafe(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;

    text = QString(bytes.size(), Qt::Uninitialized);
    decodeLatin5(bytes, reinterpret_cast<char16_t *>(text.data()));
    return text;
}

QByteArray M3UService::latin5ToUtf8(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    decodeLatin5(bytes, reinterpret_cast<char16_t *>(text.data()));
    return text.toUtf8();
}

std::optional<QString> M3UService::extractUrlTvg(QStringView content)
{
    const qsizetype newline = content.indexOf(u'\n');
    const QStringView line = newline < 0 ? content : content.first(newline + 1);
    qsizetype first = 0;
    while (first < line.size() && UnicodeText::isTrimSpace(line[first].unicode()))
        ++first;
    if (!line.sliced(first).startsWith(u"#EXTM3U"))
        return std::nullopt;

    for (qsizetype at = 0; at < line.size(); ++at) {
        qsizetype equals;
        if (matchesAsciiNoCase(line, at, "url-tvg="_L1))
            equals = at + 7;
        else if (matchesAsciiNoCase(line, at, "x-tvg-url="_L1))
            equals = at + 9;
        else
            continue;
        const auto value = quotedValue(line, equals, u'"', false);
        if (!value)
            continue;
        const QStringView list = trimmedView(*value);
        if (list.isEmpty())
            return std::nullopt;
        const qsizetype comma = list.indexOf(u',');
        return trimmedView(comma < 0 ? list : list.first(comma)).toString();
    }
    return std::nullopt;
}

QList<M3UChannel> M3UService::parse(QStringView content)
{
    Parser parser;
    QList<M3UChannel> items = parser.run(content);
    for (const LongLine &line : parser.longLines())
        logLongLine(line.number, line.length);
    return items;
}

namespace {

// The text of `bytes` as decodeTurkishSafe reads the whole playlist they belong to, written
// into `text`, whose allocation is reused from piece to piece.
void decodePieceInto(QByteArrayView bytes, bool utf8, QString &text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const qsizetype room = utf8 ? decoder.requiredSpace(bytes.size()) : bytes.size();
    // The room behind the text's start: a block that starts on a huge page has free space
    // in front, which resizing does not use.
    if (text.isNull() || text.capacity() - text.data_ptr().freeSpaceAtBegin() < room)
        text = HugePageArena::textBlock(room);
    text.resize(room); // within the allocation: nothing is filled
    if (!utf8) {
        decodeLatin5(bytes, reinterpret_cast<char16_t *>(text.data()));
        return;
    }
    const QChar *end = decoder.appendToBuffer(text.data(), bytes);
    text.resize(end - text.constData());
}

// The text of `bytes` as decodeTurkishSafe reads the whole playlist they belong to.
QString decodePiece(QByteArrayView bytes, bool utf8)
{
    if (utf8) {
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        return decoder.decode(bytes);
    }
    QString text(bytes.size(), Qt::Uninitialized);
    decodeLatin5(bytes, reinterpret_cast<char16_t *>(text.data()));
    return text;
}

// Parses a piece's decoded `text` with `parser`.
void parseDecoded(Parser &parser, QStringView text, PieceResult &result)
{
    parser.read(text);
    parser.buildPiece(result);
    result.longLines = parser.longLines();
    result.lineCount = parser.lineCount();
}

// Decodes `bytes` into `text` (reused from piece to piece) and parses it with `parser`.
void parsePiece(Parser &parser, QString &text, QByteArrayView bytes, bool utf8, PieceResult &result)
{
    decodePieceInto(bytes, utf8, text);
    parseDecoded(parser, text, result);
}

// Moves a piece's items to the end of `items`, in file order, logs its skipped lines with
// their numbers in the whole file, and frees the piece's own list.
void appendPiece(PieceResult &result, std::vector<M3UChannel> &items, qsizetype &firstLine)
{
    for (const LongLine &line : result.longLines)
        logLongLine(firstLine + line.number, line.length);
    // Each piece but the last ends with a line break, after which its parser counted one
    // more (empty) line: that line is the next piece's first.
    firstLine += result.lineCount - 1;
    std::move(result.items, result.items + result.count, std::back_inserter(items));
    result.chunk.reset();
    result.items = nullptr;
}

// Cuts the playlist into pieces of about `target` bytes, each ending just before a line that
// begins with "#EXTINF". An entry's "#EXTINF" line and its address line never fall into
// different pieces, and a new "#EXTINF" line drops whatever entry was pending, so parsing
// the pieces apart gives what parsing the whole gives.
std::vector<QByteArrayView> cutAtEntries(QByteArrayView bytes, qsizetype target)
{
    std::vector<QByteArrayView> pieces;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.size();
        if (bytes.size() - start > target) {
            const qsizetype cut = bytes.indexOf("\n#EXTINF", start + target);
            if (cut >= 0)
                end = cut + 1;
        }
        pieces.push_back(bytes.sliced(start, end - start));
        start = end;
    }
    return pieces;
}

} // namespace

bool M3UService::hasOnlyOtherStreams(QByteArrayView bytes)
{
    const Schemes found = streamSchemes(bytes);
    return found.other && !found.http;
}

std::vector<M3UChannel> M3UService::parseBytes(QByteArrayView bytes, bool *wasUtf8, qsizetype pieceBytes)
{
    const bool utf8 = UnicodeText::isValidUtf8(bytes);
    if (wasUtf8)
        *wasUtf8 = utf8;
    // Pieces decoded and parsed on up to eight threads: the decoded text of a piece lives only
    // while it is parsed, so no UTF-16 copy of the whole file is ever made.
    const unsigned cores = std::min(std::max(1u, std::thread::hardware_concurrency()), 8u);
    // Pieces under a megabyte: a thread's decoded text stays small, and since a thread builds
    // the items and texts of all its pieces in shared blocks, small pieces cost no more pages.
    if (pieceBytes <= 0)
        pieceBytes = kPieceBytes;
    const std::vector<QByteArrayView> pieces = cutAtEntries(bytes, pieceBytes);
    std::vector<PieceResult> results(pieces.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        // The parser's entries and block of texts and the decoded text's buffer serve every
        // piece of this thread.
        Parser parser(kTextBlockLength);
        QString text;
        for (size_t i = next++; i < pieces.size(); i = next++)
            parsePiece(parser, text, pieces[i], utf8, results[i]);
    };
    const unsigned threads = unsigned(std::min<size_t>(cores, pieces.size()));
    std::vector<std::thread> helpers;
    for (unsigned i = 1; i < threads; ++i)
        helpers.emplace_back(work);
    work();
    for (std::thread &helper : helpers)
        helper.join();

    size_t total = 0;
    for (const PieceResult &result : results)
        total += size_t(result.count);
    std::vector<M3UChannel> items;
    HugePageArena::reserve(items, total);
    qsizetype firstLine = 0;
    for (PieceResult &result : results)
        appendPiece(result, items, firstLine);
    return items;
}

std::optional<QString> M3UService::extractUrlTvg(QByteArrayView bytes, bool utf8)
{
    const qsizetype newline = bytes.indexOf('\n');
    return extractUrlTvg(decodePiece(newline < 0 ? bytes : bytes.first(newline + 1), utf8));
}

namespace {

// What one pass over a playlist file gives: its items in file order, and what the loader
// learns of the file on the way.
struct FilePass {
    std::vector<M3UChannel> items;
    bool validUtf8 = true; // false: some piece was not UTF-8, and the pass stopped parsing
    bool anyHttp = false;  // of the pieces that gave no items: a line with an http(s) stream
    bool anyOther = false; // ... or with a stream of another scheme
    std::optional<QString> epgUrl;
    bool complete = false;
    bool webPage = false;
};

// The room a piece's buffer keeps beyond the piece for the entry carried over from the piece
// before (longer entries get a larger buffer).
constexpr qsizetype kCarriedEntryBytes = 64 * 1024;

// Where the last line that begins with "#EXTINF" begins in `bytes` (a cut point: what lies
// before and after parse apart as they parse together), or -1 for none past the start.
qsizetype lastEntryCut(QByteArrayView bytes)
{
    const qsizetype at = bytes.lastIndexOf("\n#EXTINF");
    return at < 0 ? -1 : at + 1;
}

// One pass over the sealed file: a reader thread (the caller) reads, authenticates and
// decrypts it in order, cuts it into pieces just before "#EXTINF" lines and queues them;
// up to eight threads decode and parse the pieces. Only a few pieces are ever in memory:
// the reader waits while the queue is full, and a piece's bytes go back to the reader as soon
// as they are decoded, its buffer then holding a later piece. Decoded as UTF-8 when `utf8`,
// else as Latin-5. Raises when the file cannot be read or fails its authentication.
FilePass parseFilePass(const ProtectedFile &file, bool utf8, qsizetype pieceBytes)
{
    ProtectedFile::Reader reader(file);
    const qint64 size = reader.size();
    const unsigned cores = std::min(std::max(1u, std::thread::hardware_concurrency()), 8u);
    if (pieceBytes <= 0)
        pieceBytes = M3UService::kPieceBytes; // as parseBytes chooses
    // Ranges are read at multiples of the reader's alignment.
    constexpr qsizetype kAlign = ProtectedFile::Reader::kAlignment;
    pieceBytes = std::max(kAlign, (pieceBytes + kAlign - 1) / kAlign * kAlign);

    struct Result : PieceResult {
        qsizetype bytes = 0;
        bool done = false; // parsed (or skipped); guarded by the queue's mutex
    };
    struct Piece {
        Result *result;
        QByteArray bytes;
    };
    FilePass pass;
    std::mutex mutex;
    std::condition_variable ready;
    std::condition_variable room;
    std::deque<Piece> queue;
    std::deque<Result> results; // grows at its end only: the workers' references stay valid
    std::vector<QByteArray> spare; // buffers of decoded pieces, for the reader to fill again
    bool finished = false;
    std::atomic<bool> invalid{false};
    // Reading and decrypting a piece takes a fraction of the time parsing it does, so two
    // pieces waiting keep every parser busy; the more wait, the more of the file is held.
    const size_t maxQueued = 2;

    // The items of finished pieces move into the one list in file order as soon as every
    // earlier piece is in, and a thread's chunk of items is freed once its last piece moved
    // on, instead of every piece's items living until a merge at the end beside the whole
    // list (a gigabyte playlist's items twice over).
    std::mutex mergeMutex;
    size_t merged = 0;
    qsizetype firstLine = 0;
    auto mergeReady = [&] {
        for (;;) {
            Result *result = nullptr;
            {
                std::lock_guard lock(mutex);
                if (merged < results.size() && results[merged].done)
                    result = &results[merged];
            }
            if (!result)
                return;
            if (pass.items.capacity() < pass.items.size() + size_t(result->count)) {
                // Sized from what the pieces so far hold per byte, with a margin: the list
                // is then made once, and its untouched end costs no memory.
                qint64 readBytes = 0;
                size_t readItems = pass.items.size() + size_t(result->count);
                {
                    std::lock_guard lock(mutex);
                    for (size_t i = 0; i <= merged; ++i)
                        readBytes += results[i].bytes;
                }
                const double perByte = double(readItems) / double(std::max<qint64>(readBytes, 1));
                const size_t estimate = size_t(perByte * double(size) * 1.25) + 1024;
                HugePageArena::reserve(pass.items, std::max(estimate, 2 * pass.items.capacity()));
            }
            appendPiece(*result, pass.items, firstLine);
            ++merged;
        }
    };

    auto work = [&] {
        Parser parser(kTextBlockLength);
        QString text;
        for (;;) {
            Piece piece;
            {
                std::unique_lock lock(mutex);
                ready.wait(lock, [&] { return !queue.empty() || finished; });
                if (queue.empty())
                    return;
                piece = std::move(queue.front());
                queue.pop_front();
            }
            room.notify_one();
            if (invalid.load(std::memory_order_relaxed))
                continue;
            if (utf8 && !UnicodeText::isValidUtf8(piece.bytes)) {
                invalid = true;
                continue;
            }
            decodePieceInto(piece.bytes, utf8, text);
            // Found before the bytes go back (it stops at the first http line); it counts only
            // for a piece that gives no items.
            const M3UService::Schemes schemes = M3UService::streamSchemes(piece.bytes);
            {
                std::lock_guard lock(mutex);
                spare.push_back(std::move(piece.bytes));
            }
            parseDecoded(parser, text, *piece.result);
            const bool empty = piece.result->count == 0;
            {
                std::lock_guard lock(mutex);
                pass.anyHttp = pass.anyHttp || (empty && schemes.http);
                pass.anyOther = pass.anyOther || (empty && schemes.other);
                piece.result->done = true;
            }
            // One merger at a time; a piece that finds the merger busy is taken by it, or by
            // the last merge after the workers stopped.
            if (std::unique_lock lock(mergeMutex, std::try_to_lock); lock.owns_lock())
                mergeReady();
        }
    };
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < cores; ++i)
        workers.emplace_back(work);
    auto stopWorkers = [&] {
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        ready.notify_all();
        for (std::thread &worker : workers)
            worker.join();
        workers.clear();
    };

    try {
        QByteArray head; // the start of the text, as far as the web-page check looks
        constexpr qsizetype kHeadBytes = 3 + 1024;
        bool first = true;
        qint64 offset = 0;
        // The buffer being filled: the entry carried over from the last piece, then the bytes
        // read after it. Buffers of decoded pieces are filled again, so the reader touches
        // fresh memory only for the few pieces in flight at once.
        QByteArray buffer;
        auto usable = [](QByteArray &bytes) {
            return bytes.isNull() ? 0 : bytes.capacity() - bytes.data_ptr().freeSpaceAtBegin();
        };
        while (offset < size && !invalid) {
            const qsizetype length = qsizetype(std::min<qint64>(pieceBytes, size - offset));
            const qsizetype kept = buffer.size();
            if (usable(buffer) < kept + length) {
                QByteArray fresh;
                {
                    std::lock_guard lock(mutex);
                    if (!spare.empty()) {
                        fresh = std::move(spare.back());
                        spare.pop_back();
                    }
                }
                // Room for a piece and an entry carried over; an entry longer than a piece
                // grows its buffer by doubling.
                if (usable(fresh) < kept + length)
                    fresh = HugePageArena::byteBlock(0, std::max(kept + length + kCarriedEntryBytes, 2 * kept));
                fresh.resize(kept + length); // within the allocation: nothing is filled
                std::copy_n(buffer.constData(), kept, fresh.data());
                buffer = std::move(fresh);
            } else {
                buffer.resize(kept + length);
            }
            reader.readAuthenticated(offset, buffer.data() + kept, length);
            offset += length;
            if (head.size() < kHeadBytes)
                head += QByteArrayView(buffer).sliced(kept).first(std::min(length, kHeadBytes - head.size()));
            const bool last = offset == size;
            const qsizetype cut = last ? buffer.size() : lastEntryCut(buffer);
            if (cut <= 0)
                continue; // one entry longer than a piece: read on
            Piece piece;
            QByteArray carried = buffer.sliced(cut); // a copy of the one entry
            buffer.resize(cut);
            piece.bytes = std::move(buffer);
            buffer = std::move(carried);
            if (first) {
                pass.epgUrl = M3UService::extractUrlTvg(QByteArrayView(piece.bytes), utf8);
                first = false;
            }
            // The last piece starts at an "#EXTINF" line (or is the whole text): whether an
            // entry is left without its address shows there alone.
            if (last)
                pass.complete = BodyChecks::m3uComplete(piece.bytes);
            std::unique_lock lock(mutex);
            room.wait(lock, [&] { return queue.size() < maxQueued; });
            results.emplace_back();
            piece.result = &results.back();
            piece.result->bytes = piece.bytes.size();
            queue.push_back(std::move(piece));
            lock.unlock();
            ready.notify_one();
        }
        pass.webPage = BodyChecks::isWebPage(head);
    } catch (...) {
        invalid = true; // the workers drop what is queued
        stopWorkers();
        throw;
    }
    stopWorkers();
    if (invalid) {
        pass.validUtf8 = false;
        pass.items = {};
        return pass;
    }
    // Nothing read may be trusted before the whole file proved authentic.
    reader.verify();
    mergeReady();
    return pass;
}

} // namespace

M3UService::Schemes M3UService::streamSchemes(QByteArrayView bytes)
{
    Schemes found;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        QByteArrayView line = bytes.sliced(start, end - start).trimmed();
        start = end + 1;
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // The parser takes any line that starts with "http" as an item's address: such a
        // line is never counted among the other streams, whatever follows.
        if (line.startsWith("http")) {
            found.http = true;
            return found;
        }
        const qsizetype separator = line.indexOf("://");
        if (separator <= 0)
            continue;
        const QByteArrayView scheme = line.first(separator);
        if (!std::all_of(scheme.begin(), scheme.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+'
                    || c == '-' || c == '.';
            }))
            continue;
        if (scheme.compare("http", Qt::CaseInsensitive) == 0 || scheme.compare("https", Qt::CaseInsensitive) == 0) {
            found.http = true;
            return found;
        }
        found.other = true;
    }
    return found;
}

M3UService::Playlist M3UService::readPlaylistFile(const ProtectedFile &file, qsizetype pieceBytes)
{
    FilePass pass = parseFilePass(file, true, pieceBytes);
    // Not UTF-8 somewhere: the whole playlist reads as Latin-5, as decodeTurkishSafe reads it.
    const bool utf8 = pass.validUtf8;
    if (!utf8)
        pass = parseFilePass(file, false, pieceBytes);
    Playlist out;
    out.wasUtf8 = utf8;
    out.epgUrl = std::move(pass.epgUrl);
    out.complete = pass.complete;
    out.webPage = pass.webPage;
    out.onlyOtherStreams = pass.items.empty() && pass.anyOther && !pass.anyHttp;
    auto items = std::make_shared<std::vector<M3UChannel>>(std::move(pass.items));
    // Grouped straight from the items into the published list: no list of copies of every
    // episode on the way, and no second list of the series.
    out.series = std::make_shared<const std::vector<TVSeries>>(groupSeriesOf<std::vector<TVSeries>>(*items, true));
    out.items = std::move(items);
    return out;
}

QCoro::Task<QList<M3UChannel>> M3UService::parseInBackground(QString content)
{
    // The task is made outside the co_await expression: GCC 12 mishandles temporaries
    // inside it.
    QCoro::Task<QList<M3UChannel>> parsed = runInWorker(parseText, std::move(content));
    co_return co_await std::move(parsed);
}

QList<TVSeries> M3UService::groupSeries(const QList<M3UChannel> &items)
{
    return groupSeriesOf<QList<TVSeries>>(items, false);
}

template <typename Series, typename Items>
Series M3UService::groupSeriesOf(const Items &items, bool seriesOnly)
{
    // Each series' name and first episode, in the order found; the series are made once
    // their number is known, so that their list is made once at its size.
    struct First {
        QString key;
        const M3UChannel *item;
    };
    std::vector<First> firsts;
    QHash<QString, qsizetype> indexByKey;
    // Where each item goes, found first, so that every season's list is made once at its
    // size instead of growing by copies.
    struct Place {
        const M3UChannel *item;
        qsizetype series;
        int season;
    };
    std::vector<Place> places;
    // Room never touched costs no memory; on huge pages the part filled takes a fault per
    // 2 MiB.
    HugePageArena::reserve(places, size_t(std::size(items)));
    QHash<std::pair<qsizetype, int>, qsizetype> seasonSizes;
    for (const M3UChannel &item : items) {
        if (seriesOnly && item.type() != StreamType::series)
            continue;
        QString key;
        int season = 1;
        if (const auto match = matchSeriesName(item.name())) {
            key = trimmedView(match->title).toString();
            key.replace(u'-', u' ').replace(u'_', u' ');
            if (const auto number = UnicodeText::parseInteger(match->season);
                number && *number >= std::numeric_limits<int>::min() && *number <= std::numeric_limits<int>::max())
                season = int(*number);
        } else {
            const QStringView name = item.name();
            qsizetype cut = 0;
            while (cut < name.size() && name[cut] != u'-' && name[cut] != u'_')
                ++cut;
            key = trimmedView(name.first(cut)).toString();
        }
        auto it = indexByKey.constFind(key);
        qsizetype index;
        if (it == indexByKey.constEnd()) {
            index = qsizetype(firsts.size());
            indexByKey.insert(key, index);
            firsts.push_back({std::move(key), &item});
        } else {
            index = it.value();
        }
        places.push_back({&item, index, season});
        ++seasonSizes[{index, season}];
    }
    using Index = typename Series::size_type;
    Series series;
    series.reserve(Index(firsts.size()));
    for (First &first : firsts) {
        TVSeries::Fields fields;
        fields.name = std::move(first.key);
        fields.logo = first.item->logo();
        fields.group = UnicodeText::trimmed(first.item->group());
        series.push_back(TVSeries(std::move(fields)));
    }
    firsts = {};
    for (auto it = seasonSizes.cbegin(); it != seasonSizes.cend(); ++it)
        series[Index(it.key().first)].seasons[it.key().second].reserve(it.value());
    for (const Place &place : places)
        series[Index(place.series)].seasons[place.season].append(*place.item);
    return series;
}
