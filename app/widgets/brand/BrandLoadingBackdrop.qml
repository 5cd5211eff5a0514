import QtQuick
import QtQuick.Shapes
import Tivalo

// A full page in the brand's colours: the page colour under a red glow that spreads
// from the middle of the top edge; its content lies on top.
Item {
    id: backdrop

    default property alias content: slot.data

    Rectangle {
        anchors.fill: parent
        color: Theme.page
    }

    Shape {
        anchors.fill: parent
        enabled: false

        ShapePath {
            strokeWidth: -1
            fillGradient: RadialGradient {
                readonly property real reach: 1.7 * Math.min(backdrop.width, backdrop.height)
                centerX: backdrop.width / 2
                centerY: 0
                centerRadius: reach
                focalX: backdrop.width / 2
                focalY: 0
                GradientStop { position: 0.0; color: Theme.brandGradient[0] }
                GradientStop { position: 0.35; color: Theme.brandGradient[1] }
                GradientStop { position: 0.72; color: Theme.brandGradient[2] }
                GradientStop { position: 1.0; color: Theme.brandGradient[3] }
            }
            startX: 0; startY: 0
            PathLine { x: backdrop.width; y: 0 }
            PathLine { x: backdrop.width; y: backdrop.height }
            PathLine { x: 0; y: backdrop.height }
            PathLine { x: 0; y: 0 }
        }
    }

    Item {
        id: slot
        anchors.fill: parent
    }
}
