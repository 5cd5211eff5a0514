import QtQuick
import Tivalo

// The PIN dialog of a locked profile over the picker.
AppFrame {
    tvMode: AppContext.tvMode
    ProfileSelectionScreen {
        anchors.fill: parent
    }
    ProfilePinDialog {
        id: pin
        profileId: "1700000000001"
    }
    Timer { // opened once the page is up, as a tap would
        interval: 300
        running: true
        onTriggered: pin.open()
    }
}
