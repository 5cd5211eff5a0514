import QtQuick
import QtQuick.Controls
import Tivalo

// The programmes of one channel on the selected day, placed on the time axis. The row
// model holds only the blocks of the current page window; "No program info" at 00:00 when
// the channel has nothing that day.
Item {
    id: line

    required property int index
    property EpgGridModel guide
    // The row is this view's own: the guide fills it again in place for a new day or load, so
    // the block views stay; it goes back to the guide with the view.
    property EpgRowModel row: null
    Component.onCompleted: row = guide ? guide.holdRow(index) : null
    Component.onDestruction: if (guide && row) guide.releaseRow(row)
    // The list reuses row views: the row goes with its view and is filled in place for the
    // channel it shows next, so the block views are kept too.
    ListView.onPooled: if (guide && row) guide.parkRow(row)
    ListView.onReused: if (guide && row) guide.moveRow(row, index)

    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Qt.rgba(1, 1, 1, 0.06) }

    Row {
        objectName: "epg_no_info"
        visible: line.row !== null && line.row.empty
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        Text {
            textFormat: Text.PlainText
            text: "\ue88e"
            font.family: Theme.iconFont
            font.pixelSize: 16
            color: Qt.rgba(1, 1, 1, 0.3)
            Accessible.ignored: true
        }
        Text {
            textFormat: Text.PlainText
            text: L10n.tr.noProgramInfo
            color: Qt.rgba(1, 1, 1, 0.3)
            font.family: Theme.bodyFont
            font.pixelSize: 13 * Theme.textScale
        }
    }

    // A click on a block highlights it and opens its details: one handler for the row's
    // blocks, so a block view makes none of its own.
    TapHandler {
        onTapped: (eventPoint) => {
            const block = line.childAt(eventPoint.position.x, eventPoint.position.y)
            if (!block || block.objectName !== "epg_block" || !line.guide)
                return
            line.guide.focusProgramme(line.index, block.programme)
            line.guide.openDetails(line.index, block.programme)
        }
    }

    Repeater {
        model: line.row
        delegate: EpgProgramBlock {
            height: line.height - 4
            guide: line.guide
            row: line.row
            channel: line.index
        }
    }
}
