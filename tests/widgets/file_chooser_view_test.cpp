#include "l10n/app_localizations.h"
#include "l10n/l10n.h"

#include "support/qml_scene.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
const QByteArray kQuestion = R"qml(
import QtQuick
import Tivalo
AppFrame {
    tvMode: true
    FileQuestion {
        objectName: "question"
        tvMode: true
        heading: "Files"
        nameFilters: ["JSON (*.json)"]
        defaultSuffix: "json"
        property var answers: []
        onAnswered: file => answers = answers.concat([file.toString()])
    }
}
)qml";

// A file question in TV mode, driven as a remote drives it: the arrows, OK and Back.
struct RemoteChooser : ::testing::Test {
    QTemporaryDir root;
    QmlScene scene;
    QObject *question = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir(root.path()).mkpath(u"backups"_s));
        for (const QString &file : {u"notes.txt"_s, u"backups/tivalo_backup_1.json"_s}) {
            QFile f(root.filePath(file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(scene.load(kQuestion)) << scene.warnings().join(u'\n').toStdString();
        question = scene.object(u"question"_s);
        ASSERT_NE(question, nullptr);
    }
    void open(bool saving, const QString &name = {})
    {
        question->setProperty("saving", saving);
        QMetaObject::invokeMethod(question, "open", Q_ARG(QVariant, QUrl::fromLocalFile(root.path())),
                                  Q_ARG(QVariant, name));
        scene.settle();
    }
    // Keys a remote's user presses one after another: the select key pressed again within
    // a repeat's gap counts as the held key's repeat.
    void key(int key)
    {
        scene.tap(key);
        scene.settle();
        QTest::qWait(80);
    }
    QStringList answers() const { return question->property("answers").toStringList(); }
};
} // namespace

TEST_F(RemoteChooser, OkEntersAFolderAndChoosesAFile)
{
    open(false);
    QQuickItem *chooser = scene.item(u"fileChooser"_s);
    ASSERT_TRUE(chooser && chooser->isVisible());
    // No file to open here (the text file is filtered out): the first row, the way up.
    ASSERT_NE(scene.focusItem(), nullptr);
    EXPECT_EQ(scene.focusItem()->property("name").toString(), QFileInfo(QFileInfo(root.path()).absolutePath()).fileName());
    key(Qt::Key_Down);
    EXPECT_EQ(scene.focusItem()->property("name").toString(), u"backups"_s);
    key(Qt::Key_Return);
    // In the folder the keyboard is on its first file.
    EXPECT_EQ(scene.focusItem()->property("name").toString(), u"tivalo_backup_1.json"_s);
    key(Qt::Key_Return);
    EXPECT_EQ(answers(), QStringList{QUrl::fromLocalFile(root.filePath(u"backups/tivalo_backup_1.json"_s)).toString()});
    EXPECT_FALSE(chooser->isVisible());

    // Back closes it without a file.
    open(false);
    key(Qt::Key_Escape);
    EXPECT_EQ(answers().size(), 2);
    EXPECT_EQ(answers().value(1), QString());
    EXPECT_FALSE(chooser->isVisible());
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}

TEST_F(RemoteChooser, OkSavesUnderTheOfferedNameAndATypedOneGetsTheSuffix)
{
    open(true, u"tivalo_backup_2.json"_s);
    // The keyboard starts on Save: OK alone writes where the file is offered.
    ASSERT_NE(scene.focusItem(), nullptr);
    EXPECT_EQ(scene.focusItem()->property("label").toString(), l10n().save2());
    key(Qt::Key_Return);
    EXPECT_EQ(answers(), QStringList{QUrl::fromLocalFile(root.filePath(u"tivalo_backup_2.json"_s)).toString()});

    // Up reaches the name field; OK enters it, the typed name replaces the offered one.
    open(true, u"tivalo_backup_3.json"_s);
    key(Qt::Key_Up);
    EXPECT_EQ(scene.item(u"fileChooserName"_s), scene.focusItem());
    key(Qt::Key_Return);
    QTest::keyClick(scene.window(), Qt::Key_A, Qt::ControlModifier);
    for (const QChar c : u"mine"_s)
        QTest::keyClick(scene.window(), c.toLatin1());
    key(Qt::Key_Return);
    EXPECT_EQ(answers().value(1), QUrl::fromLocalFile(root.filePath(u"mine.json"_s)).toString());

    // Up past the field reaches the folders: OK enters one, Save saves into it.
    open(true, u"tivalo_backup_4.json"_s);
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    EXPECT_EQ(scene.focusItem()->property("name").toString(), u"backups"_s);
    key(Qt::Key_Return);
    key(Qt::Key_Down); // the way up, the only row: on to the name field
    EXPECT_EQ(scene.item(u"fileChooserName"_s), scene.focusItem());
    key(Qt::Key_Down);
    EXPECT_EQ(scene.focusItem()->property("label").toString(), l10n().cancel());
    key(Qt::Key_Right);
    EXPECT_EQ(scene.focusItem()->property("label").toString(), l10n().save2());
    key(Qt::Key_Return);
    EXPECT_EQ(answers().value(2), QUrl::fromLocalFile(root.filePath(u"backups/tivalo_backup_4.json"_s)).toString());
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}

// On a Linux desktop, whose platform offers no file dialog of its own, the question opens the
// app's chooser (Qt's stand-in spoke English and ignored the app's colours), and a mouse
// drives it: a click enters a folder, a click on a file chooses it.
TEST(DesktopChooser, OnLinuxTheAppsChooserOpensAndAClickChooses)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(u"backups"_s));
    QFile file(root.filePath(u"backups/tivalo_backup_1.json"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QByteArray desktop = kQuestion;
    desktop.replace("tvMode: true", "tvMode: false");
    QmlScene scene;
    ASSERT_TRUE(scene.load(desktop)) << scene.warnings().join(u'\n').toStdString();
    QObject *question = scene.object(u"question"_s);
    ASSERT_NE(question, nullptr);
    QMetaObject::invokeMethod(question, "open", Q_ARG(QVariant, QUrl::fromLocalFile(root.path())), Q_ARG(QVariant, QString()));
    scene.settle();
    QQuickItem *chooser = scene.item(u"fileChooser"_s);
    ASSERT_TRUE(chooser && chooser->isVisible());

    auto clickRow = [&](const QString &name) {
        QList<QQuickItem *> items;
        std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
            items.append(item);
            for (QQuickItem *child : item->childItems())
                collect(child);
        };
        collect(chooser);
        const auto row = std::find_if(items.begin(), items.end(), [&](QQuickItem *item) {
            return item->property("name").toString() == name && item->isVisible() && item->width() > 0;
        });
        ASSERT_NE(row, items.end()) << name.toStdString();
        const QPoint at = (*row)->mapToScene(QPointF((*row)->width() / 2, (*row)->height() / 2)).toPoint();
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, at);
        scene.settle();
    };
    clickRow(u"backups"_s);
    clickRow(u"tivalo_backup_1.json"_s);
    EXPECT_EQ(question->property("answers").toStringList(),
              QStringList{QUrl::fromLocalFile(root.filePath(u"backups/tivalo_backup_1.json"_s)).toString()});
    EXPECT_FALSE(chooser->isVisible());
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}
