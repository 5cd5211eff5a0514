#pragma once

#include "guide/epg_parse_result.h"

#include <QByteArray>
#include <QString>
#include <optional>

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
// only once it is whole and flushed, so a crash or a full disk leaves the old copy. The file
// is owner-only (0600) whatever the umask. The error text on failure.
std::optional<QString> writeFile(const EpgGuideStore &guide, const QString &path);

// Reads the form back, keeping only programmes inside the reader's window around `nowMs`
// (26 hours back, 72 ahead) and at most `maxChannels` channels. A fault (not JSON, an element
// of the wrong kind) stops the reading: what was read before it is the result, with the
// reason in `error`; the result is never complete and never stands for a download.
// A file in the writer's own form is read straight from its bytes (decodeCompact); any other
// JSON, or a damaged file, by the JSON reader (decodeJson).
EpgParseResult decode(QByteArray bytes, qint64 nowMs, int maxChannels = 5000);
// The two readers decode chooses between. decodeCompact takes only the writer's own form,
// checked in full (UTF-8, the grammar, escapes and numbers as JSON reads them), and gives
// nothing for any other text, never a part; for every text it takes, decodeJson reads the
// same guide.
std::optional<EpgParseResult> decodeCompact(QByteArray bytes, qint64 nowMs, int maxChannels = 5000);
EpgParseResult decodeJson(QByteArray bytes, qint64 nowMs, int maxChannels = 5000);
// The same for a file; a file larger than `maxBytes` is refused unread.
EpgParseResult decodeFile(const QString &path, qint64 nowMs, qint64 maxBytes = qint64(2) << 30);

} // namespace EpgDiskForm
