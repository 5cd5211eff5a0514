import QtQuick
import Tivalo

// The setup form editing a playlist in adding mode, on its Xtream Codes page.
AppFrame {
    tvMode: AppContext.tvMode
    SetupScreen {
        anchors.fill: parent
        focus: true
        isAdding: true
        editId: "1700000000300"
    }
}
