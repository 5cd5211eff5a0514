#include "metadata/title_patterns.h"

#include "platform/unicode_text.h"

#include <array>
#include <string_view>
#include <vector>

using namespace Qt::StringLiterals;
using UnicodeText::isAsciiDigit;
using UnicodeText::isPatternSpace;
using UnicodeText::isWordChar;

namespace {

// Scanners read a view and write into a buffer that lives on the stack for titles of
// ordinary length, so cleaning a catalogue allocates nothing but the results.
using View = std::u16string_view;

class Buffer {
public:
    Buffer() = default;
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;

    void clear() noexcept { m_size = 0; }
    void append(char16_t c)
    {
        if (Q_UNLIKELY(m_size == m_capacity))
            grow(m_size + 1);
        m_data[m_size++] = c;
    }
    void append(const char16_t *text, qsizetype n)
    {
        if (Q_UNLIKELY(m_size + n > m_capacity))
            grow(m_size + n);
        std::copy(text, text + n, m_data + m_size);
        m_size += n;
    }
    void truncate(qsizetype n) noexcept { m_size = std::min(n, m_size); }
    char16_t *data() noexcept { return m_data; }
    const char16_t *data() const noexcept { return m_data; }
    qsizetype size() const noexcept { return m_size; }
    char16_t &operator[](qsizetype i) noexcept { return m_data[i]; }

private:
    // Long titles only; kept out of line so that `append` stays small enough to inline.
    Q_DECL_COLD_FUNCTION Q_NEVER_INLINE void grow(qsizetype needed)
    {
        std::u16string bigger(size_t(std::max(needed, 2 * m_capacity)), u'\0');
        std::copy(m_data, m_data + m_size, bigger.data());
        m_heap.swap(bigger);
        m_data = m_heap.data();
        m_capacity = qsizetype(m_heap.size());
    }

    char16_t m_local[256];
    std::u16string m_heap;
    char16_t *m_data = m_local;
    qsizetype m_size = 0;
    qsizetype m_capacity = 256;
};

View viewOf(const Buffer &buffer) noexcept
{
    return View(buffer.data(), size_t(buffer.size()));
}

// The character at `i`, or 0 outside the text: 0 is neither a word character, a digit
// nor white space, which is how the patterns treat the ends of the text.
char16_t at(View s, qsizetype i) noexcept
{
    return (i >= 0 && i < qsizetype(s.size())) ? s[size_t(i)] : char16_t(0);
}

bool boundary(View s, qsizetype i) noexcept
{
    return isWordChar(at(s, i - 1)) != isWordChar(at(s, i));
}

char16_t asciiUpper(char16_t c) noexcept
{
    return (c >= u'a' && c <= u'z') ? char16_t(c - (u'a' - u'A')) : c;
}

// Case-insensitive equality with an ASCII letter of a pattern: only ASCII letters fold.
bool sameLetter(char16_t c, char16_t upperAscii) noexcept
{
    return asciiUpper(c) == upperAscii;
}

bool isTurkishLetter(char16_t c) noexcept
{
    switch (c) {
    case u'Ç': case u'Ğ': case u'İ': case u'Ö': case u'Ş': case u'Ü':
    case u'ç': case u'ğ': case u'ı': case u'ö': case u'ş': case u'ü':
        return true;
    default:
        return false;
    }
}

// [A-Za-zÇĞİÖŞÜçğıöşü]
bool isTitleLetter(char16_t c) noexcept
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || isTurkishLetter(c);
}

qsizetype digitRun(View s, qsizetype from) noexcept
{
    qsizetype i = from;
    while (isAsciiDigit(at(s, i)))
        ++i;
    return i - from;
}

View toView(QStringView view) noexcept
{
    return View(reinterpret_cast<const char16_t *>(view.utf16()), size_t(view.size()));
}

QString toQString(const Buffer &text)
{
    return QString(reinterpret_cast<const QChar *>(text.data()), text.size());
}

// Copies `in` to `out`, replacing every match that `matchAt(in, p)` reports (its end, or
// -1) by `replacement` (nothing when 0). Matching resumes at the end of each match.
template <typename MatchAt>
void replaceAll(View in, Buffer &out, char16_t replacement, MatchAt &&matchAt)
{
    out.clear();
    const qsizetype n = qsizetype(in.size());
    qsizetype p = 0;
    while (p < n) {
        const qsizetype end = matchAt(in, p);
        if (end > p) {
            if (replacement)
                out.append(replacement);
            p = end;
        } else {
            out.append(in[size_t(p)]);
            ++p;
        }
    }
}

// ---- bracket prefix -------------------------------------------------------------------

void removeBracketPrefix(View in, Buffer &out)
{
    size_t cut = 0;
    if (!in.empty() && (in[0] == u'[' || in[0] == u'(')) {
        for (size_t j = 1; j < in.size(); ++j) {
            const char16_t c = in[j];
            if (UnicodeText::isLineTerminator(c))
                break;
            if (c == u']' || c == u')') {
                cut = j + 1;
                break;
            }
        }
    }
    out.clear();
    out.append(in.data() + cut, qsizetype(in.size() - cut));
}

// ---- rating prefix --------------------------------------------------------------------

qsizetype ratingPrefixAt(View s, qsizetype p)
{
    const char16_t first = asciiUpper(at(s, p));
    if ((first != u'I' && first != u'T') || !boundary(s, p))
        return -1;
    if (!sameLetter(at(s, p + 1), u'M') || !sameLetter(at(s, p + 2), u'D') || !sameLetter(at(s, p + 3), u'B'))
        return -1;
    qsizetype q = p + 4;
    if (!boundary(s, q))
        return -1;
    while (isPatternSpace(at(s, q)))
        ++q;
    // (?:top\s*\d+\s*)?
    if (sameLetter(at(s, q), u'T') && sameLetter(at(s, q + 1), u'O') && sameLetter(at(s, q + 2), u'P')) {
        qsizetype t = q + 3;
        while (isPatternSpace(at(s, t)))
            ++t;
        const qsizetype digits = digitRun(s, t);
        if (digits > 0) {
            t += digits;
            while (isPatternSpace(at(s, t)))
                ++t;
            q = t;
        }
    }
    const char16_t sign = at(s, q);
    if (sign == u':' || sign == u'#' || sign == u'-')
        ++q;
    while (isPatternSpace(at(s, q)))
        ++q;
    // (?:\d{1,3}(?:[.,]\d+)?(?!\d))?: only the longest digit prefix can succeed, since a
    // shorter one is followed by a digit.
    const qsizetype digits = digitRun(s, q);
    if (digits >= 1 && digits <= 3) {
        qsizetype e = q + digits;
        const char16_t point = at(s, e);
        if ((point == u'.' || point == u',') && isAsciiDigit(at(s, e + 1)))
            e += 1 + digitRun(s, e + 1);
        return e;
    }
    return q;
}

// ---- season and episode markers ----------------------------------------------------------

// S\d{1,2}\s?E\d{1,2}
qsizetype seasonEpisodeAt(View s, qsizetype p)
{
    if (!sameLetter(at(s, p), u'S'))
        return -1;
    const qsizetype digits = digitRun(s, p + 1);
    if (digits < 1 || digits > 2)
        return -1;
    qsizetype q = p + 1 + digits;
    if (isPatternSpace(at(s, q)))
        ++q;
    if (!sameLetter(at(s, q), u'E'))
        return -1;
    const qsizetype episode = digitRun(s, q + 1);
    if (episode < 1)
        return -1;
    return q + 1 + std::min<qsizetype>(episode, 2);
}

// \b\d{1,2}x\d{1,2}\b
qsizetype crossMarkerAt(View s, qsizetype p)
{
    if (!isAsciiDigit(at(s, p)) || !boundary(s, p))
        return -1;
    const qsizetype season = digitRun(s, p);
    if (season > 2 || !sameLetter(at(s, p + season), u'X'))
        return -1;
    const qsizetype episode = digitRun(s, p + season + 1);
    if (episode < 1 || episode > 2)
        return -1;
    const qsizetype end = p + season + 1 + episode;
    return boundary(s, end) ? end : -1;
}

// One pattern letter matched without case: ASCII letters fold, and so do ö/Ö and ü/Ü.
bool sameNoCase(char16_t c, char16_t patternLetter) noexcept
{
    switch (patternLetter) {
    case u'ö': return c == u'ö' || c == u'Ö';
    case u'ü': return c == u'ü' || c == u'Ü';
    default: return sameLetter(c, asciiUpper(patternLetter));
    }
}

// \b<word>\s?\d{1,2}\b
qsizetype numberedWordAt(View s, qsizetype p, std::u16string_view word)
{
    if (!sameNoCase(at(s, p), word[0]) || !boundary(s, p))
        return -1;
    for (size_t i = 1; i < word.size(); ++i) {
        if (!sameNoCase(at(s, p + qsizetype(i)), word[i]))
            return -1;
    }
    qsizetype q = p + qsizetype(word.size());
    if (isPatternSpace(at(s, q)))
        ++q;
    const qsizetype digits = digitRun(s, q);
    if (digits < 1 || digits > 2 || !boundary(s, q + digits))
        return -1;
    return q + digits;
}

// ---- release tags --------------------------------------------------------------------------

constexpr const char16_t *kTags[] = {
    u"1080p?", u"720p?", u"2160p?", u"4[Kk]", u"UHD", u"FULL\\s?HD", u"FHD", u"HD", u"SD", u"3D",
    u"H\\.?26[45]", u"HEVC", u"x26[45]", u"AVC", u"WEB-?DL", u"BluRay", u"BRRip", u"DVDRip", u"REMASTERED",
    u"WEBRip", u"HDR", u"10bit", u"ENG?", u"GER", u"FRA", u"ITA", u"ESP", u"Dual", u"Multi", u"Sub", u"Dub",
    u"Softsub", u"AAC", u"DTS", u"AC3", u"DD\\+?5\\.1", u"Netflix", u"Amazon", u"Disney\\+?", u"AppleTV\\+?",
    u"HBO", u"NF", u"AMZN", u"DSNP", u"YTS", u"RARBG", u"PSA", u"EVO", u"FGT", u"GalaxyRG", u"MeGusta", u"SARDU",
    u"TR", u"TURKCE", u"TURKİSH", u"DUBLAJ", u"ALTYAZI", u"ALTYAZILI", u"SANSURSUZ", u"SİNEMA", u"VAKTI",
    u"ORIJINAL", u"Dizi", u"Film", u"HD İZLE", u"HIZLI", u"KESİNTİSİZ", u"Yeni", u"Güncel", u"Orijinal"};
static_assert(std::size(kTags) == 70);

// One element of a tag: a character (or a two-character class), white space, optional or not.
struct TagElement {
    char16_t first = 0;
    char16_t second = 0; // the other case, or the other member of a class; 0 when none
    bool space = false;
    bool optional = false;

    bool accepts(char16_t c) const noexcept
    {
        if (space)
            return isPatternSpace(c);
        return c == first || (second && c == second);
    }
};

using Tag = std::vector<TagElement>;

// The character with its case partner as a case-insensitive pattern sees it.
TagElement letter(char16_t c)
{
    TagElement e;
    e.first = c;
    if (c >= u'a' && c <= u'z')
        e.second = char16_t(c - (u'a' - u'A'));
    else if (c >= u'A' && c <= u'Z')
        e.second = char16_t(c + (u'a' - u'A'));
    else if (c == u'ö' || c == u'Ö')
        e.second = c == u'ö' ? u'Ö' : u'ö';
    else if (c == u'ü' || c == u'Ü')
        e.second = c == u'ü' ? u'Ü' : u'ü';
    return e;
}

Tag compileTag(std::u16string_view fragment)
{
    Tag tag;
    for (size_t i = 0; i < fragment.size(); ++i) {
        const char16_t c = fragment[i];
        if (c == u'?') {
            tag.back().optional = true;
        } else if (c == u'\\') {
            const char16_t escaped = fragment[++i];
            TagElement e;
            if (escaped == u's')
                e.space = true;
            else
                e.first = escaped;
            tag.push_back(e);
        } else if (c == u'[') {
            // Two-member classes only: [45] and [Kk].
            TagElement e = letter(fragment[i + 1]);
            if (!e.second)
                e.second = fragment[i + 2];
            tag.push_back(e);
            i += 3;
        } else {
            tag.push_back(letter(c));
        }
    }
    return tag;
}

struct TagTable {
    struct Entry {
        Tag tag;
        // A tag of ASCII word characters only must cover a whole word to end at a word
        // boundary, so words of another length can be passed over.
        bool wordOnly = true;
        qsizetype minLength = 0;
        qsizetype maxLength = 0;
    };
    std::vector<Entry> tags;
    // For each ASCII character, the tags that begin with it (in either case), in list order.
    std::array<std::vector<int>, 128> byFirst;

    TagTable()
    {
        for (const char16_t *fragment : kTags) {
            Entry entry;
            entry.tag = compileTag(fragment);
            for (const TagElement &e : entry.tag) {
                entry.wordOnly = entry.wordOnly && !e.space && isWordChar(e.first) && (!e.second || isWordChar(e.second));
                entry.minLength += e.optional ? 0 : 1;
                entry.maxLength += 1;
            }
            tags.push_back(std::move(entry));
        }
        for (int t = 0; t < int(tags.size()); ++t) {
            const TagElement &e = tags[size_t(t)].tag.front();
            byFirst[e.first].push_back(t);
            if (e.second && e.second < 128)
                byFirst[e.second].push_back(t);
        }
    }
};

const TagTable &tagTable()
{
    static const TagTable table;
    return table;
}

// The end of the first way `tag` matches at `p` and is followed by a word boundary, trying
// an optional element first with and then without it, as a backtracking engine does.
qsizetype tagEnd(View s, const Tag &tag, size_t element, qsizetype p)
{
    if (element == tag.size())
        return boundary(s, p) ? p : -1;
    const TagElement &e = tag[element];
    if (e.accepts(at(s, p))) {
        const qsizetype end = tagEnd(s, tag, element + 1, p + 1);
        if (end >= 0)
            return end;
    }
    return e.optional ? tagEnd(s, tag, element + 1, p) : -1;
}

qsizetype releaseTagAt(View s, qsizetype p)
{
    const char16_t c = at(s, p);
    if (c >= 128 || !isWordChar(c) || isWordChar(at(s, p - 1)))
        return -1;
    qsizetype word = 1;
    while (isWordChar(at(s, p + word)))
        ++word;
    const TagTable &table = tagTable();
    for (int t : table.byFirst[c]) {
        const TagTable::Entry &entry = table.tags[size_t(t)];
        if (entry.wordOnly && (word < entry.minLength || word > entry.maxLength))
            continue;
        const qsizetype end = tagEnd(s, entry.tag, 0, p);
        if (end >= 0)
            return end;
    }
    return -1;
}

// ---- years -------------------------------------------------------------------------------------

qsizetype parenYearAt(View s, qsizetype p)
{
    if (at(s, p) != u'(')
        return -1;
    for (qsizetype i = 1; i <= 4; ++i) {
        if (!isAsciiDigit(at(s, p + i)))
            return -1;
    }
    return at(s, p + 5) == u')' ? p + 6 : -1;
}

qsizetype yearAt(View s, qsizetype p)
{
    const char16_t c0 = at(s, p);
    const char16_t c1 = at(s, p + 1);
    if (!((c0 == u'1' && c1 == u'9') || (c0 == u'2' && c1 == u'0')))
        return -1;
    if (!isAsciiDigit(at(s, p + 2)) || !isAsciiDigit(at(s, p + 3)) || isWordChar(at(s, p + 4)))
        return -1;
    // A word boundary before the year, or a letter right before it ("Title2010").
    const char16_t before = at(s, p - 1);
    if (isWordChar(before) && !isTitleLetter(before))
        return -1;
    return p + 4;
}

// ---- separators and blanks -----------------------------------------------------------------

bool isSeparator(char16_t c) noexcept
{
    switch (c) {
    case u'.': case u'-': case u'_': case u'+': case u'(': case u')': case u'[': case u']': case u':': case u'!':
    case u'|':
        return true;
    default:
        return false;
    }
}

void blankSeparators(View in, Buffer &out)
{
    out.clear();
    for (char16_t c : in)
        out.append(isSeparator(c) ? u' ' : c);
}

// `\s+` to one blank, then the ends trimmed (trimming also knows U+0085). With
// `separatorsToo`, separators count as blanks: blanking them first gives the same text.
void collapseSpaces(View in, Buffer &out, bool separatorsToo = false)
{
    out.clear();
    bool inSpace = false;
    for (char16_t c : in) {
        if (isPatternSpace(c) || (separatorsToo && isSeparator(c))) {
            if (!inSpace)
                out.append(u' ');
            inSpace = true;
        } else {
            out.append(c);
            inSpace = false;
        }
    }
    qsizetype begin = 0;
    qsizetype end = out.size();
    while (begin < end && UnicodeText::isTrimSpace(out[begin]))
        ++begin;
    while (end > begin && UnicodeText::isTrimSpace(out[end - 1]))
        --end;
    if (begin > 0)
        std::copy(out.data() + begin, out.data() + end, out.data());
    out.truncate(end - begin);
}

void collapseTrailingDoubles(View in, Buffer &out)
{
    out.clear();
    const size_t n = in.size();
    size_t p = 0;
    while (p < n) {
        const char16_t c = in[p];
        size_t run = 1;
        while (p + run < n && in[p + run] == c)
            ++run;
        const bool atWordEnd = p + run == n || isPatternSpace(in[p + run]);
        if (run >= 2 && isTitleLetter(c) && atWordEnd)
            out.append(c);
        else
            out.append(in.data() + p, qsizetype(run));
        p += run;
    }
}

// ---- the cleaning sequence -----------------------------------------------------------------

constexpr std::u16string_view kNumberedWords[] = {u"Sezon", u"Season", u"Bölüm", u"Episode", u"Part"};

// \b<word>\s?\d{1,2}\b for each numbered word. They run as one pass: a match begins with
// its word's first letter after a word boundary and ends with a digit before one, so no two
// can overlap and blanking one never makes or breaks a match of another.
qsizetype numberedWordsAt(View s, qsizetype p)
{
    if (isWordChar(at(s, p - 1)))
        return -1;
    switch (asciiUpper(at(s, p))) {
    case u'S': case u'B': case u'E': case u'P':
        break;
    default:
        return -1;
    }
    for (std::u16string_view word : kNumberedWords) {
        const qsizetype end = numberedWordAt(s, p, word);
        if (end >= 0)
            return end;
    }
    return -1;
}

// Cleans a non-empty title through `a` and `b`; the result lies in one of them.
View cleanTitle(QStringView title, Buffer &a, Buffer &b)
{
    const View input = toView(title);
    // Which steps can match at all. Every step only removes characters or puts a blank in
    // their place, so a sequence a step needs is in the title from the start or never.
    bool digits = false;       // every marker and year holds one
    bool parens = false;       // "(2019)"
    bool rating = false;       // "imdb" / "tmdb" end in "mdb"
    bool seasonDigit = false;  // "S1E2" begins with S and a digit
    bool crossDigit = false;   // "1x02" has an x after a digit
    char16_t before2 = 0;
    char16_t before = 0;
    for (char16_t c : input) {
        const char16_t upper = asciiUpper(c);
        if (isAsciiDigit(c)) {
            digits = true;
            seasonDigit = seasonDigit || asciiUpper(before) == u'S';
        } else if (c == u'(') {
            parens = true;
        } else if (upper == u'B') {
            rating = rating || (asciiUpper(before) == u'D' && asciiUpper(before2) == u'M');
        } else if (upper == u'X') {
            crossDigit = crossDigit || isAsciiDigit(before);
        }
        before2 = before;
        before = c;
    }
    Buffer *current = &a;
    Buffer *next = &b;
    auto step = [&current, &next](auto &&matchAt) {
        replaceAll(viewOf(*current), *next, u' ', matchAt);
        std::swap(current, next);
    };
    // Each matcher goes in a lambda of its own so that the scanning loop inlines it.
    removeBracketPrefix(input, a);
    if (rating)
        step([](View s, qsizetype p) { return ratingPrefixAt(s, p); });
    if (seasonDigit)
        step([](View s, qsizetype p) { return seasonEpisodeAt(s, p); });
    if (crossDigit)
        step([](View s, qsizetype p) { return crossMarkerAt(s, p); });
    if (digits)
        step([](View s, qsizetype p) { return numberedWordsAt(s, p); });
    step([](View s, qsizetype p) { return releaseTagAt(s, p); });
    if (digits) {
        if (parens)
            step([](View s, qsizetype p) { return parenYearAt(s, p); });
        step([](View s, qsizetype p) { return yearAt(s, p); });
    }
    collapseSpaces(viewOf(*current), *next, true);
    return viewOf(*next);
}

template <typename MatchAt>
QString replaceWith(QStringView title, char16_t replacement, MatchAt &&matchAt)
{
    Buffer out;
    replaceAll(toView(title), out, replacement, matchAt);
    return toQString(out);
}

} // namespace

namespace TitlePatterns {

QString removeBracketPrefix(QStringView title)
{
    Buffer out;
    ::removeBracketPrefix(toView(title), out);
    return toQString(out);
}

QString blankRatingPrefixes(QStringView title)
{
    return replaceWith(title, u' ', ratingPrefixAt);
}

QString blankEpisodeMarkers(QStringView title)
{
    Buffer a;
    Buffer b;
    replaceAll(toView(title), a, u' ', seasonEpisodeAt);
    replaceAll(viewOf(a), b, u' ', crossMarkerAt);
    replaceAll(viewOf(b), a, u' ', numberedWordsAt);
    return toQString(a);
}

QString blankReleaseTags(QStringView title)
{
    return replaceWith(title, u' ', releaseTagAt);
}

QString blankParenYears(QStringView title)
{
    return replaceWith(title, u' ', parenYearAt);
}

QString blankYears(QStringView title)
{
    return replaceWith(title, u' ', yearAt);
}

std::optional<QString> firstYear(QStringView title)
{
    const View s = toView(title);
    for (qsizetype p = 0; p < qsizetype(s.size()); ++p) {
        if (yearAt(s, p) > p)
            return title.sliced(p, 4).toString();
    }
    return std::nullopt;
}

QString blankSeparators(QStringView title)
{
    Buffer out;
    ::blankSeparators(toView(title), out);
    return toQString(out);
}

QString collapseSpaces(QStringView title)
{
    Buffer out;
    ::collapseSpaces(toView(title), out);
    return toQString(out);
}

QString collapseTrailingDoubles(QStringView text)
{
    Buffer out;
    ::collapseTrailingDoubles(toView(text), out);
    return toQString(out);
}

QString clean(QStringView title)
{
    if (title.isEmpty())
        return title.toString();
    Buffer a;
    Buffer b;
    const View cleaned = cleanTitle(title, a, b);
    return QString(reinterpret_cast<const QChar *>(cleaned.data()), qsizetype(cleaned.size()));
}

struct Cleaner::Buffers {
    Buffer a;
    Buffer b;
};

Cleaner::Cleaner() : m_buffers(std::make_unique<Buffers>()) {}

Cleaner::~Cleaner() = default;

QStringView Cleaner::clean(QStringView title)
{
    if (title.isEmpty())
        return title;
    const View cleaned = cleanTitle(title, m_buffers->a, m_buffers->b);
    return QStringView(cleaned.data(), qsizetype(cleaned.size()));
}

} // namespace TitlePatterns
