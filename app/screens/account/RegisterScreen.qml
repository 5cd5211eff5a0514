import QtQuick
import Tivalo

// Creates an account with full name, e-mail and password, in the look of the login screen.
// It closes itself after a registration, or through its sign-in link.
BrandLoadingBackdrop {
    id: screen
    // A desktop window under 760 px high (1280×720 and below) draws the form tighter.
    readonly property bool compact: !AppContext.tvMode && height < 760
    // The e-mail the user already typed where the sign-up was asked for.
    property string initialEmail
    objectName: "registerScreen"

    function toast(kind, title, message) {
        if (kind === "error")
            ToastService.showError(screen, title, message)
        else
            ToastService.showSuccess(screen, title, message)
    }

    Keys.onEscapePressed: AppContext.navigator.pop()
    Keys.onBackPressed: AppContext.navigator.pop()

    SignInModel {
        id: auth
        onToastRequested: (kind, title, message) => screen.toast(kind, title, message)
        onRegistered: AppContext.navigator.pop()
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 64)
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: Math.min(scroller.width - 48, 400)
            x: (scroller.width - width) / 2
            y: Math.max(32, (scroller.height - implicitHeight) / 2)
            spacing: screen.compact ? 10 : 18

            AuthBadge {
                anchors.horizontalCenter: parent.horizontalCenter
                icon: "\ue7fe" // person_add
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: L10n.tr.createAccount
                color: "white"
                font.family: Theme.titleFont
                font.pixelSize: 26 * Theme.textScale
                font.bold: true
                Accessible.role: Accessible.Heading
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: L10n.tr.welcomeAboard
                color: Qt.rgba(1, 1, 1, 0.7)
                font.family: Theme.bodyFont
                font.pixelSize: 15 * Theme.textScale
            }

            AuthGlassPanel {
                compact: screen.compact
                width: parent.width

                AuthTextField {
                    id: fullName
                    objectName: "registerName"
                    width: parent.width
                    focus: true
                    placeholderText: L10n.tr.fullName
                    icon: "\ue7fd" // person
                    nextField: email
                }
                AuthTextField {
                    id: email
                    objectName: "registerEmail"
                    width: parent.width
                    placeholderText: L10n.tr.emailAddress
                    icon: "\ue158" // mail
                    nextField: password
                    Component.onCompleted: text = screen.initialEmail
                }
                AuthTextField {
                    id: password
                    objectName: "registerPassword"
                    width: parent.width
                    placeholderText: L10n.tr.password
                    icon: "\ue897" // lock
                    isPassword: true
                    onSubmitted: auth.registerAccount(fullName.text, email.text, password.text)
                }

                TivaloLoader {
                    visible: auth.busy
                    anchors.horizontalCenter: parent.horizontalCenter
                    size: 40
                }
                AuthPrimaryButton {
                    objectName: "registerButton"
                    visible: !auth.busy
                    width: parent.width
                    label: L10n.tr.signUp
                    onTap: auth.registerAccount(fullName.text, email.text, password.text)
                }
            }

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 6

                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: L10n.tr.alreadyHaveAnAccount
                    color: Qt.rgba(1, 1, 1, 0.7)
                    font.family: Theme.bodyFont
                    font.pixelSize: 14 * Theme.textScale
                }
                FocusableCard {
                    objectName: "signInLink"
                    implicitWidth: signInText.implicitWidth + 12
                    implicitHeight: signInText.implicitHeight + 8
                    borderRadius: 6
                    hoverHighlight: true
                    Accessible.name: L10n.tr.signIn
                    onTap: AppContext.navigator.pop()

                    Text {
                        id: signInText
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: L10n.tr.signIn
                        color: Theme.redAccent
                        font.family: Theme.bodyFont
                        font.pixelSize: 14 * Theme.textScale
                        font.bold: true
                    }
                }
            }
        }
    }
}
