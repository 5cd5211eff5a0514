import QtQuick
import Tivalo

// Creating the parental PIN over the picker.
AppFrame {
    tvMode: AppContext.tvMode
    ProfileSelectionScreen {
        anchors.fill: parent
    }
    PinDialog {
        id: pin
        creating: true
    }
    Timer { // opened once the page is up, as a tap would
        interval: 300
        running: true
        onTriggered: pin.open()
    }
}
