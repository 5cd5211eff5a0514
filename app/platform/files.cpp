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
QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

bool removeTree(const QByteArray &path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return ::unlink(path.constData()) == 0 || errno == ENOENT;
    // O_NOFOLLOW|O_DIRECTORY: a folder swapped for a link between lstat and open is refused.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0)
        return false;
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
        ok = removeTree(path + '/' + name) && ok;
    }
    ::closedir(dir);
    return ::rmdir(path.constData()) == 0 && ok;
}
} // namespace

QString writeAtomic(const QString &path, const QByteArray &bytes)
{
    // Two writers of one target in the same microsecond would pick the same name; the
    // exclusive create tells, and the later one moves on to the next free name.
    qint64 micros = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    QString temporary;
    QByteArray tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt, ++micros) {
        temporary = path + QLatin1Char('.') + QString::number(micros) + QStringLiteral(".tmp");
        tmp = QFile::encodeName(temporary);
        fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return QStringLiteral("cannot create ") + temporary + QStringLiteral(": ") + errnoText();
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    QString failure;
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            failure = QStringLiteral("cannot write ") + temporary + QStringLiteral(": ") + errnoText();
            break;
        }
        data += written;
        left -= written;
    }
    if (failure.isEmpty() && ::fsync(fd) != 0)
        failure = QStringLiteral("cannot flush ") + temporary + QStringLiteral(": ") + errnoText();
    ::close(fd);
    if (failure.isEmpty() && ::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0)
        failure = QStringLiteral("cannot replace ") + path + QStringLiteral(": ") + errnoText();
    if (!failure.isEmpty()) {
        ::unlink(tmp.constData());
        return failure;
    }
    // Make the rename itself durable.
    const int dirFd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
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
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes)
        return std::nullopt;
    return bytes;
}

bool removeNoFollow(const QString &path)
{
    if (path.isEmpty())
        return false;
    return removeTree(QFile::encodeName(QDir::cleanPath(path)));
}

bool existsNoFollow(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace Files
