#include "l10n/string_catalogue.h"

#include <array>

using namespace Qt::StringLiterals;

namespace StringCatalogue {
namespace {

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

QString format(int language, int key, std::initializer_list<QString> args)
{
    const QStringView pattern = stored(language, key);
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

} // namespace StringCatalogue
