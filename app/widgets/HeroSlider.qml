import QtQuick
import Tivalo

// The large carousel at the top of the home tab: one page per featured title with its
// artwork, its logo (else its name) and tagline, the pages' bars below. Left and right page
// one at a time (a held key moves once), the model advances every 8 s while the slider can
// be seen, and activating it opens the shown title. Empty: a box `emptyHeight` high (100
// unless the owner says).
Item {
    id: slider

    property HeroSliderModel model: null
    property bool tvMode: false
    property real pageHeight: 360
    property real emptyHeight: 100
    readonly property int count: model ? model.count : 0

    implicitHeight: count > 0 ? pageHeight : emptyHeight

    // The advance runs only while the slider can be seen: shown, its window active, and its
    // page not covered by another.
    readonly property bool windowActive: slider.Window.active
    onVisibleChanged: if (model) model.setShown(visible)
    onWindowActiveChanged: if (model) model.setWindowActive(windowActive)
    Component.onCompleted: {
        if (model) {
            model.setShown(visible)
            model.setWindowActive(windowActive)
            model.followRoutes(AppContext.navigator ? AppContext.navigator.routeObserver : null, slider)
            model.firstFrame()
        }
    }

    // The next page's picture, decoded ahead at the page's own width and fill: the page then
    // finds it in the image cache instead of decoding it again (the cache tells pictures
    // apart by their size and fill too).
    Image {
        visible: false
        source: slider.model ? slider.model.aheadImage : ""
        sourceSize.width: slider.tvMode ? 854 : 1280
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
    }

    ListView {
        id: pages
        anchors.fill: parent
        visible: slider.count > 0
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        highlightMoveDuration: 800
        boundsBehavior: Flickable.StopAtBounds
        interactive: !slider.tvMode
        clip: true
        // The pages on either side of the shown one are made ahead and keep their pictures,
        // so paging never decodes a picture the slider decoded a moment before.
        cacheBuffer: Math.max(0, width)
        model: slider.count
        currentIndex: slider.model ? slider.model.index : 0
        onCurrentIndexChanged: if (slider.model && currentIndex !== slider.model.index) slider.model.setIndex(currentIndex)
        delegate: Item {
            id: page
            required property int index
            width: pages.width
            height: pages.height
            Rectangle {
                anchors.fill: parent
                color: Qt.rgba(0, 0, 0, 0.4)
            }
            // Only the shown page and those beside it ask for their pictures (the one ahead
            // is decoded already): pages made while the slider has no width yet, when every
            // page fits in the view, would otherwise each decode theirs at once, and again
            // when they are made anew in reach of the shown page.
            Image {
                anchors.fill: parent
                source: slider.model && page.width > 0 && Math.abs(page.index - slider.model.index) <= 1
                        ? (slider.model.revision, slider.model.imageAt(page.index)) : ""
                sourceSize.width: slider.tvMode ? 854 : 1280
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                smooth: !slider.tvMode
            }
            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    GradientStop { position: 0.45; color: "transparent" }
                    GradientStop { position: 1.0; color: Theme.page }
                }
            }
            Column {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.leftMargin: 20
                anchors.rightMargin: 20
                anchors.bottomMargin: 30
                spacing: 6
                // The title's logo when its record has logos, else its name.
                TmdbLogoImage {
                    id: titleLogo
                    objectName: "heroLogo" + page.index
                    width: parent.width
                    height: 100
                    visible: titleLogo.logos.length > 0
                    logos: slider.model ? (slider.model.revision, slider.model.logosAt(page.index)) : []
                    originalLanguage: slider.model ? (slider.model.revision, slider.model.originalLanguageAt(page.index)) : ""
                    title: slider.model ? (slider.model.revision, slider.model.titleAt(page.index)) : ""
                    fontSize: 24
                }
                Text {
                    objectName: "heroTitle" + page.index
                    visible: !titleLogo.visible
                    textFormat: Text.PlainText
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: slider.model ? (slider.model.revision, slider.model.titleAt(page.index)) : ""
                    color: "white"
                    font.family: Theme.bodyFont
                    font.pixelSize: 28
                    font.bold: true
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: slider.model ? (slider.model.revision, slider.model.taglineAt(page.index)) : ""
                    visible: text.length > 0
                    color: Qt.rgba(1, 1, 1, 0.7)
                    font.family: Theme.bodyFont
                    font.pixelSize: 14 * Theme.textScale
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
        }
    }

    // The one focusable element: activation opens the shown title; the arrows page.
    FocusableCard {
        anchors.fill: parent
        visible: slider.count > 0
        tvMode: slider.tvMode
        hoverHighlight: false
        tvRedTint: false
        borderRadius: 0
        Accessible.name: slider.model ? (slider.model.revision, slider.model.titleAt(slider.model.index)) : ""
        onTap: if (slider.model) slider.model.activate()
        Keys.onPressed: event => {
            if (!slider.model || (event.key !== Qt.Key_Left && event.key !== Qt.Key_Right))
                return
            event.accepted = slider.model.arrowPressed(event.key === Qt.Key_Right, event.isAutoRepeat)
        }
    }

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        spacing: 6
        visible: slider.count > 1
        Repeater {
            model: slider.count
            delegate: Rectangle {
                required property int index
                readonly property bool current: slider.model && slider.model.index === index
                width: current ? 24 : 8
                height: 4
                radius: 2
                color: current ? "white" : Qt.rgba(1, 1, 1, 0.35)
                Behavior on width { NumberAnimation { duration: 300 } }
            }
        }
    }
}
