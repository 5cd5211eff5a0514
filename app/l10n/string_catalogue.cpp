/*
 * Looks up interface texts by language and key index in static tables, and fills in their
 * arguments. Each text is a span of one shared character pool; plain lookups view it in place,
 * while formatting builds a new string. Counted texts hold their plural forms side by side, and
 * the language's plural rule picks one before the arguments go in.
 */
#include "l10n/string_catalogue.h"

#include <array>

using namespace Qt::StringLiterals;

namespace StringCatalogue {
namespace {

// A language's position here is its index everywhere, including its block of spans, so the order
// must match the generated data.
const std::array<QString, kLanguageCount> kCodes = {
    u"ar"_s, u"de"_s, u"en"_s, u"es"_s, u"fr"_s, u"it"_s, u"pl"_s, u"pt"_s, u"ru"_s, u"tr"_s,
};

// Arguments sit in a template as the characters U+0001 to U+0003, which no text contains.
bool isArgumentMark(char16_t c)
{
    return c >= 1 && c <= 3;
}

QStringView stored(int language, int key)
{
    // Spans are grouped by language: key 5 of language 2 is at 2 * keyCount + 5. Neither index is
    // checked here.
    const Data::TextSpan &span = Data::spans[language * Data::keyCount + key];
    return QStringView(Data::pool + span.offset, qsizetype(span.length));
}

} // namespace

int keyCount()
{
    return Data::keyCount;
}

QString languageCode(int language)
{
    return kCodes.at(size_t(language));
}

int languageIndex(QStringView code)
{
    for (int i = 0; i < kLanguageCount; ++i) {
        if (kCodes[size_t(i)] == code)
            return i;
    }
    return -1;
}

QLatin1StringView keyName(int key)
{
    return QLatin1StringView(Data::keys[key].name);
}

QLatin1StringView argumentKinds(int key)
{
    return QLatin1StringView(Data::keys[key].argumentKinds);
}

int keyIndex(QStringView name)
{
    for (int i = 0; i < Data::keyCount; ++i) {
        if (name == keyName(i))
            return i;
    }
    return -1;
}

QString text(int language, int key)
{
    const QStringView view = stored(language, key);
    // The pool is static, so the text is handed out without a copy.
    return QString::fromRawData(reinterpret_cast<const QChar *>(view.utf16()), view.size());
}

namespace {

// The first pass only adds up sizes so that the second appends without growing the buffer.
// Inserted arguments are not scanned again, so a mark or bar inside one stays plain text.
QString fillCatalogueTemplate(QStringView pattern, std::initializer_list<QString> args)
{
    const QString *arg = args.begin();
    qsizetype size = pattern.size();
    for (QChar c : pattern) {
        if (isArgumentMark(c.unicode()) && qsizetype(c.unicode()) <= qsizetype(args.size()))
            size += arg[c.unicode() - 1].size();
    }
    QString out;
    out.reserve(size);
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const char16_t c = pattern[i].unicode();
        // Marks count from one: U+0002 takes arg[1].
        if (!isArgumentMark(c))
            continue;
        out.append(pattern.sliced(runStart, i - runStart));
        // A template may leave an argument out, never refer to a missing one (the build checks).
        if (qsizetype(c) <= qsizetype(args.size()))
            out.append(arg[c - 1]);
        runStart = i + 1;
    }
    out.append(pattern.sliced(runStart));
    return out;
}

} // namespace

QString format(int language, int key, std::initializer_list<QString> args)
{
    return fillCatalogueTemplate(stored(language, key), args);
}

// The count only selects the form; to show the number, the caller must also pass it in args.
QString formatCount(int language, int key, qint64 count, std::initializer_list<QString> args)
{
    const QStringView pattern = stored(language, key);
    int wanted = pluralForm(language, count);
    qsizetype start = 0;
    // Each round steps past one bar: in "a|b|c", form 2 starts at "c".
    for (; wanted > 0; --wanted) {
        const qsizetype bar = pattern.indexOf(u'|', start);
        if (bar < 0)
            break; // the build checks the number of forms; a short list falls back to its last
        start = bar + 1;
    }
    qsizetype end = pattern.indexOf(u'|', start);
    if (end < 0)
        end = pattern.size();
    return fillCatalogueTemplate(pattern.sliced(start, end - start), args);
}

// Gives the zero-based position of the form in the template. Negating as unsigned keeps the
// smallest qint64 from overflowing.
int pluralForm(int language, qint64 count)
{
    // Whole numbers only; a negative count reads like its size.
    const quint64 n = count < 0 ? quint64(0) - quint64(count) : quint64(count);
    const quint64 last = n % 10;
    const quint64 lastTwo = n % 100;
    // So 22 has a "few" ending but 12 does not.
    const bool fewEnding = last >= 2 && last <= 4 && !(lastTwo >= 12 && lastTwo <= 14);
    const QString code = languageCode(language);
    // Arabic has six forms: 0, 1 and 2 have their own, 103 gives 3, 111 gives 4 and 100 gives 5.
    if (code == u"ar") {
        if (n <= 2)
            return int(n);
        if (lastTwo >= 3 && lastTwo <= 10)
            return 3;
        if (lastTwo >= 11)
            return 4;
        return 5;
    }
    // Polish keeps the singular for 1 alone, so 21 gives form 2, whereas in Russian 21 gives form
    // 0.
    if (code == u"pl")
        return n == 1 ? 0 : fewEnding ? 1 : 2;
    if (code == u"ru")
        return last == 1 && lastTwo != 11 ? 0 : fewEnding ? 1 : 2;
    if (code == u"fr" || code == u"pt")
        return n <= 1 ? 0 : 1;
    return n == 1 ? 0 : 1;
}

} // namespace StringCatalogue
