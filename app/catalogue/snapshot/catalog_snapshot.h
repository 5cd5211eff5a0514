#pragma once

#include "catalogue/channel.h"

#include <QByteArray>
#include <QByteArrayView>
#include <vector>

class ProtectedFile;

// The text of the catalogue snapshot files: one compact JSON array of the items' JSON maps
// (M3UChannel::toJson, TVSeries::toJson), in UTF-8. Written by a direct writer and read with
// simdjson straight into items, since a snapshot holds hundreds of thousands of them; both
// run in background workers and touch nothing but their arguments.
namespace CatalogSnapshot {

QByteArray encodeChannels(const std::vector<M3UChannel> &items);
QByteArray encodeSeries(const std::vector<TVSeries> &series);

// How a large text is read: in pieces of about `pieceBytes`, cut at element boundaries, by
// up to `threads` threads (0: one per core, at most eight); a text under two pieces is read
// whole on the calling thread. The result never depends on these: tests and the fuzz target
// use tiny pieces to reach every boundary.
struct ReadOptions {
    qsizetype pieceBytes = 1 << 20;
    int threads = 0;
};

// Reads a snapshot text with the rules of the models' `fromJson`. An empty text gives an
// empty list; anything but an array of objects of the right field kinds raises FormatError
// (bad JSON, trailing text, a wrong kind).
std::vector<M3UChannel> decodeChannels(QByteArrayView utf8, const ReadOptions &options = {});
std::vector<TVSeries> decodeSeries(QByteArrayView utf8, const ReadOptions &options = {});

// Opens the protected file and decodes its text. A file that cannot be opened (truncated,
// sealed under another key, changed) raises like a damaged text does, so the caller treats
// it as a corrupt snapshot. No item of a protected file is returned before the whole file
// has been authenticated.
std::vector<M3UChannel> decodeChannelsFromFile(const ProtectedFile &file, const ReadOptions &options = {});
std::vector<TVSeries> decodeSeriesFromFile(const ProtectedFile &file, const ReadOptions &options = {});

} // namespace CatalogSnapshot
