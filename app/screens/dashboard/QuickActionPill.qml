import QtQuick
import Tivalo

// A quick-action tile of the Live TV header: the icon in its accent colour over the label.
// Focused: a red tint and a thicker red border; otherwise a faint fill and a thin border.
FocusableCard {
    id: pill

    property string icon
    property color accent: "white"
    property string label

    implicitWidth: 160
    implicitHeight: 96
    borderRadius: 16
    hoverHighlight: false
    Accessible.name: label
    activeNotifier: ActiveNotifier { id: active }

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: active.value ? Qt.rgba(1, 0x52 / 255, 0x52 / 255, 0.18)
                            : Qt.rgba(1, 1, 1, pill.tvMode ? 0.08 : 0.05)
        border.width: active.value ? 2 : 1
        border.color: active.value ? Theme.redAccent : Qt.rgba(1, 1, 1, 0.12)
        Behavior on color { ColorAnimation { duration: 140; easing.type: Easing.OutCubic } }
        Behavior on border.color { ColorAnimation { duration: 140; easing.type: Easing.OutCubic } }
    }
    Column {
        anchors.centerIn: parent
        width: parent.width - 16
        spacing: 6
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: pill.icon
            color: pill.accent
            font.family: Theme.iconFont
            Accessible.ignored: true
            font.pixelSize: 28
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: pill.label
            color: "white"
            font.family: Theme.bodyFont
            font.pixelSize: 13 * Theme.textScale
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
}
