/*
 * Builds the keys by which titles are compared and measures how alike two titles are. swsFormTo
 * folds, strips and collapses blanks in one pass; swsForm wraps it, and matchKey and
 * preCleanedMatch work on its result, while cheapKey goes through trLower and foldTr instead.
 * Folding leaves plain ASCII capitals alone, so a caller that wants case ignored must lower-case
 * the text before asking for a form. Nothing is kept between calls except a scratch row per thread
 * in titleSimilarity.
 */
#include "metadata/tmdb_text.h"

#include "platform/unicode_text.h"

#include <QChar>
#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// A marked capital becomes a small letter, but plain capitals pass through: "ŞIK" folds to "sIK",
// and only lower-casing it first gives "sik".
char16_t foldUnit(char16_t c) noexcept
{
    switch (c) {
    case u'ğ': case u'Ğ': return u'g';
    case u'ü': case u'Ü': return u'u';
    case u'ş': case u'Ş': return u's';
    case u'ı': case u'İ': return u'i';
    case u'ö': case u'Ö': return u'o';
    case u'ç': case u'Ç': return u'c';
    case u'â': case u'Â': return u'a';
    case u'î': case u'Î': return u'i';
    case u'û': case u'Û': return u'u';
    default: return c;
    }
}

} // namespace

bool TmdbText::trLowerTo(QStringView text, char16_t *out)
{
    // Small Turkish letters clear this flag too, since only their capitals have a case below; for
    // them toLower changes nothing and merely costs trLower a second pass.
    bool ascii = true;
    for (QChar qc : text) {
        char16_t c = qc.unicode();
        // "I" has to be caught ahead of the A to Z range, which would turn it into "i" instead of
        // "ı".
        switch (c) {
        case u'I': c = u'ı'; break;
        case u'İ': c = u'i'; break;
        case u'Ş': c = u'ş'; break;
        case u'Ç': c = u'ç'; break;
        case u'Ö': c = u'ö'; break;
        case u'Ü': c = u'ü'; break;
        case u'Ğ': c = u'ğ'; break;
        default:
            if (c >= u'A' && c <= u'Z')
                c += u'a' - u'A';
            else if (c >= 0x80)
                ascii = false;
        }
        *out++ = c;
    }
    return ascii;
}

QString TmdbText::trLower(QStringView text)
{
    QString result(text.size(), Qt::Uninitialized);
    // Letters outside ASCII other than the Turkish ones go through the full Unicode rules
    // (which may change the length); the Turkish results are already lower case.
    if (!trLowerTo(text, reinterpret_cast<char16_t *>(result.data())))
        return result.toLower();
    return result;
}

QString TmdbText::foldTr(QStringView text)
{
    QString result(text.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(result.data());
    for (QChar c : text)
        *out++ = foldUnit(c.unicode());
    return result;
}

QString TmdbText::swsForm(QStringView text)
{
    QString result(text.size(), Qt::Uninitialized);
    result.truncate(swsFormTo(text, reinterpret_cast<char16_t *>(result.data())));
    return result;
}

qsizetype TmdbText::swsFormTo(QStringView text, char16_t *out)
{
    // Folding maps unit to unit and never makes or breaks a surrogate, so each unit is folded
    // as it is read.
    char16_t *const begin = out;
    // White space is only noted here and written before the next kept character, which collapses
    // runs and trims both ends: " a - b " gives "a b". Removed punctuation notes nothing, so "a-b"
    // gives "ab".
    bool pendingBlank = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = foldUnit(text[i].unicode());
        if (c < 0x80) {
            if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || UnicodeText::isAsciiDigit(c)) {
                if (pendingBlank && out != begin)
                    *out++ = u' ';
                pendingBlank = false;
                *out++ = c;
            } else if (UnicodeText::isPatternSpace(c)) {
                pendingBlank = true;
            }
            continue;
        }
        if (UnicodeText::isPatternSpace(c)) {
            pendingBlank = true;
            continue;
        }
        // Letters and digits are judged by code point, so a surrogate pair stays or goes whole.
        char32_t codePoint = c;
        qsizetype units = 1;
        // An unpaired half keeps `units` at 1 and is dropped, as a lone surrogate is neither
        // letter nor digit.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            codePoint = QChar::surrogateToUcs4(c, text[i + 1].unicode());
            units = 2;
        }
        if (QChar::isLetterOrNumber(codePoint)) {
            if (pendingBlank && out != begin)
                *out++ = u' ';
            pendingBlank = false;
            *out++ = c;
            if (units == 2)
                *out++ = text[i + 1].unicode();
        }
        i += units - 1;
    }
    return qsizetype(out - begin);
}

QString TmdbText::matchKey(QStringView text)
{
    QString form = swsForm(text);
    // swsForm writes no white space other than this blank, so none is left afterwards.
    form.remove(u' ');
    return form;
}

double TmdbText::titleSimilarity(QStringView a, QStringView b)
{
    if (a == b)
        return 1.0;
    if (a.isEmpty() || b.isEmpty())
        return 0.0;
    // The longer text must be `a`: its length is the divisor at the end, and the row stays as
    // short as possible.
    if (a.size() < b.size())
        std::swap(a, b);
    // One row of the edit-distance table over the shorter text.
    thread_local std::vector<qsizetype> row;
    // Values left by an earlier call do no harm, because the loop below overwrites the whole row.
    row.resize(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        qsizetype diagonal = row[0];
        row[0] = i;
        const QChar ca = a[i - 1];
        for (qsizetype j = 1; j <= b.size(); ++j) {
            // At this point row[j] still belongs to the previous row, row[j - 1] already to this
            // one, and `diagonal` is the previous row's j - 1. Saving `above` before the overwrite
            // is what makes one row enough.
            const qsizetype above = row[j];
            const qsizetype cost = ca == b[j - 1] ? 0 : 1;
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    // "kitten" and "sitting" are 3 edits apart with a longer length of 7, which gives (7 - 3) / 7,
    // about 0.57.
    const double longer = double(a.size());
    return (longer - double(row[b.size()])) / longer;
}

bool TmdbText::titlesNearMatch(QStringView a, QStringView b)
{
    if (a == b)
        return true;
    if (a.isEmpty() || b.isEmpty())
        return false;
    const qsizetype longer = std::max(a.size(), b.size());
    if (std::abs(a.size() - b.size()) >= 4 || longer <= 5)
        return false;
    // One edit in 8 units gives 0.875 and fails, one in 9 gives 0.889 and passes, so unequal texts
    // need a longer length of at least 9.
    return titleSimilarity(a, b) >= 0.88;
}

bool TmdbText::prefixRuleMatch(QStringView a, QStringView b)
{
    if (a.size() < 4 || b.size() < 4)
        return false;
    // "star wars" against "star wars iv" is 9 / 12 = 0.75 and just passes; against "star wars vii"
    // it is 9 / 13 and fails.
    const double ratio = double(std::min(a.size(), b.size())) / double(std::max(a.size(), b.size()));
    if (ratio < 0.75)
        return false;
    // "a " starts with "b ": b is a prefix of a that ends where a has a blank (or a = b).
    auto startsWithWord = [](QStringView text, QStringView prefix) {
        if (prefix.size() > text.size() || !text.startsWith(prefix))
            return false;
        // The length test comes first, since the index would lie past the end for equal texts.
        return prefix.size() == text.size() || text[prefix.size()] == u' ';
    };
    return startsWithWord(a, b) || startsWithWord(b, a);
}

QString TmdbText::cheapKey(QStringView text)
{
    // Lower-casing must precede folding: "IŞIK" becomes "ışık" and then "isik", whereas folding
    // alone would leave both "I" as they are.
    const QString folded = foldTr(trLower(text));
    QString result;
    result.reserve(folded.size());
    const qsizetype n = folded.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = folded[i].unicode();
        char32_t codePoint = c;
        qsizetype units = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(folded[i + 1].unicode())) {
            codePoint = QChar::surrogateToUcs4(c, folded[i + 1].unicode());
            units = 2;
        }
        if (QChar::isLetterOrNumber(codePoint))
            result.append(folded.constData() + i, units);
        i += units - 1;
    }
    return result;
}

QString TmdbText::matchFirstWord(QStringView text)
{
    // A text that begins with a blank gives an empty word.
    const qsizetype blank = text.indexOf(u' ');
    return (blank < 0 ? text : text.left(blank)).toString();
}

bool TmdbText::preCleanedMatch(QStringView a, QStringView b)
{
    return simpleFormsMatch(swsForm(a), swsForm(b));
}

bool TmdbText::simpleFormsMatch(QStringView formA, QStringView formB)
{
    return sameCompactForms(formA, formB) || prefixRuleMatch(formA, formB);
}

bool TmdbText::sameCompactForms(QStringView formA, QStringView formB)
{
    qsizetype i = 0;
    qsizetype j = 0;
    for (;;) {
        while (i < formA.size() && formA[i] == u' ')
            ++i;
        while (j < formB.size() && formB[j] == u' ')
            ++j;
        // Blanks are already skipped on both sides, so trailing ones do not count: "ab c" agrees
        // with "a bc ", and two empty forms agree as well.
        if (i == formA.size() || j == formB.size())
            return i == formA.size() && j == formB.size();
        if (formA[i++] != formB[j++])
            return false;
    }
}
