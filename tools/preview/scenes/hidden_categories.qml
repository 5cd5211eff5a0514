import QtQuick
import Tivalo

// The device-wide hidden categories page (opened from the settings), over whatever
// catalogue the context holds (tivalo_preview --playlist).
AppFrame {
    tvMode: AppContext.tvMode
    HiddenCategoriesScreen {
        anchors.fill: parent
    }
}
