import QtQuick
import Tivalo

// A success toast over a page.
AppFrame {
    id: frame
    SamplePage {
        anchors.fill: parent
        topInset: 120
    }
    Component.onCompleted: ToastService.showSuccess(frame, "Playlist added", "128 channels, 2,340 movies and 412 series are ready to watch.")
}
