import QtQuick
import Tivalo

// The TV advanced-and-network pane: the user agent, the buffer size and the guide (XMLTV)
// addresses, each address a row that removes it.
TvSettingsPane {
    id: pane
    objectName: "tvAdvancedPane"
    title: L10n.tr.advancedNetwork

    required property AdvancedSettingsModel advanced
    required property PlayerSettingsModel player

    signal pickerRequested(string heading, ChoiceListModel choices, bool swatches)

    TvSettingsCard {
        Column {
            width: parent.width
            spacing: 6
            topPadding: 18
            bottomPadding: 18

            Text {
                x: 20
                text: "User-Agent"
                textFormat: Text.PlainText
                color: "white"
                font.family: Theme.bodyFont
                font.pixelSize: 15 * Theme.textScale
                font.weight: Font.DemiBold
            }
            PlainLabel {
                x: 20
                width: parent.width - 40
                wrapMode: Text.Wrap
                text: L10n.tr.someIptvProvidersExpectASpecific
                color: Qt.rgba(1, 1, 1, 0.38)
                font.family: Theme.bodyFont
                font.pixelSize: 12 * Theme.textScale
            }
            TvSettingsTextField {
                id: userAgentField
                objectName: "tvUserAgentField"
                // Gated: the remote's up and down move between the pane's entries and never
                // leave the pane along the focus chain.
                gated: true
                x: 20
                width: parent.width - 40
                hint: "Tivalo/1.0"
                icon: "\ue86f" // code (the agent string)
                text: pane.advanced.userAgent
                onSubmitted: typed => pane.advanced.saveUserAgent(typed)
                Connections {
                    target: pane.advanced
                    // Follows outside changes, never over what is being typed.
                    function onUserAgentChanged() {
                        if (!userAgentField.input.activeFocus)
                            userAgentField.text = pane.advanced.userAgent
                    }
                }
            }
        }
    }
    TvSettingsCard {
        TvSettingsRow {
            objectName: "tvBufferSize"
            title: L10n.tr.bufferSize
            subtitle: L10n.tr.increaseOnSlowConnectionsToReduce
            value: pane.player.bufferSizeLabel
            icon: "\ue1db" // storage
            iconColor: Theme.blueAccent
            showTrailing: true
            onActivated: pane.pickerRequested(L10n.tr.bufferSize, pane.player.bufferSizeChoices, false)
        }
    }
    TvSettingsCard {
        Column {
            width: parent.width
            spacing: 6
            topPadding: 18

            Text {
                x: 20
                text: L10n.tr.epgSourcesXmltv
                textFormat: Text.PlainText
                color: "white"
                font.family: Theme.bodyFont
                font.pixelSize: 15 * Theme.textScale
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            PlainLabel {
                x: 20
                width: parent.width - 40
                wrapMode: Text.Wrap
                text: L10n.tr.youCanAddMultipleEpgAddresses
                color: Qt.rgba(1, 1, 1, 0.38)
                font.family: Theme.bodyFont
                font.pixelSize: 12 * Theme.textScale
            }
            Text {
                objectName: "tvNoEpgSources"
                x: 20
                visible: pane.advanced.guideAddresses.length === 0
                text: L10n.tr.noEpgSourceAddedYet
                textFormat: Text.PlainText
                color: Qt.rgba(1, 1, 1, 0.38)
                font.family: Theme.bodyFont
                font.pixelSize: 13 * Theme.textScale
            }
        }
        Repeater {
            model: pane.advanced.guideAddresses

            delegate: TvSettingsRow {
                required property string modelData

                title: modelData
                icon: "\ue0e5" // rss feed
                iconColor: Qt.rgba(1, 1, 1, 0.54)
                trailingIcon: "\ue5cd" // close
                trailingIconColor: Theme.redAccent
                showTrailing: true
                Accessible.name: L10n.tr.epgSourceRemoved + ": " + modelData
                onActivated: pane.advanced.removeGuideAddress(modelData)
            }
        }
        Row {
            x: 20
            width: parent.width - 40
            height: 48 + 30
            spacing: 10

            TvSettingsTextField {
                id: guideField
                objectName: "tvEpgUrlField"
                gated: true
                y: 12
                width: parent.width - 10 - addButton.width
                hint: L10n.tr.addNewEpgAddressXmltv
                icon: "\ue157" // link
                onSubmitted: typed => {
                    if (pane.advanced.addGuideAddress(typed))
                        guideField.text = ""
                }
            }
            FocusableCard {
                id: addButton
                objectName: "tvAddEpgUrl"
                y: 12
                implicitWidth: 96
                implicitHeight: 48
                borderRadius: 12
                tvRedTint: false
                Accessible.name: L10n.tr.add
                onTap: {
                    if (pane.advanced.addGuideAddress(guideField.text))
                        guideField.text = ""
                    guideField.forceActiveFocus()
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    color: addButton.activeFocus ? Qt.lighter(Theme.redAccent, 1.2) : Theme.redAccent
                }
                Text {
                    anchors.centerIn: parent
                    text: L10n.tr.add
                    textFormat: Text.PlainText
                    color: "white"
                    font.family: Theme.bodyFont
                    font.pixelSize: 14 * Theme.textScale
                    font.bold: true
                }
            }
        }
    }
}
