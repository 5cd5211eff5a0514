import QtQuick
import Tivalo

// The lean-back detail page: the backdrop on the right under two scrims, a top block with
// the title header, the rating row, the caller's header views and the facts card, the
// caller's sections below, and a round back button. Arrow-up moves focus to the control
// above, else scrolls the page 360 px higher; focus coming back into the top block from
// below scrolls the page to its top.
Item {
    id: shell

    property string backdropUrl
    property bool tvMode: false
    property real rating: 0
    property var qualities: []
    property var facts: []
    property alias header: headerSlot.data
    property alias headerChildren: headerColumn.data
    property alias sections: sectionColumn.data
    readonly property alias page: page
    signal backRequested()

    Rectangle { anchors.fill: parent; color: Theme.page }

    ContentImage {
        id: backdrop
        anchors.top: parent.top
        anchors.right: parent.right
        width: parent.width * 0.84
        height: parent.height * 0.9
        imageUrl: shell.backdropUrl
        fit: Image.PreserveAspectCrop
        verticalAlignment: Image.AlignTop
        memCacheWidth: 1280
        fadeInDuration: shell.tvMode ? 0 : 300
        fadeOutDuration: 1000
        filterQuality: ContentImage.Low
        Accessible.ignored: true
        placeholder: Component { Rectangle { color: "#220606" } }
        errorWidget: Component {
            Rectangle {
                color: "#220606"
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: "\ue43a"
                    color: Qt.rgba(1, 1, 1, 0.24)
                    font.family: Theme.iconFont
                    font.pixelSize: 48
                }
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: Theme.page }
            GradientStop { position: 0.30; color: Qt.rgba(Theme.page.r, Theme.page.g, Theme.page.b, 0.96) }
            GradientStop { position: 0.58; color: Qt.rgba(Theme.page.r, Theme.page.g, Theme.page.b, 0.60) }
            GradientStop { position: 1.0; color: Qt.rgba(Theme.page.r, Theme.page.g, Theme.page.b, 0.15) }
        }
    }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: "transparent" }
            GradientStop { position: 0.42; color: Qt.rgba(Theme.page.r, Theme.page.g, Theme.page.b, 0.20) }
            GradientStop { position: 0.78; color: Qt.rgba(Theme.page.r, Theme.page.g, Theme.page.b, 0.88) }
            GradientStop { position: 1.0; color: Theme.page }
        }
    }

    // The scrolling content shows below the back button's corner, so that nothing scrolled
    // up passes under the button; at the top the page looks the same, its top block still
    // 96 px from the top edge.
    readonly property real scrollTop: backButton.y + backButton.height + 8

    Flickable {
        id: page
        objectName: "detail_shell_page"
        anchors.fill: parent
        anchors.topMargin: shell.scrollTop
        contentWidth: width
        contentHeight: content.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        NumberAnimation {
            id: scroller
            target: page
            property: "contentY"
            easing.type: Easing.OutCubic
        }

        Column {
            id: content
            width: page.width

            Keys.onPressed: (event) => {
                if (event.key !== Qt.Key_Up)
                    return
                const focused = shell.Window.activeFocusItem
                if (!focused) {
                    event.accepted = false
                    return
                }
                if (DetailViews.moveFocusUp(focused)) {
                    event.accepted = true
                    return
                }
                if (page.contentY > 0) {
                    scroller.stop()
                    scroller.duration = 220
                    scroller.to = DetailViews.upScrollTarget(page.contentY, Math.max(0, page.contentHeight - page.height))
                    scroller.start()
                    event.accepted = true
                    return
                }
                event.accepted = false
            }

            FocusScope {
                id: topBlock
                x: 56
                width: content.width - 112
                height: topRow.y + topRow.height + 30
                onActiveFocusChanged: {
                    if (topBlock.activeFocus && page.contentY > 0) {
                        scroller.stop()
                        scroller.duration = 240
                        scroller.to = 0
                        scroller.start()
                    }
                }

                Row {
                    id: topRow
                    y: 96 - shell.scrollTop
                    spacing: 0
                    Column {
                        id: mainColumn
                        width: Math.min(shell.facts.length > 0 ? 600 : 780,
                                        topBlock.width - (shell.facts.length > 0 ? 32 + factsCard.width : 0))
                        Item {
                            id: headerSlot
                            width: mainColumn.width
                            height: 96
                        }
                        Item {
                            width: 1
                            height: ratingRow.visible ? 14 : 0
                        }
                        DetailRatingRow {
                            id: ratingRow
                            visible: shell.rating > 0 || shell.qualities.length > 0
                            rating: shell.rating
                            qualities: shell.qualities
                        }
                        Item { width: 1; height: 18 }
                        Column {
                            id: headerColumn
                            width: mainColumn.width
                            spacing: 16
                        }
                    }
                    Item {
                        width: factsCard.visible ? 32 : 0
                        height: 1
                    }
                    DetailFactsCard {
                        id: factsCard
                        objectName: "detail_facts"
                        y: 8
                        visible: shell.facts.length > 0
                        facts: shell.facts
                    }
                }
            }
            Column {
                id: sectionColumn
                x: 56
                width: content.width - 112
                spacing: 24
            }
            Item { width: 1; height: 64 }
        }
    }

    FocusableCard {
        id: backButton
        objectName: "detail_back"
        x: 22
        y: 22
        width: 40
        height: 40
        borderRadius: 20
        hoverHighlight: false
        tvRedTint: false
        tvMode: shell.tvMode
        activeNotifier: ActiveNotifier {}
        Accessible.name: L10n.tr.goBack
        onTap: shell.backRequested()

        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Qt.rgba(0, 0, 0, 0.45)
            border.width: 1.5
            border.color: backButton.hovered || backButton.focused ? "white" : Qt.rgba(1, 1, 1, 0.12)
            Behavior on border.color { ColorAnimation { duration: 140 } }
        }
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: "\ue5c4"
            color: "white"
            font.family: Theme.iconFont
            font.pixelSize: 22
            Accessible.ignored: true
        }
    }
}
