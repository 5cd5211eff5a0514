#pragma once

#include <QtCore/QString>

// The names of audio and subtitle track languages, each written in its own language.
namespace LanguageNames {

// The name for a two- or three-letter code ("tur" gives "Türkçe"); an empty or null code
// gives "Bilinmiyor"; a code outside the table comes back upper-cased.
QString of(const QString &code);

// One code per language, to compare languages written differently: the two-letter code
// for every ISO 639-1, 639-2/B and 639-2/T code of the table and for the language's own
// name ("ger", "deu", "Deutsch" and "de-AT" all give "de"). Other texts come back
// lower-cased, without a region tag.
QString canonicalCode(const QString &codeOrName);

} // namespace LanguageNames
