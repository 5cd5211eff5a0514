import QtQuick
import QtQuick.Controls
import Tivalo

// The grid: day chips, the panel, the timeline header, the channel column and the
// programme rows. The header follows the rows horizontally and the channel column follows
// them vertically (and the reverse), so one scroll moves both. Rows are fixed at 60 px; a
// row makes views only for the blocks in its page window (EpgRowModel).
Item {
    id: view

    property EpgGridModel guide
    property bool tvMode: false
    readonly property real columnWidth: 172
    readonly property real rowHeight: 60

    // A guide that finished loading before the view stood: bring now into view once.
    Timer {
        interval: 0
        running: true
        onTriggered: if (view.guide && view.guide.status === EpgGridModel.Grid) view.guide.jumpToNow()
    }

    // Rows out of sight that a new day or load left behind are filled a few after each frame
    // drawn, so one frame does not carry them all; a frame is asked for while some are left.
    Connections {
        target: view.Window.window
        enabled: view.guide.staleRows
        function onFrameSwapped() {
            view.guide.fillStaleRows()
            if (view.guide.staleRows)
                view.Window.window.update()
        }
    }

    function jumpX(offset) {
        rowsFlick.contentX = Math.max(0, Math.min(offset, rowsFlick.contentWidth - rowsFlick.width))
    }
    function jumpY(offset) {
        rowList.contentY = Math.max(0, Math.min(offset, rowList.contentHeight - rowList.height))
    }

    ListView {
        id: chips
        objectName: "epg_days"
        x: 12
        width: parent.width - 24
        height: 54
        orientation: ListView.Horizontal
        spacing: 8
        clip: true
        keyNavigationEnabled: false
        model: view.guide.days
        delegate: Item {
            required property var modelData
            required property int index
            width: chip.implicitWidth
            height: 54
            EpgChip {
                id: chip
                anchors.verticalCenter: parent.verticalCenter
                label: parent.modelData.label
                selected: parent.index === view.guide.selectedDay
                marked: parent.modelData.today
                onActivated: view.guide.selectDay(parent.index)
            }
        }
    }

    EpgInfoPanel {
        id: panel
        y: chips.height
        width: parent.width
        guide: view.guide
        tvMode: view.tvMode
    }

    // ---- timeline header ---------------------------------------------------------------------
    Item {
        id: header
        y: panel.y + panel.height
        width: parent.width
        height: 36
        Item {
            width: view.columnWidth
            height: parent.height
            EpgChip {
                objectName: "epg_now"
                anchors.centerIn: parent
                compact: true
                nowDot: true
                label: L10n.tr.jumpToNow
                onActivated: view.guide.jumpToNow()
            }
            Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: Qt.rgba(1, 1, 1, 0.1) }
        }
        Flickable {
            id: headerFlick
            x: view.columnWidth
            width: parent.width - view.columnWidth
            height: parent.height
            clip: true
            interactive: false
            contentWidth: view.guide.dayWidth
            contentHeight: height
            contentX: rowsFlick.contentX
            Repeater {
                model: view.guide.marks
                delegate: Item {
                    required property var modelData
                    x: modelData.x
                    width: 110
                    height: 36
                    Rectangle { width: 1; height: parent.height; color: Qt.rgba(1, 1, 1, modelData.fullHour ? 0.25 : 0.1) }
                    Text {
                        objectName: "epg_mark_" + modelData.label
                        x: 6
                        anchors.verticalCenter: parent.verticalCenter
                        // The red now pill is drawn over the header: a time mark it would cover steps
                        // aside instead of showing half of its digits under the pill.
                        visible: !nowPill.visible
                                 || modelData.x + x + implicitWidth < nowPill.pillLeft
                                 || modelData.x + x > nowPill.pillRight
                        textFormat: Text.PlainText
                        text: modelData.label
                        color: Qt.rgba(1, 1, 1, modelData.fullHour ? 0.85 : 0.5)
                        font.family: Theme.bodyFont
                        font.pixelSize: 12 * Theme.textScale
                        font.bold: modelData.fullHour
                    }
                }
            }
            Item {
                id: nowPill
                // Its pill's extent along the day, for the marks above.
                readonly property real pillLeft: x - nowLabel.implicitWidth / 2 - 9
                readonly property real pillRight: x + nowLabel.implicitWidth / 2 + 9
                visible: view.guide.nowX >= 0
                x: view.guide.nowX
                height: parent.height
                Rectangle { x: -1; y: 24; width: 2; height: 12; color: Theme.redAccent }
                Rectangle {
                    x: -width / 2
                    y: 3
                    width: nowLabel.implicitWidth + 10
                    height: 20
                    radius: 10
                    color: Theme.redAccent
                    Text {
                        id: nowLabel
                        anchors.centerIn: parent
                        textFormat: Text.PlainText
                        text: view.guide.nowText
                        color: "white"
                        font.family: Theme.bodyFont
                        font.pixelSize: 11 * Theme.textScale
                        font.bold: true
                    }
                }
            }
        }
    }

    // ---- channel column and rows --------------------------------------------------------------
    ListView {
        id: channelList
        objectName: "epg_channels"
        y: header.y + header.height
        width: view.columnWidth
        height: parent.height - y
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: false
        model: view.guide.channels
        onContentYChanged: if (Math.abs(rowList.contentY - contentY) > 0.5) rowList.contentY = contentY
        delegate: EpgChannelCell {
            width: view.columnWidth
            height: view.rowHeight
            guide: view.guide
            tvMode: view.tvMode
        }
    }

    Flickable {
        id: rowsFlick
        objectName: "epg_rows"
        x: view.columnWidth
        y: channelList.y
        width: parent.width - view.columnWidth
        height: channelList.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.HorizontalFlick
        contentWidth: view.guide.dayWidth
        contentHeight: height
        onContentXChanged: view.guide.setHorizontal(contentX, width)
        onWidthChanged: view.guide.setHorizontal(contentX, width)

        ListView {
            id: rowList
            width: view.guide.dayWidth
            height: rowsFlick.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: false
            reuseItems: true
            model: view.guide.channels
            onContentYChanged: {
                if (Math.abs(channelList.contentY - contentY) > 0.5)
                    channelList.contentY = contentY
                view.guide.setVertical(contentY, height)
            }
            onHeightChanged: view.guide.setVertical(contentY, height)
            delegate: EpgProgramRow {
                width: view.guide.dayWidth
                height: view.rowHeight
                guide: view.guide
            }
        }

        Rectangle {
            objectName: "epg_now_line"
            visible: view.guide.nowX >= 0
            x: view.guide.nowX - 1
            width: 2
            height: rowsFlick.height
            color: Theme.redAccent
            opacity: 0.85
        }
    }
}
