import QtQuick
import QtQuick.Controls
import Tivalo

// One cell of the channel column: number, logo, name and the catch-up badge. Focus shows
// the channel's current programme in the panel; OK or a click plays the channel with the
// whole list.
Item {
    id: cell

    required property int index
    required property string name
    required property string number
    required property string logo
    required property bool archive
    required property string tvgId
    property EpgGridModel guide
    property bool tvMode: false

    objectName: "epg_cell_" + index
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: cell.number !== "" ? cell.number + " " + cell.name : cell.name
    onActiveFocusChanged: if (activeFocus) guide.focusChannel(index)
    Keys.onReturnPressed: guide.playChannel(index)
    Keys.onEnterPressed: guide.playChannel(index)

    TapHandler { onTapped: cell.guide.playChannel(cell.index) }

    Rectangle {
        anchors.fill: parent
        color: cell.activeFocus ? Qt.rgba(1, 0x52 / 255, 0x52 / 255, 0.25) : "transparent"
        border.width: cell.activeFocus ? 2 : 0
        border.color: Theme.redAccent
    }
    Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: Qt.rgba(1, 1, 1, 0.08) }
    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Qt.rgba(1, 1, 1, 0.08) }

    Row {
        x: 6
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Text {
            width: 26
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: cell.number
            horizontalAlignment: Text.AlignRight
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 8
            color: Qt.rgba(1, 1, 1, 0.5)
            font.family: Theme.bodyFont
            font.pixelSize: 12 * Theme.textScale
        }
        EpgChannelLogo {
            width: 36; height: 36
            anchors.verticalCenter: parent.verticalCenter
            logo: cell.logo
            memCacheWidth: 108
            tvMode: cell.tvMode
        }
        Text {
            width: 172 - 6 - 26 - 36 - 24 - 28 - (cell.archive ? 20 : 0)
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: cell.name
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: "white"
            font.family: Theme.bodyFont
            font.pixelSize: 13 * Theme.textScale
        }
        EpgIconButton {
            objectName: "epg_adjust_" + cell.index
            width: 28
            height: 28
            anchors.verticalCenter: parent.verticalCenter
            glyph: "\ue429"
            label: L10n.tr.epgAdjust
            glyphSize: 16
            onActivated: cell.guide.requestAdjustment(cell.index)
        }
        Text {
            visible: cell.archive
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: "\ue889"
            font.family: Theme.iconFont
            font.pixelSize: 14
            color: Theme.greenAccent
            Accessible.ignored: true
        }
    }
}
