import QtQuick
import Tivalo

// The TV player pane: seek steps, refresh-rate mode, volume boost and the start on the last
// channel, then the subtitle size and colours. Every entry opens the screen's picker.
TvSettingsPane {
    id: pane
    objectName: "tvPlayerPane"
    title: L10n.tr.player

    required property PlayerSettingsModel player

    signal pickerRequested(string heading, ChoiceListModel choices, bool swatches)

    TvSettingsCard {
        TvSettingsRow {
            objectName: "tvFastForwardDuration"
            title: L10n.tr.fastForwardDuration
            value: pane.player.seekForwardLabel
            icon: "\ue01f" // fast forward
            iconColor: Theme.blueAccent
            showTrailing: true
            onActivated: pane.pickerRequested(L10n.tr.fastForwardDuration, pane.player.seekForwardChoices, false)
        }
        TvSettingsRow {
            objectName: "tvRewindDuration"
            title: L10n.tr.rewindDuration
            value: pane.player.seekBackwardLabel
            icon: "\ue020" // fast rewind
            iconColor: Theme.blueAccent
            showTrailing: true
            onActivated: pane.pickerRequested(L10n.tr.rewindDuration, pane.player.seekBackwardChoices, false)
        }
        TvSettingsRow {
            objectName: "tvScreenRefreshRate"
            title: L10n.tr.screenRefreshRate
            subtitle: L10n.tr.screenRefreshRateSubtitle
            value: pane.player.refreshRateLabel
            icon: "\ue1b1" // display settings
            iconColor: "#40c4ff"
            showTrailing: true
            onActivated: pane.pickerRequested(L10n.tr.screenRefreshRate, pane.player.refreshRateChoices, false)
        }
        TvSettingsRow {
            objectName: "tvAudioBoost"
            title: L10n.tr.audioBoost
            subtitle: L10n.tr.audioBoostSubtitle
            value: pane.player.audioBoostLabel
            icon: "\ue050" // volume up
            iconColor: Theme.greenAccent
            showTrailing: true
            onActivated: pane.pickerRequested(L10n.tr.audioBoost, pane.player.audioBoostChoices, false)
        }
        TvSwitchRow {
            objectName: "tvStartWithLastChannel"
            title: L10n.tr.startWithLastChannel
            subtitle: L10n.tr.automaticallyOpenTheLastWatchedChannel
            checked: pane.player.startOnLastChannel
            onToggled: on => pane.player.setStartOnLastChannel(on)
        }
    }
    TvSettingsCard {
        TvSettingsRow {
            objectName: "tvSubtitleSize"
            title: L10n.tr.subtitleSize
            value: pane.player.subtitleSizeLabel
            icon: "\ue262" // format size
            iconColor: "#ff9800"
            showTrailing: true
            onActivated: pane.pickerRequested(L10n.tr.subtitleSize, pane.player.subtitleSizeChoices, false)
        }
        TvSettingsRow {
            id: backgroundRow
            objectName: "tvSubtitleBackgroundColor"
            title: L10n.tr.subtitleBackgroundColor
            icon: "\ue40a" // palette
            iconColor: "#ff9800"
            showTrailing: true
            onActivated: pane.pickerRequested(L10n.tr.subtitleBackgroundColor, pane.player.backgroundColorChoices,
                                              true)
            ColourSwatch {
                anchors.right: parent.right
                anchors.rightMargin: 20 + 22 + 8
                anchors.verticalCenter: parent.verticalCenter
                argb: pane.player.backgroundColorArgb
            }
        }
        TvSettingsRow {
            objectName: "tvSubtitleTextColor"
            title: L10n.tr.subtitleTextColor
            icon: "\ue23c" // text format
            iconColor: "#ff9800"
            showTrailing: true
            onActivated: pane.pickerRequested(L10n.tr.subtitleTextColor, pane.player.textColorChoices, true)
            ColourSwatch {
                anchors.right: parent.right
                anchors.rightMargin: 20 + 22 + 8
                anchors.verticalCenter: parent.verticalCenter
                argb: pane.player.textColorArgb
            }
        }
    }
}
