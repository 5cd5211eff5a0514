import QtQuick
import Tivalo

// One toast: a dark card with an accent stripe along its left edge, the kind's icon,
// the title over the message, and a close button. It slides down into its place when
// first shown and has no exit animation: removing it takes it away at once.
Item {
    id: toast

    property string title
    property string message
    property color accentColor: Theme.blueAccent
    property string icon
    signal close()

    implicitHeight: card.height

    Item {
        id: slide
        width: toast.width
        height: card.height
        y: -card.height

        // The entrance: from one toast height above its place, fast start, slow end.
        NumberAnimation on y {
            from: -card.height
            to: 0
            duration: 400
            easing.type: Easing.OutCirc
        }

        // Shadow: black at 40 %, 4 pixels down, softened over 12 pixels.
        Repeater {
            model: 6
            Rectangle {
                required property int index
                x: -index * 2
                y: 4 - index * 2
                width: card.width + index * 4
                height: card.height + index * 4
                radius: 16 + index * 2
                color: Qt.rgba(0, 0, 0, 0.4 / 6)
            }
        }

        Rectangle {
            id: card
            width: parent.width
            height: row.implicitHeight + 32
            radius: 16
            color: toast.accentColor

            // The card covers the accent except for a 4-pixel stripe along the left edge.
            Rectangle {
                anchors.fill: parent
                anchors.leftMargin: 4
                radius: 16
                color: Theme.toastCard
            }

            Row {
                id: row
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 16 + 4
                anchors.rightMargin: 8
                spacing: 16

                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: toast.icon
                    color: toast.accentColor
                    font.family: Theme.iconFont
                    Accessible.ignored: true
                    font.pixelSize: 28
                }

                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: row.width - 28 - closeButton.width - 2 * row.spacing
                    spacing: 4

                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        text: toast.title
                        color: "white"
                        font.family: Theme.bodyFont
                        font.pixelSize: 16 * Theme.textScale
                        font.bold: true
                        wrapMode: Text.Wrap
                        visible: text.length > 0
                    }
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        text: toast.message
                        color: Qt.rgba(1, 1, 1, 0.7)
                        font.family: Theme.bodyFont
                        font.pixelSize: 14 * Theme.textScale
                        wrapMode: Text.Wrap
                        visible: text.length > 0
                    }
                }

                Item {
                    id: closeButton
                    anchors.verticalCenter: parent.verticalCenter
                    width: 36
                    height: 36

                    Text {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: "\ue5cd"
                        color: Qt.rgba(1, 1, 1, closeArea.containsMouse ? 0.8 : 0.54)
                        font.family: Theme.iconFont
                        Accessible.ignored: true
                        font.pixelSize: 20
                    }
                    MouseArea {
                        id: closeArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: toast.close()
                    }
                }
            }
        }
    }
}
