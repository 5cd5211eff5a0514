import QtQuick
import Tivalo

// The sign-in screen of a signed-out user, in the frame the program draws it in (in TV mode,
// on the TV canvas).
AppFrame {
    tvMode: AppContext.tvMode
    LoginScreen {
        anchors.fill: parent
    }
}
