import QtQuick
import Tivalo

// The page a password-reset link opens, as far as it exists yet: the form comes with the
// account screens. It closes back to the page under it.
AccountNotice {
    id: page
    objectName: "resetPassword"

    title: L10n.tr.setNewPassword

    Keys.onEscapePressed: AppContext.navigator.pop()
    Keys.onBackPressed: AppContext.navigator.pop()

    FocusableCard {
        x: 24
        y: 24
        width: 48
        height: 48
        borderRadius: 24
        autofocus: true
        hoverHighlight: true
        Accessible.name: L10n.tr.close
        onTap: AppContext.navigator.pop()

        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: "\ue5cd" // close
            color: "white"
            font.family: Theme.iconFont
            Accessible.ignored: true
            font.pixelSize: 28
        }
    }
}
