import QtQuick
import QtQuick.Controls
import Tivalo

// The desktop's parental settings sheet for the current profile: the lock switch and, while
// it is on, a four-digit PIN field, then Save. The switch and the field are the sheet's own
// until Save; closing without it changes nothing.
FocusScope {
    id: sheet
    objectName: "parentalSheet"

    required property ParentalSettingsModel parental
    property bool lockOn: false

    function open() {
        sheet.lockOn = sheet.parental.parentalLocked
        pinField.text = ""
        sheet.visible = true
        lockSwitch.forceActiveFocus(Qt.TabFocusReason)
    }
    function close() {
        sheet.visible = false
    }

    anchors.fill: parent
    visible: false
    z: 10
    DirectionalFocus.enabled: true
    DirectionalFocus.dialog: true
    Keys.onEscapePressed: close()
    Keys.onBackPressed: close()

    Connections {
        target: sheet.parental
        function onParentalSheetSaved() {
            sheet.close()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.54)
        MouseArea {
            anchors.fill: parent
            onClicked: sheet.close()
        }
    }

    Rectangle {
        id: panel
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 640)
        height: column.implicitHeight + 40
        radius: 20
        color: "#2a0c0a"

        MouseArea {
            anchors.fill: parent
        }

        Column {
            id: column
            x: 20
            y: 20
            width: panel.width - 40
            spacing: 14

            PlainLabel {
                width: parent.width
                text: L10n.tr.parentalControlSettings
                color: "white"
                font.family: Theme.titleFont
                font.pixelSize: 18 * Theme.textScale
                font.bold: true
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Item {
                width: parent.width
                height: Math.max(switchTexts.implicitHeight, lockSwitch.implicitHeight)

                Column {
                    id: switchTexts
                    width: parent.width - lockSwitch.width - 12
                    spacing: 2
                    PlainLabel {
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: L10n.tr.lockCategoriesPinRequired
                        color: "white"
                        font.family: Theme.bodyFont
                        font.pixelSize: 15 * Theme.textScale
                        font.weight: Font.DemiBold
                    }
                    PlainLabel {
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: L10n.tr.n18AndAdultContentIsHidden
                        color: Qt.rgba(1, 1, 1, 0.38)
                        font.family: Theme.bodyFont
                        font.pixelSize: 12 * Theme.textScale
                    }
                }
                Switch {
                    id: lockSwitch
                    objectName: "parentalLockSwitch"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    checked: sheet.lockOn
                    Accessible.name: L10n.tr.lockCategoriesPinRequired
                    onToggled: sheet.lockOn = checked
                }
            }
            FormTextField {
                id: pinField
                objectName: "parentalPinField"
                visible: sheet.lockOn
                width: parent.width
                placeholderText: "****"
                Accessible.name: L10n.tr.n4DigitPin
                echoMode: TextInput.Password
                passwordCharacter: "\u2022"
                maximumLength: 4
                inputMethodHints: Qt.ImhDigitsOnly
                onAccepted: sheet.parental.saveParentalSheet(sheet.lockOn, pinField.text)
            }
            ActionButton {
                objectName: "parentalSave"
                width: parent.width
                implicitHeight: 48
                accent: true
                enabled: !sheet.parental.busy
                text: L10n.tr.save2
                onClicked: sheet.parental.saveParentalSheet(sheet.lockOn, pinField.text)
            }
        }
    }
}
