#pragma once

#include <QString>
#include <QStringView>

// The text-folding and similarity helpers on which title matching rests. They belong to
// the TMDB service; its network client joins this class when it is built.
class TmdbService {
public:
    // Turkish-aware lower case: "I" becomes "ı" and "İ" becomes "i" (and Ş, Ç, Ö, Ü, Ğ
    // their small forms), then everything else is lower-cased by the Unicode rules.
    static QString trLower(QStringView text);

    // Replaces, code unit by code unit, ğ/Ğ by g, ü/Ü by u, ş/Ş by s, ı/İ by i, ö/Ö by o,
    // ç/Ç by c, â/Â by a, î/Î by i and û/Û by u; every other character stays.
    static QString foldTr(QStringView text);

    // foldTr, then every character that is not a letter, a digit or white space is
    // removed, runs of white space become one blank, and the ends are trimmed.
    static QString swsForm(QStringView text);

    // swsForm without any blank: the compact key of a title.
    static QString matchKey(QStringView text);

    // 1.0 for equal texts, 0.0 when either is empty, else (L - Levenshtein distance) / L
    // with L the longer length (in UTF-16 code units).
    static double titleSimilarity(QStringView a, QStringView b);

    // Equal texts, or lengths that differ by fewer than 4 with the longer above 5 and a
    // similarity of at least 0.88.
    static bool titlesNearMatch(QStringView a, QStringView b);

    // Both at least 4 long, the shorter at least 0.75 of the longer, and one text followed
    // by a blank starts with the other followed by a blank.
    static bool prefixRuleMatch(QStringView a, QStringView b);
};
