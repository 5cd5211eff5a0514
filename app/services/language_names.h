#pragma once

#include <QtCore/QString>

// The names of audio and subtitle track languages, each written in its own language.
namespace LanguageNames {

// The name for a two- or three-letter code ("tur" gives "Türkçe"); an empty or null code
// gives "Bilinmiyor"; a code outside the table comes back upper-cased.
QString of(const QString &code);

} // namespace LanguageNames
