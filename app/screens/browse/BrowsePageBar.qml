import QtQuick
import Tivalo

// The title bar of the sort and hide pages: back, the title, and an optional SAVE pill in
// the accent gradient that shows a white frame while it holds the focus.
Item {
    id: bar

    property string title
    property bool showSave: true
    property bool tvMode: false
    property alias saveButton: save
    property alias backButton: back
    signal saveClicked()
    // Tab pressed on SAVE: a page whose rows come next sets `event.accepted` when it moved
    // the focus itself; otherwise the focus goes on as Tab takes it.
    signal saveTabbed(var event)

    height: 56

    FocusableCard {
        id: back
        objectName: "page_back"
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 40
        height: 40
        borderRadius: 20
        tvMode: bar.tvMode
        Accessible.name: L10n.tr.goBack
        onTap: AppContext.navigator.pop()
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: "\ue5c4" // arrow_back
            color: "white"
            font.family: Theme.iconFont
            Accessible.ignored: true
            font.pixelSize: 22
        }
    }
    PlainLabel {
        anchors.left: back.right
        anchors.leftMargin: 12
        anchors.right: save.visible ? save.left : parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: bar.title
        color: "white"
        font.family: Theme.titleFont
        font.pixelSize: 20 * Theme.textScale
        font.bold: true
        elide: Text.ElideRight
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    FocusableCard {
        id: save
        objectName: "page_save"
        visible: bar.showSave
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: saveText.implicitWidth + 32
        height: 36
        borderRadius: 18
        tvMode: bar.tvMode
        tvRedTint: false
        hoverHighlight: false
        Accessible.name: L10n.tr.save
        onTap: bar.saveClicked()
        Keys.onTabPressed: event => {
            event.accepted = false
            bar.saveTabbed(event)
        }
        Rectangle {
            anchors.fill: parent
            radius: 18
            border.width: save.focused ? 1.5 : 0
            border.color: "white"
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0.0; color: Theme.brandRedLight }
                GradientStop { position: 1.0; color: Theme.brandRedDark }
            }
            Behavior on border.width { NumberAnimation { duration: 180 } }
        }
        Text {
            id: saveText
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: L10n.tr.save
            color: "white"
            font.family: Theme.bodyFont
            font.pixelSize: 14 * Theme.textScale
            font.bold: true
        }
    }
}
