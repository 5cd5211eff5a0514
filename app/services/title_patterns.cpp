/*
 * Strips release noise from media titles: a leading bracketed tag, rating prefixes, season and
 * episode markers, release tags, years and separators. Hand-written matchers take the text and a
 * position and return the end of a match starting there, or -1; `replaceAll` walks the text with
 * one of them and puts a blank in place of each match. `clean` runs the whole sequence on a
 * per-thread `Cleaner`, and the order matters because release tags and bracketed years contain
 * characters that the separator step blanks. The other public functions run single steps on their
 * own buffers; `collapseTrailingDoubles` is not part of the sequence.
 */
#include "services/title_patterns.h"

#include "platform/unicode_text.h"

#include <array>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using UnicodeText::isAsciiDigit;
using UnicodeText::isPatternSpace;
using UnicodeText::isWordChar;

namespace {

using Text = std::u16string;

// The character at `i`, or 0 outside the text: 0 is neither a word character, a digit
// nor white space, which is how the patterns treat the ends of the text.
char16_t at(const Text &s, qsizetype i) noexcept
{
    return (i >= 0 && i < qsizetype(s.size())) ? s[size_t(i)] : char16_t(0);
}

// The `\b` of the patterns: true when exactly one of the two neighbours of `i` is a word
// character. In "HD" it holds at 0 and at 2, because `at` gives 0 beyond both ends; in an empty
// text it holds nowhere.
bool boundary(const Text &s, qsizetype i) noexcept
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

// Counts the whole run, however long, so callers can reject a number with too many digits. It
// gives 0 when no digit stands at `from`, and stops at the end of the text because `at` returns 0
// there.
qsizetype digitRun(const Text &s, qsizetype from) noexcept
{
    qsizetype i = from;
    while (isAsciiDigit(at(s, i)))
        ++i;
    return i - from;
}

Text toText(QStringView view)
{
    return Text(reinterpret_cast<const char16_t *>(view.utf16()), size_t(view.size()));
}

QString toQString(const Text &text)
{
    return QString(reinterpret_cast<const QChar *>(text.data()), qsizetype(text.size()));
}

// Copies `in` to `out`, replacing every match that `matchAt(in, p)` reports (its end, or
// -1) by `replacement` (nothing when 0). Matching resumes at the end of each match.
template <typename MatchAt>
void replaceAll(const Text &in, Text &out, char16_t replacement, MatchAt &&matchAt)
{
    // `in` and `out` must be different strings, since the output is emptied before the input is
    // read.
    out.clear();
    const qsizetype n = qsizetype(in.size());
    qsizetype p = 0;
    while (p < n) {
        // The matcher sees the untouched input, so a look at the character before `p` finds the
        // original one even when that was just replaced in `out`.
        const qsizetype end = matchAt(in, p);
        // An empty match counts as none: the character is copied and `p` still moves on, which
        // keeps the loop finite.
        if (end > p) {
            if (replacement)
                out.push_back(replacement);
            p = end;
        } else {
            out.push_back(in[size_t(p)]);
            ++p;
        }
    }
}

// ---- bracket prefix -------------------------------------------------------------------

void removeBracketPrefix(const Text &in, Text &out)
{
    out = in;
    // Only a bracket at index 0 counts, and only one group goes: "[A][B] C" becomes "[B] C".
    // Without a closing bracket on the same line the copy stays as it is.
    if (in.empty() || (in[0] != u'[' && in[0] != u'('))
        return;
    for (size_t j = 1; j < in.size(); ++j) {
        const char16_t c = in[j];
        if (UnicodeText::isLineTerminator(c))
            return;
        // Either closing bracket ends the group, whichever one opened it: "[A) B" becomes " B".
        if (c == u']' || c == u')') {
            out.erase(0, j + 1);
            return;
        }
    }
}

// ---- rating prefix --------------------------------------------------------------------

qsizetype ratingPrefixAt(const Text &s, qsizetype p)
{
    // Matches at any word start, not just at the beginning of the title. In "IMDb Top 250: 8.5
    // Film" the name ends at 4, the top number at 12, the colon at 13, and the score runs from 14
    // to 17, which is returned.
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
        // `q` moves only if a number follows "top"; otherwise the word belongs to the title, and
        // "IMDB Top Gun" keeps "Top Gun".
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
    // A run of four or more digits is no score and stays in the text: for "IMDB 2010" the match
    // ends at 5, before the year.
    if (digits >= 1 && digits <= 3) {
        qsizetype e = q + digits;
        const char16_t point = at(s, e);
        // The point is taken only with a digit after it, so the full stop in "IMDB 8. Film" is
        // left.
        if ((point == u'.' || point == u',') && isAsciiDigit(at(s, e + 1)))
            e += 1 + digitRun(s, e + 1);
        return e;
    }
    return q;
}

// ---- season and episode markers ----------------------------------------------------------

// S\d{1,2}\s?E\d{1,2}
qsizetype seasonEpisodeAt(const Text &s, qsizetype p)
{
    // No word boundary is asked for on either side, so the marker is also found inside a longer
    // word.
    if (!sameLetter(at(s, p), u'S'))
        return -1;
    // Three digits cannot match, because the "E" or a single space has to follow the second at the
    // latest.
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
    // At most two episode digits are consumed, whatever follows them: "S01E123" ends at 6 and the
    // "3" stays.
    return q + 1 + std::min<qsizetype>(episode, 2);
}

// \b\d{1,2}x\d{1,2}\b
qsizetype crossMarkerAt(const Text &s, qsizetype p)
{
    if (!isAsciiDigit(at(s, p)) || !boundary(s, p))
        return -1;
    const qsizetype season = digitRun(s, p);
    // Measuring the full run rules out picture sizes: "1920x1080" has four digits before the "x".
    // "1x05" passes and ends at 4.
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
    // These two letters need their own cases because `asciiUpper` leaves them unchanged.
    switch (patternLetter) {
    case u'ö': return c == u'ö' || c == u'Ö';
    case u'ü': return c == u'ü' || c == u'Ü';
    default: return sameLetter(c, asciiUpper(patternLetter));
    }
}

// \b<word>\s?\d{1,2}\b
qsizetype numberedWordAt(const Text &s, qsizetype p, std::u16string_view word)
{
    // `word` must not be empty. The boundary keeps "Counterpart 2" whole, while "Part 2" matches
    // up to 6.
    if (!sameNoCase(at(s, p), word[0]) || !boundary(s, p))
        return -1;
    for (size_t i = 1; i < word.size(); ++i) {
        if (!sameNoCase(at(s, p + qsizetype(i)), word[i]))
            return -1;
    }
    qsizetype q = p + qsizetype(word.size());
    if (isPatternSpace(at(s, q)))
        ++q;
    // The space is optional but at most one is skipped, so "Season12" matches and "Season  12"
    // with two spaces does not.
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
// Adding or removing a tag breaks the build until this count is changed too. A new tag must begin
// with an ASCII character that is not optional, since `TagTable` files it under that character.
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
        // The check that `second` is set matters past the end of the text: `at` gives 0 there,
        // which would equal an absent second member.
        return c == first || (second && c == second);
    }
};

using Tag = std::vector<TagElement>;

// The character with its case partner as a case-insensitive pattern sees it.
TagElement letter(char16_t c)
{
    // Characters without a partner here, such as digits and "İ", match only as written: "SİNEMA"
    // accepts "sİnema" but not "sinema".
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

// Understands just what the list uses: literal characters, `\s`, an escaped literal, a two-member
// class, and `?` after any of these. "H\.?26[45]" becomes five elements: H or h, an optional
// point, 2, 6, and 4 or 5.
Tag compileTag(std::u16string_view fragment)
{
    Tag tag;
    for (size_t i = 0; i < fragment.size(); ++i) {
        const char16_t c = fragment[i];
        if (c == u'?') {
            // Applies to the element pushed last, so a fragment must not start with `?`.
            tag.back().optional = true;
        } else if (c == u'\\') {
            // Takes the character after the backslash as well, so a fragment must not end with a
            // backslash.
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
            // For [45] the digit 4 has no case partner and 5 takes the free place; for [Kk]
            // `letter` has already supplied both.
            if (!e.second)
                e.second = fragment[i + 2];
            tag.push_back(e);
            // Together with the loop's own increment this passes the four characters of the class.
            i += 3;
        } else {
            tag.push_back(letter(c));
        }
    }
    return tag;
}

// The compiled tags with an index by first character, so that a position in a title is tried
// against a few candidates instead of the whole list.
struct TagTable {
    std::vector<Tag> tags;
    // For each ASCII character, the tags that begin with it (in either case), in list order.
    std::array<std::vector<int>, 128> byFirst;

    TagTable()
    {
        for (const char16_t *fragment : kTags)
            tags.push_back(compileTag(fragment));
        for (int t = 0; t < int(tags.size()); ++t) {
            const TagElement &e = tags[size_t(t)].front();
            // The index is not range-checked: it relies on every tag in the list starting with an
            // ASCII character. Going through the tags in order keeps each bucket in list order.
            byFirst[e.first].push_back(t);
            if (e.second && e.second < 128)
                byFirst[e.second].push_back(t);
        }
    }
};

// Compiled on the first call and only read afterwards. Initialisation of a local static is
// thread-safe, so the cleaners of all threads can share the table.
const TagTable &tagTable()
{
    static const TagTable table;
    return table;
}

// The end of the first way `tag` matches at `p` and is followed by a word boundary, trying
// an optional element first with and then without it, as a backtracking engine does.
qsizetype tagEnd(const Text &s, const Tag &tag, size_t element, qsizetype p)
{
    // The boundary is part of the match, so a failure here sends the caller back to try without an
    // optional element. A tag ending in an optional plus thus stops before the plus when a space
    // follows, as no boundary lies between those two; `blankSeparators` clears the plus later.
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

qsizetype releaseTagAt(const Text &s, qsizetype p)
{
    const char16_t c = at(s, p);
    // The range check keeps the lookup in `byFirst` within its 128 entries. The look at the
    // previous character makes a tag start at a word start.
    if (c >= 128 || !isWordChar(c) || isWordChar(at(s, p - 1)))
        return -1;
    const TagTable &table = tagTable();
    // The first tag in list order that matches wins, not the longest. For "HDR" the earlier "HD"
    // fails because a word character follows, and "HDR" is then found.
    for (int t : table.byFirst[c]) {
        const qsizetype end = tagEnd(s, table.tags[size_t(t)], 0, p);
        if (end >= 0)
            return end;
    }
    return -1;
}

// ---- years -------------------------------------------------------------------------------------

qsizetype parenYearAt(const Text &s, qsizetype p)
{
    // Any four digits in round brackets count, without the 19 or 20 that `yearAt` demands.
    if (at(s, p) != u'(')
        return -1;
    for (qsizetype i = 1; i <= 4; ++i) {
        if (!isAsciiDigit(at(s, p + i)))
            return -1;
    }
    return at(s, p + 5) == u')' ? p + 6 : -1;
}

qsizetype yearAt(const Text &s, qsizetype p)
{
    const char16_t c0 = at(s, p);
    const char16_t c1 = at(s, p + 1);
    // Limits years to 1900 to 2099, so "1080" is never taken for one.
    if (!((c0 == u'1' && c1 == u'9') || (c0 == u'2' && c1 == u'0')))
        return -1;
    // The year must end its word: "2010p" is refused.
    if (!isAsciiDigit(at(s, p + 2)) || !isAsciiDigit(at(s, p + 3)) || isWordChar(at(s, p + 4)))
        return -1;
    // A word boundary before the year, or a letter right before it ("Title2010").
    const char16_t before = at(s, p - 1);
    // In "Title2010" the year matches at 5; in "12010" the digit before it rules it out.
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

// Replaces one for one, so the length stays the same; runs of blanks are left to `collapseSpaces`.
void blankSeparators(const Text &in, Text &out)
{
    out = in;
    for (char16_t &c : out) {
        if (isSeparator(c))
            c = u' ';
    }
}

void collapseSpaces(const Text &in, Text &out)
{
    out.clear();
    bool inSpace = false;
    for (char16_t c : in) {
        // Any run of white space, tabs included, becomes one plain space.
        if (isPatternSpace(c)) {
            if (!inSpace)
                out.push_back(u' ');
            inSpace = true;
        } else {
            out.push_back(c);
            inSpace = false;
        }
    }
    // Trimming uses its own character test, separate from the one that joins runs. A text of
    // nothing but trimmable characters ends up empty.
    size_t begin = 0;
    size_t end = out.size();
    while (begin < end && UnicodeText::isTrimSpace(out[begin]))
        ++begin;
    while (end > begin && UnicodeText::isTrimSpace(out[end - 1]))
        --end;
    out = out.substr(begin, end - begin);
}

// Shortens a run of the same letter at the end of a word to one: "Filmm" and "Filmmm" both give
// "Film". Doubles inside a word stay, as in "Hello", and so do digits, as in "2000". The
// comparison is exact, so "mM" is no run.
void collapseTrailingDoubles(const Text &in, Text &out)
{
    out.clear();
    const size_t n = in.size();
    size_t p = 0;
    while (p < n) {
        const char16_t c = in[p];
        size_t run = 1;
        while (p + run < n && in[p + run] == c)
            ++run;
        // Only white space or the end of the text closes a word here; before punctuation, as in
        // "Filmm.", the run is kept.
        const bool atWordEnd = p + run == n || isPatternSpace(in[p + run]);
        if (run >= 2 && isTitleLetter(c) && atWordEnd)
            out.push_back(c);
        else
            out.append(in, p, run);
        p += run;
    }
}

// ---- the cleaning sequence -----------------------------------------------------------------

constexpr std::u16string_view kNumberedWords[] = {u"Sezon", u"Season", u"Bölüm", u"Episode", u"Part"};

// Runs the steps over two buffers that swap roles, so a catalogue's worth of titles costs no
// allocation beyond the result.
class Cleaner {
public:
    QString run(QStringView title)
    {
        // Overwrites what the previous title left, so no state carries over between calls apart
        // from the buffers' capacity.
        m_a.assign(reinterpret_cast<const char16_t *>(title.utf16()), size_t(title.size()));
        bool digits = false;
        for (char16_t c : m_a)
            digits = digits || isAsciiDigit(c);

        // Has to come first, as it looks only at index 0 and a later step could put a blank there.
        removeBracketPrefix(m_a, m_b);
        swap();
        step(u' ', ratingPrefixAt);
        if (digits) { // every marker holds a digit; the steps only ever remove characters
            step(u' ', seasonEpisodeAt);
            step(u' ', crossMarkerAt);
            for (std::u16string_view word : kNumberedWords)
                step(u' ', [word](const Text &s, qsizetype p) { return numberedWordAt(s, p, word); });
        }
        // Runs without the digit check, since many tags contain no digit.
        step(u' ', releaseTagAt);
        if (digits) {
            step(u' ', parenYearAt);
            step(u' ', yearAt);
        }
        // Must follow the tag and year steps: once the points, hyphens and brackets are blank,
        // "WEB-DL", "H.264" or "(2010)" would no longer match as a whole.
        blankSeparators(m_a, m_b);
        swap();
        collapseSpaces(m_a, m_b);
        // There is no swap after the last step, so the result is in `m_b`.
        return toQString(m_b);
    }

private:
    template <typename MatchAt>
    void step(char16_t replacement, MatchAt &&matchAt)
    {
        replaceAll(m_a, m_b, replacement, matchAt);
        swap();
    }
    void swap() { m_a.swap(m_b); }

    // Holds the current text between steps; `m_b` is the scratch buffer the next step writes to.
    Text m_a;
    Text m_b;
};

template <typename MatchAt>
QString replaceWith(QStringView title, char16_t replacement, MatchAt &&matchAt)
{
    Text out;
    replaceAll(toText(title), out, replacement, matchAt);
    return toQString(out);
}

} // namespace

namespace TitlePatterns {

QString removeBracketPrefix(QStringView title)
{
    // The call below needs its `::` to reach the file-local helper. Unqualified, the name would
    // resolve to this one-argument function and the call would not compile.
    Text out;
    ::removeBracketPrefix(toText(title), out);
    return toQString(out);
}

QString blankRatingPrefixes(QStringView title)
{
    return replaceWith(title, u' ', ratingPrefixAt);
}

// Applies the same markers in the same order as `Cleaner::run`. Blanks are not joined: "Show
// S01E02 Part 3" gives "Show" followed by four spaces.
QString blankEpisodeMarkers(QStringView title)
{
    Text a = toText(title);
    Text b;
    replaceAll(a, b, u' ', seasonEpisodeAt);
    replaceAll(b, a, u' ', crossMarkerAt);
    for (std::u16string_view word : kNumberedWords) {
        replaceAll(a, b, u' ', [word](const Text &s, qsizetype p) { return numberedWordAt(s, p, word); });
        // Makes this word's result the input of the next one, and leaves the final text in `a`.
        a.swap(b);
    }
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

// Takes only the digits, so "Film (2010)" becomes "Film ( )"; `blankParenYears` removes the
// brackets too.
QString blankYears(QStringView title)
{
    return replaceWith(title, u' ', yearAt);
}

// The leftmost year wins, bracketed or not: "Blade Runner 2049 (2017)" gives "2049". Without a
// match the result is `nullopt`, not an empty string.
std::optional<QString> firstYear(QStringView title)
{
    const Text s = toText(title);
    for (qsizetype p = 0; p < qsizetype(s.size()); ++p) {
        if (yearAt(s, p) > p)
            return toQString(s.substr(size_t(p), 4));
    }
    return std::nullopt;
}

QString blankSeparators(QStringView title)
{
    Text out;
    ::blankSeparators(toText(title), out);
    return toQString(out);
}

QString collapseSpaces(QStringView title)
{
    Text out;
    ::collapseSpaces(toText(title), out);
    return toQString(out);
}

QString collapseTrailingDoubles(QStringView text)
{
    Text out;
    ::collapseTrailingDoubles(toText(text), out);
    return toQString(out);
}

// The result can be empty for a title that is not: "1917" alone is taken as a year and nothing
// remains.
QString clean(QStringView title)
{
    if (title.isEmpty())
        return title.toString();
    // One cleaner per thread, so concurrent calls never share buffers, and each thread reuses its
    // own from title to title.
    thread_local Cleaner cleaner;
    return cleaner.run(title);
}

} // namespace TitlePatterns
