import QtQuick
import Qt.labs.lottieqt
import Tivalo

// The intro laid over the application at launch: an opaque dark red layer that takes
// all pointer input and plays the intro animation once, centred, at 1.5 times its
// authored speed; then it empties and reports `done` so its owner removes it.
Item {
    id: overlay

    signal done()
    readonly property alias run: run

    visible: !run.done

    TransitionOverlayController {
        id: run
        onFinished: overlay.done()
    }

    Component.onCompleted: run.begin()

    Rectangle {
        anchors.fill: parent
        color: Theme.introRed
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        preventStealing: true
        onWheel: wheel => wheel.accepted = true
    }

    LottieAnimation {
        id: intro

        // The player draws at the animation's own size (512 x 512); the item is scaled to
        // fit the square: 0.6 of the shorter side, at most 480.
        readonly property real side: Math.min(0.6 * Math.min(overlay.width, overlay.height), 480)
        property int shownFrame: -1

        anchors.centerIn: parent
        width: 512
        height: 512
        scale: side / 512
        // The player gets the animation once the run has it, and only draws the frame
        // the run has reached; a late composition thus shows for the rest of the run.
        source: run.hasComposition ? run.source : ""
        autoPlay: false
        visible: run.hasComposition && run.running

        function follow() {
            if (status !== LottieAnimation.Ready)
                return
            const frame = Math.round(startFrame + run.progress() * (endFrame - startFrame))
            if (frame !== shownFrame) {
                shownFrame = frame
                gotoAndStop(frame)
            }
        }
    }

    FrameAnimation {
        running: run.running && run.hasComposition
        onTriggered: intro.follow()
    }
}
