import QtQuick
import Tivalo

// The titles of one custom group as a poster grid. A title opens its detail page or plays;
// the button on a poster removes it from the group. Names are shown as plain text.
Item {
    id: screen
    objectName: "custom_group_content_screen"

    property bool tvMode: AppContext.tvMode
    property string groupId
    property GroupContentModel content: GroupContentModel { groupId: screen.groupId }

    Keys.onBackPressed: AppContext.navigator.pop()
    Keys.onEscapePressed: AppContext.navigator.pop()

    Rectangle { anchors.fill: parent; color: Theme.page }

    BrowsePageBar {
        id: bar
        width: parent.width
        title: screen.content.title
        showSave: false
        tvMode: screen.tvMode
    }

    // Entries whose title left the catalogue are not shown; this row counts them and removes
    // them together.
    Item {
        id: unavailableRow
        objectName: "group_unavailable_row"
        visible: screen.content.unavailableCount > 0
        anchors.top: bar.bottom
        x: 16
        width: parent.width - 32
        height: visible ? 48 : 0
        PlainLabel {
            objectName: "group_unavailable_count"
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.right: removeUnavailable.left
            anchors.rightMargin: 12
            text: L10n.tr.groupItemsUnavailable(screen.content.storedCount, screen.content.unavailableCount)
            color: Qt.rgba(1, 1, 1, 0.7)
            font.family: Theme.bodyFont
            font.pixelSize: 14 * Theme.textScale
            elide: Text.ElideRight
        }
        FocusableCard {
            id: removeUnavailable
            objectName: "group_remove_unavailable"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: removeLabel.implicitWidth + 28
            height: 36
            borderRadius: 18
            tvMode: screen.tvMode
            tvRedTint: false
            Accessible.name: L10n.tr.removeUnavailableItems
            onTap: screen.content.removeUnavailable()
            Rectangle {
                anchors.fill: parent
                radius: 18
                color: Qt.rgba(1, 1, 1, 0.08)
                border.width: removeUnavailable.focused ? 1.5 : 1
                border.color: removeUnavailable.focused ? Theme.redAccent : Qt.rgba(1, 1, 1, 0.2)
            }
            Text {
                id: removeLabel
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: L10n.tr.removeUnavailableItems
                color: "white"
                font.family: Theme.bodyFont
                font.pixelSize: 13 * Theme.textScale
                font.bold: true
            }
        }
    }

    Column {
        objectName: "group_empty"
        visible: screen.content.count === 0
        anchors.centerIn: parent
        spacing: 16
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 96
            height: 96
            radius: 48
            color: Qt.rgba(1, 1, 1, 0.06)
            Text {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: "\ue156" // inbox
                color: Qt.rgba(1, 1, 1, 0.5)
                font.family: Theme.iconFont
                font.pixelSize: 44
                Accessible.ignored: true
            }
        }
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: L10n.tr.thisGroupHasNoItemsYet
            color: Qt.rgba(1, 1, 1, 0.7)
            font.family: Theme.bodyFont
            font.pixelSize: 15 * Theme.textScale
        }
    }

    GridView {
        id: grid
        objectName: "group_grid"
        visible: screen.content.count > 0
        anchors.top: unavailableRow.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        x: 16
        width: parent.width - 32
        clip: true
        readonly property int columns: screen.content.columnsFor(width)
        cellWidth: Math.floor(width / columns)
        cellHeight: Math.floor((cellWidth - 16) / 0.7) + 16
        model: screen.content
        delegate: FocusableCard {
            id: tile
            required property int index
            required property string name
            required property string image
            width: grid.cellWidth - 16
            height: grid.cellHeight - 16
            borderRadius: 8
            tvMode: screen.tvMode
            tvRedTint: true
            hoverHighlight: false
            Accessible.name: name
            onTap: screen.content.activate(index)
            // The remove button sits on the poster: the right arrow steps from the tile onto
            // it, and from it the arrows go on among the tiles.
            Keys.onRightPressed: (event) => {
                if (tile.activeFocus && !removeButton.activeFocus) {
                    removeButton.forceActiveFocus(Qt.TabFocusReason)
                    event.accepted = true
                } else {
                    event.accepted = false
                }
            }
            Rectangle {
                id: posterBox
                width: parent.width
                height: parent.height - 40
                radius: 8
                color: "#1c1c22"
                clip: true
                Image {
                    anchors.fill: parent
                    source: tile.image
                    sourceSize.width: 400
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                }
            }
            FocusableCard {
                id: removeButton
                anchors.right: posterBox.right
                anchors.rightMargin: 4
                anchors.top: posterBox.top
                anchors.topMargin: 4
                width: 30
                height: 30
                borderRadius: 15
                tvMode: screen.tvMode
                Accessible.name: L10n.tr.removeFromGroup
                onTap: screen.content.remove(tile.index)
                Rectangle {
                    anchors.fill: parent
                    radius: 15
                    color: Qt.rgba(0, 0, 0, 0.55)
                    border.width: removeButton.focused ? 2 : 0
                    border.color: Theme.redAccent
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: "\ue5cd" // close
                    color: "white"
                    font.family: Theme.iconFont
                    font.pixelSize: 16
                    Accessible.ignored: true
                }
            }
            Text {
                textFormat: Text.PlainText
                anchors.top: posterBox.bottom
                anchors.topMargin: 4
                width: parent.width
                text: tile.name
                color: "white"
                font.family: Theme.bodyFont
                font.pixelSize: 12 * Theme.textScale
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
    }
}
