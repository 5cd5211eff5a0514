/*
 * Creates, replaces, reads, removes and restricts files, mostly through POSIX calls that act on a
 * link itself or refuse it. Modes are changed through an open descriptor, so the entry checked is
 * the entry changed. An AtomicFile fills a temporary file beside its target and commit renames it
 * into place; if it is destroyed without a commit, the temporary is removed. Failures come back as
 * return values: false, -1, an empty optional or a message, where an empty message means success.
 */
#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Files {
namespace {
// Reads errno as it stands, so it must be called before anything that can overwrite it, such as
// close.
QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Removes depth first. A path that is already gone counts as removed.
bool removeTree(const QByteArray &path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return errno == ENOENT;
    // lstat describes a link and not its target, so a link is unlinked here and what it points to
    // stays.
    if (!S_ISDIR(info.st_mode))
        return ::unlink(path.constData()) == 0 || errno == ENOENT;
    // O_NOFOLLOW|O_DIRECTORY: a folder swapped for a link between lstat and open is refused.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0)
        return false;
    // On success the stream owns the descriptor and closedir closes it; only a failed fdopendir
    // leaves it to be closed by hand.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // The call stands before `&& ok`, so one failure does not stop the remaining entries from
        // being removed.
        ok = removeTree(path + '/' + name) && ok;
    }
    ::closedir(dir);
    return ::rmdir(path.constData()) == 0 && ok;
}
} // namespace

// Returns a descriptor the caller must close, or -1 with errno telling why.
int openPrivate(const QString &path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    // The umask can only narrow 0600; a file that was already there keeps its own modes.
    struct stat info {};
    // The mask 07777 includes the setuid, setgid and sticky bits, so a mode such as 04600 is also
    // brought back to 0600.
    if (::fstat(fd, &info) != 0 || ((info.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0)) {
        // close may overwrite errno, which callers read to choose a retry or to build a message.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Creates the file empty when it is missing; an existing one keeps its content, since O_TRUNC is
// not passed.
bool preparePrivateFile(const QString &path)
{
    const int fd = openPrivate(path, O_RDWR);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

QString writeAtomic(const QString &path, const QByteArray &bytes)
{
    AtomicFile file(path);
    QString failure = file.error();
    if (failure.isEmpty())
        failure = file.write(bytes.constData(), bytes.size());
    if (failure.isEmpty())
        failure = file.commit();
    return failure;
}

AtomicFile::AtomicFile(const QString &path) : m_path(path)
{
    // Two writers of one target in the same microsecond would pick the same name; the
    // exclusive create tells, and the later one moves on to the next free name.
    qint64 micros = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // For the target "a.json" at microsecond 1000 the names tried are "a.json.1000.tmp",
    // "a.json.1001.tmp" and so on, up to 100. They share the target's folder because rename cannot
    // cross file systems.
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt, ++micros) {
        m_temporary = path + QLatin1Char('.') + QString::number(micros) + QStringLiteral(".tmp");
        m_fd = openPrivate(m_temporary, O_WRONLY | O_EXCL);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0)
        m_error = QStringLiteral("cannot create ") + m_temporary + QStringLiteral(": ") + errnoText();
}

AtomicFile::~AtomicFile() { abandon(); }

// The descriptor doubles as the state: -1 means closed. That makes a second call harmless and lets
// the destructor run after a commit without unlinking anything.
void AtomicFile::abandon()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    ::unlink(QFile::encodeName(m_temporary).constData());
}

QString AtomicFile::write(const char *data, qint64 length) { return writeAt(m_position, data, length, true); }

// Leaves the append position alone: after 100 bytes from write, an 8-byte writeAt(0) changes the
// start and the next write still goes to offset 100.
QString AtomicFile::writeAt(qint64 offset, const char *data, qint64 length) { return writeAt(offset, data, length, false); }

QString AtomicFile::writeAt(qint64 offset, const char *data, qint64 length, bool advance)
{
    if (m_fd < 0)
        return m_error.isEmpty() ? QStringLiteral("file already closed: ") + m_path : m_error;
    // pwrite may take fewer bytes than asked, so the loop goes on from where it stopped.
    while (length > 0) {
        const ssize_t written = ::pwrite(m_fd, data, size_t(length), off_t(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            m_error = QStringLiteral("cannot write ") + m_temporary + QStringLiteral(": ") + errnoText();
            // Once abandoned, later writes and commit return the kept m_error, so a partly written
            // file cannot replace the target.
            abandon();
            return m_error;
        }
        data += written;
        length -= written;
        offset += written;
    }
    if (advance)
        m_position = offset;
    return {};
}

QString AtomicFile::commit()
{
    if (m_fd < 0)
        return m_error.isEmpty() ? QStringLiteral("file already closed: ") + m_path : m_error;
    const QByteArray tmp = QFile::encodeName(m_temporary);
    QString failure;
    // Flushed before the rename; otherwise a crash could leave the target's name on content that
    // never reached the disk.
    if (::fsync(m_fd) != 0)
        failure = QStringLiteral("cannot flush ") + m_temporary + QStringLiteral(": ") + errnoText();
    ::close(m_fd);
    m_fd = -1;
    if (failure.isEmpty() && ::rename(tmp.constData(), QFile::encodeName(m_path).constData()) != 0)
        failure = QStringLiteral("cannot replace ") + m_path + QStringLiteral(": ") + errnoText();
    if (!failure.isEmpty()) {
        ::unlink(tmp.constData());
        m_error = failure;
        return failure;
    }
    // Make the rename itself durable.
    const int dirFd = ::open(QFile::encodeName(QFileInfo(m_path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

std::optional<QByteArray> readCapped(const QString &path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (file.size() > maxBytes)
        return std::nullopt;
    // One byte more than allowed is requested, so a file that grew after the size check is still
    // refused: with a limit of 10, reading 11 bytes gives nothing.
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes)
        return std::nullopt;
    return bytes;
}

bool removeNoFollow(const QString &path)
{
    if (path.isEmpty())
        return false;
    // cleanPath drops a trailing slash, which would make lstat follow a link to a folder.
    return removeTree(QFile::encodeName(QDir::cleanPath(path)));
}

// A link counts as existing even when its target does not.
bool existsNoFollow(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Missing parents are created with mode 0700 too, while parents that already exist keep their
// modes. The recursion stops at the first existing parent or at the root, which is its own parent.
bool makePrivateFolder(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    struct stat info {};
    const QByteArray encoded = QFile::encodeName(clean);
    if (::lstat(encoded.constData(), &info) != 0) {
        const QString parent = QFileInfo(clean).path();
        if (parent != clean && !Files::existsNoFollow(parent) && !makePrivateFolder(parent))
            return false;
        // EEXIST means something appeared at the path since lstat; the open below decides whether
        // it is a real folder.
        if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // O_NOFOLLOW|O_DIRECTORY: only a real folder is changed, never what a link points to.
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fstat(fd, &info) == 0 && ((info.st_mode & 07777) == 0700 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    return ok;
}

namespace {
// Returns how many entries had their mode changed, this folder included. Entries are reached
// relative to the open folder, so renaming a parent meanwhile does not lead elsewhere.
int restrictIn(int dirFd)
{
    int changed = 0;
    struct stat info {};
    if (::fstat(dirFd, &info) == 0 && (info.st_mode & 07777) != 0700 && ::fchmod(dirFd, 0700) == 0)
        ++changed;
    // closedir closes the descriptor it was given, so the stream gets a duplicate and dirFd stays
    // open for the calls below and for the caller.
    const int listFd = ::dup(dirFd);
    DIR *dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return changed;
    }
    while (dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            const int child = ::openat(dirFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                changed += restrictIn(child);
                ::close(child);
            }
        } else if (S_ISREG(info.st_mode) && (info.st_mode & 07777) != 0600) {
            // Opened without following a link and without blocking, then changed through the
            // descriptor: a file swapped for a link meanwhile is left alone.
            const int file = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (file >= 0) {
                // Checked again on the descriptor, since the name may have come to mean another
                // entry since fstatat.
                if (::fstat(file, &info) == 0 && S_ISREG(info.st_mode) && ::fchmod(file, 0600) == 0)
                    ++changed;
                ::close(file);
            }
        }
    }
    ::closedir(dir);
    return changed;
}
} // namespace

// Returns 0 both when nothing needed changing and when `root` cannot be opened as a real folder,
// for instance because it is a link.
int restrictToOwner(const QString &root)
{
    const int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const int changed = restrictIn(fd);
    ::close(fd);
    return changed;
}

} // namespace Files
