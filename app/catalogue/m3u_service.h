#pragma once

#include "catalogue/channel.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>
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
    // The same from the playlist's bytes, decoded as UTF-8 or else (`utf8` false) Latin-5.
    static std::optional<QString> extractUrlTvg(QByteArrayView bytes, bool utf8);

    // The items of the playlist in file order.
    static QList<M3UChannel> parse(QStringView content);

    // The items of the playlist's bytes, decoded as decodeTurkishSafe does, in file order:
    // what parse(decodeTurkishSafe(bytes)) gives, without a decoded copy of the whole text
    // (pieces of the file are decoded and parsed on several threads). `wasUtf8` tells
    // whether the bytes were valid UTF-8.
    // `pieceBytes` is the size pieces are cut at (about; tests cut small pieces); 0 chooses it
    // from the size of the bytes, from kPieceBytes up to four times that.
    static constexpr qsizetype kPieceBytes = 1 << 20;
    static std::vector<M3UChannel> parseBytes(QByteArrayView bytes, bool *wasUtf8 = nullptr, qsizetype pieceBytes = 0);

    // Whether the playlist names streams, but none by http or https: some line that is no
    // comment starts with a scheme and "://" (rtp://, udp://), and none with "http://" or
    // "https://". Such a list parses to no items, and the user should learn why.
    static bool hasOnlyOtherStreams(QByteArrayView bytes);

    // `parse` in a background worker: the text goes in, plain items come back.
    static QCoro::Task<QList<M3UChannel>> parseInBackground(QString content);

    // Groups episodes into series by the title before their season/episode marker, in the
    // order of each series' first episode. Callers pass only the items of kind series.
    static QList<TVSeries> groupSeries(const QList<M3UChannel> &items);
};
