import QtQuick
import Tivalo

// The TV navigation bar over the home page, focus resting on the "Filmler" pill while
// "Ev" is the current tab.
AppFrame {
    id: frame
    tvMode: true
    SamplePage {
        anchors.fill: parent
        topInset: 110
        tvMode: true
    }
    TvTopNav {
        id: nav
        anchors.left: parent.left
        anchors.right: parent.right
        currentTab: "Ev"
        profileName: "Deniz"
    }
    Timer {
        interval: 50
        running: true
        onTriggered: nav.itemAt(3).forceActiveFocus(Qt.TabFocusReason)
    }
}
