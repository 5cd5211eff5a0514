// The shared choice (a combo box): its list shows the options' labels, and a page holding it
// can go away while a screen reader follows what is shown.
#include "support/qml_scene.h"

#include <QAccessible>
#include <QQuickItem>
#include <QTest>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// What a screen reader's bridge does with each change it is told of: it asks for the
// object's accessible interface and reads its state and name.
void readLikeAScreenReader(QAccessibleEvent *event)
{
    if (QAccessibleInterface *iface = event->accessibleInterface()) {
        if (iface->isValid()) {
            (void)iface->state();
            (void)iface->text(QAccessible::Name);
            (void)iface->parent();
        }
    }
}

class ScreenReaderListening : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QPlatformAccessibility *platform = QGuiApplicationPrivate::platformIntegration()->accessibility())
            platform->setActive(true);
        ASSERT_TRUE(QAccessible::isActive());
        m_previous = QAccessible::installUpdateHandler(readLikeAScreenReader);
    }
    void TearDown() override
    {
        QAccessible::installUpdateHandler(m_previous);
        if (QPlatformAccessibility *platform = QGuiApplicationPrivate::platformIntegration()->accessibility())
            platform->setActive(false);
    }

private:
    QAccessible::UpdateHandler m_previous = nullptr;
};
} // namespace

// A page whose choice had its list opened and an option chosen is destroyed while a screen
// reader listens (Qt destroyed the list's rows twice and the program crashed).
TEST_F(ScreenReaderListening, APageWithAChoiceWhoseListWasOpenedGoesAway)
{
    QmlScene scene;
    ASSERT_NE(scene.load(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tivalo
Item {
    Loader {
        objectName: "loader"
        anchors.fill: parent
        sourceComponent: Rectangle {
            ColumnLayout {
                anchors.fill: parent
                RowLayout {
                    Layout.fillWidth: true
                    ChoiceBox {
                        objectName: "choice"
                        Layout.fillWidth: true
                        model: [{ label: "a", value: 1 }, { label: "b", value: 2 }, { label: "c", value: 3 }]
                        textRole: "label"
                        valueRole: "value"
                    }
                }
            }
        }
    }
}
)"),
              nullptr)
        << scene.warnings().join(u'\n').toStdString();
    QQuickItem *choice = scene.item(u"choice"_s);
    ASSERT_NE(choice, nullptr);
    choice->forceActiveFocus(Qt::TabFocusReason);
    auto *popup = choice->property("popup").value<QObject *>();
    ASSERT_NE(popup, nullptr);
    QMetaObject::invokeMethod(popup, "open");
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 5000));
    // The rows come as the opened list takes its height, a frame or two after the opening.
    QQuickItem *list = scene.item(u"choiceList"_s);
    ASSERT_NE(list, nullptr);
    QStringList rows;
    const auto readRows = [&] {
        rows.clear();
        for (const QQuickItem *row : list->property("contentItem").value<QQuickItem *>()->childItems()) {
            if (row->inherits("QQuickAbstractButton"))
                rows.append(row->property("text").toString());
        }
        return rows.size() >= 3;
    };
    EXPECT_TRUE(QTest::qWaitFor(readRows, 5000));
    rows.sort();
    EXPECT_EQ(rows, QStringList({u"a"_s, u"b"_s, u"c"_s}));
    scene.tap(Qt::Key_Down);
    scene.tap(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }, 5000));
    scene.settle();
    EXPECT_EQ(choice->property("currentIndex").toInt(), 1);

    scene.item(u"loader"_s)->setProperty("active", false);
    scene.settle();
    QTest::qWait(200);
    EXPECT_TRUE(scene.warnings().isEmpty()) << scene.warnings().join(u'\n').toStdString();
}
