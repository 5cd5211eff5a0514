/*
 * Builds the string catalogue object for a locale by reducing the locale to a language code and
 * asking StringCatalogue for that code's index. The support test and the loader share this lookup,
 * so a locale that passes the first is one the second can build.
 */
#include "l10n/app_localizations_delegate.h"

#include "l10n/app_localizations.h"
#include "l10n/string_catalogue.h"

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// The language as the locale type reports it, deprecated subtags already replaced.
QString languageOf(const QLocale &locale)
{
    return QLocale::languageToCode(locale.language());
}

} // namespace

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale &locale)
{
    // The case numbers are positions in the code table of string_catalogue.cpp, from "ar" at 0 to
    // "tr" at 9. Reordering that table without this switch would hand out the wrong language with
    // no error.
    switch (StringCatalogue::languageIndex(languageOf(locale))) {
    case 0: return std::make_unique<AppLocalizationsAr>();
    case 1: return std::make_unique<AppLocalizationsDe>();
    case 2: return std::make_unique<AppLocalizationsEn>();
    case 3: return std::make_unique<AppLocalizationsEs>();
    case 4: return std::make_unique<AppLocalizationsFr>();
    case 5: return std::make_unique<AppLocalizationsIt>();
    case 6: return std::make_unique<AppLocalizationsPl>();
    case 7: return std::make_unique<AppLocalizationsPt>();
    case 8: return std::make_unique<AppLocalizationsRu>();
    case 9: return std::make_unique<AppLocalizationsTr>();
    default: break;
    }
    // An unknown language arrives here as index -1.
    const QString message = u"AppLocalizations.delegate failed to load unsupported locale \""_s
        + locale.name() + u"\" (language \""_s + languageOf(locale)
        + u"\"). The catalogue supports ar, de, en, es, fr, it, pl, pt, ru and tr."_s;
    throw std::invalid_argument(message.toStdString());
}

bool AppLocalizationsDelegate::isSupported(const QLocale &locale)
{
    return StringCatalogue::languageIndex(languageOf(locale)) >= 0;
}

std::unique_ptr<AppLocalizations> AppLocalizationsDelegate::load(const QLocale &locale)
{
    return lookupAppLocalizations(locale);
}
