import QtQuick
import Tivalo

// The bottom of the controls: the full-screen button at the right, the live row (with the
// back-to-live pill) or the progress bar, and the labelled button row, which the small
// window leaves out.
Column {
    id: bar

    required property ControlsViewModel controls
    required property ProgressViewModel progress
    required property LiveInfoViewModel info
    property bool live: false
    property var badges: []
    property bool tvMode: false
    property alias fullScreenButton: fullScreenButton
    property alias buttonRow: buttonRow

    signal settingsRequested(string page)
    signal aspectRatioRequested()
    signal floatingRequested()
    signal nextEpisodeRequested()
    signal fullScreenRequested()

    spacing: 10

    Item {
        width: parent.width
        height: fullScreenButton.height
        PlayerIconButton {
            id: fullScreenButton
            objectName: "desktopFullscreenBtn"
            focusName: "desktopFullscreenBtn"
            anchors.right: parent.right
            glyph: bar.controls.fullScreen ? "\ue5d1" : "\ue5d0"
            tip: bar.controls.fullScreenTooltip
            onTap: bar.fullScreenRequested()
        }
    }

    PlayerLiveInfo {
        visible: bar.live
        width: parent.width
        info: bar.info
        badges: bar.badges
        tvMode: bar.tvMode

        BackToLivePill {
            visible: bar.progress.backToLiveShown
            label: L10n.tr.backToLive
            onTap: bar.progress.seekToLive()
        }
    }

    PlayerProgressBar {
        visible: !bar.live
        width: parent.width
        progress: bar.progress
    }

    Row {
        id: buttonRow
        objectName: "bottomRow"
        visible: bar.controls.buttonRowShown
        width: parent.width
        readonly property int count: bar.controls.nextEpisodeShown ? 6 : 5
        readonly property real share: width / count

        Item {
            width: buttonRow.share; height: 68
            PlayerBottomButton {
                anchors.centerIn: parent
                width: Math.min(170, buttonRow.share - 8)
                objectName: "settingsBtn"; focusName: "settingsBtn"
                glyph: "\ue429"; label: L10n.tr.settings
                onTap: bar.settingsRequested("")
            }
        }
        Item {
            width: buttonRow.share; height: 68
            PlayerBottomButton {
                anchors.centerIn: parent
                width: Math.min(170, buttonRow.share - 8)
                objectName: "subtitlesBtn"; focusName: "subtitlesBtn"
                glyph: "\ue048"; label: L10n.tr.subtitles
                onTap: bar.settingsRequested("subtitle")
            }
        }
        Item {
            width: buttonRow.share; height: 68
            PlayerBottomButton {
                anchors.centerIn: parent
                width: Math.min(170, buttonRow.share - 8)
                objectName: "audioBtn"; focusName: "audioBtn"
                glyph: "\ue3a1"; label: L10n.tr.audio
                onTap: bar.settingsRequested("audio")
            }
        }
        Item {
            width: buttonRow.share; height: 68
            PlayerBottomButton {
                anchors.centerIn: parent
                width: Math.min(170, buttonRow.share - 8)
                objectName: "aspectRatioBtn"; focusName: "aspectRatioBtn"
                glyph: "\ue85b"; label: L10n.tr.aspectRatio
                onTap: bar.aspectRatioRequested()
            }
        }
        Item {
            width: buttonRow.share; height: 68
            PlayerBottomButton {
                anchors.centerIn: parent
                width: Math.min(170, buttonRow.share - 8)
                objectName: "desktopPipBtn"; focusName: "desktopPipBtn"
                glyph: "\ue911"; label: L10n.tr.floatingWindow
                onTap: bar.floatingRequested()
            }
        }
        Item {
            visible: bar.controls.nextEpisodeShown
            width: buttonRow.share; height: 68
            PlayerBottomButton {
                anchors.centerIn: parent
                width: Math.min(170, buttonRow.share - 8)
                objectName: "nextEpisodeBtn"; focusName: "nextEpisodeBtn"
                glyph: "\ue044"; label: L10n.tr.nextEpisode
                onTap: bar.nextEpisodeRequested()
            }
        }
    }
}
