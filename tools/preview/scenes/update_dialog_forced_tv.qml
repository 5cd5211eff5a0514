import QtQuick
import Tivalo

// A forced update in TV mode: no "later" button, no notes, the update button focused.
AppFrame {
    id: frame
    tvMode: true
    SamplePage {
        anchors.fill: parent
        tvMode: true
    }
    UpdateDialog {
        tvMode: true
        model: UpdateDialogModel {
            title: "Tivalo 2.0.0"
            currentVersion: "1.6.0"
            latestVersion: "2.0.0"
            forced: true
        }
    }
}
