import QtQuick
import Tivalo

// Each control of the sign-in, account creation, new-password and TV sign-in screens in turn
// with the keyboard focus, in the frame the program draws them in (in TV mode, on the TV
// canvas). With --shots DIR the scene saves one picture per control, named after the screen
// and the control ("login-signInButton"...), and ends after the last one. Without --backend
// the TV screen's pairing has failed, so its "new code" button is there to be focused.
AppFrame {
    id: frame
    tvMode: AppContext.tvMode

    readonly property var pages: [
        { name: "login", page: loginPage, controls: ["loginEmail", "loginPassword", "forgotPassword", "signInButton",
                                                     "googleButton", "continueAsGuest", "signUpLink"] },
        { name: "register", page: registerPage, controls: ["registerName", "registerEmail", "registerPassword",
                                                           "registerButton", "signInLink"] },
        { name: "reset", page: resetPage, controls: ["newPassword", "confirmNewPassword", "updatePasswordButton"] },
        { name: "tvlogin", page: tvLoginPage, controls: ["tvEmailGate", "tvPasswordGate", "tvSignInButton",
                                                         "tvGoogleButton", "tvContinueAsGuest", "generateNewCode"] }
    ]

    function find(item, name) {
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = find(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    Component {
        id: loginPage
        LoginScreen {}
    }
    Component {
        id: registerPage
        RegisterScreen {}
    }
    Component {
        id: resetPage
        ResetPasswordScreen {}
    }
    Component {
        id: tvLoginPage
        TvLoginScreen {}
    }

    Loader {
        id: shown
        anchors.fill: parent
        focus: true
    }

    Timer {
        // Even ticks move the focus (a page is loaded a tick ahead of its first control),
        // odd ticks take the picture once the focus frame has settled.
        interval: 700
        repeat: true
        running: true
        property int page: 0
        property int control: -1
        property bool focusNext: true
        onTriggered: {
            const entry = frame.pages[page]
            if (focusNext) {
                if (control < 0) {
                    shown.sourceComponent = entry.page
                    control = 0
                    return
                }
                const item = frame.find(shown, entry.controls[control])
                if (item)
                    item.forceActiveFocus(Qt.TabFocusReason)
                else
                    console.warn("sign_in_focus: no control named", entry.controls[control])
                focusNext = false
                return
            }
            previewCamera.shoot(entry.name + "-" + entry.controls[control])
            focusNext = true
            if (++control < entry.controls.length)
                return
            control = -1
            if (++page >= frame.pages.length) {
                running = false
                previewCamera.quit()
            }
        }
    }
}
