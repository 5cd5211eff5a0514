import QtQuick
import QtQuick.Controls
import Tivalo

// The frame both detail pages share: the lean-back layout on the TV shell or the scrolling
// layout under a collapsing hero image (chosen again whenever the window or the TV mode
// changes), the leaving layer and the source picker. A back request of any kind goes to
// the page's model, which pops the page after the cloud push. The screens hand in their
// action row and what differs below it.
FocusScope {
    id: frame

    property DetailPageModel detail
    property Component actionRow
    property Component afterActions
    property Component episodes
    property string genresLine
    property bool tvMode: AppContext.tvMode

    function openSourcePicker() { picker.open() }

    Binding { target: frame.detail; property: "tvMode"; value: frame.tvMode }
    Binding { target: frame.detail; property: "windowWidth"; value: frame.width }
    Binding { target: frame.detail; property: "windowHeight"; value: frame.height }

    // Pushed over a page whose control still holds the keyboard, the page's own control
    // that asks for it (Play on a TV) has to take it once the page is shown: a remote has
    // no other way in.
    StackView.onActivated: {
        if (frame.tvMode)
            DirectionalFocus.focusFirstControl(frame)
    }
    Keys.onBackPressed: frame.detail.back()
    Keys.onEscapePressed: frame.detail.back()
    Component.onDestruction: frame.detail.close()

    Connections {
        target: frame.detail
        function onPopRequested() { AppContext.navigator.pop() }
        function onReplaceRequested(page, properties) {
            AppContext.navigator.pop()
            AppContext.navigator.push(page, properties)
        }
        function onPushRequested(page, properties) { AppContext.navigator.push(page, properties) }
    }

    // The loading starts once the first frame is up.
    Timer {
        interval: 0
        running: true
        onTriggered: frame.detail.start()
    }

    Rectangle { anchors.fill: parent; color: Theme.page }

    Loader {
        id: layout
        anchors.fill: parent
        focus: true
        sourceComponent: frame.detail.leanBack ? leanBackLayout : scrollingLayout
    }

    Component {
        id: leanBackLayout
        TvDetailShell {
            objectName: "detail_lean_back"
            DirectionalFocus.enabled: true
            tvMode: frame.tvMode
            backdropUrl: frame.detail.backdropUrl
            rating: frame.detail.rating
            qualities: frame.detail.qualities
            facts: frame.detail.facts
            onBackRequested: frame.detail.back()
            header: TmdbLogoImage {
                width: parent ? parent.width : 0
                height: 96
                logos: frame.detail.logos
                originalLanguage: frame.detail.originalLanguage
                title: frame.detail.title
                centred: false
                fontSize: 40
                // The page's heading for a screen reader, whether the logo or the text shows.
                Accessible.role: Accessible.Heading
                Accessible.name: frame.detail.title
            }
            headerChildren: [
                Text {
                    objectName: "detail_description"
                    textFormat: Text.PlainText
                    width: parent ? parent.width : 0
                    visible: text.length > 0
                    text: frame.detail.description
                    color: Qt.rgba(1, 1, 1, 0.9)
                    font.family: Theme.bodyFont
                    font.pixelSize: 15 * Theme.textScale
                    lineHeight: 1.4
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                },
                Loader { width: parent ? parent.width : 0; sourceComponent: frame.actionRow },
                Loader { width: parent ? parent.width : 0; sourceComponent: frame.afterActions }
            ]
            sections: [
                Loader { width: parent ? parent.width : 0; sourceComponent: frame.episodes },
                DetailTrailerRow { width: parent ? parent.width : 0; inset: 0; detail: frame.detail; tvMode: frame.tvMode },
                DetailCastRow { width: parent ? parent.width : 0; inset: 0; detail: frame.detail; tvMode: frame.tvMode },
                DetailSimilarRow { width: parent ? parent.width : 0; inset: 0; detail: frame.detail; tvMode: frame.tvMode }
            ]
        }
    }

    Component {
        id: scrollingLayout
        Item {
            id: scrolling
            objectName: "detail_scrolling"
            DirectionalFocus.enabled: true
            readonly property real expandedHeight: frame.detail.heroHeight
            readonly property real headerHeight: Math.max(56, expandedHeight - scroll.contentY)

            Flickable {
                id: scroll
                objectName: "detail_scroll"
                anchors.fill: parent
                contentWidth: width
                contentHeight: column.y + column.height + 48
                boundsBehavior: Flickable.DragAndOvershootBounds

                Column {
                    id: column
                    x: 16
                    y: scrolling.expandedHeight
                    width: scroll.width - 32
                    spacing: 16

                    TmdbLogoImage {
                        width: column.width
                        height: 120
                        logos: frame.detail.logos
                        originalLanguage: frame.detail.originalLanguage
                        title: frame.detail.title
                        fontSize: 24
                        Accessible.role: Accessible.Heading
                        Accessible.name: frame.detail.title
                    }
                    Text {
                        textFormat: Text.PlainText
                        width: column.width
                        visible: text.length > 0
                        text: frame.detail.description
                        color: Qt.rgba(1, 1, 1, 0.9)
                        font.family: Theme.bodyFont
                        font.pixelSize: 14 * Theme.textScale
                        lineHeight: 1.5
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                    }
                    Loader { width: column.width; sourceComponent: frame.actionRow }
                    Loader { width: column.width; sourceComponent: frame.afterActions }
                    DetailSourceCard {
                        width: column.width
                        visible: frame.detail.sourceCount > 1 && !frame.detail.wideActions
                        quality: frame.detail.sourceQuality
                        is3D: frame.detail.sourceIs3D
                        countLabel: frame.detail.sourcesLabel
                        name: frame.detail.sourceName
                        group: frame.detail.sourceGroup
                        onTap: frame.openSourcePicker()
                    }
                    Text {
                        textFormat: Text.PlainText
                        width: column.width
                        visible: text.length > 0
                        text: frame.genresLine
                        color: Qt.rgba(1, 1, 1, 0.75)
                        font.family: Theme.bodyFont
                        font.pixelSize: 13 * Theme.textScale
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                    }
                    Text {
                        textFormat: Text.PlainText
                        width: column.width
                        visible: text.length > 0
                        text: frame.detail.summaryLine
                        color: Qt.rgba(1, 1, 1, 0.6)
                        font.family: Theme.bodyFont
                        font.pixelSize: 13 * Theme.textScale
                        font.weight: Font.Medium
                        horizontalAlignment: Text.AlignHCenter
                    }
                    Flow {
                        id: ratings
                        width: Math.min(column.width, implicitWidth)
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: frame.detail.qualities.length > 0 || frame.detail.badgeValue.length > 0
                        spacing: 6
                        Repeater {
                            model: frame.detail.qualities
                            delegate: DetailQualityChip {
                                required property string modelData
                                label: modelData
                            }
                        }
                        Rectangle {
                            visible: frame.detail.badgeValue.length > 0
                            width: badgeRow.implicitWidth + 20
                            height: 28
                            radius: 14
                            color: Qt.rgba(1, 1, 1, 0.1)
                            Accessible.role: Accessible.StaticText
                            Accessible.name: frame.detail.badgeValue + " " + frame.detail.badgeLabel
                            Row {
                                id: badgeRow
                                anchors.centerIn: parent
                                spacing: 6
                                Text {
                                    textFormat: Text.PlainText
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "\ue838"
                                    color: "#FFC53D"
                                    font.family: Theme.iconFont
                                    font.pixelSize: 16
                                    Accessible.ignored: true
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: frame.detail.badgeValue
                                    color: "white"
                                    font.family: Theme.bodyFont
                                    font.pixelSize: 14 * Theme.textScale
                                    font.bold: true
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: frame.detail.badgeLabel
                                    color: Qt.rgba(1, 1, 1, 0.6)
                                    font.family: Theme.bodyFont
                                    font.pixelSize: 11 * Theme.textScale
                                }
                            }
                        }
                    }
                    BusyIndicator {
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: frame.detail.loading
                        running: visible
                        opacity: 0.5
                    }
                    // The rows span the page; their inset lines them up.
                    DetailTrailerRow { x: -column.x; width: scroll.width; detail: frame.detail; tvMode: frame.tvMode }
                    DetailCastRow { x: -column.x; width: scroll.width; detail: frame.detail; tvMode: frame.tvMode }
                    Text {
                        textFormat: Text.PlainText
                        width: column.width
                        visible: text.length > 0 && frame.detail.castLine.length > 0
                                 && frame.detail.castMembers.length === 0
                        text: frame.detail.directorLine
                        color: Theme.redAccent
                        font.family: Theme.bodyFont
                        font.pixelSize: 14 * Theme.textScale
                        font.bold: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                    }
                    Text {
                        textFormat: Text.PlainText
                        width: column.width
                        visible: text.length > 0 && frame.detail.castMembers.length === 0
                        text: frame.detail.castLine
                        color: Qt.rgba(1, 1, 1, 0.6)
                        font.family: Theme.bodyFont
                        font.pixelSize: 13 * Theme.textScale
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                    }
                    Loader {
                        id: episodesSlot
                        width: column.width
                        sourceComponent: frame.episodes
                        // The part of the episodes in the window: the block makes its tiles
                        // only near it.
                        Binding {
                            target: episodesSlot.item
                            when: episodesSlot.item !== null
                            property: "visibleTop"
                            value: scroll.contentY - column.y - episodesSlot.y
                        }
                        Binding {
                            target: episodesSlot.item
                            when: episodesSlot.item !== null
                            property: "visibleBottom"
                            value: scroll.contentY + scroll.height - column.y - episodesSlot.y
                        }
                    }
                    DetailSimilarRow { x: -column.x; width: scroll.width; detail: frame.detail; tvMode: frame.tvMode }
                }
            }

            // The collapsing header: the hero picture, pinned as a 56 px bar when collapsed.
            Item {
                id: header
                width: parent.width
                height: scrolling.headerHeight
                clip: true
                Rectangle { anchors.fill: parent; color: Theme.page }
                ContentImage {
                    anchors.fill: parent
                    opacity: Math.min(1, (scrolling.headerHeight - 56) / 80)
                    imageUrl: frame.detail.heroUrl
                    fit: Image.PreserveAspectCrop
                    memCacheWidth: frame.detail.heroWide ? 1280 : 780
                    fadeInDuration: 250
                    fadeOutDuration: 1000
                    filterQuality: ContentImage.High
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
                        GradientStop { position: 0.0; color: Qt.rgba(0, 0, 0, 0.45) }
                        GradientStop { position: 0.4; color: "transparent" }
                        GradientStop { position: 0.7; color: "transparent" }
                        GradientStop { position: 1.0; color: Theme.page }
                    }
                }
                FocusableCard {
                    id: headerBack
                    objectName: "detail_back"
                    x: 8
                    y: 8
                    width: 40
                    height: 40
                    borderRadius: 20
                    hoverHighlight: false
                    tvMode: frame.tvMode
                    Accessible.name: L10n.tr.goBack
                    onTap: frame.detail.back()
                    Rectangle {
                        anchors.fill: parent
                        radius: 20
                        color: Qt.rgba(0, 0, 0, 0.3)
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
                Text {
                    objectName: "detail_header_title"
                    textFormat: Text.PlainText
                    anchors.left: headerBack.right
                    anchors.leftMargin: 12
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    y: 8
                    height: 40
                    verticalAlignment: Text.AlignVCenter
                    opacity: scrolling.headerHeight <= 141 ? 1 : 0
                    Behavior on opacity {
                        enabled: scroll.contentY > 0
                        NumberAnimation { duration: 200 }
                    }
                    text: frame.detail.title
                    color: "white"
                    font.family: Theme.titleFont
                    font.pixelSize: 18 * Theme.textScale
                    font.bold: true
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
        }
    }

    // The leaving layer: the page waits for the cloud push.
    Rectangle {
        anchors.fill: parent
        visible: frame.detail.isLeaving
        color: Qt.rgba(0, 0, 0, 0.54)
        MouseArea { anchors.fill: parent }
        BusyIndicator {
            anchors.centerIn: parent
            running: parent.visible
        }
    }

    DetailSourcePicker {
        id: picker
        title: frame.detail.sourcesLabel
        options: frame.detail.sourceOptions
        onChosen: (index) => frame.detail.chooseSource(index)
    }
}
