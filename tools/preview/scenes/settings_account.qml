import QtQuick
import Tivalo

// The settings screen of this mode (the desktop screen, or the TV screen on the TV canvas)
// in the account states the account service given with --backend allows, with its account
// dialogs, in the frame the program draws it in. With --shots DIR the scene takes its own
// pictures and ends after the last:
// - first as the preview's guest: "account" (the account area at its top), "account-end"
//   (scrolled to its end) and "clear-data" (the question of the device-and-account card);
//   without --backend this is the build with no accounts set up, with one the signed-out
//   area;
// - then, with the loopback backend (tools/preview/loopback_backend.py; --no-password for an
//   account whose only sign-in is Google's), signed in as its account: "signed-in",
//   "signed-in-security" (the desktop's password panel opened), "signed-in-end",
//   "change-password" and "sign-out" (whose third choice clears the data).
AppFrame {
    id: frame
    tvMode: AppContext.tvMode

    function find(item, name) {
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = frame.find(item.children[i], name)
            if (found)
                return found
        }
        return null
    }
    // The scrolling account area of the screen shown.
    function area() {
        return frame.find(shown, frame.tvMode ? "tvAccountPane" : "accountTab")
    }
    function scrollTo(y) {
        const flick = frame.area()
        if (flick)
            flick.contentY = Math.max(0, Math.min(y, flick.contentHeight - flick.height))
    }
    function dialog(name) {
        return frame.find(shown, name)
    }

    Component {
        id: desktopPage
        SettingsScreen {}
    }
    Component {
        id: tvPage
        TvSettingsScreen {}
    }
    Loader {
        id: shown
        anchors.fill: parent
        focus: true
        sourceComponent: frame.tvMode ? tvPage : desktopPage
    }

    AccountAreaModel {
        id: account
        tvMode: frame.tvMode
    }
    SignInModel {
        id: signIn
    }

    Timer {
        // One step every half second; a step that waits for the account service repeats
        // until it has answered.
        interval: 500
        repeat: true
        running: true
        property int step: 0
        property int waited: 0
        onTriggered: {
            const steps = [
                () => previewCamera.shoot("account"),
                () => { frame.scrollTo(100000) },
                () => previewCamera.shoot("account-end"),
                () => {
                    const question = frame.dialog("clearLocalDataDialog")
                    if (account.shows("clearLocalData") && question)
                        question.open()
                },
                () => {
                    if (account.shows("clearLocalData"))
                        previewCamera.shoot("clear-data")
                    const question = frame.dialog("clearLocalDataDialog")
                    if (question)
                        question.close()
                    frame.scrollTo(0)
                },
                () => {
                    if (!account.backendConfigured)
                        return "end"
                    signIn.signIn("deniz@example.com", "preview")
                },
                // Signed in, and the has-password lookup answered (the entries follow it).
                () => account.signedIn && !signIn.busy ? "" : "wait",
                () => previewCamera.shoot("signed-in"),
                () => {
                    const security = frame.find(shown, "passwordAndSecurity")
                    if (!security)
                        return "skip"
                    security.expanded = true
                    frame.scrollTo(security.mapToItem(frame.area().contentItem, 0, 0).y - 24)
                },
                () => previewCamera.shoot("signed-in-security"),
                () => { frame.scrollTo(100000) },
                () => previewCamera.shoot("signed-in-end"),
                () => {
                    frame.scrollTo(0)
                    frame.dialog("changePasswordDialog").open()
                },
                () => previewCamera.shoot("change-password"),
                () => {
                    frame.dialog("changePasswordDialog").close()
                    frame.dialog("signOutDialog").open()
                },
                () => previewCamera.shoot("sign-out"),
                () => "end"
            ]
            let result = steps[step]()
            if (result === "wait" && ++waited < 40)
                return
            waited = 0
            if (result === "skip")
                ++step
            if (result === "end" || ++step >= steps.length) {
                running = false
                previewCamera.quit()
            }
        }
    }
}
