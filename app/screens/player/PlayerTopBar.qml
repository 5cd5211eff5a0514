import QtQuick
import Tivalo

// The top strip of the controls: the close button at the left, the title block centred
// with equal room kept clear on both sides, and the quick-select button at the right for
// live channels and episodes.
Item {
    id: bar

    required property TitleBlockViewModel title
    property bool mini: false
    property alias closeButton: closeButton
    property alias panelButton: panelButton

    signal closeRequested()
    signal panelRequested()

    implicitHeight: mini ? 60 : 96

    PlayerIconButton {
        id: closeButton
        objectName: "closeBtn"
        focusName: "closeBtn"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        glyph: "\ue5cd"
        tip: L10n.tr.close
        Accessible.name: L10n.tr.close
        onTap: bar.closeRequested()
        KeyNavigation.right: panelButton.visible ? panelButton : null
    }

    Column {
        anchors.centerIn: parent
        width: parent.width - 2 * bar.title.sideInset
        spacing: 4

        Text {
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: bar.title.title
            color: "white"
            font.family: Theme.titleFont
            font.pixelSize: bar.mini ? 17 : 22
            font.bold: true
            elide: Text.ElideRight
            style: Text.Raised
            styleColor: Qt.rgba(0, 0, 0, 0.4)
        }
        Text {
            textFormat: Text.PlainText
            visible: text.length > 0
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: bar.title.subtitle
            color: Qt.rgba(1, 1, 1, 0.72)
            font.pixelSize: 14
            elide: Text.ElideRight
        }
        Row {
            visible: bar.title.badgesShown
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6
            Repeater {
                model: bar.title.badges
                delegate: PlayerBadge {
                    required property string modelData
                    text: modelData
                }
            }
        }
    }

    PlayerIconButton {
        id: panelButton
        objectName: "episodesTopBtn"
        focusName: "episodesTopBtn"
        visible: bar.title.panelButton.length > 0
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        glyph: bar.title.panelButton === "episodes" ? "\ue53b" : "\ue9b0"
        tip: bar.title.panelTooltip
        onTap: bar.panelRequested()
        KeyNavigation.left: closeButton
    }
}
