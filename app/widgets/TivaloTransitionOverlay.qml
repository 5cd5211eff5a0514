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
    readonly property string animationSource: "qrc:/assets/animations/tivalo_intro.json"

    visible: !run.done

    TransitionOverlayController {
        id: run
        onFinished: overlay.done()
        onRunningChanged: intro.follow()
        onHasCompositionChanged: intro.follow()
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

        property int authoredFrameRate: 0
        readonly property real side: Math.min(0.6 * Math.min(overlay.width, overlay.height), 480)

        anchors.centerIn: parent
        width: side
        height: side
        source: run.loadRequested ? overlay.animationSource : ""
        autoPlay: false
        loops: 1
        visible: run.hasComposition

        onStatusChanged: {
            if (status === LottieAnimation.Ready) {
                authoredFrameRate = frameRate
                run.compositionLoaded((endFrame - startFrame) * 1000 / frameRate)
            } else if (status === LottieAnimation.Error) {
                run.compositionFailed(overlay.animationSource, "unreadable animation")
            }
        }

        // Plays from where the run stands, so a late composition shows for the rest of it.
        function follow() {
            if (!run.running || !run.hasComposition || authoredFrameRate <= 0)
                return
            frameRate = Math.round(authoredFrameRate * run.playbackSpeed)
            gotoAndPlay(Math.round(startFrame + run.progress() * (endFrame - startFrame)))
        }
    }
}
