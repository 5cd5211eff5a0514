import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tivalo

// Edits one profile: name, avatar, kid or adult, the two locks with their PIN, its
// playlist, and deleting it. `closed()` after saving or deleting, and when left with
// Escape or the back arrow (nothing stored then).
FocusScope {
    id: screen
    objectName: "profileEditScreen"

    property alias profileId: editor.profileId
    signal closed()

    Keys.onEscapePressed: screen.closed()

    Timer { // the keyboard starts on the name, visibly, once the page is up
        interval: 0
        running: true
        onTriggered: {
            if (AppContext.tvMode)
                nameGate.forceActiveFocus(Qt.TabFocusReason)
            else
                nameField.forceActiveFocus()
        }
    }

    ProfileEditModel {
        id: editor
        onParentalPinRequested: parentalPin.open()
        onFailed: (title, message) => ToastService.showError(screen, title, message)
        onCloseRequested: currentDeleted => {
            if (currentDeleted)
                AppContext.navigator.resetToAuthGate() // back to the picker
            else
                screen.closed()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.page
    }

    RowLayout { // the top bar
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 12
        ActionButton {
            text: "\ue5c4" // arrow_back
            font.family: Theme.avatarFont
            font.pixelSize: 22
            Accessible.name: L10n.tr.goBack
            onClicked: screen.closed()
        }
        PlainLabel {
            Layout.fillWidth: true
            text: L10n.tr.editProfile
            color: "white"
            font.family: Theme.titleFont
            font.pixelSize: 22 * Theme.textScale
            font.bold: true
            elide: Text.ElideRight
        }
        ActionButton {
            text: L10n.tr.save
            accent: true
            onClicked: editor.save()
        }
    }

    Flickable {
        id: scroller
        anchors.top: bar.bottom
        anchors.topMargin: 12
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: column.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            width: Math.min(520, scroller.width - 32)
            x: (scroller.width - width) / 2
            spacing: 16

            FocusableCard {
                Layout.alignment: Qt.AlignHCenter
                width: 120
                height: 120
                borderRadius: 60
                Accessible.name: L10n.tr.chooseAProfilePicture
                onTap: {
                    avatarPicker.selectedId = editor.avatarId
                    avatarPicker.open()
                }
                AvatarCircle {
                    size: 120
                    glyph: editor.glyph
                    tone: editor.avatarColor
                }
                Rectangle {
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    width: 32
                    height: 32
                    radius: 16
                    color: "#b30f1e"
                    border.color: "white"
                    border.width: 1.5
                    Text {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: "\ue3c9" // edit
                        color: "white"
                        font.family: Theme.avatarFont
                        Accessible.ignored: true
                        font.pixelSize: 18
                    }
                }
            }

            TvTextGate {
                id: nameGate
                Layout.fillWidth: true
                implicitHeight: 50
                borderRadius: 10
                FormTextField {
                    id: nameField
                    text: editor.name
                    placeholderText: L10n.tr.profileName
                    font.pixelSize: 16 * Theme.textScale
                    onTextEdited: editor.name = text
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: toggles.implicitHeight + 16
                radius: 14
                color: Qt.rgba(1, 1, 1, 0.06)
                ColumnLayout {
                    id: toggles
                    anchors.fill: parent
                    anchors.margins: 8
                    spacing: 0
                    ToggleRow {
                        title: L10n.tr.kidsProfile
                        checked: editor.isKid
                        onToggled: editor.isKid = checked
                    }
                    ToggleRow {
                        title: L10n.tr.profileLock
                        checked: editor.isProfileLocked
                        onToggled: editor.isProfileLocked = checked
                    }
                    ToggleRow {
                        title: L10n.tr.parentalLockPin
                        checked: editor.isParentalLocked
                        onToggled: editor.isParentalLocked = checked
                    }
                }
            }

            TvTextGate {
                Layout.fillWidth: true
                visible: editor.showPin
                implicitHeight: 50
                borderRadius: 10
                SecretTextField {
                    id: pinField
                    text: editor.pin
                    echoMode: TextInput.Password
                    inputMethodHints: Qt.ImhDigitsOnly
                    validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
                    placeholderText: L10n.tr.enterPinOrPassword
                    font.pixelSize: 16 * Theme.textScale
                    onTextEdited: editor.pin = text
                }
            }

            PlaylistSelector {
                Layout.fillWidth: true
                selectedKey: editor.playlistId
                onSelected: playlistId => editor.playlistId = playlistId
                onAddRequested: setupLoader.active = true
            }

            ActionButton {
                Layout.fillWidth: true
                Layout.topMargin: 8
                text: L10n.tr.deleteProfile3
                onClicked: confirm.open()
                contentItem: Text {
                    textFormat: Text.PlainText
                    text: L10n.tr.deleteProfile3
                    color: Theme.redAccent
                    font.family: Theme.bodyFont
                    font.pixelSize: 15 * Theme.textScale
                    font.weight: Font.Bold
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
            }
        }
    }

    Popup {
        id: confirm
        modal: true
        Overlay.modal: Rectangle { color: Theme.scrim }
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        anchors.centerIn: Overlay.overlay
        width: Math.min(400, screen.width - 32)
        padding: 24
        onOpened: cancelButton.forceActiveFocus()
        background: Rectangle {
            radius: 16
            color: "#1e1e22"
            border.color: Qt.rgba(1, 1, 1, 0.12)
        }
        ColumnLayout {
            anchors.fill: parent
            spacing: 14
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: L10n.tr.deleteProfile2
                color: "white"
                font.family: Theme.titleFont
                font.pixelSize: 20 * Theme.textScale
                font.bold: true
                wrapMode: Text.Wrap
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: L10n.tr.areYouSureYouWantTo4(editor.name)
                color: Qt.rgba(1, 1, 1, 0.8)
                font.family: Theme.bodyFont
                font.pixelSize: 14 * Theme.textScale
                wrapMode: Text.Wrap
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Item { Layout.fillWidth: true }
                ActionButton {
                    id: cancelButton
                    text: L10n.tr.cancel2
                    onClicked: confirm.close()
                }
                ActionButton {
                    text: L10n.tr.delete
                    accent: true
                    onClicked: {
                        confirm.close()
                        editor.deleteProfile()
                    }
                }
            }
        }
    }

    PinDialog {
        id: parentalPin
        onFinished: ok => editor.answerParentalPin(ok)
    }

    AvatarPicker {
        id: avatarPicker
        onChosen: avatarId => {
            editor.avatarId = avatarId
            avatarPicker.close()
        }
    }

    Loader {
        id: setupLoader
        anchors.fill: parent
        active: false
        focus: active
        sourceComponent: SetupScreen {
            focus: true
            isAdding: true
            onClosed: playlistId => {
                if (playlistId.length > 0)
                    editor.playlistId = playlistId
                setupLoader.active = false
            }
        }
    }

    // One switch row: its title and a switch in the red accent when on.
    component ToggleRow: Item {
        id: row
        property string title
        property alias checked: toggle.checked
        signal toggled()
        function flip() {
            toggle.checked = !toggle.checked
            toggled()
        }
        Layout.fillWidth: true
        implicitHeight: Math.max(52, label.implicitHeight + 16)
        PlainLabel {
            id: label
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.right: toggle.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: row.title
            color: "white"
            font.family: Theme.bodyFont
            font.pixelSize: 15 * Theme.textScale
            wrapMode: Text.Wrap
        }
        Switch {
            id: toggle
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            focusPolicy: Qt.StrongFocus
            Accessible.name: row.title
            onToggled: row.toggled()
            // The remote's select key flips it too (a switch only answers Space by itself).
            Keys.onReturnPressed: row.flip()
            Keys.onEnterPressed: row.flip()
        }
        Rectangle { // the keyboard focus
            x: toggle.x - 2
            y: toggle.y + (toggle.height - height) / 2
            width: toggle.width + 4
            height: Math.min(toggle.height, 36)
            radius: height / 2
            color: "transparent"
            border.width: toggle.activeFocus ? 2 : 0
            border.color: "white"
        }
    }
}
