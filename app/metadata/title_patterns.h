#pragma once

#include <QString>
#include <QStringView>
#include <memory>
#include <optional>

// The patterns that clean playlist titles, as hand scanners. Each reproduces one pattern of
// the title-cleaning rules exactly as an ECMAScript engine runs it (the system's patterns
// are written for one): `\s` is Unicode white space including U+00A0 and U+FEFF, `\b` and
// `\d` are ASCII-only, and case-insensitive matching folds ASCII letters and the pairs
// ö/Ö and ü/Ü, but never maps "ı", "İ" or "ſ" onto an ASCII letter. Scanners instead of
// PCRE2 because PCRE2 differs on exactly those points, and because cleaning runs over
// whole catalogues.
namespace TitlePatterns {

// `^[\[\(].*?[\]\)]`: a bracket group at the very start, removed.
QString removeBracketPrefix(QStringView title);

// `\b(?:imdb|tmdb)\b\s*(?:top\s*\d+\s*)?[:#\-]?\s*(?:\d{1,3}(?:[.,]\d+)?(?!\d))?` (any
// case): every rating prefix becomes one blank.
QString blankRatingPrefixes(QStringView title);

// The seven season/episode markers in order (`S\d{1,2}\s?E\d{1,2}`, `\b\d{1,2}x\d{1,2}\b`,
// then `\b<word>\s?\d{1,2}\b` for Sezon, Season, Bölüm, Episode and Part; any case): each
// match becomes one blank.
QString blankEpisodeMarkers(QStringView title);

// The 70 release tags as whole words (any case): each becomes one blank.
QString blankReleaseTags(QStringView title);

// `\(\d{4}\)`: each becomes one blank.
QString blankParenYears(QStringView title);

// `(?:\b|(?<=[A-Za-zÇĞİÖŞÜçğıöşü]))(?:19|20)\d{2}(?![0-9])\b`: each year becomes one blank.
QString blankYears(QStringView title);

// The first year as above, or nothing.
std::optional<QString> firstYear(QStringView title);

// `[\.\-_\+\(\)\[\]\:\!\|]`: each becomes one blank.
QString blankSeparators(QStringView title);

// `\s+` becomes one blank, then the ends are trimmed.
QString collapseSpaces(QStringView title);

// `([A-Za-zÇĞİÖŞÜçğıöşü])\1+(?=\s|$)` replaced by its letter: a run of one repeated
// letter that ends a word is cut to one letter.
QString collapseTrailingDoubles(QStringView text);

// All cleaning steps in order, through reused buffers (the fast path for catalogues).
QString clean(QStringView title);

// `clean` for many titles in a row on one thread: the buffers stay from one title to the
// next and the result is a view into them, so a catalogue is cleaned without allocating.
class Cleaner {
public:
    Cleaner();
    ~Cleaner();
    Cleaner(const Cleaner &) = delete;
    Cleaner &operator=(const Cleaner &) = delete;

    // What `clean` gives, valid until the next call.
    QStringView clean(QStringView title);

private:
    struct Buffers;
    std::unique_ptr<Buffers> m_buffers;
};

} // namespace TitlePatterns
