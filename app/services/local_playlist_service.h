#pragma once

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

// Playlists that the user picked as files.
class LocalPlaylistService {
public:
    // True when the trimmed, lower-cased text is not empty and is no http or https address.
    static bool isLocalPath(const QString &text);

    // Reads a playlist file (a path or a "file://" URI) in a worker: a protected file is
    // opened with `fileKey`, a plain one read as it is. A file larger than `maxBytes` is
    // refused with a message naming both sizes; a missing or unreadable file raises.
    static QCoro::Task<QByteArray> readLocalM3u(QString path, QByteArray fileKey, qint64 maxBytes);
};
