import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tivalo

// The root screen after a profile opens: the body (loading, empty or the tabs), the
// navigation chrome for TV, desktop and narrow windows, the offline banner and the warm-up
// curtain. Every decision is the model's; this file only lays it out.
Item {
    id: page
    objectName: "main_dashboard"
    focus: true

    MainDashboardModel {
        id: dashboard
        // The window's own size: in TV mode the page is laid out on the TV canvas, but the
        // window class is the window's.
        windowWidth: page.Window.width
        windowHeight: page.Window.height
        onExitRequested: exitDialog.open()
        onToastSuccess: (title, message) => ToastService.showSuccess(page, title, message)
    }

    // The start task runs once the first frame is out. A remote finds the focus on a
    // control from the start (the current tab's pill once the navigation shows), and again
    // whenever the body or the navigation is rebuilt under it.
    Timer {
        interval: 0
        running: true
        onTriggered: {
            dashboard.firstFrame()
            page.focusFirstControl()
        }
    }
    StackView.onActivated: page.focusFirstControl()
    // A second after the first frame, once the start task's first loads are under way, the
    // settings page is loaded and compiled off the GUI thread: opening it then only makes
    // its objects.
    Timer {
        interval: 1000
        running: true
        onTriggered: dashboard.prepareSettings()
    }
    // Half a second later the detail pages a card opens are loaded and compiled the same way.
    Timer {
        interval: 1500
        running: true
        onTriggered: dashboard.prepareDetailPages()
    }

    function focusFirstControl() {
        if (dashboard.tvMode)
            DirectionalFocus.focusFirstControl(page)
    }

    // Selects a tab by its id, as the chrome does.
    function selectTab(tabId) {
        dashboard.selectTab(tabId)
    }

    // The curtain swallows every key nobody below took while it covers the screen.
    Keys.onPressed: event => {
        if (dashboard.curtainVisible)
            event.accepted = true
    }
    Keys.onBackPressed: dashboard.back()
    Keys.onEscapePressed: dashboard.back()

    Rectangle {
        anchors.fill: parent
        color: Theme.page
    }

    Loader {
        id: body
        anchors.fill: parent
        sourceComponent: dashboard.body === "loading" ? loadingView
                       : dashboard.body === "empty" ? emptyView : contentView
        onLoaded: page.focusFirstControl()
    }

    Component {
        id: loadingView
        Item {
            Column {
                anchors.centerIn: parent
                spacing: 24
                TivaloLoader {
                    anchors.horizontalCenter: parent.horizontalCenter
                    size: 72
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: dashboard.loadingMessage
                    color: Qt.rgba(1, 1, 1, 0.7)
                    font.family: Theme.bodyFont
                    font.pixelSize: 16 * Theme.textScale
                    font.weight: Font.Medium
                }
            }
        }
    }

    Component {
        id: emptyView
        Item {
            objectName: "dashboard_empty"
            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 560)
                spacing: 14
                Text {
                    textFormat: Text.PlainText
                    Layout.alignment: Qt.AlignHCenter
                    text: "\ue88e" // info
                    color: Qt.rgba(1, 1, 1, 0.3)
                    font.family: Theme.iconFont
                    Accessible.ignored: true
                    font.pixelSize: 64
                }
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: dashboard.emptyTitle
                    color: "white"
                    font.family: Theme.titleFont
                    font.pixelSize: 24 * Theme.textScale
                    font.bold: true
                }
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: dashboard.emptyLine
                    color: Qt.rgba(1, 1, 1, 0.7)
                    font.family: Theme.bodyFont
                    font.pixelSize: 15 * Theme.textScale
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 12
                    ActionButton {
                        focus: true
                        text: dashboard.hasPlaylists ? L10n.tr.editPlaylist : L10n.tr.addPlaylist
                        onClicked: dashboard.openPlaylistEditor()
                    }
                    ActionButton {
                        text: L10n.tr.tryAgain
                        accent: true
                        onClicked: dashboard.tryAgain()
                    }
                }
                ActionButton {
                    Layout.alignment: Qt.AlignHCenter
                    text: L10n.tr.settings
                    onClicked: dashboard.openSettings()
                }
            }
        }
    }

    Component {
        id: contentView
        Item {
            // The four main tabs stay alive once built; only the selected one is visible.
            Item {
                anchors.fill: parent
                anchors.topMargin: dashboard.contentTopInset
                Repeater {
                    model: dashboard.mainTabs
                    delegate: Loader {
                        id: tabSlot
                        required property string modelData
                        anchors.top: parent.top
                        anchors.bottom: parent.bottom
                        // A hidden tab, or every tab while another page covers the dashboard,
                        // keeps its layout while the window is resized and takes the new width
                        // when it is shown again: a drag across a layout step relays out only
                        // what is seen. A tab made while hidden (warmed) is made at the width
                        // of the moment.
                        Binding on width {
                            value: tabSlot.parent ? tabSlot.parent.width : 0
                            when: tabSlot.visible
                            restoreMode: Binding.RestoreNone
                        }
                        function takeWidthIfHidden() {
                            if (!visible && parent)
                                width = parent.width
                        }
                        Component.onCompleted: takeWidthIfHidden()
                        onActiveChanged: takeWidthIfHidden()
                        visible: dashboard.currentTab === modelData
                        active: visible || dashboard.warmTabs.indexOf(modelData) >= 0
                        focus: visible
                        sourceComponent: modelData === "Ev" ? homeTab
                                       : modelData === "Canlı TV" ? liveTab
                                       : modelData === "Filmler" ? moviesTab
                                       : modelData === "Diziler" ? seriesTab
                                       : tabNotReady
                        onLoaded: dashboard.warmTab(modelData)
                    }
                }
                Loader {
                    anchors.fill: parent
                    active: dashboard.mainTabs.indexOf(dashboard.currentTab) < 0
                    sourceComponent: dashboard.currentTab === "Favoriler" ? favoritesTab
                                   : dashboard.currentTab === "İndirilenler" || !dashboard.isOnline ? downloadsTab
                                   : tabNotReady
                }
            }
        }
    }

    Component {
        id: homeTab
        HomeScreen {
            tvMode: dashboard.tvMode
            topSpace: dashboard.tvMode ? 16 : (page.width > 600 ? 120 : 140)
        }
    }
    Component {
        id: liveTab
        LiveTvScreen {}
    }
    Component {
        id: moviesTab
        MoviesScreen {}
    }
    Component {
        id: seriesTab
        SeriesScreen {}
    }

    // A tab whose screen has no content yet.
    Component {
        id: tabNotReady
        Item {
            Column {
                anchors.centerIn: parent
                spacing: 12
                Text {
                    textFormat: Text.PlainText
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "\ue88e"
                    color: Qt.rgba(1, 1, 1, 0.3)
                    font.family: Theme.iconFont
                    Accessible.ignored: true
                    font.pixelSize: 64
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: L10n.tr.contentNotFound
                    color: Qt.rgba(1, 1, 1, 0.7)
                    font.family: Theme.bodyFont
                    font.pixelSize: 16 * Theme.textScale
                }
            }
        }
    }

    Component {
        id: favoritesTab
        Flickable {
            contentHeight: favColumn.implicitHeight
            boundsBehavior: Flickable.DragAndOvershootBounds
            Column {
                id: favColumn
                width: parent.width
                Item {
                    width: 1
                    height: dashboard.tvMode ? 16 : (dashboard.topBar === "cover" ? 72 : (page.width > 600 ? 120 : 140))
                }
                Text {
                    textFormat: Text.PlainText
                    visible: !dashboard.hasFavorites
                    width: parent.width
                    topPadding: 100
                    horizontalAlignment: Text.AlignHCenter
                    text: L10n.tr.noFavoritesYet
                    color: Qt.rgba(1, 1, 1, 0.7)
                    font.family: Theme.bodyFont
                    font.pixelSize: 16 * Theme.textScale
                }
                PosterRow { width: parent.width; row: dashboard.favoriteMovies; wide: page.width > 600; tvMode: dashboard.tvMode }
                PosterRow { width: parent.width; row: dashboard.favoriteSeries; wide: page.width > 600; tvMode: dashboard.tvMode }
                PosterRow { width: parent.width; row: dashboard.favoriteLive; wide: page.width > 600; tvMode: dashboard.tvMode }
                Item { width: 1; height: 60 }
            }
        }
    }

    // The downloads tab, also the whole page while offline.
    Component {
        id: downloadsTab
        DownloadsScreen { focus: true }
    }

    // The top chrome.
    Loader {
        id: topChrome
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        active: dashboard.topBar !== "none"
        sourceComponent: dashboard.topBar === "tv" ? tvTop : glassTop
        onLoaded: page.focusFirstControl()
    }

    Component {
        id: tvTop
        TvTopNav {
            currentTab: dashboard.currentTab
            profileName: dashboard.profileName
            onTabSelected: tabId => dashboard.selectTab(tabId)
            onSearch: dashboard.openSearch()
            onProfile: dashboard.openProfiles()
            onSettings: dashboard.openSettings()
        }
    }

    Component {
        id: glassTop
        Item {
            objectName: "dashboard_top_bar"
            height: 14 + 64
            // What scrolls beneath the bar is hidden, not seen through it: the page's colour
            // lies behind the bar and its margins and fades out just below it.
            Rectangle {
                objectName: "dashboard_top_backdrop"
                anchors.fill: parent
                anchors.bottomMargin: -18
                gradient: Gradient {
                    GradientStop { position: 0.0; color: Theme.page }
                    GradientStop { position: 0.82; color: Theme.page }
                    GradientStop { position: 1.0; color: "transparent" }
                }
            }
            Rectangle {
                id: bar
                anchors.fill: parent
                anchors.leftMargin: 20
                anchors.rightMargin: 20
                anchors.topMargin: 14
                radius: 20
                color: Qt.rgba(0.08, 0.08, 0.1, 0.82)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.08)

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 12
                    spacing: 10

                    Image {
                        Layout.preferredWidth: dashboard.topBar === "cover" ? 26 : 34
                        Layout.preferredHeight: Layout.preferredWidth
                        source: "qrc:/assets/icon/foreground.png"
                        sourceSize.width: 68
                        fillMode: Image.PreserveAspectFit
                    }
                    // Desktop: greeting and profile name; mobile and offline: the product name.
                    Column {
                        visible: dashboard.topBar === "desktop" && dashboard.profileName.length > 0
                        Layout.preferredWidth: 160
                        Text {
                            textFormat: Text.PlainText
                            text: dashboard.greeting + ","
                            color: Qt.rgba(1, 1, 1, 0.6)
                            font.family: Theme.bodyFont
                            font.pixelSize: 12 * Theme.textScale
                        }
                        Text {
                            textFormat: Text.PlainText
                            width: 160
                            text: dashboard.profileName
                            color: "white"
                            font.family: Theme.bodyFont
                            font.pixelSize: 15 * Theme.textScale
                            font.bold: true
                            elide: Text.ElideRight
                        }
                    }
                    Text {
                        textFormat: Text.PlainText
                        visible: dashboard.topBar === "mobile" || dashboard.topBar === "offline"
                        Layout.fillWidth: true
                        text: "Tivalo"
                        color: "white"
                        font.family: Theme.titleFont
                        font.pixelSize: 20 * Theme.textScale
                        font.bold: true
                        elide: Text.ElideRight
                    }
                    Item {
                        visible: dashboard.topBar === "desktop" || dashboard.topBar === "cover"
                        Layout.fillWidth: true
                    }
                    // Desktop: the four main tab items in the middle.
                    Row {
                        visible: dashboard.topBar === "desktop"
                        spacing: 6
                        Repeater {
                            model: dashboard.mainTabs
                            delegate: FocusableCard {
                                id: tabItem
                                required property string modelData
                                readonly property bool selected: dashboard.currentTab === modelData
                                width: modelData === "Ev" ? 48 : tabText.implicitWidth + 32
                                height: 38
                                borderRadius: 19
                                tvMode: dashboard.tvMode
                                hoverHighlight: false
                                Accessible.name: dashboard.tabLabel(modelData)
                                onTap: dashboard.selectTab(modelData)
                                Rectangle {
                                    anchors.fill: parent
                                    radius: 19
                                    opacity: tabItem.selected ? 1 : 0
                                    gradient: Gradient {
                                        orientation: Gradient.Horizontal
                                        GradientStop { position: 0.0; color: Theme.brandRedLight }
                                        GradientStop { position: 1.0; color: Theme.brandRedDark }
                                    }
                                    Behavior on opacity { NumberAnimation { duration: 300 } }
                                }
                                // The home tab shows a house (the icon face has no bold), the
                                // others their label; the tab item carries the name.
                                Text {
                                    visible: tabItem.modelData === "Ev"
                                    textFormat: Text.PlainText
                                    Accessible.ignored: true
                                    anchors.centerIn: parent
                                    text: "\ue88a"
                                    color: tabItem.selected ? "white" : Qt.rgba(1, 1, 1, 0.65)
                                    font.family: Theme.iconFont
                                    font.pixelSize: 22
                                }
                                Text {
                                    id: tabText
                                    visible: tabItem.modelData !== "Ev"
                                    textFormat: Text.PlainText
                                    Accessible.ignored: true
                                    anchors.centerIn: parent
                                    text: dashboard.tabLabel(tabItem.modelData)
                                    color: tabItem.selected ? "white" : Qt.rgba(1, 1, 1, 0.65)
                                    font.family: Theme.bodyFont
                                    font.pixelSize: 14 * Theme.textScale
                                    font.bold: tabItem.selected
                                }
                            }
                        }
                    }
                    Item {
                        visible: dashboard.topBar === "desktop"
                        Layout.fillWidth: true
                    }
                    // The action icons: bookmark, downloads, settings, search (cover: search only;
                    // offline: settings only).
                    Repeater {
                        model: dashboard.topBar === "cover" ? ["searchAction"]
                             : dashboard.topBar === "offline" ? ["settingsAction"]
                             : ["bookmarkAction", "downloadsAction", "settingsAction", "searchAction"]
                        delegate: FocusableCard {
                            id: action
                            required property string modelData
                            implicitWidth: 40
                            implicitHeight: 40
                            borderRadius: 20
                            tvMode: dashboard.tvMode
                            // Named for screen readers and, on the desktop, in a tooltip.
                            readonly property string name: modelData === "bookmarkAction" ? L10n.tr.myList2
                                        : modelData === "downloadsAction" ? dashboard.tabLabel("İndirilenler")
                                        : modelData === "settingsAction" ? dashboard.tabLabel("Ayarlar")
                                        : L10n.tr.search
                            Accessible.name: name
                            hoverHighlight: !dashboard.tvMode
                            ToolTip.visible: hovered && !dashboard.tvMode
                            ToolTip.delay: 600
                            ToolTip.text: name
                            onTap: {
                                if (modelData === "bookmarkAction")
                                    dashboard.selectTab("Favoriler")
                                else if (modelData === "downloadsAction")
                                    dashboard.selectTab("İndirilenler")
                                else if (modelData === "settingsAction")
                                    dashboard.openSettings()
                                else
                                    dashboard.openSearch()
                            }
                            Text {
                                textFormat: Text.PlainText
                                anchors.centerIn: parent
                                text: action.modelData === "bookmarkAction" ? "\ue867"
                                    : action.modelData === "downloadsAction" ? "\ue2c4" // file_download, as on the TV bar
                                    : action.modelData === "settingsAction" ? "\ue8b8" : "\ue8b6"
                                color: "white"
                                font.family: Theme.iconFont
                                Accessible.ignored: true
                                font.pixelSize: 22
                            }
                        }
                    }
                }
            }
        }
    }

    // The bottom chrome: the glass bar of the four main tabs, or the offline banner.
    Loader {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        active: dashboard.bottomBar !== "none"
        sourceComponent: dashboard.bottomBar === "glass" ? glassBottom : offlineBanner
    }

    Component {
        id: glassBottom
        Item {
            objectName: "dashboard_bottom_bar"
            height: 64 + 28
            Rectangle {
                id: bottomBar
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                anchors.bottomMargin: 16
                anchors.topMargin: 12
                radius: 24
                color: Qt.rgba(0.08, 0.08, 0.1, 0.88)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.08)

                readonly property real slot: width / 4
                readonly property int selectedIndex: dashboard.mainTabs.indexOf(dashboard.bottomSelected)

                Rectangle {
                    x: bottomBar.selectedIndex * bottomBar.slot + 6
                    y: 6
                    width: bottomBar.slot - 12
                    height: parent.height - 12
                    radius: height / 2
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0.0; color: Theme.brandRedLight }
                        GradientStop { position: 1.0; color: Theme.brandRedDark }
                    }
                    Behavior on x { NumberAnimation { duration: 320; easing.type: Easing.OutCubic } }
                }
                Row {
                    anchors.fill: parent
                    Repeater {
                        model: dashboard.mainTabs
                        delegate: FocusableCard {
                            id: slotItem
                            required property string modelData
                            required property int index
                            readonly property bool selected: bottomBar.selectedIndex === index
                            Accessible.name: dashboard.tabLabel(modelData)
                            width: bottomBar.slot
                            height: bottomBar.height
                            hoverHighlight: false
                            onTap: dashboard.selectTab(modelData)
                            Row {
                                anchors.centerIn: parent
                                spacing: 6
                                Text {
                                    textFormat: Text.PlainText
                                    text: ["\ue88a", "\ue639", "\ue02c", "\ue333"][slotItem.index]
                                    color: "white"
                                    font.family: Theme.iconFont
                                    Accessible.ignored: true
                                    font.pixelSize: 20
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    visible: slotItem.selected
                                    width: Math.min(implicitWidth, bottomBar.slot - 48)
                                    text: dashboard.tabLabel(slotItem.modelData)
                                    color: "white"
                                    font.family: Theme.bodyFont
                                    font.pixelSize: 12 * Theme.textScale
                                    font.bold: true
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: offlineBanner
        Rectangle {
            objectName: "dashboard_offline_banner"
            height: 44
            color: "#8b1a1a"
            Row {
                anchors.centerIn: parent
                spacing: 10
                Text {
                    textFormat: Text.PlainText
                    text: "\ue648" // wifi_off
                    color: "white"
                    font.family: Theme.iconFont
                    Accessible.ignored: true
                    font.pixelSize: 20
                }
                Text {
                    textFormat: Text.PlainText
                    text: L10n.tr.offlineModeOnlyDownloads
                    color: "white"
                    font.family: Theme.bodyFont
                    font.pixelSize: 14 * Theme.textScale
                }
            }
        }
    }

    // The warm-up curtain: it covers everything until the catalogue's own rows (or its
    // error) can be shown, then fades out over 350 ms and leaves.
    Loader {
        anchors.fill: parent
        active: !dashboard.curtainRemoved
        sourceComponent: Item {
            objectName: "dashboard_curtain"
            opacity: dashboard.curtainVisible ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 350 } }
            onOpacityChanged: {
                if (opacity === 0 && !dashboard.curtainVisible)
                    dashboard.curtainFaded()
            }
            MouseArea {
                anchors.fill: parent
                enabled: dashboard.curtainVisible
                acceptedButtons: Qt.AllButtons
                hoverEnabled: true
            }
            BrandLoadingBackdrop {
                anchors.fill: parent
                BrandLoadingScreen {
                    anchors.fill: parent
                    title: L10n.tr.preparingContent
                    subtitle: dashboard.loadingMessage
                }
            }
        }
    }

    Dialog {
        id: exitDialog
        anchors.centerIn: parent
        modal: true
        Overlay.modal: Rectangle { color: Theme.scrim }
        title: L10n.tr.exit
        Label {
            textFormat: Text.PlainText
            text: L10n.tr.areYouSureYouWantTo2
            wrapMode: Text.Wrap
        }
        footer: Row {
            padding: 12
            spacing: 8
            layoutDirection: Qt.RightToLeft
            ActionButton {
                text: L10n.tr.exit2
                accent: true
                onClicked: exitDialog.accept()
            }
            ActionButton {
                text: L10n.tr.cancel2
                focus: dashboard.tvMode
                onClicked: exitDialog.reject()
            }
        }
        onAccepted: Qt.quit()
    }
}
