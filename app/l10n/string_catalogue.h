#pragma once

#include <QtCore/QString>

#include <initializer_list>

// The string table behind AppLocalizations: static UTF-16 texts generated from
// app/l10n/strings/ at build time, read in place without copying.
namespace StringCatalogue {

// Languages in the catalogue's column order; the index is what AppLocalizations holds.
inline constexpr int kLanguageCount = 10;

int keyCount();
QString languageCode(int language);
// The index of a language code ("de"), or -1 when it is not one of the ten.
int languageIndex(QStringView code);

// The key's name and its argument kinds, one letter each: 'i' integer, 't' text, 'v' value,
// 'c' a count that picks the plural form (always the first argument).
QLatin1StringView keyName(int key);
QLatin1StringView argumentKinds(int key);
// The index of a key by its name, or -1.
int keyIndex(QStringView name);

// A plain key's text (for a message: its template with the arguments left out).
QString text(int language, int key);
// A message with its arguments put in place of {1}, {2} and {3}. For a count message this
// fills every form, leaving them separated by '|'.
QString format(int language, int key, std::initializer_list<QString> args);
// A count message: the form the language uses for `count`, with its arguments put in.
QString formatCount(int language, int key, qint64 count, std::initializer_list<QString> args);
// Which of the language's plural forms a whole number takes, in the order a count message
// lists them: Arabic zero, one, two, few, many, other; Polish and Russian one, few, many;
// the others one, other.
int pluralForm(int language, qint64 count);

namespace Data {
struct TextSpan {
    quint32 offset;
    quint32 length;
};
struct KeyInfo {
    const char *name;
    const char *argumentKinds;
};
extern const int keyCount;
extern const char16_t pool[];
extern const TextSpan spans[];
extern const KeyInfo keys[];
} // namespace Data

} // namespace StringCatalogue
