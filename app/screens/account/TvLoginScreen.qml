import QtQuick
import Tivalo

// The TV sign-in screen, as far as it exists yet: pairing comes with the account screens.
AccountNotice {
    objectName: "tvLoginScreen"
    title: L10n.tr.signIn
    subtitle: L10n.tr.signInOnYourPhoneThen
}
