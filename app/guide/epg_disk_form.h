#pragma once

#include "guide/epg_parse_result.h"

#include <QByteArray>
#include <QString>

class QIODevice;

// The guide's disk cache form of one source: compact UTF-8 JSON, one object with two members
// in this order:
//   "c": channel id → its programmes in start order, each [title, description, startMs, endMs];
//   "n": channel id → its display names, only for channels that have programmes.
namespace EpgDiskForm {

// Writes the form of `guide` to `out`, piece by piece from the store: the text is never
// built whole in memory. False when a write failed.
bool write(const EpgGuideStore &guide, QIODevice &out);

// Writes the form to `path` through a temporary file beside it that replaces the old file
// only once it is whole and flushed, so a crash or a full disk leaves the old copy. The error
// text on failure.
std::optional<QString> writeFile(const EpgGuideStore &guide, const QString &path);

// Reads the form back, keeping only programmes inside the reader's window around `nowMs`
// (26 hours back, 72 ahead) and at most `maxChannels` channels. A fault (not JSON, an element
// of the wrong kind) stops the reading: what was read before it is the result, with the
// reason in `error`; the result is never complete and never stands for a download.
EpgParseResult decode(QByteArray bytes, qint64 nowMs, int maxChannels = 5000);
// The same for a file; a file larger than `maxBytes` is refused unread.
EpgParseResult decodeFile(const QString &path, qint64 nowMs, qint64 maxBytes = qint64(2) << 30);

} // namespace EpgDiskForm
