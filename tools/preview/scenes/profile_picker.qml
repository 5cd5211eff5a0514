import QtQuick
import Tivalo

// The profile picker of a guest with four profiles.
AppFrame {
    tvMode: AppContext.tvMode
    ProfileSelectionScreen {
        anchors.fill: parent
        focus: true
    }
}
