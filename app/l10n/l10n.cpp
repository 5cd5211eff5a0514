#include "l10n/l10n.h"

#include "l10n/app_locale.h"
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/string_catalogue.h"

#include <array>
#include <memory>

namespace {

struct Cache {
    const AppLocalizations *instance = nullptr;
    QString code;
    // Every instance handed out stays alive, so a caller's reference never dangles after a
    // change of language.
    std::array<std::unique_ptr<AppLocalizations>, StringCatalogue::kLanguageCount> built;
};

// A process-wide cache of the built catalogues: they are immutable once built, follow the
// one interface language, and are only built and read on the UI thread.
Cache &cache()
{
    static Cache c;
    return c;
}

} // namespace

const AppLocalizations &l10n()
{
    Cache &c = cache();
    const QString code = AppLocale::effective();
    if (c.instance && code == c.code)
        return *c.instance;
    const int language = StringCatalogue::languageIndex(code);
    auto &slot = c.built.at(size_t(language));
    if (!slot)
        slot = lookupAppLocalizations(QLocale(code));
    c.instance = slot.get();
    c.code = code;
    return *c.instance;
}
