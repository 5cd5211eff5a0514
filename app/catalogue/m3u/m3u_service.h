#pragma once

#include "catalogue/channel.h"
#include "storage/protected_file.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <memory>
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

    // ISO-8859-9 bytes as UTF-8; any cut of a Latin-5 text converts piece by piece.
    static QByteArray latin5ToUtf8(QByteArrayView bytes);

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
    // `pieceBytes` is the size pieces are cut at (about; tests cut small pieces); 0 chooses
    // kPieceBytes, under a megabyte so that a piece's decoded text (two bytes a unit) fits in
    // one huge page.
    static constexpr qsizetype kPieceBytes = (1 << 20) - (64 << 10);
    static std::vector<M3UChannel> parseBytes(QByteArrayView bytes, bool *wasUtf8 = nullptr, qsizetype pieceBytes = 0);

    // Whether the playlist names streams, but none by http or https: some line that is no
    // comment starts with a scheme and "://" (rtp://, udp://), and none with "http://" or
    // "https://". Such a list parses to no items, and the user should learn why.
    static bool hasOnlyOtherStreams(QByteArrayView bytes);

    // Which kinds of stream address the lines of `bytes` name: http(s), and other schemes
    // (rtp://, udp://...). Stops at the first http(s) line.
    struct Schemes {
        bool http = false;
        bool other = false;
    };
    static Schemes streamSchemes(QByteArrayView bytes);

    // A playlist as the loader reads it from a protected file (a local playlist, a download,
    // the offline copy): the items in file order, the series their episodes make, the guide
    // address of its header, and what the loader must know of the text. The file is read,
    // authenticated and parsed piece by piece, so the whole text is never in memory; nothing
    // is returned before the whole file proved authentic (CryptoError otherwise). Decoded as
    // decodeTurkishSafe decodes: UTF-8 when all of it is, else Latin-5 (`wasUtf8` false).
    struct Playlist {
        std::shared_ptr<const std::vector<M3UChannel>> items;
        std::shared_ptr<const std::vector<TVSeries>> series;
        std::optional<QString> epgUrl;
        bool onlyOtherStreams = false; // no items, since every stream has a scheme not played here
        bool wasUtf8 = true;
        bool complete = false; // BodyChecks::m3uComplete of the whole text
        bool webPage = false;  // BodyChecks::isWebPage of the whole text
    };
    static Playlist readPlaylistFile(const ProtectedFile &file, qsizetype pieceBytes = 0);

    // `parse` in a background worker: the text goes in, plain items come back.
    static QCoro::Task<QList<M3UChannel>> parseInBackground(QString content);

    // Groups episodes into series by the title before their season/episode marker, in the
    // order of each series' first episode. Callers pass only the items of kind series.
    static QList<TVSeries> groupSeries(const QList<M3UChannel> &items);

private:
    // The grouping over any list of items into any list of series; `seriesOnly` passes over
    // the items of other kinds.
    template <typename Series, typename Items>
    static Series groupSeriesOf(const Items &items, bool seriesOnly);
};
