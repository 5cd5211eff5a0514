import QtQuick
import Tivalo

// A info toast over a page.
AppFrame {
    id: frame
    SamplePage {
        anchors.fill: parent
        topInset: 120
    }
    Component.onCompleted: ToastService.showInfo(frame, "Syncing in the background", "Your favourites and history will appear on your other devices shortly.")
}
