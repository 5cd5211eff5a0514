import QtQuick
import Tivalo

// The see-all page of one list: the title, the total line, the chips the page offers (guide,
// order, sort), and the grid of the list in the page's order. The model decides everything;
// this file lays it out. Names are shown as plain text.
Item {
    id: screen
    objectName: "category_details_screen"

    property bool tvMode: AppContext.tvMode
    property string title
    property catalogRef items
    property bool isSeries: false
    property string kind: ""
    property CategoryDetailsModel page: CategoryDetailsModel {
        title: screen.title
        items: screen.items
        isSeries: screen.isSeries
        kind: screen.kind
    }
    readonly property bool compact: !tvMode && width < 600
    readonly property var sortLabels: [L10n.tr.defaultLabel, L10n.tr.nameAZ, L10n.tr.nameZA, L10n.tr.ratingHighLow,
                                       L10n.tr.newestFirst, L10n.tr.oldestFirst]
    readonly property var sortRows: [L10n.tr.defaultOrder, L10n.tr.nameAZ2, L10n.tr.nameZA2, L10n.tr.ratingHighLow,
                                     L10n.tr.newestFirst, L10n.tr.oldestFirst]

    Keys.onBackPressed: AppContext.navigator.pop()
    Keys.onEscapePressed: AppContext.navigator.pop()

    Rectangle { anchors.fill: parent; color: Theme.page }

    Item {
        id: bar
        width: parent.width
        height: 64

        FocusableCard {
            id: back
            objectName: "details_back"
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
        Column {
            anchors.left: back.right
            anchors.leftMargin: 12
            anchors.right: chipRow.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            // Both lines stay by the back button in every script: the page is laid out left
            // to right, and Arabic text would otherwise go to the far end, by the chips.
            PlainLabel {
                width: parent.width
                text: screen.title
                color: "white"
                font.family: Theme.titleFont
                font.pixelSize: (screen.compact ? 16 : 20) * Theme.textScale
                font.bold: true
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            PlainLabel {
                width: parent.width
                text: screen.isSeries ? L10n.tr.totalSeries(screen.page.count)
                    : screen.page.live ? L10n.tr.totalChannels(screen.page.count)
                    : L10n.tr.totalMovies(screen.page.count)
                color: Qt.rgba(1, 1, 1, 0.6)
                font.family: Theme.bodyFont
                font.pixelSize: 12 * Theme.textScale
                elide: Text.ElideRight
            }
        }
        Row {
            id: chipRow
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Repeater {
                model: [
                    { key: "guide", icon: "\ue916", label: L10n.tr.guide, shown: screen.page.showGuide },
                    { key: "order", icon: "\ue8d5", label: L10n.tr.order(screen.title), shown: screen.page.showOrder },
                    { key: "sort", icon: "\ue164", label: screen.sortLabels[screen.page.sortMode], shown: screen.page.showSort }
                ]
                delegate: FocusableCard {
                    id: chip
                    required property var modelData
                    objectName: "details_chip_" + modelData.key
                    visible: modelData.shown
                    width: chipContent.implicitWidth + 24
                    height: 36
                    borderRadius: 18
                    tvMode: screen.tvMode
                    tvRedTint: true
                    hoverHighlight: false
                    Accessible.name: modelData.label
                    onTap: {
                        if (modelData.key === "guide")
                            screen.page.openGuide()
                        else if (modelData.key === "order")
                            screen.page.openReorder()
                        else
                            sortSheet.visible = true
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 18
                        color: Qt.rgba(1, 1, 1, 0.08)
                        border.width: 1
                        border.color: Qt.rgba(1, 1, 1, 0.15)
                    }
                    Row {
                        id: chipContent
                        anchors.centerIn: parent
                        spacing: 6
                        Text {
                            textFormat: Text.PlainText
                            text: chip.modelData.icon
                            color: "white"
                            font.family: Theme.iconFont
                            font.pixelSize: 18
                            Accessible.ignored: true
                        }
                        Text {
                            textFormat: Text.PlainText
                            visible: !screen.compact
                            text: chip.modelData.label
                            color: "white"
                            font.family: Theme.bodyFont
                            font.pixelSize: 13 * Theme.textScale
                        }
                    }
                }
            }
        }
    }

    Column {
        objectName: "details_empty"
        visible: screen.page.count === 0
        anchors.centerIn: parent
        spacing: 16
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: screen.page.favoritesPage ? "\ue83a" : "\ue156" // star_outline : inbox
            color: Qt.rgba(1, 1, 1, 0.4)
            font.family: Theme.iconFont
            font.pixelSize: 64
            Accessible.ignored: true
        }
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: screen.page.favoritesPage ? L10n.tr.noLiveChannelsFound : L10n.tr.noResultsFound
            color: Qt.rgba(1, 1, 1, 0.7)
            font.family: Theme.bodyFont
            font.pixelSize: 16 * Theme.textScale
        }
    }

    GridView {
        id: grid
        objectName: "details_grid"
        visible: screen.page.count > 0
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        x: 16
        width: parent.width - 32
        clip: true
        readonly property int columns: screen.page.columnsFor(width)
        readonly property int gap: screen.page.liveGrid ? 12 : 16
        cellWidth: Math.floor(width / columns)
        cellHeight: screen.page.liveGrid ? cellWidth : Math.floor((cellWidth - gap) / 0.7) + gap
        model: screen.page
        Behavior on contentY {
            id: pageUp
            enabled: false
            NumberAnimation { duration: 200; easing.type: Easing.OutCubic }
        }
        Keys.onUpPressed: (event) => {
            const answer = screen.page.upKey(event.isAutoRepeat, grid.currentItem !== null,
                                             grid.currentIndex >= grid.columns, grid.contentY,
                                             Math.max(0, grid.contentHeight - grid.height))
            if (answer.action === "moveFocus") {
                grid.moveCurrentIndexUp()
                event.accepted = true
            } else if (answer.action === "scroll") {
                pageUp.enabled = true
                grid.contentY = answer.offset
                pageUp.enabled = false
                event.accepted = true
            } else {
                event.accepted = answer.action === "swallow"
            }
        }
        delegate: FocusableCard {
            id: card
            required property int index
            required property string name
            required property string image
            required property bool favorite
            required property string rating
            required property int progress
            width: grid.cellWidth - grid.gap
            height: grid.cellHeight - grid.gap
            borderRadius: 8
            tvMode: screen.tvMode
            tvRedTint: true
            hoverHighlight: false
            focus: screen.tvMode && index === 0
            Accessible.name: name
            onTap: screen.page.activate(index)
            onLongPress: screen.page.showActions(index)
            Rectangle {
                anchors.fill: parent
                radius: 8
                color: "#1c1c22"
            }
            Image {
                id: art
                anchors.fill: parent
                anchors.margins: screen.page.liveGrid ? 12 : 0
                source: card.image
                sourceSize.width: 342
                fillMode: screen.page.liveGrid ? Image.PreserveAspectFit : Image.PreserveAspectCrop
                asynchronous: true
                clip: true
            }
            Rectangle {
                visible: card.rating.length > 0
                anchors.right: parent.right
                anchors.rightMargin: 6
                y: 6
                width: ratingText.implicitWidth + 10
                height: 18
                radius: 9
                color: Qt.rgba(0, 0, 0, 0.7)
                Text {
                    id: ratingText
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: card.rating
                    color: "#ffc107"
                    font.family: Theme.bodyFont
                    font.pixelSize: 11 * Theme.textScale
                    font.bold: true
                }
            }
            Loader {
                active: card.favorite
                x: 6
                y: 6
                sourceComponent: FavoriteBadge { size: 14 }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: nameText.implicitHeight + 16
                radius: 8
                gradient: Gradient {
                    GradientStop { position: 0.0; color: "transparent" }
                    GradientStop { position: 1.0; color: Theme.page }
                }
                Text {
                    id: nameText
                    textFormat: Text.PlainText
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 6
                    x: 6
                    width: parent.width - 12
                    text: card.name
                    color: "white"
                    font.family: Theme.bodyFont
                    font.pixelSize: (screen.tvMode ? 11 : 12) * Theme.textScale
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: screen.tvMode ? 1 : 2
                    elide: Text.ElideRight
                }
            }
            Rectangle {
                visible: card.progress >= 0
                anchors.bottom: parent.bottom
                width: parent.width * Math.max(0, card.progress) / 100
                height: 4
                color: "white"
            }
        }
    }

    // The sort sheet: one row per sort mode, the active one marked.
    Rectangle {
        id: sortSheet
        objectName: "details_sort_sheet"
        visible: false
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.6)
        MouseArea { anchors.fill: parent; onClicked: sortSheet.visible = false }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: Math.min(parent.height * 0.85, sheetColumn.implicitHeight + 32)
            radius: 16
            color: "#1c1c22"
            Column {
                id: sheetColumn
                x: 16
                y: 16
                width: parent.width - 32
                spacing: 6
                Text {
                    textFormat: Text.PlainText
                    text: L10n.tr.sort
                    color: "white"
                    font.family: Theme.titleFont
                    font.pixelSize: 18 * Theme.textScale
                    font.bold: true
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Repeater {
                    model: screen.sortRows
                    delegate: FocusableCard {
                        id: sortRow
                        required property int index
                        required property string modelData
                        readonly property bool current: index === screen.page.sortMode
                        width: sheetColumn.width
                        height: 48
                        borderRadius: 10
                        tvMode: screen.tvMode
                        focus: current && sortSheet.visible
                        Accessible.name: modelData
                        onTap: {
                            screen.page.chooseSort(index)
                            sortSheet.visible = false
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: 10
                            color: sortRow.current ? Qt.rgba(0.9, 0.2, 0.2, 0.18) : "transparent"
                        }
                        Text {
                            textFormat: Text.PlainText
                            x: 16
                            anchors.verticalCenter: parent.verticalCenter
                            text: sortRow.modelData
                            color: "white"
                            font.family: Theme.bodyFont
                            font.pixelSize: 15 * Theme.textScale
                            font.bold: sortRow.current
                        }
                        Text {
                            textFormat: Text.PlainText
                            visible: sortRow.current
                            anchors.right: parent.right
                            anchors.rightMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            text: "\ue5ca" // check
                            color: Theme.redAccent
                            font.family: Theme.iconFont
                            font.pixelSize: 20
                            Accessible.ignored: true
                        }
                    }
                }
            }
        }
    }
}
