/*
 * Runs the folder plugin with its data and runtime locations redirected into a temporary home,
 * then checks the paths it returns and the modes of the folders it made.
 */
#include "plugins/app_dirs_plugin.h"

#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {
// A path that cannot be read gives 0, which never equals 0700, so a missing folder fails the
// check. The mask drops the file type bits.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}
} // namespace

// Under a umask of 000 the data folder and the organisation's folder above it, both made on
// the first start, are owner-only; so is the temporary folder.
TEST(AppDirsPlugin, MakesTheDataFolderAndTheOneAboveItOwnerOnly)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QString savedOrganisation = QCoreApplication::organizationName();
    const QString savedApplication = QCoreApplication::applicationName();
    // With a mask of 077 even a folder requested as 0777 would come out as 0700 and prove nothing.
    const mode_t savedMask = ::umask(0);
    // The mask, environment and names belong to the whole process, so they are put back even when
    // an ASSERT leaves early.
    const auto restore = qScopeGuard([&] {
        ::umask(savedMask);
        qputenv("XDG_DATA_HOME", savedDataHome);
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        QCoreApplication::setOrganizationName(savedOrganisation);
        QCoreApplication::setApplicationName(savedApplication);
    });
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(u"share"_s)));
    const QString runtime = home.filePath(u"run"_s);
    ASSERT_TRUE(QDir().mkdir(runtime));
    // Needed because mkdir under the zero mask leaves the folder open to everyone.
    ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    QCoreApplication::setOrganizationName(u"tivalo"_s);
    QCoreApplication::setApplicationName(u"tivalo"_s);

    AppDirsPlugin plugin;
    const QString data = syncWait(plugin.handle(u"support"_s, {})).toString();
    EXPECT_EQ(data, home.filePath(u"share/tivalo/tivalo"_s));
    EXPECT_EQ(syncWait(plugin.handle(u"documents"_s, {})).toString(), data);
    const QString temporary = syncWait(plugin.handle(u"temporary"_s, {})).toString();
    EXPECT_EQ(temporary, QDir(runtime).filePath(u"tivalo-tmp"_s));
    for (const QString &folder : {data, home.filePath(u"share/tivalo"_s), home.filePath(u"share"_s), temporary})
        EXPECT_EQ(modeOf(folder), mode_t(0700)) << folder.toStdString();
}
