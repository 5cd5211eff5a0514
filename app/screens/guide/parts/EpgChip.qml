import QtQuick
import QtQuick.Controls
import Tivalo

// A day chip (and the header's "Now" chip): a pill, red when selected, with a white frame
// while it has focus; a dot marks today when another day is selected.
AbstractButton {
    id: chip

    property string label
    property bool selected: false
    property bool marked: false
    property bool compact: false
    property bool nowDot: false
    signal activated()

    implicitHeight: compact ? 26 : 36
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    leftPadding: compact ? 10 : 14
    rightPadding: compact ? 10 : 14
    focusPolicy: Qt.StrongFocus
    Accessible.name: chip.label
    Accessible.role: Accessible.Button
    Accessible.checked: chip.selected
    onClicked: chip.activated()
    Keys.onReturnPressed: chip.activated()
    Keys.onEnterPressed: chip.activated()

    background: Rectangle {
        radius: height / 2
        color: chip.selected ? Theme.redAccent : chip.activeFocus ? Qt.rgba(1, 1, 1, 0.18) : Qt.rgba(1, 1, 1, 0.07)
        border.width: chip.activeFocus ? 2 : 0
        border.color: "white"
        Behavior on color { ColorAnimation { duration: 160 } }
    }
    contentItem: Item {
        implicitWidth: children[0].implicitWidth
        Row {
            anchors.centerIn: parent
            spacing: 6
            Rectangle {
                visible: chip.nowDot || (chip.marked && !chip.selected)
                width: 6; height: 6; radius: 3
                color: Theme.redAccent
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                textFormat: Text.PlainText
                text: chip.label
                color: "white"
                font.family: Theme.bodyFont
                font.pixelSize: (chip.compact ? 12 : 14) * Theme.textScale
                font.bold: true
                anchors.verticalCenter: parent.verticalCenter
                Accessible.ignored: true
            }
        }
    }
}
