import QtQuick
import QtQuick.Controls
import Tivalo

// The home tab: one vertical list of sections (continue watching, favourite movies and
// series, recently added, the two ranked trending grids), or the cover window's reduced
// list. The sections and rows come from HomeModel; this file only lays them out.
ListView {
    id: home

    property bool tvMode: false
    // Room left for the dashboard's top bar above the first section.
    property real topSpace: 0

    HomeModel {
        id: homeModel
        tvMode: home.tvMode
        windowWidth: home.width
        windowHeight: home.height
    }

    model: homeModel
    clip: true
    boundsBehavior: Flickable.DragAndOvershootBounds
    topMargin: homeModel.cover ? 80 : 0
    reuseItems: false

    delegate: Loader {
        id: slot
        required property string kind
        width: ListView.view.width
        sourceComponent: slot.kind === "continueWatching" ? continueWatching
                       : slot.kind === "favoriteMovies" ? favoriteMovies
                       : slot.kind === "favoriteSeries" ? favoriteSeries
                       : slot.kind === "recentlyAdded" ? recentlyAdded
                       : slot.kind === "trendingMovies" ? trendingMovies
                       : slot.kind === "trendingSeries" ? trendingSeries
                       : slot.kind === "bottomSpace" ? bottomSpace
                       : heroPlace
    }

    // The hero slider, under the dashboard's top bar.
    Component {
        id: heroPlace
        HeroSlider {
            model: homeModel.hero
            tvMode: home.tvMode
            pageHeight: Math.max(home.topSpace + 160, Math.min(home.width * 9 / 16, home.height * 0.75))
            emptyHeight: Math.max(100, home.topSpace)
            height: implicitHeight
        }
    }
    Component {
        id: continueWatching
        ContinueWatchingRow {
            tvMode: home.tvMode
            windowWidth: home.width
        }
    }
    Component {
        id: favoriteMovies
        PosterRow {
            row: homeModel.favoriteMovies
            wide: homeModel.wide
            tvMode: home.tvMode
        }
    }
    Component {
        id: favoriteSeries
        PosterRow {
            row: homeModel.favoriteSeries
            wide: homeModel.wide
            tvMode: home.tvMode
        }
    }
    Component {
        id: recentlyAdded
        PosterRow {
            row: homeModel.recentlyAdded
            wide: homeModel.wide
            tvMode: home.tvMode
        }
    }
    Component {
        id: trendingMovies
        TrendingGrid {
            row: homeModel.trendingMovies
        }
    }
    Component {
        id: trendingSeries
        TrendingGrid {
            row: homeModel.trendingSeries
        }
    }
    Component {
        id: bottomSpace
        Item {
            height: 100
        }
    }

    // A ranked grid of up to ten titles, in lines of two or three.
    component TrendingGrid: Column {
        id: grid
        property PosterRowModel row
        readonly property real tileWidth: (width - 32 - (homeModel.gridColumns - 1) * 12) / homeModel.gridColumns

        visible: row !== null && row.count > 0
        height: visible ? implicitHeight : 0
        spacing: 10
        topPadding: 24

        Text {
            textFormat: Text.PlainText
            x: 16
            text: grid.row ? grid.row.title : ""
            color: "white"
            font.family: Theme.bodyFont
            font.pixelSize: 20 * Theme.textScale
            font.bold: true
        }
        Grid {
            x: 16
            columns: homeModel.gridColumns
            spacing: 12
            Repeater {
                model: grid.row
                delegate: FocusableCard {
                    id: tile
                    required property int index
                    required property string name
                    required property string image
                    width: grid.tileWidth
                    height: grid.tileWidth / homeModel.gridAspect
                    tvMode: home.tvMode
                    hoverHighlight: false
                    Accessible.name: (tile.index + 1) + ". " + tile.name
                    onTap: grid.row.activate(tile.index)
                    Row {
                        anchors.fill: parent
                        spacing: 8
                        Text {
                            textFormat: Text.PlainText
                            anchors.verticalCenter: parent.verticalCenter
                            text: tile.index + 1
                            color: Qt.rgba(1, 1, 1, 0.25)
                            font.family: Theme.bodyFont
                            font.pixelSize: 40
                            font.bold: true
                            Accessible.ignored: true
                        }
                        Image {
                            width: tile.height * 2 / 3
                            height: tile.height
                            source: tile.image
                            sourceSize.width: 240
                            sourceSize.height: 360
                            fillMode: Image.PreserveAspectFit
                            asynchronous: true
                        }
                        Text {
                            textFormat: Text.PlainText
                            anchors.verticalCenter: parent.verticalCenter
                            width: tile.width - tile.height * 2 / 3 - 64
                            text: tile.name
                            color: "white"
                            font.family: Theme.bodyFont
                            font.pixelSize: 14 * Theme.textScale
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                    }
                }
            }
        }
    }
}
