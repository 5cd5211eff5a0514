import QtQuick
import Tivalo

// The quick-select panel: it slides in from the left edge over the video. In a live session
// the categories stand beside the channels of the active one; otherwise the session's own
// items are listed as episodes under season headers, with season chips above them. Arrows
// move, Select or Enter chooses, left and right cross between the columns; Escape and Back
// are the player page's (they close the panel). The rows come from the model's list models
// with fixed heights, so any row's offset is known without building it.
FocusScope {
    id: panel

    property var quickSelect: null
    readonly property bool open: quickSelect !== null && quickSelect.open
    readonly property bool categoryMode: quickSelect !== null && quickSelect.categoryMode
    readonly property bool tvMode: quickSelect !== null && quickSelect.tvMode

    width: quickSelect ? quickSelect.panelWidth(parent ? parent.width : 0) : 0
    x: open ? 0 : -width
    visible: quickSelect !== null && !quickSelect.hidden
             && (categoryMode || quickSelect.visibleCount > 0)
    enabled: open
    Behavior on x { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }

    // Centres row `itemIndex` of the item list (the top when it is not there).
    function scrollToItem(itemIndex) {
        if (!quickSelect)
            return
        var offset = itemIndex >= 0 ? quickSelect.offsetFor(itemIndex, items.height) : 0
        items.contentY = Math.max(0, Math.min(offset, Math.max(0, items.contentHeight - items.height)))
    }

    function focusItems() {
        if (quickSelect && quickSelect.focusRow >= 0)
            items.currentIndex = quickSelect.focusRow
        items.forceActiveFocus(Qt.TabFocusReason)
    }

    function focusActiveCategory() {
        var row = quickSelect ? quickSelect.activeCategoryRow() : -1
        if (row < 0)
            return
        categories.currentIndex = row
        var top = row * 44
        if (top < categories.contentY || top + 44 > categories.contentY + categories.height)
            categories.contentY = Math.max(0, Math.min(top - categories.height / 2 + 22,
                                                       Math.max(0, categories.contentHeight - categories.height)))
        categories.forceActiveFocus(Qt.TabFocusReason)
    }

    Connections {
        target: panel.quickSelect
        function onScrollToRowRequested(index) {
            scrollLater.index = index
            scrollLater.restart()
        }
    }
    // After the rows of the new list are laid out (a zero timer: the next turn of the loop).
    Timer {
        id: scrollLater
        property int index: -1
        interval: 0
        onTriggered: {
            panel.scrollToItem(index)
            if (panel.open && !categories.activeFocus)
                panel.focusItems()
        }
    }
    Timer {
        id: focusLater
        interval: 0
        onTriggered: if (panel.open) panel.focusItems()
    }
    onOpenChanged: if (open) focusLater.restart()

    Rectangle {
        id: backdrop
        anchors.fill: parent
        // The right corners rounded; the left edge lies on the window's.
        anchors.leftMargin: -radius
        radius: 18
        color: Qt.rgba(0.05, 0.05, 0.06, 0.93)
        // The panel catches what is tapped on it, so the video's tap handler does not.
        TapHandler {}
    }

    Item {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        anchors.topMargin: 12
        height: 52

        Column {
            anchors.left: parent.left
            anchors.right: closeButton.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            PlainLabel {
                width: parent.width
                text: panel.quickSelect ? panel.quickSelect.title : ""
                elide: Text.ElideRight
                font.family: Theme.titleFont
                font.pixelSize: 20 * Theme.textScale
                font.weight: Font.Bold
                color: "white"
            }
            PlainLabel {
                width: parent.width
                visible: text.length > 0
                text: panel.quickSelect ? panel.quickSelect.subtitle : ""
                elide: Text.ElideRight
                font.pixelSize: 13 * Theme.textScale
                color: Qt.rgba(1, 1, 1, 0.6)
            }
        }
        PlayerIconButton {
            id: closeButton
            objectName: "quickSelectClose"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            glyph: "\ue5cd"
            tip: L10n.tr.close
            glyphSize: 22
            onTap: panel.quickSelect.closePanel()
            KeyNavigation.down: chips.visible ? chips : items
        }
    }

    // The season chips of an episode list.
    ListView {
        id: chips
        objectName: "quickSelectSeasons"
        anchors { left: parent.left; right: parent.right; top: header.bottom }
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        height: visible ? 34 : 0
        visible: !panel.categoryMode && panel.quickSelect !== null && panel.quickSelect.seasons.length >= 2
        orientation: ListView.Horizontal
        spacing: 8
        clip: true
        keyNavigationEnabled: true
        model: panel.quickSelect ? panel.quickSelect.seasons : []
        KeyNavigation.down: items
        KeyNavigation.up: closeButton
        onVisibleChanged: if (visible) centreLater.restart()
        Timer {
            id: centreLater
            interval: 0
            onTriggered: chips.centreCurrentChip()
        }
        function centreCurrentChip() {
            var seasons = panel.quickSelect ? panel.quickSelect.seasons : []
            var at = seasons.indexOf(panel.quickSelect ? panel.quickSelect.currentSeason : 0)
            if (at >= 0) {
                currentIndex = at
                positionViewAtIndex(at, ListView.Center)
            }
        }
        delegate: FocusableCard {
            id: chip
            required property int modelData
            required property int index
            readonly property bool playing: panel.quickSelect !== null && panel.quickSelect.currentSeason === modelData
            objectName: "quickSelectSeason_" + modelData
            height: 34
            width: chipText.implicitWidth + 28
            borderRadius: 17
            tvMode: panel.tvMode
            focus: ListView.isCurrentItem
            Accessible.name: chipText.text
            onTap: {
                items.contentY = Math.max(0, Math.min(panel.quickSelect.seasonOffset(modelData),
                                                      Math.max(0, items.contentHeight - items.height)))
            }
            Rectangle {
                anchors.fill: parent
                radius: 17
                color: chip.playing ? Theme.redAccent : Qt.rgba(1, 1, 1, 0.1)
            }
            Text {
                id: chipText
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: L10n.tr.season(chip.modelData)
                font.pixelSize: 13 * Theme.textScale
                font.weight: chip.playing ? Font.Bold : Font.Normal
                color: "white"
            }
        }
    }

    Item {
        id: content
        anchors { left: parent.left; right: parent.right; top: chips.bottom; bottom: parent.bottom }
        anchors.topMargin: 8

        // The category column.
        ListView {
            id: categories
            objectName: "quickSelectCategories"
            visible: panel.categoryMode
            anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
            width: visible ? (panel.tvMode ? 200 : 150) : 0
            clip: true
            keyNavigationEnabled: true
            highlightFollowsCurrentItem: false
            model: panel.quickSelect ? panel.quickSelect.categoryList : null
            Keys.onRightPressed: panel.focusItems()
            onActiveFocusChanged: if (!activeFocus && panel.quickSelect) panel.quickSelect.categoryFocusLeft()
            delegate: FocusableCard {
                id: categoryRow
                required property string name
                required property int count
                required property bool active
                required property int index
                objectName: "qs_cat_" + name
                width: ListView.view.width
                height: 44
                borderRadius: 8
                tvMode: panel.tvMode
                focus: ListView.isCurrentItem
                Accessible.name: name + ", " + count
                onTap: panel.quickSelect.chooseCategory(name)
                // In TV mode a row that keeps the focus a moment is chosen.
                onActiveFocusChanged: if (activeFocus) panel.quickSelect.categoryFocused(name)
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 2
                    radius: 8
                    color: categoryRow.active ? Qt.rgba(1, 1, 1, 0.12) : "transparent"
                }
                PlainLabel {
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.right: countText.left
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    text: categoryRow.name
                    elide: Text.ElideRight
                    font.pixelSize: 14 * Theme.textScale
                    font.weight: categoryRow.active ? Font.Bold : Font.Normal
                    color: categoryRow.active || categoryRow.activeFocus ? "white" : Qt.rgba(1, 1, 1, 0.6)
                }
                Text {
                    id: countText
                    textFormat: Text.PlainText
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    text: categoryRow.count
                    font.pixelSize: 11 * Theme.textScale
                    color: Qt.rgba(1, 1, 1, 0.4)
                }
            }
        }

        Rectangle {
            id: divider
            visible: panel.categoryMode
            anchors { left: categories.right; top: parent.top; bottom: parent.bottom }
            width: visible ? 1 : 0
            color: Qt.rgba(1, 1, 1, 0.12)
        }

        // The item list: channel rows, or episode rows under season headers.
        ListView {
            id: items
            objectName: "quickSelectItems"
            anchors { left: divider.right; right: parent.right; top: parent.top; bottom: parent.bottom }
            clip: true
            keyNavigationEnabled: true
            highlightFollowsCurrentItem: false
            // Rows are made as they scroll in; a little ahead so a scroll meets ready rows.
            cacheBuffer: 400
            model: panel.quickSelect ? panel.quickSelect.rowList : null
            Keys.onLeftPressed: (event) => {
                if (panel.categoryMode)
                    panel.focusActiveCategory()
                else
                    event.accepted = false
            }
            // The arrows pass over season headers; up from the first row reaches the chips or
            // the close button.
            function step(delta) {
                var next = panel.quickSelect.rowAfter(currentIndex, delta)
                if (next >= 0) {
                    currentIndex = next
                    positionViewAtIndex(next, ListView.Contain)
                } else if (delta < 0) {
                    (chips.visible ? chips : closeButton).forceActiveFocus(Qt.TabFocusReason)
                }
            }
            Keys.onUpPressed: step(-1)
            Keys.onDownPressed: step(1)
            delegate: Loader {
                id: rowLoader
                required property string kind
                required property real rowHeight
                required property int itemIndex
                required property bool current
                required property string title
                required property var image
                required property var number
                required property var programmeTitle
                required property var programmeProgress
                required property var numberLabel
                required property var episodeName
                required property var progress
                required property var watched
                required property var trailing
                required property var trailingAccent
                required property int index
                width: ListView.view.width
                height: rowHeight
                focus: ListView.isCurrentItem
                sourceComponent: kind === "header" ? headerRow : kind === "channel" ? channelRow : episodeRow
            }
        }
    }

    Component {
        id: headerRow
        Item {
            readonly property var row: parent
            PlainLabel {
                id: headerText
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: row.title
                font.pixelSize: 12 * Theme.textScale
                font.weight: Font.Bold
                font.letterSpacing: L10n.letterSpacing(text, 1)
                color: Qt.rgba(1, 1, 1, 0.6)
            }
            Rectangle {
                anchors.left: headerText.right
                anchors.leftMargin: 10
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                height: 1
                color: Qt.rgba(1, 1, 1, 0.15)
            }
        }
    }

    Component {
        id: channelRow
        FocusableCard {
            id: card
            readonly property var row: parent
            readonly property bool hasProgramme: row.programmeTitle.length > 0
            objectName: "qs_" + row.itemIndex
            focus: true
            tvMode: panel.tvMode
            borderRadius: 10
            Accessible.name: (row.number.length > 0 ? row.number + " " : "") + row.title
                             + (hasProgramme ? ", " + row.programmeTitle : "")
            onTap: panel.quickSelect.chooseRow(row.itemIndex)
            Rectangle {
                anchors.fill: parent
                anchors.margins: 2
                radius: 10
                color: row.current ? Qt.rgba(1, 0x52 / 255, 0x52 / 255, 0.16) : "transparent"
            }
            Text {
                id: numberText
                textFormat: Text.PlainText
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                width: row.number.length > 0 ? 40 : 4
                horizontalAlignment: Text.AlignRight
                text: row.number
                font.pixelSize: 13 * Theme.textScale
                color: Qt.rgba(1, 1, 1, 0.6)
            }
            Rectangle {
                id: logoBox
                anchors.left: numberText.right
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                width: 64
                height: 40
                radius: 6
                color: Qt.rgba(1, 1, 1, 0.06)
                Image {
                    id: logo
                    anchors.fill: parent
                    anchors.margins: 3
                    source: row.image
                    sourceSize.width: 192
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    cache: true
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    visible: logo.status !== Image.Ready
                    text: "\ue02c"
                    font.family: Theme.iconFont
                    font.pixelSize: 20
                    color: Qt.rgba(1, 1, 1, 0.4)
                    Accessible.ignored: true
                }
            }
            Column {
                anchors.left: logoBox.right
                anchors.leftMargin: 12
                anchors.right: playIcon.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                PlainLabel {
                    width: parent.width
                    text: card.row.title
                    maximumLineCount: card.hasProgramme ? 1 : 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    font.pixelSize: 15 * Theme.textScale
                    font.weight: card.row.current ? Font.Bold : Font.Normal
                    color: "white"
                }
                PlainLabel {
                    width: parent.width
                    visible: card.hasProgramme
                    text: card.row.programmeTitle
                    elide: Text.ElideRight
                    font.pixelSize: 12 * Theme.textScale
                    color: Qt.rgba(1, 1, 1, 0.6)
                }
                Rectangle {
                    visible: card.hasProgramme && card.row.programmeProgress >= 0
                    width: parent.width
                    height: 3
                    radius: 1.5
                    color: Qt.rgba(1, 1, 1, 0.15)
                    Rectangle {
                        width: parent.width * Math.max(0, card.row.programmeProgress)
                        height: parent.height
                        radius: 1.5
                        color: Theme.redAccent
                    }
                }
            }
            Text {
                id: playIcon
                textFormat: Text.PlainText
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                width: card.row.current ? implicitWidth : 0
                visible: card.row.current
                text: "\ue037"
                font.family: Theme.iconFont
                font.pixelSize: 22
                color: Theme.redAccent
                Accessible.ignored: true
            }
        }
    }

    Component {
        id: episodeRow
        FocusableCard {
            id: tile
            readonly property var row: parent
            objectName: "qs_" + row.itemIndex
            focus: true
            tvMode: panel.tvMode
            borderRadius: 10
            Accessible.name: row.numberLabel + (row.episodeName.length > 0 ? ", " + row.episodeName : "")
                             + (row.watched ? "" : row.trailing.length > 0 ? ", " + row.trailing : "")
            onTap: panel.quickSelect.chooseRow(row.itemIndex)
            Rectangle {
                anchors.fill: parent
                anchors.margins: 2
                radius: 10
                color: row.current ? Qt.rgba(1, 0x52 / 255, 0x52 / 255, 0.16) : "transparent"
            }
            Rectangle {
                id: accentBar
                anchors.left: parent.left
                anchors.leftMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                width: 3
                height: parent.height - 24
                radius: 1.5
                color: tile.row.current ? Theme.redAccent : "transparent"
            }
            Rectangle {
                id: thumbBox
                anchors.left: accentBar.right
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 96
                height: 54
                radius: 6
                clip: true
                color: Qt.rgba(1, 1, 1, 0.06)
                Image {
                    id: thumb
                    anchors.fill: parent
                    source: tile.row.image
                    sourceSize.width: 288
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    opacity: tile.row.watched && !tile.row.current ? 0.55 : 1
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    visible: thumb.status !== Image.Ready
                    text: "\ue02c"
                    font.family: Theme.iconFont
                    font.pixelSize: 20
                    color: Qt.rgba(1, 1, 1, 0.4)
                    Accessible.ignored: true
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width * tile.row.progress
                    height: 3
                    visible: tile.row.progress > 0
                    color: Theme.redAccent
                }
            }
            Column {
                anchors.left: thumbBox.right
                anchors.leftMargin: 12
                anchors.right: trailingText.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                PlainLabel {
                    width: parent.width
                    text: tile.row.numberLabel
                    elide: Text.ElideRight
                    font.pixelSize: 15 * Theme.textScale
                    font.weight: Font.Bold
                    color: tile.row.current || tile.activeFocus ? "white" : Qt.rgba(1, 1, 1, 0.8)
                }
                PlainLabel {
                    width: parent.width
                    visible: text.length > 0
                    text: tile.row.episodeName
                    elide: Text.ElideRight
                    font.pixelSize: 12 * Theme.textScale
                    color: Qt.rgba(1, 1, 1, 0.6)
                }
                Row {
                    visible: tile.row.current
                    spacing: 4
                    Text {
                        textFormat: Text.PlainText
                        text: "\ue1b8"
                        font.family: Theme.iconFont
                        font.pixelSize: 14
                        color: Theme.redAccent
                        Accessible.ignored: true
                    }
                    PlainLabel {
                        text: L10n.tr.nowPlayingLabel
                        font.pixelSize: 12 * Theme.textScale
                        color: Theme.redAccent
                    }
                }
            }
            Text {
                id: trailingText
                textFormat: Text.PlainText
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: tile.row.watched ? "\ue5ca" : tile.row.trailing
                font.family: tile.row.watched ? Theme.iconFont : Qt.application.font.family
                font.pixelSize: (tile.row.watched ? 20 : 12) * Theme.textScale
                color: tile.row.watched || tile.row.trailingAccent ? Theme.redAccent : Qt.rgba(1, 1, 1, 0.5)
            }
        }
    }
}
