import QtQuick
import Tivalo

// An endless progress bar: a red segment, 36 % of the bar, slides across a dark track
// once every 1.5 s, entering beyond the left end and leaving beyond the right.
Item {
    id: bar

    implicitWidth: 200
    implicitHeight: 3
    clip: true

    property real phase: BrandClock.phase(BrandClock.progressPeriodMs)

    FrameAnimation {
        running: bar.visible
        onTriggered: bar.phase = BrandClock.phase(BrandClock.progressPeriodMs)
    }

    Rectangle {
        anchors.fill: parent
        radius: 2
        color: Theme.progressTrack
    }

    Rectangle {
        x: BrandClock.segmentLeft(bar.phase, bar.width)
        width: bar.width * BrandClock.segmentFraction
        height: bar.height
        radius: 2
        color: Theme.redAccent
    }
}
