import QtQuick
import QtQuick.Controls.Material
import Tivalo

// The profile picker: "Who's watching?" over the profiles in stored order (each a disc in
// its avatar's colour with the avatar's glyph), and a card to add one while fewer than
// five exist. Adding asks for a name in place.
BrandLoadingBackdrop {
    id: screen
    objectName: "profileSelection"

    property alias isEditMode: picker.isEditMode
    property bool naming: false

    ProfileSelectionModel {
        id: picker
    }

    function confirmName() {
        if (picker.addProfile(nameField.text)) {
            nameField.text = ""
            screen.naming = false
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: 40

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: L10n.tr.whoSWatching
            color: "white"
            font.family: Theme.titleFont
            font.pixelSize: 34 * Theme.textScale
            font.bold: true
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 28

            Repeater {
                model: picker.profiles

                ProfileTile {
                    required property string name
                    required property string glyph
                    required property color avatarColor
                    required property int index
                    label: name
                    mark: glyph
                    disc: avatarColor
                    autofocus: index === 0
                }
            }

            ProfileTile {
                visible: picker.canAdd
                label: L10n.tr.addProfile
                mark: "\ue145" // add
                disc: Qt.rgba(1, 1, 1, 0.08)
                outlined: true
                autofocus: picker.profiles.count === 0
                onTap: {
                    screen.naming = true
                    nameField.forceActiveFocus()
                }
            }
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12
            visible: screen.naming
            height: visible ? implicitHeight : 0

            TvTextGate {
                width: 280
                height: 48
                borderRadius: 10

                TextField {
                    id: nameField
                    placeholderText: L10n.tr.profileName
                    font.family: Theme.bodyFont
                    font.pixelSize: 16 * Theme.textScale
                    maximumLength: 40
                    onAccepted: screen.confirmName()
                }
            }

            Button {
                height: 48
                text: L10n.tr.add
                font.family: Theme.bodyFont
                font.pixelSize: 15 * Theme.textScale
                enabled: nameField.text.trim().length > 0
                highlighted: true
                onClicked: screen.confirmName()
            }
        }
    }

    // One profile: a disc in its colour with its glyph, and the name under it.
    component ProfileTile: FocusableCard {
        id: tile

        property string label
        property string mark // a glyph of the avatar face
        property color disc
        property bool outlined: false

        width: 132
        height: 184
        borderRadius: 16
        hoverHighlight: true

        Rectangle {
            id: avatar
            anchors.horizontalCenter: parent.horizontalCenter
            y: 10
            width: 112
            height: 112
            radius: 56
            color: tile.disc
            border.width: tile.outlined ? 2 : 0
            border.color: Qt.rgba(1, 1, 1, 0.35)

            Text {
                anchors.centerIn: parent
                text: tile.mark
                color: "white"
                font.family: Theme.avatarFont
                font.pixelSize: 72
            }
        }

        Text {
            anchors.top: avatar.bottom
            anchors.topMargin: 12
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width - 8
            horizontalAlignment: Text.AlignHCenter
            text: tile.label
            color: tile.active ? "white" : Qt.rgba(1, 1, 1, 0.8)
            font.family: Theme.bodyFont
            font.pixelSize: 16 * Theme.textScale
            font.weight: Font.DemiBold
            // "Profil hinzufügen", "Добавить профиль": longer names take a second line
            // rather than losing their end.
            wrapMode: Text.Wrap
            maximumLineCount: 2
            lineHeight: 0.95
            elide: Text.ElideRight
        }
    }
}
