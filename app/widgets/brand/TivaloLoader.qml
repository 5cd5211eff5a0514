import QtQuick
import Tivalo

// The small loading indicator inside screens: the brand logo fills with white from the
// bottom up and empties again, over a faint copy of itself.
Item {
    id: loader

    property real size: 48

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size

    // Runs 0.08 → 1 → 0.08, 1,100 ms each way; the fill follows it through ease-in-out,
    // so a sliver of white always remains. The animation alone sets the level (starting
    // from 0.08); an initial value beside it would be a second writer.
    property real level
    readonly property real fill: BrandClock.easeInOut(level)

    SequentialAnimation on level {
        loops: Animation.Infinite
        running: loader.visible

        NumberAnimation {
            from: 0.08
            to: 1.0
            duration: 1100
        }
        NumberAnimation {
            from: 1.0
            to: 0.08
            duration: 1100
        }
    }

    Image {
        anchors.fill: parent
        source: "qrc:/assets/icon/foreground.png"
        sourceSize.width: loader.size * 2
        sourceSize.height: loader.size * 2
        fillMode: Image.PreserveAspectFit
        opacity: 0.18
        smooth: true
    }

    Item {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Math.max(0, Math.min(loader.size, loader.size * loader.fill))
        clip: true

        Image {
            anchors.bottom: parent.bottom
            width: loader.size
            height: loader.size
            source: "qrc:/assets/icon/foreground.png"
            sourceSize.width: loader.size * 2
            sourceSize.height: loader.size * 2
            fillMode: Image.PreserveAspectFit
            smooth: true
        }
    }
}
