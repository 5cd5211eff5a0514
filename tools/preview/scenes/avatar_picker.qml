import QtQuick
import Tivalo

// The avatar picker over the picker, with the second woman chosen.
AppFrame {
    tvMode: AppContext.tvMode
    ProfileSelectionScreen {
        anchors.fill: parent
    }
    AvatarPicker {
        id: avatars
        selectedId: "woman_1"
    }
    Timer { // opened once the page is up, as a tap would
        interval: 300
        running: true
        onTriggered: avatars.open()
    }
}
