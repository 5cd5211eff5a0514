#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class Player;

// The technical facts of the stats panel, read from libmpv's properties and put into the
// panel's words.
namespace PlaybackStats {
inline const QString kNotAvailable = QStringLiteral("N/A");

// The map the panel shows, by key, in the panel's order: "resolution", "fps", "bitrate",
// "dropped", "videoCodec", "audioCodec", "cache".
using Values = QList<QPair<QString, QString>>;

// A reading in bits per second as whole kbit/s ("4523700" → "4524 kbps"); a text that is no
// positive number comes back as it is ("0", "N/A").
QString formatBitrate(const QString &text);
// A frame rate with two decimals ("23.976024" → "23.98"); anything else as it is.
QString formatFps(const QString &text);
QString formatResolution(const QString &width, const QString &height);
// "aac (2 ch)"; the codec alone when the channel count is not known.
QString formatAudioCodec(const QString &codec, const QString &channels);
// Seconds of media buffered ahead: `demuxer-cache-duration` when libmpv has it, else the
// "cache-duration" member of `demuxer-cache-state` (the same seconds, from the demuxer's own
// report, present on streams where the top-level property is not yet published), else N/A.
// `cache-buffering-state` is never used: it is a fill percentage, and a percentage shown in
// a row of seconds would read as a buffer that is not there.
QString formatCache(const QString &cacheDuration, const QString &cacheStateJson);
// "—" before any stall; else "3 × · 1.2s · Σ 4.5s".
QString rebufferSummary(int count, qint64 lastMs, qint64 totalMs);

// The first of `names` that libmpv gives a non-empty text for; a failed read is skipped;
// N/A when none gives one.
QCoro::Task<QString> propertyOrFallback(Player &player, QStringList names);
// The nine reads, issued together and awaited together, formatted. Raises nothing: a
// released player reads as N/A everywhere.
QCoro::Task<Values> read(Player &player);
} // namespace PlaybackStats
