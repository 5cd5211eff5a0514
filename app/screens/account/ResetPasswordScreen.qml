import QtQuick
import Tivalo

// The page a password-reset link opens: a new password, entered twice. After the update it
// returns to the first page, where the auth gate shows the signed-in road.
BrandLoadingBackdrop {
    id: screen
    // A desktop window under 760 px high (1280×720 and below) draws the form tighter.
    readonly property bool compact: !AppContext.tvMode && height < 760
    objectName: "resetPassword"

    function toast(kind, title, message) {
        if (kind === "error")
            ToastService.showError(screen, title, message)
        else
            ToastService.showSuccess(screen, title, message)
    }

    SignInModel {
        id: auth
        onToastRequested: (kind, title, message) => screen.toast(kind, title, message)
        onPasswordUpdated: AppContext.navigator.resetToAuthGate()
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
                icon: "\ueade" // lock_reset
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: L10n.tr.setNewPassword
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
                text: L10n.tr.enterANewPasswordForYour
                color: Qt.rgba(1, 1, 1, 0.7)
                font.family: Theme.bodyFont
                font.pixelSize: 15 * Theme.textScale
            }

            AuthGlassPanel {
                compact: screen.compact
                width: parent.width

                AuthTextField {
                    id: newPassword
                    objectName: "newPassword"
                    width: parent.width
                    focus: true
                    placeholderText: L10n.tr.newPassword
                    icon: "\ue897" // lock
                    isPassword: true
                    nextField: confirmation
                }
                AuthTextField {
                    id: confirmation
                    objectName: "confirmNewPassword"
                    width: parent.width
                    placeholderText: L10n.tr.confirmNewPassword
                    icon: "\ue897" // lock
                    isPassword: true
                    onSubmitted: auth.updatePassword(newPassword.text, confirmation.text)
                }

                TivaloLoader {
                    visible: auth.busy
                    anchors.horizontalCenter: parent.horizontalCenter
                    size: 40
                }
                AuthPrimaryButton {
                    objectName: "updatePasswordButton"
                    visible: !auth.busy
                    width: parent.width
                    label: L10n.tr.updatePassword
                    onTap: auth.updatePassword(newPassword.text, confirmation.text)
                }
            }
        }
    }
}
