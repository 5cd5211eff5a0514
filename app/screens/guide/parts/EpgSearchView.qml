import QtQuick
import QtQuick.Controls
import Tivalo

// The search body: a prompt before a query, the results (at most 200, by start), or
// "No results". Picking a running programme plays its channel; any other brings the grid
// to it.
Item {
    id: view

    property EpgGridModel guide
    property bool tvMode: false

    EpgEmptyState {
        tvMode: view.tvMode
        objectName: "epg_search_prompt"
        visible: view.guide.searchState === EpgGridModel.SearchPrompt
        glyph: "\ue8b6"
        title: L10n.tr.typeAProgramName
        message: L10n.tr.searchAcrossAllChannels7Day
    }
    EpgEmptyState {
        tvMode: view.tvMode
        objectName: "epg_search_nothing"
        visible: view.guide.searchState === EpgGridModel.SearchNothing
        glyph: "\uea76"
        title: L10n.tr.noResults
        message: L10n.tr.tryADifferentProgramName
    }

    ListView {
        id: list
        objectName: "epg_search_results"
        visible: view.guide.searchState === EpgGridModel.SearchResults
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        clip: true
        spacing: 6
        keyNavigationEnabled: false
        header: Item { width: 1; height: 8 }
        footer: Item { width: 1; height: 8 }
        model: view.guide.results
        delegate: FocusableCard {
            id: tile
            required property int index
            required property string title
            required property string line
            required property string logo
            required property bool live
            width: ListView.view.width
            height: 64
            tvMode: view.tvMode
            tvRedTint: true
            hoverHighlight: false
            Accessible.name: tile.title + ", " + tile.line
            onTap: view.guide.activateResult(tile.index)
            Rectangle {
                anchors.fill: parent
                radius: 12
                color: Qt.rgba(1, 1, 1, 0.05)
            }
            Row {
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                EpgChannelLogo {
                    width: 40; height: 40
                    anchors.verticalCenter: parent.verticalCenter
                    logo: tile.logo
                    memCacheWidth: 120
                    tvMode: view.tvMode
                    glyphSize: 26
                }
                Column {
                    width: tile.width - 40 - 36 - (tile.live ? 60 : 0)
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        width: parent.width
                        textFormat: Text.PlainText
                        text: tile.title
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: "white"
                        font.family: Theme.bodyFont
                        font.pixelSize: 15 * Theme.textScale
                        font.bold: true
                    }
                    Text {
                        width: parent.width
                        textFormat: Text.PlainText
                        text: tile.line
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Qt.rgba(1, 1, 1, 0.6)
                        font.family: Theme.bodyFont
                        font.pixelSize: 12 * Theme.textScale
                    }
                }
                Rectangle {
                    visible: tile.live
                    width: liveLabel.implicitWidth + 10; height: 18; radius: 4
                    color: Theme.redAccent
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        id: liveLabel
                        anchors.centerIn: parent
                        textFormat: Text.PlainText
                        text: L10n.tr.live
                        color: "white"
                        font.family: Theme.bodyFont
                        font.pixelSize: 10 * Theme.textScale
                        font.bold: true
                    }
                }
            }
        }
    }
}
