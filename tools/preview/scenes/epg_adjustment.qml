import QtQuick
import Tivalo

// The guide correction dialog of a channel after a shift of "12.5" was saved: the channel's
// name, the help text, the refused shift with its error under it, the search field and the
// list with the automatic choice marked (a guest has no guide, so it is the only row).
AppFrame {
    id: frame
    SamplePage {
        anchors.fill: parent
    }
    EpgAdjustmentDialog {
        id: dialog
        channelName: "TRT 1 HD"
        tvgId: "trt1.tr"
    }
    Timer {
        interval: 50
        running: true
        onTriggered: {
            dialog.model.offsetText = "12.5"
            dialog.model.save()
        }
    }
}
