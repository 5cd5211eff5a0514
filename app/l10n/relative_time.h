#pragma once

#include "l10n/app_localizations.h"
#include "l10n/l10n.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

// How long ago something happened, in the words the settings and playlist texts share:
// under a minute (a stamp in the future included) "just now", then whole minutes, then whole
// hours, and from one day on the moment itself in the given zone.
namespace RelativeTime {

// How a moment a day or more ago is written.
enum class OlderForm {
    localeDate, // the interface language's numeric date, then "HH:mm"
    dottedDate, // "d.M.yyyy HH:mm" in every language
};

inline QString ageText(qint64 stampMs, qint64 nowMs, OlderForm form,
                       const QTimeZone &zone = QTimeZone::systemTimeZone())
{
    constexpr qint64 kMinuteMs = 60'000;
    constexpr qint64 kHourMs = 60 * kMinuteMs;
    constexpr qint64 kDayMs = 24 * kHourMs;
    const qint64 age = nowMs - stampMs;
    if (age < kMinuteMs)
        return l10n().syncedJustNow();
    if (age < kHourMs)
        return l10n().minutesAgo(int(age / kMinuteMs));
    if (age < kDayMs)
        return l10n().hoursAgo(int(age / kHourMs));
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(stampMs, zone);
    const QString time = when.toString(QStringLiteral("HH:mm"));
    if (form == OlderForm::dottedDate)
        return when.toString(QStringLiteral("d.M.yyyy")) + u' ' + time;
    return QLocale().toString(when.date(), QLocale::ShortFormat) + u' ' + time;
}

} // namespace RelativeTime
