import QtQuick
import Tivalo

// The export's password dialog after a too short password was saved: both fields, the
// help text and the error under them.
AppFrame {
    id: frame
    SamplePage {
        anchors.fill: parent
    }
    BackupPasswordDialog {
        id: dialog
        model: BackupPasswordModel {
            id: passwords
            confirm: true
        }
    }
    Timer {
        interval: 50
        running: true
        onTriggered: passwords.submit("short", "short")
    }
}
