import QtQuick
import Tivalo

// The horizontal strip of one season's episode cards, with the overview of the focused card
// under it. It knows no episodes: `model` gives one row per card with the roles `number`
// (shown when the picture fails), `label`, `title`, `subtitle`, `overview`, `image`,
// `progress` (0..1) and `watched`, and the owner acts on the card's position in the strip.
// The focused card scrolls to the middle of the strip (never past its ends); Left and Right
// move card by card, OK plays, the menu key or a long press (on a remote: OK held) asks for
// the card's menu. The cards are built only near the visible part; `focusCurrent` reaches
// any of them. A new number of cards starts again at `initialIndex`.
FocusScope {
    id: rail
    objectName: "episode_rail"

    property var model
    property int initialIndex: 0
    property bool tvMode: false
    // Drawn at the right end of each card's bottom line, scaled into 34 x 30; the view made
    // declares and gets the card's `position` and its model `row`.
    property Component trailing: null
    // The position of the current card: where focus goes back to.
    property int current: 0
    readonly property int count: strip.count
    // The overview of the current card, shown under the strip.
    property string currentOverview

    signal play(int position)
    signal menu(int position)

    // Puts keyboard focus on the current card (clamped to the cards there are); nothing
    // without cards.
    function focusCurrent() {
        if (strip.count === 0)
            return
        rail.focusCard(EpisodeRailRules.clampIndex(rail.current, strip.count))
    }

    function focusCard(position) {
        let card = strip.itemAtIndex(position)
        if (!card) {
            // Not built yet: bring it into the strip first.
            rail.scrollTo(position, false)
            strip.forceLayout()
            card = strip.itemAtIndex(position)
        }
        if (card)
            card.forceActiveFocus(Qt.TabFocusReason)
    }

    function extent() { return Math.max(0, strip.contentWidth - strip.width) }

    function scrollTo(position, animate) {
        if (strip.width <= 0)
            return
        const x = strip.originX + EpisodeRailRules.scrollTarget(position, strip.width, rail.extent())
        scroller.stop()
        if (animate && Math.abs(x - strip.contentX) > 0.5) {
            scroller.to = x
            scroller.start()
        } else {
            strip.contentX = x
        }
    }

    function cardFocused(position) {
        if (rail.current !== position)
            rail.current = position
        rail.scrollTo(position, true)
        rail.revealInPage()
    }

    // The page around the rail scrolls just enough to show the whole strip.
    function revealInPage() {
        for (let p = rail.parent; p; p = p.parent) {
            if (p.contentItem !== undefined && p.contentY !== undefined && p.contentHeight !== undefined) {
                const top = rail.mapToItem(p.contentItem, 0, 0).y - 24
                const bottom = top + rail.height + 48
                if (top < p.contentY)
                    p.contentY = Math.max(0, top)
                else if (bottom > p.contentY + p.height)
                    p.contentY = Math.max(0, Math.min(p.contentHeight - p.height, bottom - p.height))
                return
            }
        }
    }

    // A new number of cards (another season): the initial card again, without animation,
    // once the strip has laid the new cards out.
    function restart() {
        rail.current = EpisodeRailRules.clampIndex(rail.initialIndex, strip.count)
        jump.restart()
    }

    width: parent ? parent.width : 0
    height: strip.count > 0 ? strip.height + overviewArea.height : 0
    visible: strip.count > 0

    Timer {
        id: jump
        interval: 0
        onTriggered: rail.scrollTo(rail.current, false)
    }

    ListView {
        id: strip
        objectName: "episode_rail_strip"
        width: rail.width
        height: EpisodeRailRules.stripHeight
        orientation: ListView.Horizontal
        spacing: EpisodeRailRules.gap
        clip: true
        model: rail.model
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: 2 * (EpisodeRailRules.cardWidth + EpisodeRailRules.gap)
        reuseItems: false
        keyNavigationEnabled: false
        highlightFollowsCurrentItem: false
        onCountChanged: rail.restart()
        onWidthChanged: if (strip.count > 0) jump.restart()

        NumberAnimation {
            id: scroller
            target: strip
            property: "contentX"
            duration: EpisodeRailRules.scrollMs
            easing.type: Easing.OutCubic
        }

        delegate: FocusableCard {
            id: card
            required property int index
            required property int number
            required property string label
            required property string title
            required property string subtitle
            required property string overview
            required property string image
            required property real progress
            required property bool watched
            required property var model
            readonly property string cardTitle: EpisodeRailRules.cardTitle(card.label, card.title)
            readonly property int percent: EpisodeRailRules.barPercent(card.progress, card.watched)
            // Not before the card is complete: its roles arrive one by one while it is made.
            property bool made: false
            readonly property bool isCurrent: card.made && card.index === rail.current

            objectName: "episodeCard" + card.index
            width: EpisodeRailRules.cardWidth
            height: EpisodeRailRules.stripHeight
            borderRadius: 10
            tvMode: rail.tvMode
            hoverHighlight: false
            Accessible.name: card.subtitle.length > 0 ? card.cardTitle + ", " + card.subtitle : card.cardTitle

            onTap: rail.play(card.index)
            onLongPress: rail.menu(card.index)
            onActiveFocusChanged: if (card.activeFocus) rail.cardFocused(card.index)
            // The current card tells the rail its overview.
            onIsCurrentChanged: if (card.isCurrent) rail.currentOverview = card.overview
            onOverviewChanged: if (card.isCurrent) rail.currentOverview = card.overview
            Component.onCompleted: card.made = true

            Keys.onLeftPressed: (event) => {
                event.accepted = true
                if (card.index > 0)
                    rail.focusCard(card.index - 1)
            }
            Keys.onRightPressed: (event) => {
                event.accepted = true
                if (card.index < strip.count - 1)
                    rail.focusCard(card.index + 1)
            }
            // Down goes to the card's trailing control, Up from it back to the card.
            Keys.onDownPressed: (event) => {
                const view = trail.item as Item
                event.accepted = card.activeFocus && view !== null && view.visible && view.enabled
                if (event.accepted)
                    view.forceActiveFocus(Qt.TabFocusReason)
            }
            Keys.onUpPressed: (event) => {
                event.accepted = !card.activeFocus
                if (event.accepted)
                    card.forceActiveFocus(Qt.TabFocusReason)
            }
            Keys.onMenuPressed: (event) => {
                event.accepted = true
                rail.menu(card.index)
            }

            Item {
                id: picture
                width: EpisodeRailRules.cardWidth
                height: EpisodeRailRules.cardHeight
                Rectangle {
                    anchors.fill: parent
                    radius: 10
                    color: Qt.rgba(1, 1, 1, 0.06)
                }
                ContentImage {
                    id: still
                    anchors.fill: parent
                    opacity: card.watched ? 0.5 : 1
                    imageUrl: card.image
                    fit: Image.PreserveAspectCrop
                    memCacheWidth: 512
                    fadeInDuration: rail.tvMode ? 0 : 500
                    fadeOutDuration: 1000
                    filterQuality: ContentImage.Low
                    Accessible.ignored: true
                    errorWidget: Component {
                        Rectangle {
                            color: Qt.rgba(1, 1, 1, 0.05)
                            Text {
                                textFormat: Text.PlainText
                                anchors.centerIn: parent
                                text: card.number
                                color: Qt.rgba(1, 1, 1, 0.5)
                                font.family: Theme.titleFont
                                font.pixelSize: 34
                                font.bold: true
                            }
                        }
                    }
                }
                Text {
                    objectName: "episodeCardNumber"
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    visible: card.image.length === 0
                    text: card.number
                    color: Qt.rgba(1, 1, 1, 0.5)
                    font.family: Theme.titleFont
                    font.pixelSize: 34
                    font.bold: true
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 10
                    gradient: Gradient {
                        GradientStop { position: 0.45; color: "transparent" }
                        GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.85) }
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    x: 10
                    width: parent.width - 20
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 9
                    text: card.cardTitle
                    color: "white"
                    font.family: Theme.bodyFont
                    font.pixelSize: 13.5 * Theme.textScale
                    font.bold: true
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Rectangle {
                    objectName: "episodeCardWatched"
                    visible: card.watched
                    anchors.top: parent.top
                    anchors.right: parent.right
                    anchors.margins: 8
                    width: 22
                    height: 22
                    radius: 11
                    color: Theme.greenAccent
                    Text {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: "\ue5ca"
                        color: "black"
                        font.family: Theme.iconFont
                        font.pixelSize: 16
                        Accessible.ignored: true
                    }
                }
            }
            // The part watched: red for the share, faint for the rest.
            Row {
                id: bar
                objectName: "episodeCardBar"
                readonly property int percent: card.percent
                y: picture.height + 6
                width: picture.width
                height: 3
                Rectangle {
                    visible: card.percent > 0
                    width: bar.width * card.percent / 100
                    height: bar.height
                    color: Theme.redAccent
                }
                Rectangle {
                    visible: card.percent < 100
                    width: bar.width * (100 - card.percent) / 100
                    height: bar.height
                    color: Qt.rgba(1, 1, 1, 0.18)
                }
            }
            Item {
                y: bar.y + bar.height + 6
                width: picture.width
                height: 30
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - (trail.item ? 40 : 0)
                    text: card.subtitle
                    color: Qt.rgba(1, 1, 1, 0.55)
                    font.family: Theme.bodyFont
                    font.pixelSize: 12 * Theme.textScale
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Loader {
                    id: trail
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 34
                    height: 30
                    sourceComponent: rail.trailing
                    onLoaded: {
                        const item = trail.item
                        const fit = Math.min(1, 34 / Math.max(1, item.width), 30 / Math.max(1, item.height))
                        item.scale = fit
                        item.anchors.centerIn = trail
                    }
                    Binding {
                        target: trail.item
                        property: "position"
                        value: card.index
                        when: trail.status === Loader.Ready
                    }
                    Binding {
                        target: trail.item
                        property: "row"
                        value: card.model
                        when: trail.status === Loader.Ready
                    }
                }
            }
        }
    }

    // The focused card's overview, cross-faded when another card takes the focus.
    Item {
        id: overviewArea
        objectName: "episode_rail_overview"
        readonly property string text: rail.currentOverview
        property bool showFirst: true
        y: strip.height
        width: rail.width
        height: overviewArea.text.length > 0 ? Math.max(first.implicitHeight, second.implicitHeight) + 6 : 22
        onTextChanged: {
            if (overviewArea.showFirst)
                second.text = overviewArea.text
            else
                first.text = overviewArea.text
            overviewArea.showFirst = !overviewArea.showFirst
        }
        Text {
            id: first
            textFormat: Text.PlainText
            y: 6
            width: overviewArea.width - 40
            opacity: overviewArea.showFirst ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: EpisodeRailRules.overviewFadeMs } }
            color: Qt.rgba(1, 1, 1, 0.62)
            font.family: Theme.bodyFont
            font.pixelSize: 13 * Theme.textScale
            lineHeight: 1.4
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Text {
            id: second
            textFormat: Text.PlainText
            y: 6
            width: overviewArea.width - 40
            opacity: overviewArea.showFirst ? 0 : 1
            Behavior on opacity { NumberAnimation { duration: EpisodeRailRules.overviewFadeMs } }
            color: Qt.rgba(1, 1, 1, 0.62)
            font.family: Theme.bodyFont
            font.pixelSize: 13 * Theme.textScale
            lineHeight: 1.4
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
}
