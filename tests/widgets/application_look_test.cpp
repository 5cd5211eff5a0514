// Every view is drawn in the one style the program chooses, whichever style Qt would pick
// for the platform: Material, dark, with the theme's accent and its cards, in the bundled
// body face, for controls imported plainly and for popups made deep in a view.
#include "support/qml_scene.h"
#include "widgets/theme.h"

#include <QColor>
#include <QDirIterator>
#include <QFile>
#include <QFont>
#include <QQuickItem>
#include <QQuickStyle>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(ApplicationLook, PlainControlsAndPopupsAreDrawnInTheDarkMaterialStyle)
{
    ASSERT_EQ(QQuickStyle::name(), u"Material"_s);
    QmlScene scene;
    QQuickItem *root = scene.load(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
Item {
    Switch { id: plain; checked: true }
    ListView {
        width: 200; height: 100
        model: 1
        // A popup made inside a delegate: it must not fall back to the light theme.
        delegate: Item {
            width: 200; height: 40
            Menu { id: menu; objectName: "menu"; MenuItem { text: "Remove" } }
            ToolTip { id: tip; objectName: "tip"; text: "Play"; visible: true }
        }
    }
    property bool plainIsDark: plain.Material.theme === Material.Dark
    property color accent: plain.Material.accent
    property color background: plain.Material.background
    property string face: plain.font.family
}
)");
    ASSERT_NE(root, nullptr) << scene.warnings().join(u'\n').toStdString();
    scene.settle();
    EXPECT_TRUE(root->property("plainIsDark").toBool());
    EXPECT_EQ(root->property("accent").value<QColor>(), Theme::redAccent());
    EXPECT_EQ(root->property("background").value<QColor>(), Theme::toastCard());
    EXPECT_EQ(root->property("face").toString(), Theme::bodyFont());

    QObject *menu = scene.object(u"menu"_s);
    ASSERT_NE(menu, nullptr);
    auto *menuBackground = menu->property("background").value<QQuickItem *>();
    ASSERT_NE(menuBackground, nullptr);
    // A card like the views' own popups, not the page it opens over.
    EXPECT_EQ(menuBackground->property("color").value<QColor>(), Theme::toastCard());

    // The tooltip: light text on a dark card, never the pale card of another style.
    QObject *tip = scene.object(u"tip"_s);
    ASSERT_NE(tip, nullptr);
    auto *card = tip->property("background").value<QQuickItem *>();
    auto *label = tip->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(card, nullptr);
    ASSERT_NE(label, nullptr);
    EXPECT_LT(card->property("color").value<QColor>().lightnessF(), 0.4);
    EXPECT_GT(label->property("color").value<QColor>().lightnessF(), 0.8);
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}

// The style dims the page behind a modal popup with a pale veil in its dark theme, which
// turns the red pages pink: every modal popup of the views lays the theme's scrim instead.
TEST(ApplicationLook, EveryModalPopupDarkensThePageBehindIt)
{
    const QString scrim = u"Overlay.modal: Rectangle { color: Theme.scrim }"_s;
    int modalFiles = 0;
    QDirIterator files(u":/qt/qml/Tivalo"_s, {u"*.qml"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << file.fileName().toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        const qsizetype modal = text.count(u"modal: true"_s);
        if (modal > 0)
            ++modalFiles;
        EXPECT_EQ(text.count(scrim), modal) << file.fileName().toStdString();
    }
    EXPECT_GT(modalFiles, 0); // the files were found at all
}

// A remote has no pointer: on a television a pointer left resting over a control (a mouse
// still plugged in, the cursor parked in the middle of the screen) must not keep a tooltip
// over the page, so every tooltip that follows the pointer is off in TV mode.
TEST(ApplicationLook, OnATelevisionNoTooltipFollowsThePointer)
{
    int hoverTips = 0;
    QDirIterator files(u":/qt/qml/Tivalo"_s, {u"*.qml"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << file.fileName().toStdString();
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        for (const QString &line : lines) {
            if (!line.contains(u"ToolTip.visible:"_s) || !line.contains(u"hovered"_s))
                continue;
            ++hoverTips;
            EXPECT_TRUE(line.contains(u"tvMode"_s)) << file.fileName().toStdString() << ": " << line.trimmed().toStdString();
        }
    }
    EXPECT_GT(hoverTips, 0); // the files were found at all
}
