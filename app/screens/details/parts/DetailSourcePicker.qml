import QtQuick
import QtQuick.Controls
import Tivalo

// The source picker: a modal list of the title's sources with their quality marks, name
// and group, the current one marked and focused. Choosing a tile closes the picker first,
// then reports the choice; the barrier or the back key chooses nothing.
Popup {
    id: picker

    property string title
    property var options: []
    signal chosen(int index)

    parent: Overlay.overlay
    modal: true
    Overlay.modal: Rectangle { color: Theme.scrim }
    focus: true
    anchors.centerIn: parent
    width: Math.min(560, (parent ? parent.width : 560) - 32)
    height: Math.min(520, list.contentHeight + heading.implicitHeight + 56, (parent ? parent.height : 520) - 32)
    padding: 20
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle {
        radius: 22
        color: Theme.toastCard
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.1)
    }

    onOpened: {
        for (let i = 0; i < picker.options.length; ++i) {
            if (picker.options[i].selected) {
                list.positionViewAtIndex(i, ListView.Contain)
                const tile = list.itemAtIndex(i)
                if (tile)
                    tile.forceActiveFocus()
                return
            }
        }
    }

    Column {
        anchors.fill: parent
        spacing: 14
        DirectionalFocus.enabled: true
        Text {
            id: heading
            textFormat: Text.PlainText
            width: parent.width
            text: picker.title
            color: "white"
            font.family: Theme.titleFont
            font.pixelSize: 17 * Theme.textScale
            font.weight: Font.Bold
        }
        ListView {
            id: list
            objectName: "source_picker_list"
            width: parent.width
            height: picker.availableHeight - heading.height - 14
            clip: true
            spacing: 8
            model: picker.options
            delegate: FocusableCard {
                id: tile
                required property int index
                required property var modelData
                readonly property bool lit: hovered || focused
                width: list.width
                height: 60
                borderRadius: 14
                hoverHighlight: false
                tvRedTint: false
                activeNotifier: ActiveNotifier {}
                Accessible.name: [tile.modelData.quality, tile.modelData.is3D ? "3D" : "", tile.modelData.name,
                                  tile.modelData.group].filter(s => s.length > 0).join(", ")
                Accessible.checked: tile.modelData.selected
                onTap: {
                    const index = tile.index
                    picker.close()
                    picker.chosen(index)
                }

                Rectangle {
                    anchors.fill: parent
                    radius: 14
                    color: tile.modelData.selected ? Qt.rgba(1, 0x3B / 255, 0x3B / 255, tile.lit ? 0.26 : 0.16)
                                                   : Qt.rgba(1, 1, 1, tile.lit ? 0.12 : 0.05)
                    border.width: tile.lit ? 1.5 : 0
                    border.color: Qt.rgba(1, 1, 1, 0.9)
                    Behavior on color { ColorAnimation { duration: 120 } }
                }
                Row {
                    id: tileMarks
                    x: 12
                    width: Math.max(56, implicitWidth)
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    Text {
                        textFormat: Text.PlainText
                        visible: tile.modelData.quality.length === 0 && !tile.modelData.is3D
                        text: "\ue039"
                        color: Qt.rgba(1, 1, 1, 0.7)
                        font.family: Theme.iconFont
                        font.pixelSize: 22
                        Accessible.ignored: true
                    }
                    DetailQualityChip { visible: tile.modelData.quality.length > 0; label: tile.modelData.quality }
                    DetailQualityChip { visible: tile.modelData.is3D; label: "3D" }
                }
                Column {
                    anchors.left: tileMarks.right
                    anchors.leftMargin: 14
                    anchors.right: check.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        text: tile.modelData.name
                        color: "white"
                        font.family: Theme.bodyFont
                        font.pixelSize: 14 * Theme.textScale
                        font.bold: tile.modelData.selected
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        text: tile.modelData.group
                        color: Qt.rgba(1, 1, 1, 0.55)
                        font.family: Theme.bodyFont
                        font.pixelSize: 11 * Theme.textScale
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
                Text {
                    id: check
                    textFormat: Text.PlainText
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    visible: tile.modelData.selected
                    text: "\ue86c"
                    color: "#FF6B6B"
                    font.family: Theme.iconFont
                    font.pixelSize: 22
                    Accessible.ignored: true
                }
            }
        }
    }
}
