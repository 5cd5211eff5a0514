#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace Files {

// Writes `bytes` to a temporary file "<path>.<micros>.tmp" beside the target, flushes it
// to disk and renames it over the target in one step. A reader sees the old file or the
// complete new one; on failure the old file is untouched and no temporary file is left.
// Returns an empty string on success, else the reason.
QString writeAtomic(const QString &path, const QByteArray &bytes);

// Reads at most `maxBytes`; nothing when the file is missing, unreadable or larger.
std::optional<QByteArray> readCapped(const QString &path, qint64 maxBytes);

// Removes a file, or a folder with everything in it, without ever following a symbolic
// link: a link is removed itself, never what it points to. True when nothing is left.
bool removeNoFollow(const QString &path);

// True for an existing entry of any kind, dangling links included.
bool existsNoFollow(const QString &path);

} // namespace Files
