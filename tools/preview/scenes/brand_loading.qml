import QtQuick
import Tivalo

// The full-page loading screen with the loaders in the sizes screens use.
BrandLoadingBackdrop {
    BrandLoadingScreen {
        anchors.fill: parent
        title: "Preparing content"
        subtitle: "Loading trending movies and series…"
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 48
        spacing: 32
        Repeater {
            model: [40, 48, 64, 72]
            TivaloLoader {
                required property int modelData
                anchors.bottom: parent.bottom
                size: modelData
            }
        }
    }
}
