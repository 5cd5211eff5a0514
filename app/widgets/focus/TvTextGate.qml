import QtQuick
import Tivalo

// Wraps a text field. In TV mode arrow keys stop on the gate (a red frame shows it) and
// pass over the field; the select key enters the field, and arrow up or down while
// typing leaves it. Outside TV mode the field behaves as usual. The field fills the gate.
TvTextGateBase {
    id: gate

    property real borderRadius: 12
    default property alias content: slot.data

    field: slot.children.length > 0 ? slot.children[0] : null
    // While the remote rests on the gate, screen readers hear the field's name.
    Accessible.role: Accessible.EditableText
    Accessible.name: field ? field.Accessible.name : ""
    Accessible.focusable: gate.tvMode
    implicitWidth: field ? field.implicitWidth : 0
    implicitHeight: field ? field.implicitHeight : 0
    onFieldChanged: if (field) field.anchors.fill = slot

    Item {
        id: slot
        anchors.fill: parent
    }

    Rectangle {
        anchors.fill: parent
        radius: gate.borderRadius
        color: "transparent"
        border.width: 2.5
        border.color: gate.frameShown ? Theme.redAccent : "transparent"

        Behavior on border.color {
            ColorAnimation {
                duration: 140
            }
        }
    }
}
