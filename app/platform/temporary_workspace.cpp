/*
 * Picks a private base folder, then creates, checks or deletes one fixed-name folder inside it.
 * The base is chosen on first need and kept in the object, so later calls work on the same path.
 * Checks use lstat, which describes a link itself, not what it points to.
 */
#include "platform/temporary_workspace.h"

#include "platform/files.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
constexpr auto kFolderName = "tivalo"_L1;

// A folder of this user that nobody else can enter or write to.
bool isPrivateFolder(const struct stat &info)
{
    // Any group or other permission bit disqualifies: 0700 passes, while 0750 leaves 050 after the
    // mask and fails.
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

bool lstatPath(const QString &path, struct stat &info)
{
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QString chooseBase()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        struct stat info {};
        if (::lstat(runtime.constData(), &info) == 0 && isPrivateFolder(info))
            return QFile::decodeName(runtime);
    }
    return {};
}
} // namespace

TemporaryWorkspace::TemporaryWorkspace(QString base) : m_base(std::move(base)) {}

TemporaryWorkspace::~TemporaryWorkspace()
{
    // Set only when mkdtemp made the base; a runtime folder or a base passed in is left in place.
    if (!m_ownBase.isEmpty())
        Files::removeNoFollow(m_ownBase);
}

QString TemporaryWorkspace::path()
{
    if (m_base.isEmpty())
        m_base = chooseBase();
    if (m_base.isEmpty()) {
        // mkdtemp creates the folder owner-only under a name nobody could guess in advance.
        QByteArray pattern = QFile::encodeName(QDir::tempPath() + u"/tivalo-XXXXXX"_s);
        // mkdtemp writes the real name over the X characters, so pattern must be a writable
        // buffer.
        if (::mkdtemp(pattern.data()))
            m_ownBase = m_base = QFile::decodeName(pattern);
        else
            throw FileError(u"Cannot create a temporary folder: "_s + QString::fromLocal8Bit(strerror(errno)));
    }
    return m_base + u'/' + kFolderName;
}

QCoro::Task<QString> TemporaryWorkspace::directory()
{
    const QString folder = path();
    struct stat info {};
    if (!lstatPath(folder, info)) {
        if (errno != ENOENT)
            throw UnsafeWorkspaceError(folder);
        // EEXIST is tolerated because another process may create the folder after the first look;
        // the second lstat and the privacy check then decide.
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            throw FileError(u"Cannot create "_s + folder + u": "_s + QString::fromLocal8Bit(strerror(errno)));
        if (!lstatPath(folder, info))
            throw UnsafeWorkspaceError(folder);
    }
    if (!isPrivateFolder(info))
        throw UnsafeWorkspaceError(folder);
    co_return folder;
}

QCoro::Task<void> TemporaryWorkspace::clear()
{
    const QString folder = path();
    struct stat info {};
    if (!lstatPath(folder, info))
        co_return;
    if (S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)) {
        if (!Files::removeNoFollow(folder))
            throw FileError(u"Cannot remove "_s + folder);
    }
}
