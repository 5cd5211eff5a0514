import QtQuick
import Tivalo

// The sign-in screen, as far as it exists yet: the forms come with the account screens.
AccountNotice {
    objectName: "loginScreen"
    title: L10n.tr.signIn
    subtitle: L10n.tr.signInToSyncYourWatch
}
