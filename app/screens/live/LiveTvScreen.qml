import QtQuick
import Tivalo

// The Live TV tab: the header (multiview, four quick actions, the recently watched and
// favourite rows), then one row per visible live category in the profile's order. Rows and
// their cards are built only when scrolled into view.
Item {
    id: tab
    objectName: "live_tv_screen"

    property bool tvMode: AppContext.tvMode
    // The tab's model; the context's catalogue unless a host hands in its own.
    property LiveTvModel live: LiveTvModel {}

    Binding {
        target: tab.live
        property: "windowWidth"
        value: tab.width
    }

    ListView {
        id: rows
        objectName: "live_tv_rows"
        anchors.fill: parent
        model: tab.live
        clip: true
        cacheBuffer: 600
        boundsBehavior: Flickable.DragAndOvershootBounds
        reuseItems: true
        // No current row: focus moves through the cards, and a current row would pull the
        // view to it (under the top bar) whenever the header above it grows.
        currentIndex: -1
        highlightFollowsCurrentItem: false

        // A list showing its start keeps showing it when the header grows (the recently
        // watched and favourite rows arriving) or the rows are rebuilt (the catalogue or a
        // saved order arriving); the header must never end up under the top bar.
        property real lastOriginY: 0
        property bool startBeforeReset: true
        onOriginYChanged: {
            const wasAtStart = contentY <= lastOriginY + 1
            lastOriginY = originY
            if (wasAtStart)
                positionViewAtBeginning()
        }
        Connections {
            target: tab.live
            function onModelAboutToBeReset() {
                rows.startBeforeReset = rows.contentY <= rows.originY + 1
            }
            function onModelReset() {
                if (rows.startBeforeReset)
                    rows.positionViewAtBeginning()
            }
        }

        header: Column {
            width: rows.width
            spacing: 0

            Item { width: 1; height: tab.tvMode ? 12 : 85 }

            Item {
                width: parent.width
                height: 44
                FocusableCard {
                    objectName: "live_multiview"
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    width: multiRow.implicitWidth + 24
                    height: 36
                    borderRadius: 18
                    tvMode: tab.tvMode
                    onTap: tab.live.openMultiview()
                    Accessible.name: L10n.tr.multiView
                    Row {
                        id: multiRow
                        anchors.centerIn: parent
                        spacing: 6
                        Text {
                            textFormat: Text.PlainText
                            text: "\ue9b0" // grid_view
                            color: "white"
                            font.family: Theme.iconFont
                            Accessible.ignored: true
                            font.pixelSize: 18
                        }
                        Text {
                            textFormat: Text.PlainText
                            text: L10n.tr.multiView
                            color: "white"
                            font.family: Theme.bodyFont
                            font.pixelSize: 14 * Theme.textScale
                        }
                    }
                }
            }

            TvFocusCenter {
                width: parent.width
                height: 96
                Row {
                    id: pills
                    x: 16
                    width: parent.width - 32
                    height: 96
                    spacing: 10
                    readonly property real pillWidth: (width - 3 * spacing) / 4

                    QuickActionPill {
                        objectName: "pill_guide"
                        width: pills.pillWidth; height: 96; tvMode: tab.tvMode
                        icon: "\ue878"; accent: "#4fc3f7"; label: L10n.tr.tvGuide
                        onTap: tab.live.openGuide()
                    }
                    QuickActionPill {
                        objectName: "pill_recent"
                        width: pills.pillWidth; height: 96; tvMode: tab.tvMode
                        icon: "\ue333"; accent: "#66bb6a"; label: L10n.tr.recentlyWatched
                        onTap: tab.live.showRecentLiveChannels()
                    }
                    QuickActionPill {
                        objectName: "pill_groups"
                        width: pills.pillWidth; height: 96; tvMode: tab.tvMode
                        icon: "\ue871"; accent: "#ab47bc"; label: L10n.tr.myCustomGroups
                        onTap: tab.live.openCustomGroups()
                    }
                    QuickActionPill {
                        objectName: "pill_sort"
                        width: pills.pillWidth; height: 96; tvMode: tab.tvMode
                        icon: "\ue164"; accent: "#ffa726"; label: L10n.tr.sort2
                        onTap: tab.live.openCategoryOrder()
                    }
                }
            }

            Item { width: 1; height: 8 }

            Loader {
                width: parent.width
                active: tab.live.recent !== null
                visible: active
                sourceComponent: TvFocusCenter {
                    width: rows.width
                    height: recentRow.implicitHeight
                    LiveChannelRow {
                        id: recentRow
                        width: parent.width
                        cards: tab.live.recent
                        headerIcon: "\ue889" // history
                        reorderable: false
                        tvMode: tab.tvMode
                    }
                }
            }
            Loader {
                width: parent.width
                active: tab.live.favorites !== null
                visible: active
                sourceComponent: TvFocusCenter {
                    width: rows.width
                    height: favoriteRow.implicitHeight
                    LiveChannelRow {
                        id: favoriteRow
                        width: parent.width
                        cards: tab.live.favorites
                        headerIcon: "\ue87d" // favorite
                        headerIconColor: Theme.redAccent
                        orderTip: tab.live.orderTip(L10n.tr.favoriteChannels)
                        tvMode: tab.tvMode
                    }
                }
            }
        }

        delegate: TvFocusCenter {
            id: categoryRow
            required property int index
            required property string name
            required property string orderTip
            width: rows.width
            height: 44 + tab.live.stripHeight + 12
            LiveChannelRow {
                width: parent.width
                cards: tab.live.rowAt(categoryRow.index)
                title: categoryRow.name
                orderTip: categoryRow.orderTip
                cardExtent: tab.live.cardExtent
                stripHeight: tab.live.stripHeight
                artSize: tab.live.artSize
                tvMode: tab.tvMode
            }
        }

        footer: Item {
            width: rows.width
            height: tab.live.hasCategories ? 80 : 240
            Column {
                visible: !tab.live.hasCategories
                anchors.centerIn: parent
                spacing: 12
                Text {
                    textFormat: Text.PlainText
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "\ue8cf" // tv_off
                    color: Qt.rgba(1, 1, 1, 0.3)
                    font.family: Theme.iconFont
                    Accessible.ignored: true
                    font.pixelSize: 56
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: L10n.tr.noResultsFound
                    color: Qt.rgba(1, 1, 1, 0.6)
                    font.family: Theme.bodyFont
                    font.pixelSize: 16 * Theme.textScale
                }
            }
        }
    }

    // The cards' action sheet (a long press, a held select key or a right click).
    ItemActionSheets {
        actions: tab.live.actions
        tvMode: tab.tvMode
    }
}
