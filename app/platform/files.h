#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace Files {

// Opens `path` for writing as an owner-only file (0600) whatever the umask: the file the
// program writes, every one of them, is created here. `flags` are those of open(2) (O_WRONLY
// or O_RDWR, O_TRUNC, O_EXCL...); O_CREAT, O_NOFOLLOW and O_CLOEXEC are always added, so a
// link in the file's place is refused. A file that already exists with looser modes (an
// earlier version's) is made owner-only too. Returns the descriptor, or -1 with errno set.
int openPrivate(const QString &path, int flags);

// Creates `path` owner-only when missing, for files another library opens by name (SQLite
// gives a new database the umask's modes, and its write-ahead log, shared-memory index and
// journal the modes of the database file). True when `path` is an owner-only file afterwards.
bool preparePrivateFile(const QString &path);

// Writes `bytes` to a temporary file "<path>.<micros>.tmp" beside the target, flushes it
// to disk and renames it over the target in one step. A reader sees the old file or the
// complete new one; on failure the old file is untouched and no temporary file is left.
// Returns an empty string on success, else the reason.
QString writeAtomic(const QString &path, const QByteArray &bytes);

// The same for a body written piece by piece, so that a large file needs no copy of itself in
// memory: the pieces go to the temporary file, and `commit` flushes it and renames it over the
// target. A file not committed (a failure, an exception, a change of mind) is removed when
// the object goes. Every call returns an empty string or the reason it failed; after a
// failure the file is abandoned and every later call fails with that reason.
class AtomicFile {
public:
    explicit AtomicFile(const QString &path);
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    QString error() const { return m_error; }
    QString write(const char *data, qint64 length);              // at the end of what was written
    QString writeAt(qint64 offset, const char *data, qint64 length); // fills in room left earlier
    QString commit();
    void abandon();

private:
    QString writeAt(qint64 offset, const char *data, qint64 length, bool advance);

    QString m_path;
    QString m_temporary;
    QString m_error;
    int m_fd = -1;
    qint64 m_position = 0;
};

// Reads at most `maxBytes`; nothing when the file is missing, unreadable or larger.
std::optional<QByteArray> readCapped(const QString &path, qint64 maxBytes);

// Removes a file, or a folder with everything in it, without ever following a symbolic
// link: a link is removed itself, never what it points to. True when nothing is left.
bool removeNoFollow(const QString &path);

// True for an existing entry of any kind, dangling links included.
bool existsNoFollow(const QString &path);

// Creates the folder `path` with its missing parents. Every folder created, and `path`
// itself, is owner-only (0700) whatever the umask. True when `path` is a folder afterwards.
bool makePrivateFolder(const QString &path);

// Makes the folder `root` and every folder in it owner-only (0700) and every file in it
// 0600, mending what an earlier version or a loose umask left readable. Links are neither
// followed nor changed. Returns how many entries were changed.
int restrictToOwner(const QString &root);

} // namespace Files
