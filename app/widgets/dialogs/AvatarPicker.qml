import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tivalo

// Choose a profile picture: men, women and kids, eight each. `chosen(id)` when one is
// activated; the close button, Escape or a tap outside close it without a choice.
Popup {
    id: picker

    property alias selectedId: avatars.selectedId
    signal chosen(string avatarId)

    modal: true
    Overlay.modal: Rectangle { color: Theme.scrim }
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    parent: Overlay.overlay
    anchors.centerIn: Overlay.overlay
    width: Math.min(520, (Overlay.overlay ? Overlay.overlay.width : 520) - 32)
    height: Math.min(640, (Overlay.overlay ? Overlay.overlay.height : 640) - 32)
    padding: 20

    onOpened: closeButton.forceActiveFocus()

    AvatarPickerModel {
        id: avatars
    }

    background: Rectangle {
        radius: 16
        color: "#1e1e22"
        border.color: Qt.rgba(1, 1, 1, 0.12)
    }

    ColumnLayout {

        anchors.fill: parent
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            PlainLabel {
                Layout.fillWidth: true
                text: L10n.tr.chooseAProfilePicture
                color: "white"
                font.family: Theme.titleFont
                font.pixelSize: 20 * Theme.textScale
                font.bold: true
                wrapMode: Text.Wrap
            }
            ActionButton {
                id: closeButton
                text: "\ue5cd" // close
                font.family: Theme.avatarFont
                font.pixelSize: 22
                Accessible.name: L10n.tr.close
                onClicked: picker.close()
            }
        }

        Flickable {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentHeight: sections.implicitHeight
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: sections
                width: scroller.width
                spacing: 18

                Repeater {
                    model: avatars.sections

                    Column {
                        id: section
                        required property var modelData
                        width: sections.width
                        spacing: 10

                        Text {
                            textFormat: Text.PlainText
                            text: section.modelData.title
                            color: Qt.rgba(1, 1, 1, 0.75)
                            font.family: Theme.bodyFont
                            font.pixelSize: 13 * Theme.textScale
                            font.weight: Font.Bold
                            font.letterSpacing: L10n.letterSpacing(text, 1.2)
                        }
                        Flow {
                            width: section.width
                            spacing: 14

                            Repeater {
                                model: section.modelData.options

                                FocusableCard {
                                    id: option
                                    required property var modelData
                                    width: 64
                                    height: 64
                                    borderRadius: 32
                                    hoverHighlight: true
                                    Accessible.name: option.modelData.name
                                    onTap: picker.chosen(option.modelData.id)
                                    onActiveFocusChanged: if (activeFocus) scroller.contentY = Math.max(0,
                                        Math.min(option.mapToItem(sections, 0, 0).y - 20,
                                                 scroller.contentHeight - scroller.height))

                                    AvatarCircle {
                                        size: 64
                                        glyph: option.modelData.glyph
                                        tone: option.modelData.color
                                        border.width: option.modelData.selected ? 3 : 1.5
                                        border.color: option.modelData.selected ? "white" : Qt.rgba(1, 1, 1, 0.25)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
