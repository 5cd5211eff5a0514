import QtQuick
import Tivalo

// The search page: the field, the genre chips and three rows of results (movies, series,
// live TV). What the field holds is searched 250 ms after the last change; a chip narrows
// movies and series to its genre at once. Names are shown as plain text.
Item {
    id: screen
    objectName: "search_screen"

    property bool tvMode: AppContext.tvMode
    property string initialQuery: ""
    property SearchModel search: SearchModel { initialQuery: screen.initialQuery }

    Keys.onBackPressed: AppContext.navigator.pop()
    Keys.onEscapePressed: AppContext.navigator.pop()

    Rectangle { anchors.fill: parent; color: Theme.page }

    Item {
        id: bar
        width: parent.width
        height: 64

        FocusableCard {
            id: back
            objectName: "search_back"
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            borderRadius: 20
            tvMode: screen.tvMode
            Accessible.name: L10n.tr.goBack
            onTap: AppContext.navigator.pop()
            Text {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: "\ue5c4" // arrow_back
                color: "white"
                font.family: Theme.iconFont
                Accessible.ignored: true
                font.pixelSize: 22
            }
        }
        TvTextGate {
            id: gate
            objectName: "search_field_gate"
            anchors.left: back.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            height: 44
            borderRadius: 22
            focus: true
            FormTextField {
                id: field
                objectName: "search_field"
                text: screen.search.text
                placeholderText: L10n.tr.searchMoviesSeriesOrChannels
                Accessible.name: L10n.tr.searchMoviesSeriesOrChannels
                leftPadding: 40
                rightPadding: clearButton.visible ? 44 : 12
                focus: !screen.tvMode
                onTextEdited: screen.search.text = text
                Text {
                    textFormat: Text.PlainText
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\ue8b6" // search
                    color: Qt.rgba(1, 1, 1, 0.6)
                    font.family: Theme.iconFont
                    font.pixelSize: 20
                    Accessible.ignored: true
                }
                FocusableCard {
                    id: clearButton
                    objectName: "search_clear"
                    visible: field.text.length > 0
                    anchors.right: parent.right
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    width: 32
                    height: 32
                    borderRadius: 16
                    tvMode: screen.tvMode
                    Accessible.name: L10n.tr.cancel
                    onTap: {
                        field.text = ""
                        screen.search.clear()
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: "\ue5cd" // close
                        color: "white"
                        font.family: Theme.iconFont
                        font.pixelSize: 18
                        Accessible.ignored: true
                    }
                }
            }
        }
    }

    ListView {
        id: chips
        objectName: "search_genres"
        anchors.top: bar.bottom
        x: 12
        width: parent.width - 24
        height: visible ? 48 : 0
        visible: count > 0
        orientation: ListView.Horizontal
        spacing: 8
        clip: true
        model: screen.search.genres
        delegate: FocusableCard {
            id: chip
            required property var modelData
            readonly property bool selected: screen.search.selectedGenre === modelData.id
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            width: chipText.implicitWidth + 28
            height: 36
            borderRadius: 18
            tvMode: screen.tvMode
            tvRedTint: false
            hoverHighlight: false
            Accessible.name: modelData.name
            onTap: screen.search.toggleGenre(modelData.id)
            Rectangle {
                anchors.fill: parent
                radius: 18
                border.width: chip.focused ? 1.5 : (chip.selected ? 0 : 1)
                border.color: chip.focused ? Theme.redAccent : Qt.rgba(1, 1, 1, 0.15)
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0.0; color: chip.selected ? Theme.brandRedLight : Qt.rgba(1, 1, 1, 0.06) }
                    GradientStop { position: 1.0; color: chip.selected ? Theme.brandRedDark : Qt.rgba(1, 1, 1, 0.06) }
                }
                Behavior on border.width { NumberAnimation { duration: 180 } }
            }
            Text {
                id: chipText
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: chip.modelData.name
                color: "white"
                font.family: Theme.bodyFont
                font.pixelSize: 13 * Theme.textScale
                font.bold: chip.selected
            }
        }
    }

    Column {
        objectName: "search_idle"
        visible: !screen.search.active
        anchors.centerIn: parent
        spacing: 16
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 96
            height: 96
            radius: 48
            color: Qt.rgba(1, 1, 1, 0.06)
            Text {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: "\ue8b6" // search
                color: Qt.rgba(1, 1, 1, 0.5)
                font.family: Theme.iconFont
                font.pixelSize: 48
                Accessible.ignored: true
            }
        }
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: L10n.tr.whatDoYouWantToWatch
            color: Qt.rgba(1, 1, 1, 0.7)
            font.family: Theme.bodyFont
            font.pixelSize: 18 * Theme.textScale
        }
    }

    Column {
        objectName: "search_none"
        visible: screen.search.noResults
        anchors.centerIn: parent
        spacing: 16
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: "\uea76" // search_off
            color: Qt.rgba(1, 1, 1, 0.5)
            font.family: Theme.iconFont
            font.pixelSize: 56
            Accessible.ignored: true
        }
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: L10n.tr.noResultsFound
            // Read out too: the only sign that the query found nothing.
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            color: Qt.rgba(1, 1, 1, 0.7)
            font.family: Theme.bodyFont
            font.pixelSize: 18 * Theme.textScale
        }
    }

    component ResultRow: Column {
        id: resultRow
        property string heading
        property SearchResultRowModel row
        signal picked(int index)
        visible: row !== null && row.count > 0
        width: parent ? parent.width : 0
        spacing: 8
        Text {
            textFormat: Text.PlainText
            x: 16
            text: resultRow.heading
            color: "white"
            font.family: Theme.titleFont
            font.pixelSize: 18 * Theme.textScale
            font.bold: true
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        ListView {
            x: 16
            width: parent.width - 32
            height: 160
            orientation: ListView.Horizontal
            spacing: 12
            clip: true
            model: resultRow.row
            delegate: FocusableCard {
                id: card
                required property int index
                required property string name
                required property string image
                width: 110
                height: 160
                borderRadius: 8
                tvMode: screen.tvMode
                tvRedTint: true
                hoverHighlight: false
                Accessible.name: name
                onTap: resultRow.picked(index)
                Rectangle {
                    id: art
                    width: parent.width
                    height: parent.height - 36
                    radius: 8
                    color: "#1c1c22"
                    clip: true
                    Image {
                        id: poster
                        anchors.fill: parent
                        source: card.image
                        sourceSize.width: 220
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        opacity: status === Image.Ready ? 1 : 0
                        Behavior on opacity {
                            enabled: !screen.tvMode
                            NumberAnimation { duration: 200 }
                        }
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        width: parent.width - 8
                        visible: poster.status !== Image.Ready
                        text: card.name
                        color: Qt.rgba(1, 1, 1, 0.45)
                        font.family: Theme.bodyFont
                        font.pixelSize: 10 * Theme.textScale
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.top: art.bottom
                    anchors.topMargin: 4
                    width: parent.width
                    text: card.name
                    color: "white"
                    font.family: Theme.bodyFont
                    font.pixelSize: 12 * Theme.textScale
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }
        }
    }

    Flickable {
        objectName: "search_results"
        visible: screen.search.active && !screen.search.noResults
        anchors.top: chips.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: rows.implicitHeight + 24
        clip: true
        Column {
            id: rows
            width: parent.width
            spacing: 20
            ResultRow {
                objectName: "search_movies"
                heading: L10n.tr.movies
                row: screen.search.movies
                onPicked: (index) => screen.search.openMovie(index)
            }
            ResultRow {
                objectName: "search_series"
                heading: L10n.tr.series
                row: screen.search.series
                onPicked: (index) => screen.search.openSeries(index)
            }
            ResultRow {
                objectName: "search_live"
                heading: L10n.tr.liveTv
                row: screen.search.live
                onPicked: (index) => screen.search.playLive(index)
            }
        }
    }
}
