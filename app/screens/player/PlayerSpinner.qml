import QtQuick
import QtQuick.Shapes
import Tivalo

// A turning red arc over a faint ring: the player's buffering and reconnect spinner.
Item {
    id: spinner

    property bool running: true
    property real lineWidth: 4

    visible: running
    implicitWidth: 40
    implicitHeight: 40

    Shape {
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeColor: Qt.rgba(1, 1, 1, 0.15)
            strokeWidth: spinner.lineWidth
            fillColor: "transparent"
            PathAngleArc {
                centerX: spinner.width / 2; centerY: spinner.height / 2
                radiusX: spinner.width / 2 - spinner.lineWidth; radiusY: radiusX
                startAngle: 0; sweepAngle: 360
            }
        }
        ShapePath {
            strokeColor: Theme.redAccent
            strokeWidth: spinner.lineWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: spinner.width / 2; centerY: spinner.height / 2
                radiusX: spinner.width / 2 - spinner.lineWidth; radiusY: radiusX
                startAngle: 0; sweepAngle: 100
            }
        }
        RotationAnimation on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: spinner.running && spinner.visible
        }
    }
}
