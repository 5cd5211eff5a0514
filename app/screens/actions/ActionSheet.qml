import QtQuick
import QtQuick.Controls
import Tivalo

// A modal sheet rising from the bottom: a drag handle, a one-line title, a divider and the
// rows of `tiles`, at most 85 % of the window tall and scrolling beyond that. A chosen row
// closes the sheet first, then reports its index. In TV mode the row the tiles name takes
// the first focus; on the desktop the first row has it for the keyboard.
Popup {
    id: sheet

    property string title
    property ActionTileModel tiles
    property bool tvMode: false
    signal chosen(int row)

    modal: true
    Overlay.modal: Rectangle { color: Theme.scrim }
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    parent: Overlay.overlay
    width: parent ? Math.min(parent.width, 640) : 640
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    height: parent ? Math.min(column.implicitHeight + 24, parent.height * 0.85) : column.implicitHeight
    padding: 0
    onOpened: {
        const row = list.itemAtIndex(sheet.tiles ? sheet.tiles.focusRow : 0)
        if (row)
            row.forceActiveFocus(Qt.TabFocusReason)
    }

    background: Item {
        // Rounded top corners only: the lower corners sit below the window's edge.
        Rectangle {
            anchors.fill: parent
            anchors.bottomMargin: -20
            radius: 20
            color: Theme.toastCard
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.08)
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: parent.width
            topPadding: 10
            spacing: 8

            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 40
                height: 4
                radius: 2
                color: Qt.rgba(1, 1, 1, 0.3)
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width - 48
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                text: sheet.title
                visible: text.length > 0
                color: "white"
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Theme.titleFont
                font.pixelSize: 18 * Theme.textScale
                font.bold: true
            }
            Rectangle {
                width: parent.width
                height: 1
                color: Qt.rgba(1, 1, 1, 0.1)
            }
            ListView {
                id: list
                width: parent.width
                height: contentHeight
                interactive: false
                model: sheet.tiles
                spacing: 2
                delegate: ActionTile {
                    required property int index
                    x: 12
                    width: list.width - 24
                    height: implicitHeight
                    tvMode: sheet.tvMode
                    onTap: {
                        sheet.close()
                        sheet.chosen(index)
                    }
                }
            }
        }
    }
}
