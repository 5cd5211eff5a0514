import QtQuick
import Tivalo

// The setup form of a first run.
AppFrame {
    tvMode: AppContext.tvMode
    SetupScreen {
        anchors.fill: parent
        focus: true
    }
}
