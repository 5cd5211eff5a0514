import QtQuick
import Tivalo

// The page's primary action: a white pill with an icon and a bold label, growing to 104 %
// with a soft glow while focused or hovered. With `autofocus` it takes focus when shown.
FocusableCard {
    id: pill

    property string label
    property string icon: "\ue037"
    property bool primary: true
    readonly property bool lit: hovered || focused

    implicitWidth: glyph.implicitWidth + 8 + labelText.implicitWidth + 44
    implicitHeight: 48
    height: 48
    borderRadius: 24
    hoverHighlight: false
    tvRedTint: false
    activeNotifier: ActiveNotifier {}
    scale: pill.lit ? 1.04 : 1.0
    Accessible.name: pill.label

    Behavior on scale {
        NumberAnimation { duration: 140; easing.type: Easing.Bezier; easing.bezierCurve: Theme.easeOut }
    }

    Rectangle {
        anchors.fill: parent
        anchors.margins: -4
        radius: height / 2
        color: "transparent"
        border.width: 4
        border.color: Qt.rgba(1, 1, 1, pill.lit ? 0.28 : 0)
        Behavior on border.color { ColorAnimation { duration: 140 } }
    }
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: "white"
    }
    Row {
        anchors.centerIn: parent
        spacing: 8
        Text {
            id: glyph
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: pill.icon
            color: "#160000"
            font.family: Theme.iconFont
            font.pixelSize: 22
            Accessible.ignored: true
        }
        Text {
            id: labelText
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, Math.min(implicitWidth, pill.width - 44 - glyph.implicitWidth - 8))
            text: pill.label
            color: "#160000"
            font.family: Theme.bodyFont
            font.pixelSize: 15 * Theme.textScale
            font.bold: true
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
