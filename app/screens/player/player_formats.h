#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// Texts and numbers the player's bars show, as pure functions.
namespace PlayerFormat {

// 05:07 below an hour, 01:02:05 from an hour on (100:00:00 for 100 hours). Negative
// durations read as 0.
QString duration(qint64 ms);

// "-" and the time still to play. A position past the duration (the duration is not known
// yet, or the stream outgrew it) clamps the remainder to 0, so the label never reads "--".
QString remaining(qint64 positionMs, qint64 durationMs);

// The hour and minute of `time` as given, two digits each: 07:05.
QString clockTime(const QDateTime &time);

// Whole minutes from now to the end of a programme, held within 0..1440.
int minutesLeft(qint64 nowMs, qint64 endMs);

// The elapsed part of a programme, within 0..1; none when it lasts less than a second.
std::optional<double> programmeFraction(qint64 startMs, qint64 endMs, qint64 nowMs);

// Minutes one press of a held seek key moves the progress bar: 1 for the press and the
// first 7 repeats, one more every 8 repeats, at most 5.
int seekStepMinutes(int repeatCount);

// Seek targets are clamped to the stream; while the duration is unknown (0) every seek
// goes to the start.
qint64 safeSeekTarget(qint64 targetMs, qint64 durationMs);

// The label in front of the next programme: the localized "Next: " without its colon,
// trimmed and upper-cased.
QString nextLabel(const QString &localizedNext);

// The episode's own title written after its marker ("Show S01E02 - The Pilot" gives
// "The Pilot"); none when nothing but an episode label follows.
std::optional<QString> episodeTailTitle(const QString &name);

// Widest the next-episode card may be in a window `screenWidth` wide (it is at least 280): at most
// the window width less 48 held within 260..440. Below 328 px the two bounds cross; the
// card then keeps its minimum of 280 so its texts never squeeze below a readable width.
double nextEpisodeCardMaxWidth(double screenWidth);
inline constexpr double kNextEpisodeCardMinWidth = 280;

} // namespace PlayerFormat
