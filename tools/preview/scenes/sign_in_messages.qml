import QtQuick
import Tivalo

// What the sign-in, account creation, new-password and TV sign-in screens tell the user when
// a form is sent incomplete or wrong, or the account service cannot be reached (the preview
// has none unless --backend is given), and the forgotten-password road, in the frame the
// program draws them in (in TV mode, on the TV canvas). Each step opens its screen afresh,
// types into the fields, presses a button and, with --shots DIR, saves a picture named after
// the step once the message is up; the scene ends after the last step.
AppFrame {
    id: frame
    tvMode: AppContext.tvMode

    readonly property var steps: [
        { shot: "login-empty", page: loginPage, fields: [], press: "signInButton" },
        { shot: "login-no-service", page: loginPage,
          fields: [["loginEmail", "dora.beispiel@example.com"], ["loginPassword", "ein langes Passwort"]],
          press: "signInButton" },
        { shot: "login-forgot-password", page: loginPage, fields: [["loginEmail", "dora.beispiel@example.com"]],
          press: "forgotPassword" },
        { shot: "register-empty", page: registerPage, fields: [], press: "registerButton" },
        { shot: "register-short-password", page: registerPage,
          fields: [["registerName", "Dora Beispiel-Schönberger"], ["registerEmail", "dora.beispiel@example.com"],
                   ["registerPassword", "123"]], press: "registerButton" },
        { shot: "reset-short", page: resetPage, fields: [["newPassword", "abc"], ["confirmNewPassword", "abd"]],
          press: "updatePasswordButton" },
        { shot: "reset-mismatch", page: resetPage,
          fields: [["newPassword", "ein langes Passwort"], ["confirmNewPassword", "ein anderes Passwort"]],
          press: "updatePasswordButton" },
        { shot: "tvlogin-empty", page: tvLoginPage, fields: [], press: "tvSignInButton" }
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
        // Per step: the screen opens at tick 0, the form is filled and sent at tick 2, the
        // picture is taken at tick 6 (two seconds later, the message fully shown).
        interval: 500
        repeat: true
        running: true
        property int step: 0
        property int tick: 0
        onTriggered: {
            const entry = frame.steps[step]
            if (tick === 0) {
                shown.sourceComponent = undefined
                shown.sourceComponent = entry.page
            } else if (tick === 2) {
                for (const [name, value] of entry.fields) {
                    const field = frame.find(shown, name)
                    if (field)
                        field.text = value
                    else
                        console.warn("sign_in_messages: no field named", name)
                }
                const button = frame.find(shown, entry.press)
                if (button) {
                    button.forceActiveFocus(Qt.TabFocusReason)
                    button.tap()
                } else {
                    console.warn("sign_in_messages: no button named", entry.press)
                }
            } else if (tick === 6) {
                previewCamera.shoot(entry.shot)
                tick = 0
                if (++step >= frame.steps.length) {
                    running = false
                    previewCamera.quit()
                }
                return
            }
            ++tick
        }
    }
}
