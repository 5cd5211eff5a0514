import QtQuick
import Tivalo

// What a backup holds, before it is restored.
AppFrame {
    id: frame
    SamplePage {
        anchors.fill: parent
    }
    BackupPreviewDialog {
        model: BackupPreviewModel {
            playlists: 3
            profiles: 2
            localFiles: 1
        }
    }
}
