import QtQuick
import Tivalo

// The two category buttons of the movies and series tabs, of equal width: Sort opens the
// category order, Show/Hide the hidden categories (after the parental PIN where one is due).
Row {
    id: controls

    property bool tvMode: false
    signal sort()
    signal showHide()

    spacing: 10
    height: 48

    Repeater {
        model: [
            { icon: "\ue164", label: L10n.tr.sort2, name: "controls_sort" },
            { icon: "\ue8f4", label: L10n.tr.showHide, name: "controls_show_hide" }
        ]
        delegate: FocusableCard {
            required property var modelData
            required property int index
            objectName: modelData.name
            width: (controls.width - controls.spacing) / 2
            height: controls.height
            borderRadius: 12
            tvMode: controls.tvMode
            tvRedTint: true
            hoverHighlight: true
            Accessible.name: modelData.label
            onTap: index === 0 ? controls.sort() : controls.showHide()
            Rectangle {
                anchors.fill: parent
                radius: 12
                color: Qt.rgba(1, 1, 1, 0.05)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.12)
            }
            Row {
                anchors.centerIn: parent
                spacing: 8
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.icon
                    color: "white"
                    font.family: Theme.iconFont
                    Accessible.ignored: true
                    font.pixelSize: 16
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.label
                    color: "white"
                    font.family: Theme.bodyFont
                    font.pixelSize: 14 * Theme.textScale
                }
            }
        }
    }
}
