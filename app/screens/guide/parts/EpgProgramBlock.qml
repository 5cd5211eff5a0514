import QtQuick
import Tivalo

// One programme of a row: its title (plain text: a guide's title is never markup), its
// times and a bell when a reminder is set. The current one is tinted red and fills from the
// left as it runs; past ones are dimmed. Draws its own focus; OK or Enter opens the details
// (a click is taken by the row). A day switch gives a block view another programme, so the
// view is kept lean: no positioner, and the bell and the current programme's fill are made
// only for the blocks that show them. A spare view (the row has fewer blocks than views just
// now) is hidden until the row shows a block in it again.
Rectangle {
    id: block

    required property string title
    required property string time
    required property string label
    required property real blockLeft
    required property real blockWidth
    required property bool current
    required property bool past
    required property bool bell
    required property int programme
    required property bool spare
    property EpgGridModel guide
    property EpgRowModel row
    property int channel: -1

    // The block leaves 2 px of its span free on each side.
    x: blockLeft + 2
    y: 2
    width: blockWidth - 4
    visible: !spare
    objectName: "epg_block"
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: block.label
    onActiveFocusChanged: if (activeFocus) guide.focusProgramme(channel, programme)
    Keys.onReturnPressed: guide.openDetails(channel, programme)
    Keys.onEnterPressed: guide.openDetails(channel, programme)

    radius: 6
    // Clipped only where its times do not fit (a block cut short at the day's edge): the
    // title is elided at its width and the fill and the bell stay inside the block, and a
    // block without a clip of its own is drawn in one batch with the other blocks' texts.
    clip: timeText.implicitWidth + 12 > width
    // Colours as ARGB literals: a day switch re-evaluates them for every block it changes,
    // and a literal makes no script value where Qt.rgba would make one each time.
    color: block.current ? "#38FF5252" : block.activeFocus ? "#29FFFFFF" : block.past ? "#08FFFFFF" : "#12FFFFFF"
    border.width: block.activeFocus ? 2 : block.current ? 1 : 0
    border.color: block.activeFocus ? "white" : Theme.redAccent

    // The running programme's fill and its red bar on the left edge.
    Loader {
        active: block.current
        width: block.width
        height: block.height
        sourceComponent: Item {
            Rectangle {
                width: block.row ? parent.width * block.row.progressAt(block.programme, block.guide.nowMs) : 0
                height: parent.height
                color: "#2EFF5252"
            }
            Rectangle { width: 3; height: parent.height; color: Theme.redAccent }
        }
    }

    // The title has a fixed width (elided), the bell stands just after the text it shows;
    // the title above the middle, the times below it.
    Text {
        id: titleText
        x: 8
        y: Math.round(block.height / 2 - height - 1)
        width: block.width - 12 - (block.bell ? 18 : 0)
        textFormat: Text.PlainText
        text: block.title
        elide: Text.ElideRight
        maximumLineCount: 1
        color: block.past ? "#73FFFFFF" : "white"
        font.family: Theme.bodyFont
        font.pixelSize: 13 * Theme.textScale
        font.bold: !block.past
    }
    Loader {
        active: block.bell
        x: titleText.x + Math.min(titleText.contentWidth, titleText.width) + 4
        y: titleText.y + (titleText.height - height) / 2
        sourceComponent: Text {
            textFormat: Text.PlainText
            text: "\ue7f4"
            font.family: Theme.iconFont
            font.pixelSize: 14
            color: "#FFC107"
            Accessible.ignored: true
        }
    }
    Text {
        id: timeText
        x: 8
        y: Math.round(block.height / 2 + 1)
        textFormat: Text.PlainText
        text: block.time
        wrapMode: Text.NoWrap
        color: block.past ? "#4DFFFFFF" : "#99FFFFFF"
        font.family: Theme.bodyFont
        font.pixelSize: 11 * Theme.textScale
    }
}
