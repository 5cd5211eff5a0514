import QtQuick
import Tivalo

// The account creation screen, as the sign-in screen's link opens it, in the frame the
// program draws it in (in TV mode, on the TV canvas).
AppFrame {
    tvMode: AppContext.tvMode
    RegisterScreen {
        anchors.fill: parent
    }
}
