#pragma once

#include "models/channel.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>
#include <qcoro/qcorotask.h>

// Turns the text of an M3U or M3U8 playlist into catalogue items. Stateless.
//
// The parser is a one-pass hand scanner: it walks the lines once, reads the four
// attributes it needs from each "#EXTINF" line in one sweep over its "=" signs, and
// builds each item once. Playlist text is hostile input: any text gives items or
// nothing, and a line longer than kMaxLineLength is skipped (and logged) instead of
// being copied into an item.
class M3UService {
public:
    static constexpr qsizetype kMaxLineLength = 1 << 20; // UTF-16 code units

    // Strict UTF-8; when that fails, ISO-8859-9 (Latin-5), byte by byte. A leading
    // byte-order mark is kept (line trimming removes it).
    static QString decodeTurkishSafe(const QByteArray &bytes);

    // The first guide URL of the "#EXTM3U" header's url-tvg or x-tvg-url attribute.
    static std::optional<QString> extractUrlTvg(QStringView content);

    // The items of the playlist in file order.
    static QList<M3UChannel> parse(QStringView content);

    // `parse` in a background worker: the text goes in, plain items come back.
    static QCoro::Task<QList<M3UChannel>> parseInBackground(QString content);

    // Groups episodes into series by the title before their season/episode marker, in the
    // order of each series' first episode. Callers pass only the items of kind series.
    static QList<TVSeries> groupSeries(const QList<M3UChannel> &items);
};
