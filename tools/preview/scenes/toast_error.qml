import QtQuick
import Tivalo

// A error toast over a page.
AppFrame {
    id: frame
    SamplePage {
        anchors.fill: parent
        topInset: 120
    }
    Component.onCompleted: ToastService.showError(frame, "Could not load the playlist", "The server did not answer. Check the address and your connection, then try again.")
}
