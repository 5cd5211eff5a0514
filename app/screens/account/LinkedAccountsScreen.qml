import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tivalo

// Which sign-in methods reach the account (e-mail and password, Google), and the two ways
// to add the missing one: a password, or a Google identity linked in the browser.
Item {
    id: page
    objectName: "linkedAccounts"

    // Where arrows bring the focus: the gate in TV mode, the field itself otherwise.
    readonly property Item passwordInput: passwordGate.tvMode ? passwordGate : passwordField
    readonly property Item linkGoogleButton: linkButton
    readonly property Item backItem: backButton

    focus: true
    Keys.onBackPressed: AppContext.navigator.pop()
    Keys.onEscapePressed: AppContext.navigator.pop()

    LinkedAccountsModel {
        id: linked
        onToastRequested: (kind, title, message) => {
            if (kind === "error")
                ToastService.showError(page, title, message)
            else
                ToastService.showSuccess(page, title, message)
        }
        onPasswordSaved: passwordField.text = ""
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
            objectName: "linkedAccounts_back"
            focus: true
            text: "\ue5c4" // arrow back
            font.family: Theme.iconFont
            Accessible.name: L10n.tr.goBack
            KeyNavigation.down: linked.showLinkGoogle ? page.linkGoogleButton : page.passwordInput
            onClicked: AppContext.navigator.pop()
        }
        Label {
            horizontalAlignment: Text.AlignLeft
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: L10n.tr.linkedAccounts
            elide: Text.ElideRight
            font.family: Theme.titleFont
            font.pixelSize: 20 * Theme.textScale
            font.weight: Font.Bold
            color: "white"
            Accessible.role: Accessible.Heading
        }
    }

    component MethodRow: RowLayout {
        id: methodRow
        property string glyph
        property string label
        property bool linked
        Layout.fillWidth: true
        spacing: 12
        Accessible.role: Accessible.StaticText
        Accessible.name: label
        Rectangle {
            Layout.preferredWidth: 36
            Layout.preferredHeight: 36
            radius: 18
            color: Qt.rgba(1, 1, 1, 0.1)
            Text {
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: methodRow.glyph
                font.family: Theme.iconFont
                font.pixelSize: 20
                color: "white"
            }
        }
        Label {
            horizontalAlignment: Text.AlignLeft
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: methodRow.label
            elide: Text.ElideRight
            font.pixelSize: 15 * Theme.textScale
            color: "white"
        }
        Text {
            textFormat: Text.PlainText
            // check circle when linked, an empty radio circle otherwise
            text: methodRow.linked ? "\ue86c" : "\ue836"
            font.family: Theme.iconFont
            font.pixelSize: 22
            color: methodRow.linked ? Theme.greenAccent : Qt.rgba(1, 1, 1, 0.4)
        }
    }

    Flickable {
        id: scroller
        anchors { left: parent.left; right: parent.right; top: titleBar.bottom; bottom: parent.bottom; margins: 20 }
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            width: Math.min(scroller.width, 640)
            x: (scroller.width - width) / 2
            spacing: 14

            Label {
                horizontalAlignment: Text.AlignLeft
                textFormat: Text.PlainText
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: L10n.tr.linkBothSignInMethodsHere
                font.pixelSize: 15 * Theme.textScale
                color: Qt.rgba(1, 1, 1, 0.7)
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: methods.implicitHeight + 32
                radius: 16
                color: Qt.rgba(1, 1, 1, 0.06)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.08)
                ColumnLayout {
                    id: methods
                    anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
                    spacing: 12
                    Label {
                        horizontalAlignment: Text.AlignLeft
                        objectName: "linkedAccounts_email"
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: linked.email
                        elide: Text.ElideRight
                        font.pixelSize: 15 * Theme.textScale
                        font.bold: true
                        color: "white"
                    }
                    MethodRow {
                        objectName: "linkedAccounts_emailRow"
                        glyph: "\ue158" // mail
                        label: L10n.tr.emailPassword
                        linked: linked.hasPassword
                    }
                    MethodRow {
                        objectName: "linkedAccounts_googleRow"
                        glyph: "\ue157" // link
                        label: "Google"
                        linked: linked.hasGoogle
                    }
                }
            }

            Label {
                horizontalAlignment: Text.AlignLeft
                textFormat: Text.PlainText
                Layout.topMargin: 8
                visible: linked.showLinkGoogle
                text: L10n.tr.linkGoogleAccount
                font.pixelSize: 17 * Theme.textScale
                font.bold: true
                color: "white"
                Accessible.role: Accessible.Heading
            }
            ActionButton {
                id: linkButton
                objectName: "linkedAccounts_linkGoogle"
                Layout.fillWidth: true
                implicitHeight: 52
                visible: linked.showLinkGoogle
                enabled: !linked.linking
                text: linked.linking ? "" : L10n.tr.linkWithGoogle
                Accessible.name: L10n.tr.linkWithGoogle
                KeyNavigation.up: backButton
                KeyNavigation.down: linked.showAddPassword ? page.passwordInput : null
                onClicked: linked.linkGoogle()
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    visible: linked.linking
                    running: linked.linking
                }
            }

            Label {
                horizontalAlignment: Text.AlignLeft
                textFormat: Text.PlainText
                Layout.topMargin: 8
                visible: linked.showAddPassword
                text: L10n.tr.addEmailPassword
                font.pixelSize: 17 * Theme.textScale
                font.bold: true
                color: "white"
                Accessible.role: Accessible.Heading
            }
            Label {
                horizontalAlignment: Text.AlignLeft
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: linked.showAddPassword
                wrapMode: Text.Wrap
                text: L10n.tr.thisAccountCanCurrentlyOnlySign
                font.pixelSize: 14 * Theme.textScale
                color: Qt.rgba(1, 1, 1, 0.7)
            }
            Label {
                horizontalAlignment: Text.AlignLeft
                textFormat: Text.PlainText
                visible: linked.showAddPassword
                text: L10n.tr.newPassword
                font.pixelSize: 13 * Theme.textScale
                color: Qt.rgba(1, 1, 1, 0.7)
            }
            // In TV mode the remote stops on the gate and the select key enters the field, as
            // in the other TV forms; up and down never type into it.
            TvTextGate {
                id: passwordGate
                objectName: "linkedAccounts_password"
                Layout.fillWidth: true
                implicitHeight: 48
                borderRadius: 10
                visible: linked.showAddPassword
                KeyNavigation.up: linked.showLinkGoogle ? page.linkGoogleButton : page.backItem
                KeyNavigation.down: saveButton
                SecretTextField {
                    id: passwordField
                    echoMode: TextInput.Password
                    placeholderText: L10n.tr.newPassword
                    KeyNavigation.up: linked.showLinkGoogle ? page.linkGoogleButton : page.backItem
                    KeyNavigation.down: saveButton
                }
            }
            ActionButton {
                id: saveButton
                objectName: "linkedAccounts_savePassword"
                Layout.fillWidth: true
                implicitHeight: 52
                visible: linked.showAddPassword
                accent: true
                enabled: !linked.saving
                text: linked.saving ? "" : L10n.tr.savePassword
                Accessible.name: L10n.tr.savePassword
                KeyNavigation.up: page.passwordInput
                onClicked: linked.setPassword(passwordField.text)
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    visible: linked.saving
                    running: linked.saving
                }
            }

            Rectangle {
                objectName: "linkedAccounts_bothLinked"
                Layout.fillWidth: true
                Layout.topMargin: 8
                visible: linked.showBothLinked
                implicitHeight: bothRow.implicitHeight + 24
                radius: 12
                color: Qt.rgba(0.2, 0.8, 0.4, 0.14)
                border.width: 1
                border.color: Theme.greenAccent
                RowLayout {
                    id: bothRow
                    anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 12 }
                    spacing: 10
                    Text {
                        textFormat: Text.PlainText
                        text: "\ue86c" // check circle
                        font.family: Theme.iconFont
                        font.pixelSize: 22
                        color: Theme.greenAccent
                    }
                    Label {
                        horizontalAlignment: Text.AlignLeft
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: L10n.tr.bothMethodsAreLinkedToThis
                        font.pixelSize: 14 * Theme.textScale
                        color: "white"
                    }
                }
            }
        }
    }
}
