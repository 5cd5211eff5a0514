import QtQuick
import QtQuick.Controls
import Tivalo

// The programme guide: one row per live channel over the time axis of one day, the day
// chips, the panel of the highlighted programme, and the search over every loaded day.
// Everything it shows and decides comes from EpgGridModel; the arrows move focus through
// the focus kit, and OK or Enter activates.
Item {
    id: screen
    objectName: "epg_grid_screen"

    property string groupFilter: ""
    property bool tvMode: AppContext.tvMode
    property EpgGridModel guide: EpgGridModel { groupFilter: screen.groupFilter }

    Keys.onBackPressed: (event) => screen.back(event)
    Keys.onEscapePressed: (event) => screen.back(event)

    function back(event) {
        event.accepted = true
        if (adjustment.active)
            return // the dialog handles its own back key
        if (screen.guide.details.title !== undefined)
            screen.guide.closeDetails()
        else if (screen.guide.searchOpen)
            screen.guide.closeSearch()
        else
            AppContext.navigator.pop()
    }

    Connections {
        target: screen.guide
        function onScrollToX(offset) { rows.jumpX(offset) }
        function onScrollToY(offset) { rows.jumpY(offset) }
        function onAdjustmentRequested(channelName, tvgId) {
            adjustment.channelName = channelName
            adjustment.tvgId = tvgId
            adjustment.active = true
        }
    }

    // The guide correction of one channel; a save re-reads its programmes. It has the
    // keyboard while it is open (the back keys reach it); closed, it gives the keyboard
    // back to the control that opened it, as every dialog does.
    Loader {
        id: adjustment
        objectName: "epg_adjustment"
        property string channelName
        property string tvgId
        anchors.fill: parent
        z: 2
        active: false
        focus: active
        onLoaded: adjustment.forceActiveFocus()
        sourceComponent: EpgAdjustmentDialog {
            channelName: adjustment.channelName
            tvgId: adjustment.tvgId
            tvMode: screen.tvMode
            Connections {
                target: model
                function onFinished(saved) {
                    if (saved)
                        screen.guide.adjustmentSaved()
                    adjustment.active = false
                }
            }
        }
    }

    Rectangle { anchors.fill: parent; color: Theme.page }

    // ---- the bar -----------------------------------------------------------------------------
    Item {
        id: bar
        width: parent.width
        height: 64

        Row {
            id: leading
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            EpgIconButton {
                objectName: "epg_back"
                glyph: "\ue5c4"
                label: L10n.tr.goBack
                onActivated: AppContext.navigator.pop()
            }
        }

        PlainLabel {
            objectName: "epg_title"
            visible: !screen.guide.searchOpen
            anchors.left: leading.right
            anchors.leftMargin: 16
            anchors.right: actions.left
            anchors.verticalCenter: parent.verticalCenter
            text: screen.guide.title
            elide: Text.ElideRight
            maximumLineCount: 1
            color: "white"
            font.family: Theme.titleFont
            font.pixelSize: 22 * Theme.textScale
            font.bold: true
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        // The search field: a pill with a red frame while it has focus.
        Rectangle {
            id: searchPill
            visible: screen.guide.searchOpen
            anchors.left: leading.right
            anchors.leftMargin: 12
            anchors.right: actions.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            height: 40
            radius: 20
            // No blur behind it on this engine: a stronger fill stands in, stronger still on a TV.
            color: screen.tvMode ? Qt.rgba(1, 1, 1, 0.16) : Qt.rgba(1, 1, 1, 0.1)
            border.width: 1.5
            border.color: searchField.activeFocus ? Theme.redAccent : Qt.rgba(1, 1, 1, 0.15)
            Text {
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: "\ue8b6"
                font.family: Theme.iconFont
                font.pixelSize: 20
                color: Qt.rgba(1, 1, 1, 0.7)
                Accessible.ignored: true
            }
            TextField {
                id: searchField
                objectName: "epg_search_field"
                anchors.fill: parent
                anchors.leftMargin: 40
                anchors.rightMargin: 12
                // The text and its hint stand in the middle of the pill, level with the icon.
                topPadding: 0
                bottomPadding: 0
                verticalAlignment: TextInput.AlignVCenter
                background: null
                color: "white"
                placeholderText: L10n.tr.searchPrograms2
                placeholderTextColor: Qt.rgba(1, 1, 1, 0.5)
                font.family: Theme.bodyFont
                font.pixelSize: 15 * Theme.textScale
                Accessible.name: L10n.tr.searchPrograms2
                onTextEdited: screen.guide.setSearchText(text)
            }
        }

        Row {
            id: actions
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            EpgIconButton {
                objectName: "epg_search"
                visible: !screen.guide.searchOpen
                glyph: "\ue8b6"
                label: L10n.tr.searchPrograms
                onActivated: {
                    searchField.text = ""
                    screen.guide.openSearch()
                    searchField.forceActiveFocus()
                }
            }
            EpgIconButton {
                objectName: "epg_refresh"
                visible: !screen.guide.searchOpen
                enabled: !screen.guide.loading
                glyph: "\ue5d5"
                label: L10n.tr.refresh
                onActivated: screen.guide.reload(true)
            }
            EpgIconButton {
                objectName: "epg_search_close"
                visible: screen.guide.searchOpen
                glyph: "\ue5cd"
                label: L10n.tr.close
                onActivated: {
                    screen.guide.closeSearch()
                    searchField.text = ""
                }
            }
        }
    }

    // ---- the body ------------------------------------------------------------------------------
    Item {
        id: body
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        Column {
            objectName: "epg_loading"
            visible: !screen.guide.searchOpen && screen.guide.status === EpgGridModel.Loading
            anchors.centerIn: parent
            spacing: 16
            BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                textFormat: Text.PlainText
                text: L10n.tr.loadingEpgData
                color: Qt.rgba(1, 1, 1, 0.7)
                font.family: Theme.bodyFont
                font.pixelSize: 15 * Theme.textScale
            }
        }

        EpgEmptyState {
            tvMode: screen.tvMode
            objectName: "epg_no_sources"
            visible: !screen.guide.searchOpen && screen.guide.status === EpgGridModel.NoSources
            glyph: "\ue614"
            title: L10n.tr.noEpgSourceConfigured
            message: L10n.tr.addAnEpgXmltvUrlIn
        }
        EpgEmptyState {
            tvMode: screen.tvMode
            objectName: "epg_no_data"
            visible: !screen.guide.searchOpen && screen.guide.status === EpgGridModel.NoData
            glyph: "\ue2c1"
            title: L10n.tr.couldNotLoadEpgData
            message: L10n.tr.checkTheEpgUrlOrTry
            retry: true
            onRetried: screen.guide.reload(true)
        }
        EpgEmptyState {
            tvMode: screen.tvMode
            objectName: "epg_no_channels"
            visible: !screen.guide.searchOpen && screen.guide.status === EpgGridModel.NoChannels
            glyph: "\ue647"
            title: L10n.tr.noLiveChannelsFound
            message: L10n.tr.loadAPlaylistFirst
        }

        EpgGridView {
            id: rows
            anchors.fill: parent
            visible: !screen.guide.searchOpen && screen.guide.status === EpgGridModel.Grid
            guide: screen.guide
            tvMode: screen.tvMode
        }

        EpgSearchView {
            anchors.fill: parent
            visible: screen.guide.searchOpen
            guide: screen.guide
            tvMode: screen.tvMode
        }
    }

    EpgDetailsDialog {
        guide: screen.guide
    }
}
