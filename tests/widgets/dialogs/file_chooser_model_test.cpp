#include "widgets/dialogs/file_chooser_model.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
void touch(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

QStringList rowsOf(const FileChooserModel &model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        const QString name = model.data(index, FileChooserModel::NameRole).toString();
        if (model.data(index, FileChooserModel::IsUpRole).toBool())
            rows.append(u"up:"_s + name);
        else if (model.data(index, FileChooserModel::IsFolderRole).toBool())
            rows.append(name + u'/');
        else
            rows.append(name);
    }
    return rows;
}
} // namespace

// The way up, then folders whatever the filter, then the files it lets through, each group
// by name without regard to case; hidden entries never. Saving lists folders only.
TEST(FileChooserModel, ListsTheWayUpFoldersThenTheFilteredFiles)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QDir dir(root.path());
    for (const QString &folder : {u"b-folder"_s, u"A-folder"_s, u".hidden-folder"_s})
        ASSERT_TRUE(dir.mkdir(folder));
    for (const QString &file : {u"z.json"_s, u"B.JSON"_s, u"a.json"_s, u"notes.txt"_s, u".secret.json"_s})
        touch(dir.filePath(file));

    FileChooserModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setNameFilters({u"JSON (*.json)"_s});
    model.setFolder(QUrl::fromLocalFile(root.path()));
    const QString above = u"up:"_s + QFileInfo(QFileInfo(root.path()).absolutePath()).fileName();
    EXPECT_EQ(rowsOf(model), (QStringList{above, u"A-folder/"_s, u"b-folder/"_s, u"a.json"_s, u"B.JSON"_s, u"z.json"_s}));

    model.setNameFilters({u"JSON (*.json)"_s, u"*"_s});
    EXPECT_TRUE(rowsOf(model).contains(u"notes.txt"_s));

    model.setSaving(true);
    EXPECT_EQ(rowsOf(model), (QStringList{above, u"A-folder/"_s, u"b-folder/"_s}));

    // A file that came since the folder was read shows once it is read again.
    model.setSaving(false);
    touch(dir.filePath(u"new.json"_s));
    model.reload();
    EXPECT_TRUE(rowsOf(model).contains(u"new.json"_s));
}

TEST(FileChooserModel, EnteringGoesIntoFoldersAndUpFilesAreChosen)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(u"inner/deeper"_s));
    touch(root.filePath(u"inner/list.m3u"_s));

    FileChooserModel model;
    model.setNameFilters({u"Playlist (*.m3u *.m3u8 *.txt)"_s});
    model.setFolder(QUrl::fromLocalFile(root.path()));
    ASSERT_EQ(rowsOf(model).value(1), u"inner/"_s);
    EXPECT_EQ(model.fileAt(1), QUrl()); // a folder is no file
    EXPECT_TRUE(model.enter(1));
    EXPECT_EQ(model.folderPath(), root.filePath(u"inner"_s));
    ASSERT_EQ(rowsOf(model), (QStringList{u"up:"_s + QFileInfo(root.path()).fileName(), u"deeper/"_s, u"list.m3u"_s}));
    EXPECT_EQ(model.firstFileRow(), 2); // where the keyboard starts
    EXPECT_FALSE(model.enter(2));       // a file is not entered
    EXPECT_EQ(model.folderPath(), root.filePath(u"inner"_s));
    EXPECT_EQ(model.fileAt(2), QUrl::fromLocalFile(root.filePath(u"inner/list.m3u"_s)));
    EXPECT_FALSE(model.enter(7));
    EXPECT_EQ(model.fileAt(-1), QUrl());
    EXPECT_TRUE(model.enter(0)); // the way up
    EXPECT_EQ(model.folderPath(), root.path());
    EXPECT_EQ(model.firstFileRow(), 0); // no file here: the first row

    // A folder that is gone opens the nearest one above it that exists.
    model.setFolder(QUrl::fromLocalFile(root.filePath(u"inner/gone/further"_s)));
    EXPECT_EQ(model.folderPath(), root.filePath(u"inner"_s));
    // The top of the file system has no way up.
    model.setFolder(QUrl::fromLocalFile(u"/"_s));
    EXPECT_FALSE(model.data(model.index(0), FileChooserModel::IsUpRole).toBool());
}

TEST(FileChooserModel, ASavedFileIsNamedByAPlainFileNameInTheShownFolder)
{
    QTemporaryDir root;
    FileChooserModel model;
    model.setFolder(QUrl::fromLocalFile(root.path()));
    model.setDefaultSuffix(u"json"_s);
    struct Case {
        QString typed;
        QString file; // empty: refused
    };
    const Case cases[] = {
        {u"tivalo_backup_1.json"_s, u"tivalo_backup_1.json"_s},
        {u"  my backup "_s, u"my backup.json"_s}, // trimmed; no suffix: the default one
        {u"backup.old"_s, u"backup.old"_s},       // a suffix of its own is kept
        {u""_s, u""_s},
        {u"   "_s, u""_s},
        {u"."_s, u""_s},
        {u".."_s, u""_s},
        {u"../outside.json"_s, u""_s},
        {u"sub/inside.json"_s, u""_s},
        {u"back\\slash.json"_s, u""_s},
        {u"line\nbreak.json"_s, u""_s},
    };
    for (const Case &c : cases) {
        const QUrl expected = c.file.isEmpty() ? QUrl() : QUrl::fromLocalFile(root.filePath(c.file));
        EXPECT_EQ(model.saveTarget(c.typed), expected) << c.typed.toStdString();
    }
}

TEST(FileChooserModel, TakesThePatternsOfFileDialogFilters)
{
    struct Case {
        QStringList filters;
        QStringList patterns;
    };
    const Case cases[] = {
        {{u"JSON (*.json)"_s}, {u"*.json"_s}},
        {{u"Subtitles (*.srt *.ass *.vtt)"_s}, {u"*.srt"_s, u"*.ass"_s, u"*.vtt"_s}},
        {{u"*.m3u"_s}, {u"*.m3u"_s}},
        {{u"JSON (*.json)"_s, u"All (*)"_s}, {}}, // one filter takes everything: all files
        {{u"*"_s}, {}},
        {{}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FileChooserModel::patternsOf(c.filters), c.patterns) << c.filters.join(u'|').toStdString();
}
