import QtQuick
import Tivalo

// The floating window's page: the picture, the brand loader while buffering, and minimal
// controls that show on a pointer move: title, restore and close at the top; previous,
// seek, play/pause, seek, next in the middle; a thin progress bar for titles.
Item {
    id: mini

    required property ControlsViewModel controls
    required property ProgressViewModel progress
    property string title
    property bool live: false
    property bool controlsShown: false
    property bool loading: false
    property alias surface: surfaceSlot

    signal restoreRequested()
    signal closeRequested()
    signal previousRequested()
    signal nextRequested()
    signal seekRelativeRequested(bool forward)
    signal playPauseRequested()
    signal pointerMoved(double x, double y)
    signal pointerLeft()
    signal dragRequested()

    Rectangle {
        anchors.fill: parent
        color: "black"
    }
    Item {
        id: surfaceSlot
        anchors.fill: parent
    }
    TapHandler {
        onDoubleTapped: mini.restoreRequested()
    }
    DragHandler {
        target: null
        onActiveChanged: if (active) mini.dragRequested()
    }
    HoverHandler {
        onPointChanged: mini.pointerMoved(point.position.x, point.position.y)
        onHoveredChanged: if (!hovered) mini.pointerLeft()
    }
    TivaloLoader {
        anchors.centerIn: parent
        visible: mini.loading
    }

    Item {
        anchors.fill: parent
        opacity: mini.controlsShown ? 1 : 0
        enabled: mini.controlsShown
        Behavior on opacity { NumberAnimation { duration: 160 } }

        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0.0; color: Qt.rgba(0, 0, 0, 0.7) }
                GradientStop { position: 0.35; color: "transparent" }
                GradientStop { position: 0.65; color: "transparent" }
                GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.7) }
            }
        }

        Row {
            id: top
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 8
            spacing: 4
            Text {
                textFormat: Text.PlainText
                width: parent.width - restore.width - close.width - 2 * parent.spacing
                anchors.verticalCenter: parent.verticalCenter
                text: mini.title
                color: "white"
                font.pixelSize: 14
                font.bold: true
                elide: Text.ElideRight
                DragHandler {
                    target: null
                    onActiveChanged: if (active) mini.dragRequested()
                }
            }
            PlayerIconButton {
                id: restore
                width: 34; height: 34; glyphSize: 20
                glyph: "\ue89e"
                tip: L10n.tr.restoreWindow
                onTap: mini.restoreRequested()
            }
            PlayerIconButton {
                id: close
                width: 34; height: 34; glyphSize: 20
                glyph: "\ue5cd"
                tip: L10n.tr.close
                onTap: mini.closeRequested()
            }
        }

        Row {
            anchors.centerIn: parent
            spacing: 6
            PlayerIconButton {
                width: 34; height: 34; glyphSize: 22
                anchors.verticalCenter: parent.verticalCenter
                glyph: "\ue045"
                enabledLook: mini.controls.previousEnabled
                tip: mini.controls.previousTooltip
                onTap: if (mini.controls.previousEnabled) mini.previousRequested()
            }
            PlayerIconButton {
                visible: !mini.live
                width: 34; height: 34; glyphSize: 22
                anchors.verticalCenter: parent.verticalCenter
                glyph: "\ue059"
                tip: L10n.tr.rewind
                onTap: mini.seekRelativeRequested(false)
            }
            PlayerIconButton {
                width: 44; height: 44; glyphSize: 32
                anchors.verticalCenter: parent.verticalCenter
                glyph: mini.controls.playing ? "\ue034" : "\ue037"
                tip: mini.controls.playing ? L10n.tr.pause : L10n.tr.play
                onTap: mini.playPauseRequested()
            }
            PlayerIconButton {
                visible: !mini.live
                width: 34; height: 34; glyphSize: 22
                anchors.verticalCenter: parent.verticalCenter
                glyph: "\ue056"
                tip: L10n.tr.fastForward
                onTap: mini.seekRelativeRequested(true)
            }
            PlayerIconButton {
                width: 34; height: 34; glyphSize: 22
                anchors.verticalCenter: parent.verticalCenter
                glyph: "\ue044"
                enabledLook: mini.controls.nextEnabled
                tip: mini.controls.nextTooltip
                onTap: if (mini.controls.nextEnabled) mini.nextRequested()
            }
        }

        Rectangle {
            visible: !mini.live
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 10
            height: 4
            radius: 2
            color: Qt.rgba(1, 1, 1, 0.25)
            Rectangle {
                width: parent.width * Math.min(1, Math.max(0, mini.progress.sliderValue / mini.progress.sliderMaximum))
                height: parent.height
                radius: 2
                color: Theme.redAccent
            }
            TapHandler {
                // Pressing anywhere on the bar, its insets included, seeks to that point.
                margin: 10
                onTapped: (point) => mini.progress.seekToSlider(mini.progress.durationMs > 0
                    ? mini.progress.durationMs * Math.min(1, Math.max(0, point.position.x / Math.max(1, parent.width))) : 0)
            }
        }
    }
}
