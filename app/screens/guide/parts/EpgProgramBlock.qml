import QtQuick
import QtQuick.Controls
import Tivalo

// One programme of a row: its title (plain text: a guide's title is never markup), its
// times and a bell when a reminder is set. The current one is tinted red and fills from the
// left as it runs; past ones are dimmed. Draws its own focus; OK, Enter or a click opens
// the details.
Item {
    id: block

    required property string title
    required property string time
    required property real blockLeft
    required property real blockWidth
    required property bool current
    required property bool past
    required property bool bell
    required property int programme
    property EpgGridModel guide
    property EpgRowModel row
    property int channel: -1

    x: blockLeft
    width: blockWidth
    objectName: "epg_block"
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: block.title + ", " + block.time
    onActiveFocusChanged: if (activeFocus) guide.focusProgramme(channel, programme)
    Keys.onReturnPressed: guide.openDetails(channel, programme)
    Keys.onEnterPressed: guide.openDetails(channel, programme)

    TapHandler {
        onTapped: {
            block.guide.focusProgramme(block.channel, block.programme)
            block.guide.openDetails(block.channel, block.programme)
        }
    }

    Rectangle {
        anchors.fill: parent
        anchors.margins: 2
        radius: 6
        clip: true
        color: block.current ? Qt.rgba(1, 0x52 / 255, 0x52 / 255, 0.22)
             : block.activeFocus ? Qt.rgba(1, 1, 1, 0.16)
             : block.past ? Qt.rgba(1, 1, 1, 0.03) : Qt.rgba(1, 1, 1, 0.07)
        border.width: block.activeFocus ? 2 : block.current ? 1 : 0
        border.color: block.activeFocus ? "white" : Theme.redAccent

        Rectangle {
            visible: block.current
            width: block.current && block.row ? parent.width * block.row.progressAt(block.programme, block.guide.nowMs) : 0
            height: parent.height
            color: Qt.rgba(1, 0x52 / 255, 0x52 / 255, 0.18)
        }
        Rectangle { visible: block.current; width: 3; height: parent.height; color: Theme.redAccent }

        Column {
            x: 8
            width: parent.width - 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            // The title has a fixed width (it lays out once, elided), the bell stands just
            // after the text it shows.
            Item {
                width: parent.width
                height: titleText.height
                Text {
                    id: titleText
                    width: parent.width - (block.bell ? 18 : 0)
                    textFormat: Text.PlainText
                    text: block.title
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: block.past ? Qt.rgba(1, 1, 1, 0.45) : "white"
                    font.family: Theme.bodyFont
                    font.pixelSize: 13 * Theme.textScale
                    font.bold: !block.past
                }
                Text {
                    x: Math.min(titleText.contentWidth, titleText.width) + 4
                    anchors.verticalCenter: titleText.verticalCenter
                    visible: block.bell
                    textFormat: Text.PlainText
                    text: "\ue7f4"
                    font.family: Theme.iconFont
                    font.pixelSize: 14
                    color: "#FFC107"
                    Accessible.ignored: true
                }
            }
            Text {
                width: parent.width
                textFormat: Text.PlainText
                text: block.time
                clip: true
                wrapMode: Text.NoWrap
                color: Qt.rgba(1, 1, 1, block.past ? 0.3 : 0.6)
                font.family: Theme.bodyFont
                font.pixelSize: 11 * Theme.textScale
            }
        }
    }
}
