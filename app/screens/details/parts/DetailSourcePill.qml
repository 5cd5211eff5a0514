import QtQuick
import Tivalo

// The current source in the action row of the lean-back layout: its quality and 3D mark,
// its group and an expand mark; opens the source picker.
FocusableCard {
    id: pill

    property string quality
    property bool is3D: false
    property string group
    property string countLabel
    readonly property bool lit: hovered || focused
    readonly property string marks: pill.quality.length > 0 && pill.is3D ? pill.quality + " · 3D"
                                   : pill.is3D ? "3D" : pill.quality

    implicitWidth: content.implicitWidth + 36
    implicitHeight: 48
    height: 48
    borderRadius: 24
    hoverHighlight: false
    tvRedTint: false
    activeNotifier: ActiveNotifier {}
    Accessible.name: pill.countLabel + (pill.marks.length > 0 ? ", " + pill.marks : "")
                     + (pill.group.length > 0 ? ", " + pill.group : "")

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(1, 1, 1, pill.lit ? 0.24 : 0.14)
        border.width: pill.lit ? 1.5 : 0
        border.color: Qt.rgba(1, 1, 1, 0.9)
    }
    Row {
        id: content
        anchors.centerIn: parent
        width: Math.min(implicitWidth, pill.width - 36)
        Text {
            id: marksText
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            visible: pill.marks.length > 0
            text: pill.marks
            color: "white"
            font.family: Theme.bodyFont
            font.pixelSize: 14 * Theme.textScale
            font.weight: Font.Bold
        }
        Item { width: marksText.visible && groupText.visible ? 8 : 0; height: 1 }
        Text {
            id: groupText
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            visible: pill.group.length > 0
            width: Math.min(implicitWidth, 160)
            text: pill.group
            color: Qt.rgba(1, 1, 1, 0.7)
            font.family: Theme.bodyFont
            font.pixelSize: 14 * Theme.textScale
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Item { width: 4; height: 1 }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: "\ue5cf"
            color: "white"
            font.family: Theme.iconFont
            font.pixelSize: 20
            Accessible.ignored: true
        }
    }
}
