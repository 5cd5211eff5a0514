/*
 * Turns times, positions and names into the texts and numbers of the player's bars. The functions
 * share no changing state and can be called in any order. Numbers out of range are clamped rather
 * than refused, and the functions that may have no result return an empty optional.
 */
#include "screens/player/player_formats.h"

#include <QRegularExpression>
#include <algorithm>

namespace PlayerFormat {
namespace {

QString twoDigits(qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

} // namespace

QString duration(qint64 ms)
{
    // Parts of a second are dropped: 3,725,900 ms is 3725 s, giving h 1, m 62 % 60 = 2 and s 5, so
    // 01:02:05.
    const qint64 seconds = std::max<qint64>(ms, 0) / 1000;
    const qint64 h = seconds / 3600;
    const qint64 m = seconds / 60 % 60;
    const qint64 s = seconds % 60;
    if (h < 1)
        return twoDigits(m) + u':' + twoDigits(s);
    return twoDigits(h) + u':' + twoDigits(m) + u':' + twoDigits(s);
}

QString remaining(qint64 positionMs, qint64 durationMs)
{
    return QStringLiteral("-") + duration(std::max<qint64>(durationMs - positionMs, 0));
}

QString clockTime(const QDateTime &time) { return time.time().toString(QStringLiteral("HH:mm")); }

int minutesLeft(qint64 nowMs, qint64 endMs)
{
    const qint64 minutes = (endMs - nowMs) / 60'000;
    // Clamped while still 64 bits wide, so the narrowing to int cannot overflow; 59,999 ms left
    // reads as 0 minutes.
    return int(std::clamp<qint64>(minutes, 0, 1440));
}

std::optional<double> programmeFraction(qint64 startMs, qint64 endMs, qint64 nowMs)
{
    const qint64 total = (endMs - startMs) / 1000;
    // Also catches an end before the start, and keeps the division below from dividing by zero.
    if (total < 1)
        return std::nullopt;
    const qint64 elapsed = (nowMs - startMs) / 1000;
    return std::clamp(double(elapsed) / double(total), 0.0, 1.0);
}

int seekStepMinutes(int repeatCount) { return std::clamp(std::max(repeatCount, 0) / 8 + 1, 1, 5); }

qint64 safeSeekTarget(qint64 targetMs, qint64 durationMs)
{
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    return std::clamp<qint64>(targetMs, 0, std::max<qint64>(durationMs, 0));
}

QString nextLabel(const QString &localizedNext)
{
    QString label = localizedNext;
    label.remove(u':');
    return label.trimmed().toUpper();
}

std::optional<QString> episodeTailTitle(const QString &name)
{
    static const QRegularExpression token(QStringLiteral("[Ss](\\d{1,2})\\s*[Ee](\\d{1,3})"));
    static const QRegularExpression separator(QStringLiteral("^\\s*[-–—|:.]+\\s*"));
    static const QRegularExpression episodeLabelOnly(
        QStringLiteral("^(?:\\d{1,3}\\s*\\.?\\s*Bölüm|Bölüm\\s*\\d{1,3}|Episode\\s*\\d{1,3}|Ep\\.?\\s*\\d{1,3}|E\\d{1,3})\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = token.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    QString rest = name.mid(match.capturedEnd(0));
    rest.remove(separator);
    rest = rest.trimmed();
    // The whole rest must be a label: "Episode 2" is cleared, "Episode 2 Returns" stays.
    if (episodeLabelOnly.match(rest).hasMatch())
        rest.clear();
    rest = rest.trimmed();
    if (rest.isEmpty())
        return std::nullopt;
    return rest;
}

double nextEpisodeCardMaxWidth(double screenWidth)
{
    // A 400 px window gives 352; a 300 px one gives 252, raised to 260 here and to 280 below.
    const double maximum = std::clamp(screenWidth - 48, 260.0, 440.0);
    return std::max(280.0, maximum);
}

} // namespace PlayerFormat
