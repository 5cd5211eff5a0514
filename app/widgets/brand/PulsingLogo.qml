import QtQuick
import QtQuick.Shapes
import Tivalo

// The brand logo in a red disc with a glow, breathing once every 3.2 s in step with
// every other brand animation of the process.
Item {
    id: logo

    implicitWidth: 112
    implicitHeight: 112

    property real pulse: BrandClock.pulse(BrandClock.phase(BrandClock.pulsePeriodMs))

    scale: 0.85 + 0.15 * pulse

    FrameAnimation {
        running: logo.visible
        onTriggered: logo.pulse = BrandClock.pulse(BrandClock.phase(BrandClock.pulsePeriodMs))
    }

    // The glow: red around the disc, fading out over about 40 pixels.
    Shape {
        readonly property real reach: 98
        x: logo.width / 2 - reach
        y: logo.height / 2 - reach
        width: 2 * reach
        height: 2 * reach
        opacity: 0.3 + 0.2 * logo.pulse

        ShapePath {
            strokeWidth: -1
            fillGradient: RadialGradient {
                centerX: 98
                centerY: 98
                centerRadius: 98
                focalX: 98
                focalY: 98
                GradientStop { position: 0.0; color: Theme.redAccent }
                GradientStop { position: 0.42; color: Theme.redAccent }
                GradientStop { position: 0.6; color: Qt.rgba(1, 0.32, 0.32, 0.5) }
                GradientStop { position: 0.8; color: Qt.rgba(1, 0.32, 0.32, 0.14) }
                GradientStop { position: 1.0; color: "transparent" }
            }
            PathAngleArc {
                centerX: 98
                centerY: 98
                radiusX: 98
                radiusY: 98
                startAngle: 0
                sweepAngle: 360
            }
        }
    }

    Rectangle {
        anchors.centerIn: parent
        width: 112
        height: 112
        radius: 56
        gradient: Gradient {
            GradientStop { position: 0.0; color: Theme.brandRedLight }
            GradientStop { position: 1.0; color: Theme.brandRedDark }
        }
    }

    Image {
        anchors.centerIn: parent
        width: 92
        height: 92
        source: "qrc:/assets/icon/foreground.png"
        sourceSize.width: 184
        sourceSize.height: 184
        fillMode: Image.PreserveAspectFit
        smooth: true
    }
}
