import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tivalo

// The devices the account is signed in on, newest sign-in first. This install's card is
// highlighted and has no sign-out button; any other device can be signed out remotely
// after a confirmation (it signs itself out once it is online).
Item {
    id: page
    objectName: "deviceManagement"

    focus: true
    Keys.onBackPressed: AppContext.navigator.pop()
    Keys.onEscapePressed: AppContext.navigator.pop()

    DeviceManagementModel {
        id: devices
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.page
    }

    RowLayout {
        id: titleBar
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
        spacing: 12

        ActionButton {
            id: backButton
            objectName: "deviceManagement_back"
            text: "\ue5c4" // arrow back
            font.family: Theme.iconFont
            Accessible.name: L10n.tr.goBack
            KeyNavigation.right: refreshButton
            KeyNavigation.down: list
            onClicked: AppContext.navigator.pop()
        }
        Label {
            horizontalAlignment: Text.AlignLeft
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: L10n.tr.deviceManagement
            elide: Text.ElideRight
            font.family: Theme.titleFont
            font.pixelSize: 20 * Theme.textScale
            font.weight: Font.Bold
            color: "white"
            Accessible.role: Accessible.Heading
        }
        ActionButton {
            id: refreshButton
            objectName: "deviceManagement_refresh"
            focus: true
            text: "\ue5d5" // refresh
            font.family: Theme.iconFont
            Accessible.name: L10n.tr.refresh
            KeyNavigation.left: backButton
            KeyNavigation.down: list
            onClicked: devices.load()
        }
    }

    TivaloLoader {
        anchors.centerIn: parent
        size: 64
        visible: devices.loading
    }

    ListView {
        id: list
        objectName: "deviceManagement_list"
        anchors { left: parent.left; right: parent.right; top: titleBar.bottom; bottom: parent.bottom; margins: 20 }
        visible: !devices.loading
        clip: true
        spacing: 16
        model: devices.devices
        keyNavigationEnabled: true
        Accessible.role: Accessible.List
        Accessible.name: L10n.tr.deviceManagement
        KeyNavigation.up: refreshButton
        // Pulling the list down past its top reloads it.
        onDragEnded: {
            if (contentY < originY - 80)
                devices.load()
        }

        delegate: Rectangle {
            id: deviceCard
            required property var modelData
            required property int index
            objectName: "device_" + index
            width: ListView.view.width
            height: 76
            radius: 16
            color: modelData.current ? Qt.rgba(0.25, 0.5, 1, 0.14) : Qt.rgba(1, 1, 1, 0.06)
            border.width: modelData.current ? 2 : (deviceCard.ListView.isCurrentItem && list.activeFocus ? 2 : 1)
            border.color: modelData.current ? Theme.blueAccent
                                            : (deviceCard.ListView.isCurrentItem && list.activeFocus ? Theme.redAccent
                                                                                                     : Qt.rgba(1, 1, 1, 0.08))
            Accessible.role: Accessible.ListItem
            Accessible.name: modelData.name + (modelData.current ? ", " + L10n.tr.thisDevice : "")
                             + (modelData.lastLogin.length > 0 ? ", " + modelData.lastLogin : "")

            Keys.onReturnPressed: deviceCard.signOut()
            Keys.onEnterPressed: deviceCard.signOut()

            function signOut() {
                if (!modelData.current)
                    confirm.ask(modelData.deviceId)
            }

            RowLayout {
                anchors { fill: parent; leftMargin: 16; rightMargin: 16 }
                spacing: 14

                Rectangle {
                    Layout.preferredWidth: 44
                    Layout.preferredHeight: 44
                    radius: 22
                    color: deviceCard.modelData.current ? Qt.rgba(0.25, 0.5, 1, 0.25) : Qt.rgba(1, 1, 1, 0.1)
                    Text {
                        anchors.centerIn: parent
                        textFormat: Text.PlainText
                        text: deviceCard.modelData.phone ? "\ue325" /* phone */ : "\ue30a" /* computer */
                        font.family: Theme.iconFont
                        font.pixelSize: 24
                        color: deviceCard.modelData.current ? Theme.blueAccent : "white"
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Label {
                            horizontalAlignment: Text.AlignLeft
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            text: deviceCard.modelData.name
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 16 * Theme.textScale
                            font.bold: true
                            color: "white"
                        }
                        Rectangle {
                            visible: deviceCard.modelData.current
                            Layout.preferredWidth: badge.implicitWidth + 12
                            Layout.preferredHeight: badge.implicitHeight + 6
                            radius: 6
                            color: Theme.blueAccent
                            Label {
                                horizontalAlignment: Text.AlignLeft
                                id: badge
                                anchors.centerIn: parent
                                textFormat: Text.PlainText
                                text: L10n.tr.thisDevice
                                font.pixelSize: 10 * Theme.textScale
                                font.bold: true
                                color: "white"
                            }
                        }
                    }
                    Label {
                        horizontalAlignment: Text.AlignLeft
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        visible: deviceCard.modelData.lastLogin.length > 0
                        text: deviceCard.modelData.lastLogin
                        elide: Text.ElideRight
                        font.pixelSize: 13 * Theme.textScale
                        color: Qt.rgba(1, 1, 1, 0.6)
                    }
                }
                ActionButton {
                    objectName: "device_signOut_" + deviceCard.index
                    visible: !deviceCard.modelData.current
                    focusPolicy: Qt.NoFocus
                    text: "\ue9ba" // logout
                    font.family: Theme.iconFont
                    Accessible.name: L10n.tr.removeDevice + ": " + deviceCard.modelData.name
                    onClicked: deviceCard.signOut()
                }
            }
        }
    }

    // Asks before signing another device out; tapping outside or Back answers no.
    DialogFrame {
        id: confirm
        objectName: "removeDeviceQuestion"
        visible: false
        z: 10
        heading: L10n.tr.removeDevice

        property string deviceId

        function ask(id) {
            deviceId = id
            visible = true
            cancelButton.forceActiveFocus()
        }
        function answer(yes) {
            visible = false
            if (yes)
                devices.removeConfirmed(deviceId)
            list.forceActiveFocus()
        }

        onBackRequested: answer(false)
        onOutsideTapped: answer(false)

        Text {
            textFormat: Text.PlainText
            width: parent.width
            wrapMode: Text.Wrap
            text: L10n.tr.thatDeviceWillBeAutomaticallySigned
            color: Qt.rgba(1, 1, 1, 0.8)
            font.family: Theme.bodyFont
            font.pixelSize: 15 * Theme.textScale
        }
        Row {
            anchors.right: parent.right
            spacing: 12
            DialogButton {
                id: cancelButton
                objectName: "removeDeviceCancel"
                label: L10n.tr.cancel2
                KeyNavigation.right: removeButton
                onTap: confirm.answer(false)
            }
            DialogButton {
                id: removeButton
                objectName: "removeDeviceConfirm"
                label: L10n.tr.remove
                primary: true
                KeyNavigation.left: cancelButton
                onTap: confirm.answer(true)
            }
        }
    }
}
