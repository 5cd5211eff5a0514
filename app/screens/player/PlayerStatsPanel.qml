import QtQuick
import QtQuick.Layouts
import Tivalo

// The stats panel in the top-left corner: read-only lines of the stream's facts. It takes no
// pointer input, so taps fall through to the player.
Rectangle {
    id: panel

    property var stats: null

    visible: stats !== null && stats.shown
    width: Math.min(240, column.implicitWidth + 20)
    height: column.implicitHeight + 16
    radius: 8
    color: Qt.rgba(0, 0, 0, 0.72)
    Accessible.role: Accessible.StaticText
    Accessible.name: L10n.tr.playbackStats

    ColumnLayout {
        id: column
        x: 10
        y: 8
        width: 220
        spacing: 2

        Repeater {
            model: panel.stats ? panel.stats.rows : []
            delegate: RowLayout {
                required property var modelData
                Layout.fillWidth: true
                spacing: 6
                PlainLabel {
                    Layout.preferredWidth: 104
                    text: modelData.label
                    elide: Text.ElideRight
                    font.family: Theme.bodyFont
                    font.pixelSize: 11
                    color: Qt.rgba(1, 1, 1, 0.6)
                }
                PlainLabel {
                    Layout.fillWidth: true
                    text: modelData.value
                    wrapMode: Text.WrapAnywhere
                    font.family: Theme.bodyFont
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: "white"
                }
            }
        }
    }
}
