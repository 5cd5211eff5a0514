import QtQuick
import QtQuick.Controls
import Tivalo

// A round icon button of a downloads row: a faint fill, a red 2 px ring while it has the
// keyboard or remote focus. Enter, space and OK press it.
AbstractButton {
    id: control

    property string glyph
    property color glyphColor: "white"
    property string label

    implicitWidth: 40
    implicitHeight: 40
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: label
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()
    ToolTip.visible: hovered && label !== "" && !(AppContext && AppContext.tvMode)
    ToolTip.text: label

    background: Rectangle {
        radius: width / 2
        color: Qt.rgba(1, 1, 1, 0.08)
        border.width: control.activeFocus ? 2 : 1
        border.color: control.activeFocus ? "#ff5252" : Qt.rgba(1, 1, 1, 0.15)
        Behavior on border.color { ColorAnimation { duration: 140 } }
    }
    contentItem: Text {
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        text: control.glyph
        font.family: Theme.iconFont
        font.pixelSize: 20
        color: control.glyphColor
        Accessible.ignored: true
    }
}
