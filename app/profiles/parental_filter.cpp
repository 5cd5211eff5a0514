#include "profiles/parental_filter.h"

#include <QString>
#include <array>

namespace {

constexpr std::array<QStringView, 24> kAdultKeywords{
    u"adult",      u"18 plus",      u"erotic",       u"erotik",  u"erotique",   u"erotico",
    u"erótico",    u"yetişkin",     u"yetiskin",     u"erwachsene", u"adultos", u"adultes",
    u"pour adultes", u"adulti",     u"dla dorosłych", u"dorosłych", u"взрослы",  u"для взрослых",
    u"للكبار",     u"للبالغين",      u"hentai",       u"onlyfans", u"playboy",    u"brazzers",
};

constexpr std::array<QStringView, 6> kShortWords{u"sex", u"xxx", u"porn", u"nsfw", u"18+", u"+18"};

// Whether the code point that ends just before `at` is a letter or a digit.
bool letterOrDigitBefore(QStringView text, qsizetype at)
{
    if (at <= 0)
        return false;
    char32_t c = text[at - 1].unicode();
    if (QChar::isLowSurrogate(c) && at >= 2 && text[at - 2].isHighSurrogate())
        c = QChar::surrogateToUcs4(text[at - 2], text[at - 1]);
    return QChar::isLetterOrNumber(c);
}

// Whether the code point that starts at `at` is a letter or a digit.
bool letterOrDigitAt(QStringView text, qsizetype at)
{
    if (at >= text.size())
        return false;
    char32_t c = text[at].unicode();
    if (QChar::isHighSurrogate(c) && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        c = QChar::surrogateToUcs4(text[at], text[at + 1]);
    return QChar::isLetterOrNumber(c);
}

} // namespace

bool ParentalFilter::isAdultName(QStringView name)
{
    const QString lower = name.toString().toLower();
    for (QStringView keyword : kAdultKeywords) {
        if (lower.contains(keyword))
            return true;
    }
    // A hand scanner for (?<![\p{L}\p{N}])(word)(?![\p{L}\p{N}]): every place where a word
    // occurs is tried, as the pattern's search would.
    for (QStringView word : kShortWords) {
        for (qsizetype at = lower.indexOf(word); at >= 0; at = lower.indexOf(word, at + 1)) {
            if (!letterOrDigitBefore(lower, at) && !letterOrDigitAt(lower, at + word.size()))
                return true;
        }
    }
    return false;
}
