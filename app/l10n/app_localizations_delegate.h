#pragma once

#include <QtCore/QLocale>

#include <memory>

class AppLocalizations;

// A new catalogue for the locale's language ("pt_PT" and "pt_BR" both give Portuguese).
// A language outside the ten is a programming error: it throws std::invalid_argument.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale &locale);

// What the root view asks before it loads the catalogue for a locale.
class AppLocalizationsDelegate
{
public:
    static bool isSupported(const QLocale &locale);
    // Loading never waits: the catalogue is static data.
    static std::unique_ptr<AppLocalizations> load(const QLocale &locale);
    // The catalogue never changes while the program runs.
    static bool shouldReload() { return false; }
};
