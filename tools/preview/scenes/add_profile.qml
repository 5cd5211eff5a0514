import QtQuick
import Tivalo

// The add-profile dialog over the picker, with the guest's playlists to choose from.
AppFrame {
    tvMode: AppContext.tvMode
    ProfileSelectionScreen {
        id: picker
        anchors.fill: parent
        focus: true
    }
    Timer {
        interval: 300
        running: true
        onTriggered: picker.openAddDialog()
    }
}
