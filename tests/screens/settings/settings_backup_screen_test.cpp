/*
 * Plays the view's part in the backup flow. The screen emits a signal for each question, and the
 * slot connected here replies through the matching answer or cancel method, which finishes the
 * task that asked. A slot must be connected before its question is asked, or syncWait() would have
 * no answer to wait for. Refusals come back as nullopt or false. The remaining cases destroy the
 * screen with questions open, save a backup to a chosen place and look up the dialogs' starting
 * folder.
 */
#include "screens/settings/settings_backup_screen.h"

#include "support/sync_wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// A file that cannot be opened reads as empty, so compare the result with non-empty content to
// prove that the file was written.
QByteArray readBackupTarget(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE needs a function returning void, and a failure leaves only this helper, not the
// test. The file is closed on return, so the bytes are on disk before the screen reads them.
void writeBackupSource(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
} // namespace

// Each question of a backup flow waits for the view's one answer: given, refused, or the
// view going away.
TEST(SettingsBackupScreenTest, QuestionsTakeTheViewsAnswers)
{
    SettingsBackupScreen screen;
    QList<bool> confirms;
    QObject::connect(&screen, &SettingsBackupScreen::passwordRequested, &screen, [&](bool confirm) {
        confirms.append(confirm);
        if (confirm)
            screen.answerPassword(u"correct horse battery"_s);
        else
            screen.cancelPassword();
    });
    EXPECT_EQ(syncWait(screen.askPassword(true)), std::optional<QString>(u"correct horse battery"_s));
    EXPECT_EQ(syncWait(screen.askPassword(false)), std::nullopt);
    EXPECT_EQ(confirms, (QList<bool>{true, false}));

    QList<int> shown;
    QObject::connect(&screen, &SettingsBackupScreen::previewRequested, &screen,
                     [&](int playlists, int profiles, int localFiles) {
                         shown = {playlists, profiles, localFiles};
                         // Accepts only a backup with playlists: (2, 3, 1) is confirmed and (0, 1,
                         // 0) is refused.
                         screen.answerPreview(playlists > 0);
                     });
    EXPECT_TRUE(syncWait(screen.confirmRestore(2, 3, 1)));
    EXPECT_EQ(shown, (QList<int>{2, 3, 1}));
    EXPECT_FALSE(syncWait(screen.confirmRestore(0, 1, 0)));

    QUrl picked;
    // Captures picked by reference, so each question is answered with its value at that moment; an
    // empty URL means that no file was chosen.
    QObject::connect(&screen, &SettingsBackupScreen::filePickRequested, &screen, [&] { screen.answerFile(picked); });
    picked = QUrl::fromLocalFile(u"/tmp/backup 1.json"_s);
    EXPECT_EQ(syncWait(screen.pickBackupFile()), std::optional<QString>(u"/tmp/backup 1.json"_s));
    picked = QUrl();
    EXPECT_EQ(syncWait(screen.pickBackupFile()), std::nullopt);
}

TEST(SettingsBackupScreenTest, TheViewGoingAwayAnswersWithACancel)
{
    auto screen = std::make_unique<SettingsBackupScreen>();
    // QCoro tasks start running when called, so both questions are already open when the screen is
    // destroyed. The tasks outlive it and must still finish.
    QCoro::Task<std::optional<QString>> password = screen->askPassword(true);
    QCoro::Task<bool> preview = screen->confirmRestore(1, 1, 0);
    screen.reset();
    EXPECT_EQ(syncWait(std::move(password)), std::nullopt);
    EXPECT_FALSE(syncWait(std::move(preview)));
}

TEST(SettingsBackupScreenTest, ShareSavesACopyWhereTheUserChose)
{
    QTemporaryDir folder;
    const QString source = folder.filePath(u"tivalo_backup.json"_s);
    writeBackupSource(source, "sealed backup");
    SettingsBackupScreen screen;
    QString suggested;
    QUrl target;
    QObject::connect(&screen, &SettingsBackupScreen::saveTargetRequested, &screen, [&](const QString &name) {
        suggested = name;
        screen.answerSaveTarget(target);
    });

    const QString chosen = folder.filePath(u"saved.json"_s);
    // QFile::copy() refuses an existing target, so replacing a file is a case of its own.
    writeBackupSource(chosen, "an older file"); // replaced
    target = QUrl::fromLocalFile(chosen);
    syncWait(screen.share(source, u"Tivalo"_s));
    EXPECT_EQ(suggested, u"tivalo_backup.json"_s);
    EXPECT_EQ(readBackupTarget(chosen), QByteArray("sealed backup"));

    target = QUrl(); // the dialog was closed: nothing is written
    const QString other = folder.filePath(u"other.json"_s);
    syncWait(screen.share(source, u"Tivalo"_s));
    EXPECT_FALSE(QFile::exists(other));
}

// The file dialogs open in the documents folder, or in the home folder when there is none:
// never in the program's working folder, which is "/" when a desktop starts it.
TEST(SettingsBackupScreenTest, TheFileDialogsStartInTheDocumentsFolderElseTheHomeFolder)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // No user-dirs file in this configuration folder: the documents folder is ~/Documents.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(u"config"_s)));

    // Documents does not exist yet, so the home folder is the answer. The second call, after
    // mkdir, must look again rather than reuse the first result.
    EXPECT_EQ(SettingsBackupScreen::startFolder(), QUrl::fromLocalFile(home.path()));
    ASSERT_TRUE(QDir(home.path()).mkdir(u"Documents"_s));
    EXPECT_EQ(SettingsBackupScreen::startFolder(), QUrl::fromLocalFile(home.filePath(u"Documents"_s)));

    qputenv("HOME", oldHome);
    // qgetenv() returns a null array for an unset variable. Such a variable is unset again, since
    // putting back an empty value would not be the same state for later tests.
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
}
