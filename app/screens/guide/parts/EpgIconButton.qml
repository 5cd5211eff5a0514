import QtQuick
import QtQuick.Controls
import Tivalo

// A round icon button of the guide's bar with its tooltip; draws its own focus frame.
AbstractButton {
    id: control

    property string glyph
    property string label
    property int glyphSize: 24
    signal activated()

    implicitWidth: 44
    implicitHeight: 44
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    opacity: enabled ? 1 : 0.4
    Accessible.name: control.label
    Accessible.role: Accessible.Button
    ToolTip.visible: hovered && label !== "" && !(AppContext && AppContext.tvMode)
    ToolTip.text: label
    onClicked: control.activated()
    Keys.onReturnPressed: control.activated()
    Keys.onEnterPressed: control.activated()

    contentItem: Text {
        textFormat: Text.PlainText
        text: control.glyph
        font.family: Theme.iconFont
        font.pixelSize: control.glyphSize
        color: "white"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Accessible.ignored: true
    }
    background: Rectangle {
        radius: width / 2
        color: control.down ? Qt.rgba(1, 1, 1, 0.2) : control.hovered ? Qt.rgba(1, 1, 1, 0.1) : "transparent"
        border.width: control.activeFocus ? 2 : 0
        border.color: "white"
    }
}
