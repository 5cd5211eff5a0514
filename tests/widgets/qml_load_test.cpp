// Every view of the shared widgets and every screen loads on the offscreen platform without
// a warning.
#include "support/qml_scene.h"
#include "support/test_app_context.h"

#include <QDir>
#include <QSet>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
QStringList widgetFiles()
{
    // The shared views at the top of widgets/ and in each of its folders.
    const QDir widgets(u":/qt/qml/Tivalo/widgets"_s);
    QStringList files = widgets.entryList({u"*.qml"_s}, QDir::Files, QDir::Name);
    for (const QString &folder : widgets.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        files += QDir(widgets.filePath(folder)).entryList({u"*.qml"_s}, QDir::Files, QDir::Name);
    return files;
}

// Sample values for the views that show something only when given it.
QByteArray instantiate(const QString &type)
{
    static const QHash<QString, QString> settings = {
        {u"TopToast"_s, u"title: \"Saved\"; message: \"Your list was saved\"; icon: \"\\ue92d\""_s},
        {u"BrandLoadingScreen"_s, u"title: \"Preparing content\"; subtitle: \"Loading\""_s},
        {u"TvTopNav"_s, u"currentTab: \"Ev\"; profileName: \"Deniz\""_s},
        {u"TvTextGate"_s, u"TextField {}"_s},
        {u"UpdateDialog"_s, u"model: UpdateDialogModel { title: \"Tivalo 1.7.0\"; currentVersion: \"1.6.0\"; latestVersion: \"1.7.0\"; releaseNotes: \"Fixes\" }"_s},
        {u"BackupPasswordDialog"_s, u"model: BackupPasswordModel { confirm: true }"_s},
        {u"BackupPreviewDialog"_s, u"model: BackupPreviewModel { playlists: 2; profiles: 1; localFiles: 1 }"_s},
        {u"EpgAdjustmentDialog"_s, u"channelName: \"TRT 1 HD\"; tvgId: \"trt1.tr\""_s},
        {u"ContentImage"_s, u"imageUrl: \"assets/demo/poster1.svg\"; fit: Image.PreserveAspectFit"_s},
        {u"TmdbOptimizedImage"_s, u"url: \"assets/demo/poster1.svg\""_s},
        {u"TmdbLogoImage"_s, u"title: \"<b>Heat</b>\"; logos: [{ file_path: \"/a.png\" }]"_s},
        {u"RatingBadge"_s, u"rating: 7.5"_s},
        {u"ProviderAccountDialog"_s, u"account: ProviderAccountModel {}"_s},
        {u"ProviderAccountCard"_s, u"account: ProviderAccountModel {}"_s},
    };
    // The dialogs are popups: they are shown open rather than laid over the scene.
    static const QSet<QString> popups = {u"AvatarPicker"_s, u"PinDialog"_s, u"ProfilePinDialog"_s};
    const QString placement = popups.contains(type) ? u"visible: true"_s : u"anchors.fill: parent"_s;
    return QStringLiteral("import QtQuick\nimport QtQuick.Controls\nimport Tivalo\nItem {\n    %1 { %3; %2 }\n}\n")
        .arg(type, settings.value(type), placement)
        .toUtf8();
}
} // namespace

TEST(QmlLoad, EveryWidgetLoadsWithoutWarnings)
{
    const QStringList files = widgetFiles();
    ASSERT_FALSE(files.isEmpty());
    for (const QString &file : files) {
        const QString type = file.chopped(4);
        QmlScene scene;
        QQuickItem *root = scene.load(instantiate(type), 1280, 720);
        EXPECT_NE(root, nullptr) << type.toStdString();
        // A few frames of animation, so bindings that only run later are checked too.
        for (int i = 0; i < 5; ++i) {
            scene.settle();
            QTest::qWait(16);
        }
        EXPECT_TRUE(scene.warnings().isEmpty()) << type.toStdString() << ":\n"
                                                << scene.warnings().join(u'\n').toStdString();
    }
}

namespace {
// Sample values for the screens that are given some.
QByteArray instantiateScreen(const QString &type)
{
    static const QHash<QString, QString> settings = {
        {u"AccountNotice"_s, u"title: \"Sign In\"; subtitle: \"Sign in to sync\""_s},
        {u"DeviceGate"_s, u"userId: \"user-1\""_s},
        {u"FirstSyncGate"_s, u"userId: \"user-1\""_s},
        {u"ActionTile"_s, u"width: 400; icon: \"\\ue3c9\"; accent: \"white\"; label: \"Rename\"; subtitle: \"3 items\""_s},
        {u"TextEntryDialog"_s, u"heading: \"Rename\"; hint: \"Display name\"; confirmLabel: \"Save\""_s},
        {u"ActionSheet"_s, u"title: \"News 24\""_s},
    };
    // Popups are shown open rather than laid over the frame; a row is placed, not stretched.
    static const QSet<QString> placed = {u"ActionSheet"_s, u"TextEntryDialog"_s, u"ActionTile"_s};
    const QString placement = !placed.contains(type) ? u"anchors.fill: parent"_s
                              : type == u"ActionTile" ? u"x: 0"_s
                                                       : u"visible: true"_s;
    return QStringLiteral("import QtQuick\nimport Tivalo\nAppFrame {\n    %1 { %3; %2 }\n}\n")
        .arg(type, settings.value(type), placement)
        .toUtf8();
}
} // namespace

TEST(QmlLoad, EveryScreenLoadsWithoutWarnings)
{
    // Every screen of every area but the player's, whose parts need a playing session.
    QStringList files;
    const QDir screens(u":/qt/qml/Tivalo/screens"_s);
    for (const QString &area : screens.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (area != u"player")
            files += QDir(screens.filePath(area)).entryList({u"*.qml"_s}, QDir::Files, QDir::Name);
    }
    ASSERT_FALSE(files.isEmpty());
    for (const QString &file : files) {
        const QString type = file.chopped(4);
        TestAppContext app({u"Deniz"_s, u"Ece"_s});
        QmlScene scene;
        app.attachTo(*scene.engine());
        QQuickItem *root = type == u"TivaloApp"
                               ? scene.loadUrl(u"qrc:/qt/qml/Tivalo/screens/start/TivaloApp.qml"_s, 1280, 720)
                               : scene.load(instantiateScreen(type), 1280, 720);
        EXPECT_NE(root, nullptr) << type.toStdString();
        for (int i = 0; i < 5; ++i) {
            scene.settle();
            QTest::qWait(16);
        }
        EXPECT_TRUE(scene.warnings().isEmpty()) << type.toStdString() << ":\n"
                                                << scene.warnings().join(u'\n').toStdString();
    }
}
