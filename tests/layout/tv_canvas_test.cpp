#include "layout/tv_canvas.h"

#include "support/qml_scene.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(TvCanvas, TvModeLaysOutOnA540HighCanvasScaledToTheWindow)
{
    struct Case {
        QSizeF window;
        bool tv;
        QSizeF canvas;
        double scale;
    };
    const Case cases[] = {
        {{1920, 1080}, true, {960, 540}, 2},
        {{3840, 2160}, true, {960, 540}, 4},
        {{1280, 720}, true, {960, 540}, 4.0 / 3},
        {{1080, 1920}, true, {540, 960}, 2}, // a portrait screen: its short side is the width
        {{1440, 1080}, true, {720, 540}, 2},
        {{1920, 1080}, false, {1920, 1080}, 1}, // the desktop draws at the window's own size
        {{0, 0}, true, {0, 0}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.width() << "x" << c.window.height() << (c.tv ? " tv" : ""));
        const TvCanvas::Geometry g = TvCanvas::fit(c.window, c.tv);
        EXPECT_NEAR(g.scale, c.scale, 1e-9);
        EXPECT_NEAR(g.size.width(), c.canvas.width(), 1e-6);
        EXPECT_NEAR(g.size.height(), c.canvas.height(), 1e-6);
    }
}

namespace {
// A frame in TV mode with a card at the canvas's top-left corner and a dialog in the
// middle of the overlay.
const QByteArray kTvFrame = R"(
import QtQuick
import QtQuick.Controls
import Tivalo
AppFrame {
    tvMode: true
    Item {
        objectName: "page"
        anchors.fill: parent
        Rectangle { objectName: "card"; width: 130; height: 80 }
        Popup {
            objectName: "dialog"
            anchors.centerIn: Overlay.overlay
            width: 360
            height: 200
        }
    }
}
)";

QRectF onWindow(const QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }
} // namespace

// At 1920 x 1080 a 130-pixel card of a TV layout covers 260 window pixels, as it would on
// a television at a device pixel ratio of 2, and a dialog lies in the window's middle at
// the same scale as the page under it.
TEST(TvCanvas, PagesAndDialogsShareTheScaledCanvas)
{
    QmlScene scene;
    ASSERT_TRUE(scene.load(kTvFrame, 1920, 1080)) << scene.warnings().join(u'\n').toStdString();
    QQuickItem *page = scene.item(u"page"_s);
    ASSERT_NE(page, nullptr);
    EXPECT_DOUBLE_EQ(page->width(), 960);
    EXPECT_DOUBLE_EQ(page->height(), 540);
    EXPECT_EQ(onWindow(scene.item(u"card"_s)), QRectF(0, 0, 260, 160));

    QObject *dialog = scene.object(u"dialog"_s);
    QMetaObject::invokeMethod(dialog, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 2000));
    auto *dialogItem = dialog->property("contentItem").value<QQuickItem *>()->parentItem();
    ASSERT_NE(dialogItem, nullptr);
    const QRectF box = onWindow(dialogItem);
    EXPECT_NEAR(box.width(), 720, 1);
    EXPECT_NEAR(box.height(), 400, 1);
    EXPECT_NEAR(box.center().x(), 960, 1);
    EXPECT_NEAR(box.center().y(), 540, 1);

    // A resized window keeps both on one canvas.
    scene.window()->resize(3840, 2160);
    scene.root()->setSize(QSizeF(3840, 2160)); // the program's frame follows its window
    ASSERT_TRUE(QTest::qWaitFor([&] { return scene.window()->contentItem()->width() == 3840; }, 2000));
    scene.settle();
    EXPECT_DOUBLE_EQ(page->width(), 960);
    EXPECT_EQ(onWindow(scene.item(u"card"_s)), QRectF(0, 0, 520, 320));
    EXPECT_NEAR(onWindow(dialogItem).center().x(), 1920, 1);
}

// The window's overlay is made when the first popup is: a dialog made only when first
// opened (the window drawn long before, no popup made yet) is drawn at the canvas's scale
// too, not at half its size on a 1080p window.
TEST(TvCanvas, ADialogMadeAfterTheFirstFrameSharesTheScaledCanvas)
{
    QmlScene scene;
    ASSERT_TRUE(scene.load(R"qml(
import QtQuick
import QtQuick.Controls
import Tivalo
AppFrame {
    tvMode: true
    Loader {
        objectName: "later"
        active: false
        sourceComponent: Popup { anchors.centerIn: Overlay.overlay; width: 360; height: 200 }
    }
}
)qml", 1920, 1080)) << scene.warnings().join(u'\n').toStdString();
    scene.settle();
    QQuickItem *later = scene.item(u"later"_s);
    ASSERT_NE(later, nullptr);
    later->setProperty("active", true);
    QObject *dialog = later->property("item").value<QObject *>();
    ASSERT_NE(dialog, nullptr);
    QMetaObject::invokeMethod(dialog, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 2000));
    scene.settle(); // the frame that shows it
    const QRectF box = onWindow(dialog->property("contentItem").value<QQuickItem *>()->parentItem());
    EXPECT_NEAR(box.width(), 720, 1);
    EXPECT_NEAR(box.height(), 400, 1);
}
