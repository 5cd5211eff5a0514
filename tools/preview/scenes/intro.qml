import QtQuick
import Tivalo

// The launch: the intro overlay over what the gate shows first.
AppFrame {
    BrandLoadingBackdrop {
        anchors.fill: parent
    }
    TivaloTransitionOverlay {
        anchors.fill: parent
    }
}
