import QtQuick
import QtQuick.Controls
import Tivalo

// The centre row: rewind, play/pause with its spinner, fast forward (the seek buttons
// only for titles that are not live). The icons read 10 whatever step is configured.
Item {
    id: centre

    required property ControlsViewModel controls
    property alias playPauseButton: playPause

    signal playPauseRequested()
    signal seekRequested(bool forward)

    implicitHeight: 120

    Row {
        anchors.centerIn: parent
        spacing: 44
        visible: centre.controls.centreShown

        PlayerIconButton {
            objectName: "centerRow"
            focusName: "centerRow"
            visible: centre.controls.seekButtonsShown
            anchors.verticalCenter: parent.verticalCenter
            width: 64
            height: 64
            glyph: "\ue059"
            glyphSize: 36
            tip: L10n.tr.rewind
            onTap: centre.seekRequested(false)
        }
        Item {
            width: 96
            height: 96
            anchors.verticalCenter: parent.verticalCenter

            PlayerSpinner {
                anchors.centerIn: parent
                width: 100
                height: 100
                running: centre.controls.spinnerShown
            }
            FocusableCard {
                id: playPause
                objectName: "playPause"
                property string focusName: "playPause"
                anchors.centerIn: parent
                width: 84
                height: 84
                borderRadius: 42
                activeNotifier: ActiveNotifier { id: playLit }
                Accessible.name: centre.controls.playingLook ? L10n.tr.pause : L10n.tr.play
                ToolTip.visible: playHover.hovered && !(AppContext && AppContext.tvMode)
                ToolTip.delay: 600
                ToolTip.text: Accessible.name
                HoverHandler { id: playHover }
                onTap: centre.playPauseRequested()

                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: Qt.rgba(0, 0, 0, 0.35)
                    border.width: playLit.value ? 3 : 0
                    border.color: "white"
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: centre.controls.playingLook ? "\ue034" : "\ue037"
                    color: "white"
                    font.family: Theme.iconFont
                    Accessible.ignored: true
                    font.pixelSize: 52
                    Behavior on text {
                        SequentialAnimation {
                            NumberAnimation { target: playPause; property: "scale"; to: 0.85; duration: 90 }
                            PropertyAction {}
                            NumberAnimation { target: playPause; property: "scale"; to: 1; duration: 90 }
                        }
                    }
                }
            }
        }
        PlayerIconButton {
            objectName: "centerRow"
            focusName: "centerRow"
            visible: centre.controls.seekButtonsShown
            anchors.verticalCenter: parent.verticalCenter
            width: 64
            height: 64
            glyph: "\ue056"
            glyphSize: 36
            tip: L10n.tr.fastForward
            onTap: centre.seekRequested(true)
        }
    }
}
