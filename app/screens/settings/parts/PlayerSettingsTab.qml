import QtQuick
import QtQuick.Controls
import Tivalo

// The desktop's player tab: the seek steps, the subtitle size and colours and the start on
// the last channel. Every choice is saved at once; the sheets are the screen's.
SettingsTabPage {
    id: tab
    objectName: "playerTab"

    signal choicesRequested(string heading, ChoiceListModel choices, bool swatches)

    PlayerSettingsModel {
        id: player
        tvMode: false
    }

    SettingsCard {
        width: parent.width

        SettingsRow {
            objectName: "fastForwardDuration"
            title: L10n.tr.fastForwardDuration
            subtitle: player.seekForwardLabel
            icon: "\ue01f" // fast forward
            iconColor: Theme.blueAccent
            onTap: tab.choicesRequested(L10n.tr.fastForwardDuration, player.seekForwardChoices, false)
        }
        SettingsRow {
            objectName: "rewindDuration"
            title: L10n.tr.rewindDuration
            subtitle: player.seekBackwardLabel
            icon: "\ue020" // fast rewind
            iconColor: Theme.blueAccent
            onTap: tab.choicesRequested(L10n.tr.rewindDuration, player.seekBackwardChoices, false)
        }
        SettingsRow {
            objectName: "subtitleSize"
            title: L10n.tr.subtitleSize
            icon: "\ue262" // format size
            iconColor: Theme.greenAccent
            interactive: false
            trailingFlex: 3
            trailing: Row {
                spacing: 10
                ActionButton {
                    objectName: "subtitleSmaller"
                    text: "\u2212"
                    enabled: player.canShrinkSubtitles
                    Accessible.name: L10n.tr.subtitleSize + " \u2212"
                    onClicked: player.shrinkSubtitles()
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 52
                    horizontalAlignment: Text.AlignHCenter
                    text: player.subtitleSizeLabel
                    textFormat: Text.PlainText
                    color: "white"
                    font.family: Theme.bodyFont
                    font.pixelSize: 14 * Theme.textScale
                    font.bold: true
                }
                ActionButton {
                    objectName: "subtitleLarger"
                    text: "+"
                    enabled: player.canGrowSubtitles
                    Accessible.name: L10n.tr.subtitleSize + " +"
                    onClicked: player.growSubtitles()
                }
            }
        }
        SettingsRow {
            objectName: "subtitleBackgroundColor"
            title: L10n.tr.subtitleBackgroundColor
            icon: "\ue40a" // palette
            iconColor: "#ff9800"
            onTap: tab.choicesRequested(L10n.tr.subtitleBackgroundColor, player.backgroundColorChoices, true)
            trailing: Row {
                spacing: 8
                ColourSwatch {
                    anchors.verticalCenter: parent.verticalCenter
                    argb: player.backgroundColorArgb
                }
                Text {
                    text: "\ue5cc" // chevron right
                    textFormat: Text.PlainText
                    color: Qt.rgba(1, 1, 1, 0.38)
                    font.family: Theme.iconFont
                    font.pixelSize: 22
                    Accessible.ignored: true
                }
            }
        }
        SettingsRow {
            objectName: "subtitleTextColor"
            title: L10n.tr.subtitleTextColor
            icon: "\ue23c" // text format
            iconColor: "#ff9800"
            onTap: tab.choicesRequested(L10n.tr.subtitleTextColor, player.textColorChoices, true)
            trailing: Row {
                spacing: 8
                ColourSwatch {
                    anchors.verticalCenter: parent.verticalCenter
                    argb: player.textColorArgb
                }
                Text {
                    text: "\ue5cc" // chevron right
                    textFormat: Text.PlainText
                    color: Qt.rgba(1, 1, 1, 0.38)
                    font.family: Theme.iconFont
                    font.pixelSize: 22
                    Accessible.ignored: true
                }
            }
        }
        SettingsRow {
            objectName: "startWithLastChannel"
            title: L10n.tr.startWithLastChannel
            subtitle: L10n.tr.automaticallyOpenTheLastWatchedChannel
            icon: "\ue639" // live tv
            iconColor: Theme.redAccent
            showChevron: false
            Accessible.role: Accessible.CheckBox
            Accessible.checkable: true
            Accessible.checked: player.startOnLastChannel
            onTap: player.setStartOnLastChannel(!player.startOnLastChannel)
            trailing: Switch {
                checked: player.startOnLastChannel
                focusPolicy: Qt.NoFocus
                Accessible.ignored: true
                onToggled: player.setStartOnLastChannel(checked)
            }
        }
    }
}
