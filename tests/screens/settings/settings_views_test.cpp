// The settings screens and their shared views, loaded as the program loads them, driven by
// the keys a remote sends.
#include "support/qml_scene.h"
#include "support/test_app_context.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
bool isInside(const QQuickItem *item, const QQuickItem *ancestor)
{
    for (const QQuickItem *i = item; i; i = i->parentItem()) {
        if (i == ancestor)
            return true;
    }
    return false;
}

QString nameOf(const QQuickItem *item)
{
    if (!item)
        return u"(none)"_s;
    return item->objectName() + u"/"_s + QString::fromLatin1(item->metaObject()->className()) + u" in "_s +
           (item->parentItem() ? item->parentItem()->objectName() + u"/"_s + QString::fromLatin1(item->parentItem()->metaObject()->className()) : QString());
}
} // namespace

TEST(SettingsViews, TvCategoriesSelectOnFocusAndTheRemoteCrossesToThePaneAndBack)
{
    TestAppContext app;
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load("import Tivalo\nAppFrame { tvMode: true; TvSettingsScreen { anchors.fill: parent } }", 1920,
                         1080),
              nullptr)
        << scene.warnings().join(u'\n').toStdString();
    scene.settle();
    QQuickItem *screen = scene.item(u"tvSettingsScreen"_s);
    QQuickItem *categories = scene.item(u"tvSettingsCategories"_s);
    QQuickItem *pane = scene.item(u"tvSettingsPane"_s);
    ASSERT_TRUE(screen && categories && pane);
    EXPECT_EQ(scene.focusItem(), scene.item(u"tvCategory0"_s)) << nameOf(scene.focusItem()).toStdString(); // every opening starts on the account
    EXPECT_EQ(screen->property("currentCategory").toInt(), 0);

    scene.tap(Qt::Key_Down); // the pane follows the focus, no select press needed
    EXPECT_EQ(scene.focusItem(), scene.item(u"tvCategory1"_s)) << nameOf(scene.focusItem()).toStdString();
    EXPECT_EQ(screen->property("currentCategory").toInt(), 1);
    scene.tap(Qt::Key_Up);
    EXPECT_EQ(screen->property("currentCategory").toInt(), 0);

    scene.tap(Qt::Key_Right);
    EXPECT_TRUE(isInside(scene.focusItem(), pane)) << nameOf(scene.focusItem()).toStdString();
    EXPECT_EQ(screen->property("currentCategory").toInt(), 0); // the list keeps its selection
    scene.tap(Qt::Key_Left);
    EXPECT_TRUE(isInside(scene.focusItem(), categories)) << nameOf(scene.focusItem()).toStdString();
    EXPECT_EQ(screen->property("currentCategory").toInt(), 0);
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}

TEST(SettingsViews, TextFieldsPassArrowsOnAndAGatedSubmitReturnsToTheGate)
{
    TestAppContext app;
    QmlScene scene;
    app.attachTo(*scene.engine());
    ASSERT_NE(scene.load(R"(import QtQuick
import Tivalo
AppFrame {
    tvMode: true
    Column {
        width: 600
        TvSettingsTextField { id: plain; objectName: "plain"; hint: "Plain"; remote: true }
        TvSettingsRow { objectName: "after"; title: "After" }
        TvSettingsTextField { id: gated; objectName: "gated"; hint: "Gated"; gated: true; remote: true; nextField: plain.input }
        TvSettingsTextField { objectName: "last"; hint: "Last"; gated: true; remote: true }
    }
})"),
              nullptr)
        << scene.warnings().join(u'\n').toStdString();
    QQuickItem *plain = scene.item(u"plain"_s);
    QQuickItem *gated = scene.item(u"gated"_s);
    ASSERT_TRUE(plain && gated);

    // Not gated: the field takes the focus itself; down moves on, left and right stay.
    auto *plainInput = plain->property("input").value<QQuickItem *>();
    ASSERT_NE(plainInput, nullptr);
    plainInput->forceActiveFocus();
    QTest::keyClick(scene.window(), 'a');
    scene.tap(Qt::Key_Left);
    EXPECT_EQ(scene.focusItem(), plainInput);
    scene.tap(Qt::Key_Down);
    EXPECT_EQ(scene.focusItem(), scene.item(u"after"_s)) << nameOf(scene.focusItem()).toStdString();

    // Gated: select enters the field; submitting returns to the gate, even with a next field.
    QSignalSpy submitted(gated, SIGNAL(submitted(QString)));
    gated->forceActiveFocus();
    EXPECT_EQ(scene.focusItem(), gated) << nameOf(scene.focusItem()).toStdString();
    scene.tap(Qt::Key_Return);
    auto *gatedInput = gated->property("input").value<QQuickItem *>();
    EXPECT_EQ(scene.focusItem(), gatedInput);
    QTest::keyClick(scene.window(), 'b');
    scene.tap(Qt::Key_Return);
    EXPECT_EQ(scene.focusItem(), gated) << nameOf(scene.focusItem()).toStdString();
    EXPECT_TRUE(submitted.isEmpty());
    EXPECT_EQ(gated->property("text").toString(), u"b"_s);
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}

TEST(SettingsViews, BothScreensLoadInEveryAccountStateWithoutWarnings)
{
    for (const bool tv : {false, true}) {
        TestAppContext app;
        QmlScene scene;
        app.attachTo(*scene.engine());
        const QByteArray qml = tv ? "import Tivalo\nAppFrame { tvMode: true; TvSettingsScreen { anchors.fill: parent } }"
                                  : "import Tivalo\nAppFrame { SettingsScreen { anchors.fill: parent } }";
        ASSERT_NE(scene.load(qml, 1280, 720), nullptr) << scene.warnings().join(u'\n').toStdString();
        scene.settle();
        // No backend: the wipe is offered, nothing account-only is.
        QQuickItem *clear = scene.item(tv ? u"tvClearLocalData"_s : u"clearLocalData"_s);
        ASSERT_NE(clear, nullptr);
        EXPECT_TRUE(clear->isVisible());
        QQuickItem *devices = scene.item(tv ? u"tvDeviceManagement"_s : u"deviceManagement"_s);
        ASSERT_NE(devices, nullptr);
        EXPECT_FALSE(devices->isVisible());
        EXPECT_TRUE(scene.warnings().isEmpty()) << tv << scene.warnings().join(u'\n').toStdString();
    }
}
