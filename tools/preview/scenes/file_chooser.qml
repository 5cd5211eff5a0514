import QtQuick
import QtQuick.Dialogs
import Tivalo

// The file chooser the setup form opens for an M3U file, over the form, open on the
// preview's working folder.
AppFrame {
    tvMode: AppContext.tvMode
    SetupScreen {
        anchors.fill: parent
    }
    FileDialog {
        id: chooser
        nameFilters: ["M3U (*.m3u *.m3u8)", "*"]
    }
    Timer {
        interval: 300
        running: true
        onTriggered: chooser.open()
    }
}
