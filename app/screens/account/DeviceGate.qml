import QtQuick
import Tivalo

// A signed-in user's device gate: the brand loader on the page colour while this device is
// being registered for the user, then the first-sync gate.
Item {
    id: gate
    objectName: "deviceGate"

    property string userId

    DeviceGateModel {
        id: guard
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.page
        visible: !guard.allowed

        TivaloLoader {
            anchors.centerIn: parent
            size: 72
            visible: parent.visible
        }
    }

    Loader {
        anchors.fill: parent
        focus: true
        active: guard.allowed
        sourceComponent: FirstSyncGate {
            userId: gate.userId
        }
    }
}
