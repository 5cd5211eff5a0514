#include "l10n/app_locale.h"

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

struct Language {
    QString code;
    QString tmdbTag;
};

// In the order the interface offers them.
const std::array<Language, 10> kLanguages = {{
    {u"tr"_s, u"tr-TR"_s},
    {u"en"_s, u"en-US"_s},
    {u"es"_s, u"es-ES"_s},
    {u"ar"_s, u"ar-SA"_s},
    {u"de"_s, u"de-DE"_s},
    {u"fr"_s, u"fr-FR"_s},
    {u"pt"_s, u"pt-BR"_s},
    {u"ru"_s, u"ru-RU"_s},
    {u"it"_s, u"it-IT"_s},
    {u"pl"_s, u"pl-PL"_s},
}};
const Language &kEnglish = kLanguages[1];

struct State {
    QString currentCode;
    std::optional<QLocale> systemLocale;
    const Language *effective = nullptr;
    std::function<void(const QString &)> writeSetting;
};

// The interface language is process-wide, like Qt's default locale it sets: one state for
// the process. The setting writer is installed by start-up and removed when it ends.
State &state()
{
    static State s;
    return s;
}

// The language code in canonical form: the locale type replaces deprecated subtags
// ("iw" becomes "he"); a code it does not know is kept as written, lower-cased.
QString canonicalLanguage(const QLocale &locale, const QString &fallback)
{
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return fallback.toLower();
    return QLocale::languageToCode(locale.language());
}

const Language *supported(const QString &code)
{
    for (const Language &language : kLanguages) {
        if (language.code == code)
            return &language;
    }
    return nullptr;
}

const Language &computeEffective()
{
    State &s = state();
    if (s.currentCode.isEmpty()) {
        if (!s.systemLocale)
            s.systemLocale = QLocale::system();
        const Language *system = supported(canonicalLanguage(*s.systemLocale, QString()));
        return system ? *system : kEnglish;
    }
    // A stored code outside the ten (the setting is synchronised, so another device may have
    // written one) speaks English rather than failing at every lookup.
    const Language *chosen = supported(canonicalLanguage(QLocale(s.currentCode), s.currentCode));
    return chosen ? *chosen : kEnglish;
}

const Language &effectiveLanguage()
{
    State &s = state();
    if (!s.effective)
        s.effective = &computeEffective();
    return *s.effective;
}

// Recomputes the language in force after a change and announces what changed.
void update(bool currentChanged)
{
    State &s = state();
    const Language *before = s.effective;
    s.effective = &computeEffective();
    if (currentChanged)
        emit AppLocale::notifier()->currentChanged();
    if (before != s.effective)
        emit AppLocale::notifier()->effectiveChanged();
}

} // namespace

// The signals of the process-wide interface language (see state()).
AppLocale *AppLocale::notifier()
{
    static AppLocale *instance = new AppLocale;
    return instance;
}

std::optional<QLocale> AppLocale::current()
{
    const QString &code = state().currentCode;
    if (code.isEmpty())
        return std::nullopt;
    return QLocale(code);
}

QString AppLocale::currentCode()
{
    return state().currentCode;
}

void AppLocale::init(const QString &storedCode)
{
    State &s = state();
    const bool changed = s.currentCode != storedCode;
    s.currentCode = storedCode;
    update(changed);
}

void AppLocale::set(const QString &code)
{
    State &s = state();
    if (s.writeSetting)
        s.writeSetting(code);
    const bool changed = s.currentCode != code;
    s.currentCode = code;
    update(changed);
}

QString AppLocale::effective()
{
    return effectiveLanguage().code;
}

QString AppLocale::apiLang()
{
    return effectiveLanguage().tmdbTag;
}

bool AppLocale::isTurkish()
{
    return &effectiveLanguage() == &kLanguages[0];
}

QStringList AppLocale::supportedLanguages()
{
    QStringList codes;
    for (const Language &language : kLanguages)
        codes.append(language.code);
    return codes;
}

void AppLocale::setSettingWriter(std::function<void(const QString &code)> write)
{
    state().writeSetting = std::move(write);
}

void AppLocale::setSystemLocale(const QLocale &locale)
{
    state().systemLocale = locale;
    update(false);
}
