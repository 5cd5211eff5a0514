import QtQuick
import Tivalo

// The profile picker in edit mode.
AppFrame {
    tvMode: AppContext.tvMode
    ProfileSelectionScreen {
        anchors.fill: parent
        focus: true
        isEditMode: true
    }
}
