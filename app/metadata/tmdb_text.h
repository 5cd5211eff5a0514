#pragma once

#include <QString>
#include <QStringView>

// The text-folding and similarity helpers on which title matching rests, the one source of
// every comparison key: keys built by one caller are looked up by another, and some are
// stored. The TMDB client (TmdbService) offers them as its own static members.
class TmdbText {
public:
    // Turkish-aware lower case: "I" becomes "ı" and "İ" becomes "i" (and Ş, Ç, Ö, Ü, Ğ
    // their small forms), then everything else is lower-cased by the Unicode rules.
    static QString trLower(QStringView text);

    // Replaces, code unit by code unit, ğ/Ğ by g, ü/Ü by u, ş/Ş by s, ı/İ by i, ö/Ö by o,
    // ç/Ç by c, â/Â by a, î/Î by i and û/Û by u; every other character stays.
    static QString foldTr(QStringView text);

    // trLower into `out`, which has room for text.size() units. False when the text holds a
    // letter outside ASCII other than the Turkish ones: `out` then needs QString::toLower,
    // which may change its length, to equal trLower.
    static bool trLowerTo(QStringView text, char16_t *out);

    // foldTr, then every character that is not a letter, a digit or white space is
    // removed, runs of white space become one blank, and the ends are trimmed.
    static QString swsForm(QStringView text);
    // swsForm into `out`, which has room for text.size() units (the form is never longer);
    // returns the form's length.
    static qsizetype swsFormTo(QStringView text, char16_t *out);

    // swsForm without any blank: the compact key of a title.
    static QString matchKey(QStringView text);

    // foldTr of trLower, without any character that is not a letter or a number: the key of
    // quick look-ups ('Çağrı 2!' gives 'cagri2').
    static QString cheapKey(QStringView text);

    // The text before the first blank, or the whole text when it has none.
    static QString matchFirstWord(QStringView text);

    // 1.0 for equal texts, 0.0 when either is empty, else (L - Levenshtein distance) / L
    // with L the longer length (in UTF-16 code units).
    static double titleSimilarity(QStringView a, QStringView b);

    // Equal texts, or lengths that differ by fewer than 4 with the longer above 5 and a
    // similarity of at least 0.88.
    static bool titlesNearMatch(QStringView a, QStringView b);

    // Both at least 4 long, the shorter at least 0.75 of the longer, and one text followed
    // by a blank starts with the other followed by a blank.
    static bool prefixRuleMatch(QStringView a, QStringView b);

    // Two titles already cleaned and lower-cased name the same work: their swsForms agree
    // once every blank is gone, or they pass prefixRuleMatch.
    static bool preCleanedMatch(QStringView a, QStringView b);
    // preCleanedMatch of two texts given by their swsForms.
    static bool simpleFormsMatch(QStringView formA, QStringView formB);
    // The first half of simpleFormsMatch: the two forms agree once every blank is gone.
    static bool sameCompactForms(QStringView formA, QStringView formB);
};
