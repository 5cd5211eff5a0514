import QtQuick
import Tivalo

// The file question the setup form asks for an M3U file, over the form, open on the scenes'
// folder (the app's own chooser wherever the platform has no file dialog).
AppFrame {
    tvMode: AppContext.tvMode
    SetupScreen {
        anchors.fill: parent
    }
    FileQuestion {
        id: question
        tvMode: AppContext.tvMode
        heading: L10n.tr.chooseM3uFile
        nameFilters: ["M3U (*.m3u *.m3u8)", "*"]
    }
    Timer {
        interval: 300
        running: true
        onTriggered: question.open(Qt.resolvedUrl("."), "")
    }
}
