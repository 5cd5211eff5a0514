import QtQuick
import Tivalo

// The desktop's advanced tab: the user agent, the buffer size, the guide (XMLTV) addresses,
// then backup and tools: back up, restore, the network tools, the update check and TMDB's
// attribution. The sheets, dialogs and screens it opens are the screen's.
SettingsTabPage {
    id: tab
    objectName: "advancedTab"

    required property AdvancedSettingsModel advanced
    required property PlayerSettingsModel player

    signal choicesRequested(string heading, ChoiceListModel choices, bool swatches)
    signal backUpRequested()
    signal restoreRequested()
    signal networkToolsRequested()
    signal updateCheckRequested()
    signal attributionRequested()

    SettingsSectionTitle {
        title: L10n.tr.advancedNetworkSettings
    }
    SettingsCard {
        width: parent.width

        Column {
            x: 20
            width: parent.width - 40
            spacing: 2
            topPadding: 6
            bottomPadding: 6

            Text {
                text: "User-Agent"
                textFormat: Text.PlainText
                color: "white"
                font.family: Theme.bodyFont
                font.pixelSize: 15 * Theme.textScale
                font.weight: Font.Medium
            }
            PlainLabel {
                width: parent.width
                wrapMode: Text.Wrap
                text: L10n.tr.someIptvProvidersExpectASpecific
                color: Qt.rgba(1, 1, 1, 0.38)
                font.family: Theme.bodyFont
                font.pixelSize: 12 * Theme.textScale
            }
            Item {
                width: 1
                height: 8
            }
            FormTextField {
                id: userAgentField
                objectName: "userAgentField"
                width: parent.width
                text: tab.advanced.userAgent
                placeholderText: "Tivalo/1.0"
                Accessible.name: "User-Agent"
                onAccepted: tab.advanced.saveUserAgent(text)
                Connections {
                    target: tab.advanced
                    function onUserAgentChanged() {
                        if (!userAgentField.activeFocus)
                            userAgentField.text = tab.advanced.userAgent
                    }
                }
            }
        }
    }
    SettingsCard {
        width: parent.width

        SettingsRow {
            objectName: "bufferSize"
            title: L10n.tr.bufferSize
            subtitle: L10n.tr.increaseOnSlowConnectionsToReduce + " (" + tab.player.bufferSizeLabel + ")"
            icon: "\ue1db" // storage
            iconColor: Theme.blueAccent
            onTap: tab.choicesRequested(L10n.tr.bufferSize, tab.player.bufferSizeChoices, false)
        }
    }

    Item {
        width: 1
        height: 16
    }
    SettingsSectionTitle {
        title: L10n.tr.epgSourcesXmltv
    }
    SettingsCard {
        width: parent.width

        Column {
            x: 20
            width: parent.width - 40
            spacing: 8
            topPadding: 6
            bottomPadding: 6

            PlainLabel {
                width: parent.width
                wrapMode: Text.Wrap
                text: L10n.tr.youCanAddMultipleEpgAddresses
                color: Qt.rgba(1, 1, 1, 0.38)
                font.family: Theme.bodyFont
                font.pixelSize: 11 * Theme.textScale
            }
            Text {
                objectName: "noEpgSources"
                visible: tab.advanced.guideAddresses.length === 0
                text: L10n.tr.noEpgSourceAddedYet
                textFormat: Text.PlainText
                color: Qt.rgba(1, 1, 1, 0.38)
                font.family: Theme.bodyFont
                // Upright: the bundled body font has no italic Arabic letters.
                font.pixelSize: 12 * Theme.textScale
            }
            Repeater {
                model: tab.advanced.guideAddresses

                delegate: Rectangle {
                    id: chip

                    required property string modelData

                    width: parent.width
                    height: 40
                    radius: 12
                    color: Qt.rgba(1, 1, 1, 0.06)
                    border.width: 1
                    border.color: Qt.rgba(1, 1, 1, 0.08)

                    Text {
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: "\ue916" // calendar
                        textFormat: Text.PlainText
                        color: Qt.rgba(1, 1, 1, 0.38)
                        font.family: Theme.iconFont
                        font.pixelSize: 16
                        Accessible.ignored: true
                    }
                    Text {
                        x: 36
                        width: parent.width - 36 - 44
                        anchors.verticalCenter: parent.verticalCenter
                        elide: Text.ElideRight
                        text: chip.modelData
                        textFormat: Text.PlainText
                        color: Qt.rgba(1, 1, 1, 0.7)
                        font.family: Theme.bodyFont
                        font.pixelSize: 12 * Theme.textScale
                    }
                    FocusableCard {
                        anchors.right: parent.right
                        anchors.rightMargin: 6
                        anchors.verticalCenter: parent.verticalCenter
                        implicitWidth: 28
                        implicitHeight: 28
                        borderRadius: 12
                        hoverHighlight: true
                        Accessible.name: L10n.tr.epgSourceRemoved + ": " + chip.modelData
                        onTap: tab.advanced.removeGuideAddress(chip.modelData)
                        Text {
                            anchors.centerIn: parent
                            text: "\ue5cd" // close
                            textFormat: Text.PlainText
                            color: Theme.redAccent
                            font.family: Theme.iconFont
                            font.pixelSize: 16
                            Accessible.ignored: true
                        }
                    }
                }
            }
            Row {
                width: parent.width
                spacing: 8

                FormTextField {
                    id: guideField
                    objectName: "epgUrlField"
                    width: parent.width - 8 - addGuide.width
                    placeholderText: L10n.tr.addNewEpgAddressXmltv
                    inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                    onAccepted: if (tab.advanced.addGuideAddress(text)) text = ""
                }
                FocusableCard {
                    id: addGuide
                    objectName: "addEpgUrl"
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: 44
                    implicitHeight: 44
                    borderRadius: 12
                    hoverHighlight: true
                    Accessible.name: L10n.tr.add
                    onTap: if (tab.advanced.addGuideAddress(guideField.text)) guideField.text = ""
                    Text {
                        anchors.centerIn: parent
                        text: "\ue147" // add circle
                        textFormat: Text.PlainText
                        color: Theme.greenAccent
                        font.family: Theme.iconFont
                        font.pixelSize: 28
                        Accessible.ignored: true
                    }
                }
            }
        }
    }

    Item {
        width: 1
        height: 16
    }
    SettingsSectionTitle {
        title: L10n.tr.backupAndTools
    }
    SettingsCard {
        width: parent.width

        SettingsRow {
            objectName: "backUpData"
            visible: tab.advanced.backupAvailable
            title: L10n.tr.backUpData
            subtitle: L10n.tr.exportFavoritesHistoryAndSettings
            icon: "\ue1bd" // backup (settings backup restore)
            iconColor: "#ffd740"
            onTap: tab.backUpRequested()
        }
        SettingsRow {
            objectName: "restoreFromBackup"
            visible: tab.advanced.backupAvailable
            title: L10n.tr.restoreFromBackup
            subtitle: L10n.tr.importAPreviouslyCreatedBackup
            icon: "\ue929" // restore
            iconColor: "#b388ff"
            onTap: tab.restoreRequested()
        }
        SettingsRow {
            objectName: "speedTestAndNetworkTools"
            title: L10n.tr.speedTestAndNetworkTools
            subtitle: L10n.tr.measureInternetSpeedAndCheckThe
            icon: "\ue9e4" // speed
            iconColor: Theme.blueAccent
            onTap: tab.networkToolsRequested()
        }
        SettingsRow {
            objectName: "checkForUpdates"
            title: L10n.tr.checkForUpdates
            subtitle: L10n.tr.checkForUpdatesSubtitle
            icon: "\ue923" // system update (update)
            iconColor: Theme.greenAccent
            onTap: tab.updateCheckRequested()
        }
        SettingsRow {
            objectName: "tmdbAttribution"
            title: "TMDB"
            subtitle: L10n.tr.tmdbAttributionShort
            icon: "\ue02c" // movie
            iconColor: "#01b4e4"
            onTap: tab.attributionRequested()
        }
    }
}
