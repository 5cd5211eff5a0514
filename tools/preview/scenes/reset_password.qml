import QtQuick
import Tivalo

// The new-password screen a recovery link opens, in the frame the program draws it in (in TV
// mode, on the TV canvas).
AppFrame {
    tvMode: AppContext.tvMode
    ResetPasswordScreen {
        anchors.fill: parent
    }
}
