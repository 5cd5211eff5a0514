import QtQuick
import QtQuick.Shapes
import Tivalo

// A title's download button as the download service's list shows its item: a download
// sign while there is none (or it failed), a green check once it completed (then it does
// nothing), else a progress ring (spinning until there is progress) with a stop sign while
// it downloads and a play sign while it waits or is paused. `round` draws it as the movie
// page's 48 px action; otherwise it is the episodes' plain 36 px icon button.
FocusableCard {
    id: button

    property string downloadState: "idle"
    property real progress: 0
    property bool round: false
    readonly property bool done: button.downloadState === "done"
    readonly property bool busy: button.downloadState === "downloading" || button.downloadState === "waiting"
    readonly property real ringSize: button.round ? 26 : 24

    width: button.round ? 48 : 36
    height: button.round ? 48 : 36
    borderRadius: width / 2
    hoverHighlight: false
    // An episode's completed download is a plain check, not a control.
    enabled: button.round || !button.done
    tvRedTint: true
    Accessible.name: button.done ? L10n.tr.downloadComplete
                   : button.downloadState === "downloading" ? L10n.tr.pause
                   : button.downloadState === "waiting" ? L10n.tr.resume
                   : L10n.tr.download

    Rectangle {
        anchors.fill: parent
        visible: button.round
        radius: width / 2
        color: Qt.rgba(1, 1, 1, 0.14)
    }
    Text {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        visible: !button.busy
        text: button.done ? "\ue5ca" : "\ue2c4"
        color: button.done ? Theme.greenAccent : button.round ? "white" : Qt.rgba(1, 1, 1, 0.6)
        font.family: Theme.iconFont
        font.pixelSize: 24
        Accessible.ignored: true
    }
    // The ring is made only while a download runs or waits: an idle or finished button,
    // as most episodes' are, builds no shapes.
    Loader {
        anchors.centerIn: parent
        width: button.ringSize
        height: button.ringSize
        active: button.busy
        sourceComponent: Item {
            id: ring
            Shape {
                anchors.fill: parent
                visible: button.progress > 0
                ShapePath {
                    strokeColor: Qt.rgba(1, 1, 1, 0.2)
                    strokeWidth: 2.5
                    fillColor: "transparent"
                    PathAngleArc {
                        centerX: ring.width / 2; centerY: ring.height / 2
                        radiusX: ring.width / 2 - 2; radiusY: ring.height / 2 - 2
                        startAngle: -90; sweepAngle: 360
                    }
                }
                ShapePath {
                    strokeColor: Theme.redAccent
                    strokeWidth: 2.5
                    fillColor: "transparent"
                    capStyle: ShapePath.RoundCap
                    PathAngleArc {
                        centerX: ring.width / 2; centerY: ring.height / 2
                        radiusX: ring.width / 2 - 2; radiusY: ring.height / 2 - 2
                        startAngle: -90; sweepAngle: 360 * Math.min(1, button.progress)
                    }
                }
            }
            // No progress yet: a quarter arc turning.
            Shape {
                id: spinner
                anchors.fill: parent
                visible: button.progress <= 0
                ShapePath {
                    strokeColor: Theme.redAccent
                    strokeWidth: 2.5
                    fillColor: "transparent"
                    capStyle: ShapePath.RoundCap
                    PathAngleArc {
                        centerX: ring.width / 2; centerY: ring.height / 2
                        radiusX: ring.width / 2 - 2; radiusY: ring.height / 2 - 2
                        startAngle: -90; sweepAngle: 90
                    }
                }
                RotationAnimator on rotation {
                    running: spinner.visible && button.busy
                    from: 0
                    to: 360
                    duration: 900
                    loops: Animation.Infinite
                }
            }
            Text {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: button.downloadState === "downloading" ? "\ue047" : "\ue037"
                color: "white"
                font.family: Theme.iconFont
                font.pixelSize: 14
                Accessible.ignored: true
            }
        }
    }
}
