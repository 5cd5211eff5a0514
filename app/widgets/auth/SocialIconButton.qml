import QtQuick
import QtQuick.Controls
import Tivalo

// A round outlined button with a provider's mark in the middle; its label is the tooltip
// and what screen readers say. A light fill shows the remote's focus.
FocusableCard {
    id: button

    property string label
    property real size: 46
    default property alias mark: slot.data

    implicitWidth: size
    implicitHeight: size
    borderRadius: size / 2
    hoverHighlight: true
    Accessible.name: label
    ToolTip.visible: hovered && label.length > 0 && !(AppContext && AppContext.tvMode)
    ToolTip.text: label

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: button.focused ? Qt.rgba(1, 1, 1, 0.18) : "transparent"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.35)
    }

    Item {
        id: slot
        anchors.centerIn: parent
        width: button.size * 0.45
        height: width
    }
}
