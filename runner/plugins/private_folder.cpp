/*
 * Works from the path down to an open folder: missing levels are made from the top by recursion,
 * then the mode is checked and set through one descriptor, so both steps act on the same folder.
 */
#include "plugins/private_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool makeOwnerOnlyFolder(const QString &path)
{
    // An absolute path ends the recursion at the root, its own parent. Cleaning drops a trailing
    // slash, which would make the calls below follow a link.
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    const QByteArray encoded = QFile::encodeName(clean);
    struct stat info {};
    if (::lstat(encoded.constData(), &info) != 0) {
        const QString parent = QFileInfo(clean).path();
        if (parent != clean && ::lstat(QFile::encodeName(parent).constData(), &info) != 0
            && !makeOwnerOnlyFolder(parent))
            return false;
        // mkdir applies the umask to 0700, which can only take bits away; fchmod below sets
        // the mode exactly.
        if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // Opening fails for a link or a plain file at the path, including one that made mkdir report
    // EEXIST.
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fstat(fd, &info) == 0 && ((info.st_mode & 07777) == 0700 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    return ok;
}
