import QtQuick
import Tivalo

// One cloud pull before the profile picker, once per user per process: an empty page while
// the connection is tested, the loading page while the pull runs, then the picker.
Item {
    id: gate
    objectName: "firstSyncGate"

    property string userId

    FirstSyncGateModel {
        id: sync
    }

    Component.onCompleted: sync.start(gate.userId)

    Rectangle {
        anchors.fill: parent
        color: Theme.page
        visible: !sync.ready
    }

    Loader {
        anchors.fill: parent
        active: !sync.ready && !sync.blank
        sourceComponent: BrandLoadingBackdrop {
            BrandLoadingScreen {
                anchors.fill: parent
                title: L10n.tr.preparingContent
                subtitle: L10n.tr.syncingWithYourAccountThisLl
            }
        }
    }

    Loader {
        anchors.fill: parent
        focus: true
        active: sync.ready
        sourceComponent: ProfileSelectionScreen {
            isEditMode: false
        }
    }
}
