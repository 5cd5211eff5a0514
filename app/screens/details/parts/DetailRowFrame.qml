import QtQuick
import Tivalo

// The frame of the detail pages' horizontal rows (trailers, cast, similar titles): the
// heading inset by `inset` at both sides, below it a sideways list of fixed height whose
// cards each keep 8 px at both sides, the list inset by `inset` - 8 (never below 0), so the
// first card lines up with the heading. Nothing at all while the list is empty.
Column {
    id: frame

    property string heading
    property real inset: 20
    property real listHeight: 120
    property string listName
    property alias model: list.model
    property alias delegate: list.delegate
    readonly property alias count: list.count
    readonly property alias list: list

    visible: list.count > 0
    spacing: 12

    PlainLabel {
        x: frame.inset
        width: Math.max(0, frame.width - 2 * frame.inset)
        text: frame.heading
        color: Qt.rgba(1, 1, 1, 0.7)
        font.family: Theme.bodyFont
        font.pixelSize: 13 * Theme.textScale
        font.bold: true
        font.letterSpacing: L10n.letterSpacing(text, 1.2)
        elide: Text.ElideRight
    }
    ListView {
        id: list
        objectName: frame.listName
        x: DetailViews.rowListInset(frame.inset)
        width: Math.max(0, frame.width - 2 * x)
        height: frame.listHeight
        orientation: ListView.Horizontal
        clip: true
        cacheBuffer: 480
        boundsBehavior: Flickable.StopAtBounds
    }
}
