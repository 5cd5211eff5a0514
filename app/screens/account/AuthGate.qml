import QtQuick
import Tivalo

// The first screen: the sign-in screen (or its TV form), the profile picker of guest mode,
// or, for a signed-in user, that user's device gate in front of the first-sync gate and
// the picker. It decides anew at every auth event.
Item {
    id: gate
    objectName: "authGate"

    AuthGateModel {
        id: model
        // A new user gets fresh gates: the page is built anew on every change.
        onChanged: content.show()
    }

    Loader {
        id: content

        anchors.fill: parent
        focus: true

        function show() {
            sourceComponent = undefined
            switch (model.page) {
            case AuthGateModel.SignedIn:
                sourceComponent = signedIn
                break
            case AuthGateModel.ProfilePicker:
                sourceComponent = picker
                break
            case AuthGateModel.TvLogin:
                sourceComponent = tvLogin
                break
            default:
                sourceComponent = login
            }
        }

        Component.onCompleted: show()
    }

    Component {
        id: login
        LoginScreen {}
    }
    Component {
        id: tvLogin
        TvLoginScreen {}
    }
    Component {
        id: picker
        ProfileSelectionScreen {
            isEditMode: false
        }
    }
    Component {
        id: signedIn
        DeviceGate {
            userId: model.userId
        }
    }
}
