import QtQuick
import Tivalo

// The editor of the guest's third profile.
AppFrame {
    tvMode: AppContext.tvMode
    ProfileEditScreen {
        anchors.fill: parent
        focus: true
        profileId: "1700000000002"
    }
}
