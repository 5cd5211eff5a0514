#pragma once

#include "platform/errors.h"
#include "storage/protected_file.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

class Box;

// Why a local playlist was not read. The message is English, for the log; the user is told
// by the reason.
class LocalPlaylistError : public FileError {
public:
    enum class Reason { outsideFolder, missing, tooLarge };
    LocalPlaylistError(Reason reason, const QString &message, qint64 size = 0, qint64 limit = 0)
        : FileError(message), m_reason(reason), m_size(size), m_limit(limit)
    {
    }
    Reason reason() const { return m_reason; }
    // For `tooLarge`: the file's size and the limit, in bytes.
    qint64 size() const { return m_size; }
    qint64 limit() const { return m_limit; }

private:
    Reason m_reason;
    qint64 m_size;
    qint64 m_limit;
};

// The platform's "open a file" dialog, as the playlist import needs it. The UI provides the
// real one; tests give a fake.
class FilePicker {
public:
    virtual ~FilePicker() = default;
    // The path of one chosen file whose name ends in one of `extensions` (without dots), or
    // none when the user picked nothing.
    virtual QCoro::Task<std::optional<QString>> pickFile(QStringList extensions) = 0;
};

// Playlists that the user picked as files. Imported copies live in the folder "playlists"
// of the documents folder, sealed under the device's file key.
class LocalPlaylistService {
public:
    // True when the trimmed, lower-cased text is not empty and is no http or https address.
    static bool isLocalPath(const QString &text);

    // The folder that holds imported playlists.
    static QString playlistFolder(const QString &documentsFolder);

    // Reads a playlist file (a path or a "file://" URI) in a worker: a protected file is
    // opened with `fileKey`, a plain one read as it is. Only a regular file inside
    // `playlistFolder` (itself no link) is read, whatever path was stored or synced: a link,
    // a file elsewhere or a path that leads out by ".." raises LocalPlaylistError
    // `outsideFolder`, a missing file `missing`, one larger than `maxBytes` `tooLarge`. A
    // plain file directly in the folder (an imported copy of an earlier version) is sealed
    // in place first. An unreadable file raises FileError or CryptoError.
    static QCoro::Task<QByteArray> readLocalM3u(QString path, QByteArray fileKey, qint64 maxBytes,
                                               QString playlistFolder);
    // The same checks and sealing, without reading the text: the protected file to read it
    // from piece by piece (the loader's way, for a playlist of any size).
    static QCoro::Task<ProtectedFile> openLocalM3u(QString path, QByteArray fileKey, qint64 maxBytes,
                                                  QString playlistFolder);

    // Lets the user pick an "m3u", "m3u8" or "txt" file and stores a sealed copy of it in
    // the playlist folder under the same name (an earlier copy of that name is replaced).
    // Returns the copy's path, or none when nothing was picked. Raises FileError "Unsafe
    // playlist directory" when the folder is a symbolic link, and what reading or writing
    // raises.
    static QCoro::Task<std::optional<QString>> pickAndImportM3uFile(FilePicker &picker, QString documentsFolder,
                                                                     QByteArray fileKey, qint64 maxBytes);
};

// When the active playlist was last updated, for the settings screens: the newest of the
// manual refresh, Xtream and M3U stamps in `settings`, as "Never", "Synced just now", minutes
// or hours ago, or the local date and time.
QString playlistLastUpdateText(const Box &settings, qint64 nowMs);
