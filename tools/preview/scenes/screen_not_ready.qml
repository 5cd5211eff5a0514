import QtQuick
import Tivalo

// The page a screen opens on while it has no content yet.
AppFrame {
    tvMode: AppContext.tvMode
    ScreenNotReady {
        anchors.fill: parent
        screenName: "SearchScreen"
    }
}
