import QtQuick
import Tivalo

// What a settings tab or pane shows while this program has no entries for it yet: a quiet
// empty state, never a page of entries that do nothing.
Item {
    id: pane

    Column {
        anchors.centerIn: parent
        width: Math.min(pane.width - 48, 420)
        spacing: 12

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "\ue88e" // information
            textFormat: Text.PlainText
            color: Qt.rgba(1, 1, 1, 0.3)
            font.family: Theme.iconFont
            font.pixelSize: 48
            Accessible.ignored: true
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: L10n.tr.contentNotFound
            textFormat: Text.PlainText
            color: Qt.rgba(1, 1, 1, 0.6)
            font.family: Theme.bodyFont
            font.pixelSize: 15 * Theme.textScale
        }
    }
}
