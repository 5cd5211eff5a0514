import QtQuick
import Tivalo

// The update offer over a page: a release with notes long enough to scroll, keyboard focus
// on the update button.
AppFrame {
    id: frame
    SamplePage {
        anchors.fill: parent
    }
    UpdateDialog {
        id: dialog
        model: UpdateDialogModel {
            title: "Tivalo 1.7.0"
            currentVersion: "1.6.0"
            latestVersion: "1.7.0"
            releaseNotes: "• Backups can carry your local playlists.\n• Faster channel switching on slow connections.\n• The guide remembers the last day you looked at.\n• Subtitles follow the language you chose.\n• Many small fixes for TV remotes.\n• Improved picture-in-picture.\n• Smoother scrolling in long lists."
        }
    }
    Timer {
        interval: 50
        running: true
        onTriggered: dialog.forceActiveFocus(Qt.TabFocusReason)
    }
}
