/*
 * Gives QML the localized strings and the effective language code, and passes on a locale
 * notification only when the code differs from the stored one.
 */
#include "ui/l10n_singleton.h"

#include "l10n/app_locale.h"
#include "l10n/letter_spacing.h"

L10nSingleton::L10nSingleton(QObject *parent)
    : QObject(parent), m_strings(new LocalizedStrings(this)), m_code(AppLocale::effective())
{
    connect(AppLocale::notifier(), &AppLocale::effectiveChanged, this, &L10nSingleton::onEffectiveChanged);
}

LocalizedStrings *L10nSingleton::strings() const
{
    return m_strings;
}

QString L10nSingleton::languageCode() const
{
    return m_code;
}

qreal L10nSingleton::letterSpacing(const QString &text, qreal wanted) const
{
    return letterSpacingFor(text, wanted);
}

void L10nSingleton::onEffectiveChanged()
{
    const QString code = AppLocale::effective();
    if (code == m_code)
        return;
    // Stored before the two signals, because bindings re-evaluated by them read languageCode at
    // once and must get the new code.
    m_code = code;
    emit m_strings->languageChanged();
    emit languageChanged();
}
