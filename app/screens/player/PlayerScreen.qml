import QtQuick
import Tivalo

// The player page: every piece of playback UI is a layer over the video. The playback
// session's values come in through the properties below; what the page asks of the
// session goes out through the signals. Which layers show, what keys and taps do and all
// texts come from the view-models; this file lays them out and binds them.
//
// The quick-select panel's backdrop is drawn without a blur: Qt 6.4 has no blur effect
// of its own and TV mode draws none anyway, so a plain dark backdrop serves every mode.
FocusScope {
    id: screen

    // From the session.
    property QtObject player: null
    property var channels: []        // [{name, url, logo, type: "live"|"movie"|"series", stillUrl}]
    property int currentIndex: 0
    property var catalogueLiveUrls: []
    property int liveNumber: 0       // the catalogue's number of the current channel; 0: none
    property bool showError: false
    property bool reconnecting: false
    property int reconnectAttempts: 0
    property bool zapHudFlag: false
    property bool zapVeil: false
    property bool nextEpisodeFlag: false
    property double nextEpisodeDeadlineMs: 0
    property bool playing: false
    property bool buffering: false
    property bool firstFrameReady: false
    property double positionMs: 0
    property double durationMs: 0
    property var badges: []
    property string metaLine
    property var currentProgramme: null // {title, start: Date, end: Date}
    property var nextProgramme: null    // {title, start: Date}
    // Without an application context (a bare scene) the window modes are these given values;
    // in the application the page follows the desktop window itself.
    property bool fullScreen: false
    property bool floating: false
    property int videoWidth: 0   // the video's size; 0 while not known
    property int videoHeight: 0
    property bool tvMode: false
    property bool tabletop: false
    property int seekForwardSeconds: 10
    property int seekBackwardSeconds: 10
    property real subtitleBottomPercent: 6
    property int pictureFit: 0

    // To the session and the window.
    signal playOrPauseRequested()
    signal resumeRequested()
    signal pauseRequested()
    signal seekRequested(double ms)
    signal changeChannelRequested(int index)
    signal playFromCatalogueRequested(int index)
    signal exitRequested()
    signal fullScreenToggleRequested()
    signal floatingRequested()
    signal floatingExitRequested(bool thenLeave)
    signal controlsHidden()
    signal retryRequested()
    signal diagnoseRequested()
    signal optionsRequested(string page)
    signal aspectRatioRequested()
    signal channelNumberMissing(string title, string message)
    signal windowDragRequested()

    readonly property var currentItem: channels.length > currentIndex && currentIndex >= 0 ? channels[currentIndex] : null
    readonly property var nextItem: channels.length > currentIndex + 1 ? channels[currentIndex + 1] : null
    readonly property bool live: currentItem !== null && currentItem.type === "live"
    readonly property bool series: currentItem !== null && currentItem.type === "series"
    readonly property bool miniPlayer: Math.max(width, height) <= 560
    readonly property bool isFullScreen: windowModes.available ? windowModes.fullScreen : fullScreen
    readonly property bool isFloating: windowModes.available ? windowModes.floating : floating
    readonly property alias model: screenModel
    readonly property alias controlsVisible: screenModel.controlsVisible
    // The quick-select panel is drawn over the page by its owner while this is set.
    readonly property alias quickSelectOpen: screenModel.quickSelectOpen

    focus: true
    // The page takes the keyboard when it is first shown.
    Component.onCompleted: forceActiveFocus(Qt.OtherFocusReason)

    function urlsOf(list) {
        var urls = []
        for (var i = 0; i < list.length; ++i)
            urls.push(list[i].url)
        return urls
    }

    // The name of the control holding the focus, as the key handling knows it.
    function focusNameOf(item) {
        for (var at = item; at && at !== screen; at = at.parent) {
            if (at.focusName !== undefined && at.focusName.length > 0)
                return at.focusName
        }
        return ""
    }

    function focusNode(name) {
        switch (name) {
        case "playPause": return centre.playPauseButton
        case "closeBtn": return topBar.closeButton
        case "episodesTopBtn": return topBar.panelButton
        case "desktopFullscreenBtn": return bottomBar.fullScreenButton
        default: {
            var found = findByName(controlsLayer, name)
            return found
        }
        }
    }

    function findByName(item, name) {
        if (item.objectName === name && item.visible)
            return item
        for (var i = 0; i < item.children.length; ++i) {
            var hit = findByName(item.children[i], name)
            if (hit)
                return hit
        }
        return null
    }

    // The session gives play/pause the focus after the first frame in TV mode.
    function focusPlayPause() { moveFocus("playPause") }

    function moveFocus(name) {
        // While the error overlay shows, the controls are gone and its buttons keep the focus.
        if (screen.showError)
            return
        if (name.length === 0) {
            screen.forceActiveFocus(Qt.OtherFocusReason)
            return
        }
        var node = focusNode(name)
        if (node)
            node.forceActiveFocus(Qt.TabFocusReason)
    }

    function toggleFullScreen() {
        if (windowModes.available)
            windowModes.toggleFullScreen()
        else
            screen.fullScreenToggleRequested()
    }

    PlayerWindowController {
        id: windowModes
        onFocusRootRequested: screen.moveFocus("")
        onHideTimerRestartRequested: screenModel.startHideTimer()
        onControlsHideRequested: if (screenModel.controlsVisible) screenModel.toggleControls()
        onExitRequested: screen.exitRequested()
    }

    PlayerScreenModel {
        id: screenModel
        live: screen.live
        seriesEpisode: screen.series
        currentIndex: screen.currentIndex
        channelUrls: screen.urlsOf(screen.channels)
        catalogueLiveUrls: screen.catalogueLiveUrls
        showError: screen.showError
        reconnecting: screen.reconnecting
        reconnectAttempts: screen.reconnectAttempts
        zapHudFlag: screen.zapHudFlag
        nextEpisodeFlag: screen.nextEpisodeFlag
        playing: screen.playing
        fullScreen: screen.isFullScreen
        tvMode: screen.tvMode
        tabletop: screen.tabletop
        positionMs: screen.positionMs
        seekForwardSeconds: screen.seekForwardSeconds
        seekBackwardSeconds: screen.seekBackwardSeconds
        focusName: screen.focusNameOf(screen.Window.activeFocusItem)

        onPlayOrPauseRequested: screen.playOrPauseRequested()
        onResumeRequested: screen.resumeRequested()
        onPauseRequested: screen.pauseRequested()
        onSeekRequested: (ms) => screen.seekRequested(ms)
        onChangeChannelRequested: (index) => screen.changeChannelRequested(index)
        onPlayFromCatalogueRequested: (index) => screen.playFromCatalogueRequested(index)
        onExitRequested: screen.exitRequested()
        onFullScreenToggleRequested: screen.toggleFullScreen()
        onControlsHidden: screen.controlsHidden()
        onFocusRequested: (name) => screen.moveFocus(name)
        onFocusAfterFrameRequested: (name) => afterFrame.later(name)
        onChannelNumberMissing: (title, message) => screen.channelNumberMissing(title, message)
    }

    // Focus moves asked for once the next frame is drawn (the controls must exist first).
    Connections {
        id: afterFrame
        property var pending: []
        target: screen.Window.window
        enabled: pending.length > 0
        function later(name) { pending = pending.concat([name]) }
        function onFrameSwapped() {
            var names = pending
            pending = []
            for (var i = 0; i < names.length; ++i) {
                if (screenModel.controlsVisible)
                    screen.moveFocus(names[i])
            }
        }
    }

    TitleBlockViewModel {
        id: titleModel
        name: screen.currentItem ? screen.currentItem.name : ""
        live: screen.live
        series: screen.series
        liveNumber: screen.liveNumber
        miniPlayer: screen.miniPlayer
        badges: screen.badges
        metaLine: screen.metaLine
    }
    ControlsViewModel {
        id: controlsModel
        live: screen.live
        series: screen.series
        currentIndex: screen.currentIndex
        listLength: screen.channels.length
        playing: screen.playing
        buffering: screen.buffering
        reconnecting: screen.reconnecting
        firstFrameReady: screen.firstFrameReady
        fullScreen: screen.isFullScreen
        miniPlayer: screen.miniPlayer
    }
    ProgressViewModel {
        id: progressModel
        positionMs: screen.positionMs
        durationMs: screen.durationMs
        playing: screen.playing
        seekForwardSeconds: screen.seekForwardSeconds
        seekBackwardSeconds: screen.seekBackwardSeconds
        onSeekRequested: (ms) => screen.seekRequested(ms)
        onSeekEffectRequested: (forward) => screenModel.showSeekEffect(forward)
        onResumeRequested: screen.resumeRequested()
        onInteracted: screenModel.startHideTimer()
    }
    LiveInfoViewModel {
        id: liveModel
        name: screen.currentItem ? screen.currentItem.name : ""
        logo: screen.currentItem && screen.currentItem.logo ? screen.currentItem.logo : ""
        liveNumber: screen.liveNumber
        currentIndex: screen.currentIndex
        currentTitle: screen.currentProgramme ? screen.currentProgramme.title : ""
        currentStart: screen.currentProgramme ? screen.currentProgramme.start : new Date(NaN)
        currentEnd: screen.currentProgramme ? screen.currentProgramme.end : new Date(NaN)
        nextTitle: screen.nextProgramme ? screen.nextProgramme.title : ""
        nextStart: screen.nextProgramme ? screen.nextProgramme.start : new Date(NaN)
        languageCode: L10n.languageCode
        active: screen.live && (screenModel.zapHudShown || screenModel.controlsVisible)
    }
    NextEpisodeCardViewModel {
        id: nextModel
        nextName: screen.nextItem ? screen.nextItem.name : ""
        stillUrl: screen.nextItem && screen.nextItem.stillUrl ? screen.nextItem.stillUrl : ""
        logoUrl: screen.nextItem && screen.nextItem.logo ? screen.nextItem.logo : ""
        deadlineMs: screen.nextEpisodeDeadlineMs
        tvMode: screen.tvMode
        controlsVisible: screenModel.controlsVisible
        screenWidth: screen.width
    }

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Back) {
            screenModel.handleBack()
            event.accepted = true
            return
        }
        event.accepted = screenModel.handleKey(event.key, event.text, event.isAutoRepeat)
    }

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    // Layer 2: the picture. Kept on its own item so the layers above redraw without it.
    VideoSurface {
        id: surface
        parent: screen.isFloating ? floatingMini.surface : screen
        anchors.fill: parent
        player: screen.player
        fit: screen.pictureFit
        subtitleBottomPercent: screen.isFloating ? 6 : screen.subtitleBottomPercent
    }

    Item {
        id: page
        anchors.fill: parent
        visible: !screen.isFloating

        HoverHandler {
            cursorShape: screenModel.pointerHidden ? Qt.BlankCursor : Qt.ArrowCursor
            onPointChanged: screenModel.pointerMoved(point.position.x, point.position.y)
        }
        TapHandler {
            enabled: screenModel.tapsEnabled
            onSingleTapped: screenModel.tapped()
            onDoubleTapped: screenModel.doubleTapped()
        }

        // Layer 3: the zap veil.
        Rectangle {
            anchors.fill: parent
            color: "black"
            opacity: screen.zapVeil ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
        }

        // Layer 4: the zap HUD.
        Loader {
            anchors.fill: parent
            active: screenModel.zapHudShown
            sourceComponent: PlayerZapHud {
                info: liveModel
                badges: screen.badges
                tvMode: screen.tvMode
                sideInset: screen.miniPlayer ? 16 : 48
            }
        }

        // Layer 5: the next-episode card.
        PlayerNextEpisodeCard {
            id: nextCard
            visible: screenModel.nextEpisodeCardShown && screen.nextItem !== null
            card: nextModel
            anchors.right: parent.right
            anchors.rightMargin: 24
            y: parent.height - height - (screenModel.controlsVisible ? 150 : 40)
            width: implicitWidth
            height: implicitHeight
            Behavior on y { NumberAnimation { duration: 250; easing.type: Easing.OutCubic } }
            onActivated: screen.changeChannelRequested(screen.currentIndex + 1)
        }

        // Layer 6: the reconnect alert, 24 px from the right and the bottom; lifted clear of
        // the bottom bar while the controls are shown, as the next-episode card is, so the
        // bar does not cover it.
        PlayerReconnectAlert {
            visible: screenModel.reconnectAlertShown
            text: screenModel.reconnectText
            anchors.right: parent.right
            anchors.rightMargin: 24
            y: parent.height - height - (screenModel.controlsVisible && !screen.miniPlayer ? 150 : 24)
            width: implicitWidth
            height: implicitHeight
        }

        // Layers 7 and 8: the seek effects.
        PlayerSeekEffect {
            visible: screenModel.backwardEffectPresent
            forward: false
            shown: screenModel.backwardEffect
            animated: !screen.tvMode
            label: progressModel.backwardEffectLabel
            anchors.left: parent.left
            width: parent.width * 0.35
            height: parent.height
        }
        PlayerSeekEffect {
            visible: screenModel.forwardEffectPresent
            forward: true
            shown: screenModel.forwardEffect
            animated: !screen.tvMode
            label: progressModel.forwardEffectLabel
            anchors.right: parent.right
            width: parent.width * 0.35
            height: parent.height
        }

        // Layer 9: the error overlay.
        Loader {
            id: errorLoader
            anchors.fill: parent
            active: screen.showError
            // A loader is a focus scope: it must hold the focus for Retry to take it.
            focus: screen.showError && screen.tvMode
            sourceComponent: PlayerErrorOverlay {
                takeFocus: screen.tvMode
                onRetry: screen.retryRequested()
                onBack: screen.exitRequested()
                onDiagnose: screen.diagnoseRequested()
            }
        }

        // Layer 10: the digits being typed.
        Rectangle {
            visible: screenModel.numberDisplayShown
            anchors.top: parent.top
            anchors.right: parent.right
            // Below the zap HUD's clock pill while that shows, so neither hides the other.
            anchors.topMargin: screenModel.zapHudShown ? 84 : 48
            anchors.rightMargin: 32
            width: digitsText.implicitWidth + 40
            height: digitsText.implicitHeight + 16
            radius: 14
            color: Qt.rgba(0, 0, 0, 0.75)
            border.color: Qt.rgba(1, 1, 1, 0.12)
            Text {
                id: digitsText
                anchors.centerIn: parent
                text: screenModel.digits
                color: "white"
                font.family: Theme.titleFont
                font.pixelSize: 56
                font.bold: true
            }
        }

        // Layer 11: the controls. Outside TV mode they fade over 220 ms; in TV mode they are
        // there while shown and gone while hidden.
        Item {
            id: controlsLayer
            anchors.fill: parent
            visible: screenModel.controlsPresent && opacity > 0
            opacity: screenModel.controlsVisible ? 1 : 0
            enabled: screenModel.controlsInteractive
            Behavior on opacity {
                enabled: !screen.tvMode
                NumberAnimation { duration: 220; easing.type: Easing.OutCubic }
            }

            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    GradientStop { position: 0.0; color: Qt.rgba(0, 0, 0, 0.72) }
                    GradientStop { position: 0.28; color: Qt.rgba(0, 0, 0, 0.12) }
                    GradientStop { position: 0.6; color: Qt.rgba(0, 0, 0, 0.12) }
                    GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.85) }
                }
            }

            PlayerTopBar {
                id: topBar
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.margins: screen.miniPlayer ? 8 : 20
                title: titleModel
                mini: screen.miniPlayer
                onCloseRequested: screen.exitRequested()
                onPanelRequested: {
                    screenModel.setQuickSelectOpen(!screenModel.quickSelectOpen)
                    screenModel.startHideTimer()
                }
            }

            PlayerCenterControls {
                id: centre
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: topBar.bottom
                anchors.bottom: bottomBar.top
                controls: controlsModel
                onPlayPauseRequested: {
                    screen.playOrPauseRequested()
                    screenModel.startHideTimer()
                }
                onSeekRequested: (forward) => screenModel.seekRelative(forward)
            }

            PlayerBottomBar {
                id: bottomBar
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.leftMargin: screen.miniPlayer ? 12 : 40
                anchors.rightMargin: screen.miniPlayer ? 12 : 40
                anchors.bottomMargin: screen.miniPlayer ? 8 : 20
                controls: controlsModel
                progress: progressModel
                info: liveModel
                live: screen.live
                badges: screen.badges
                tvMode: screen.tvMode
                onSettingsRequested: (page) => screen.optionsRequested(page)
                onAspectRatioRequested: screen.aspectRatioRequested()
                onFloatingRequested: {
                    if (windowModes.available)
                        windowModes.enterFloating(screen.videoWidth, screen.videoHeight)
                    else
                        screen.floatingRequested()
                }
                onNextEpisodeRequested: screen.changeChannelRequested(screen.currentIndex + 1)
                onFullScreenRequested: screen.toggleFullScreen()
            }
        }
    }

    // The floating window: only this is built while floating.
    PlayerFloatingMini {
        id: floatingMini
        anchors.fill: parent
        visible: screen.isFloating
        controls: controlsModel
        progress: progressModel
        title: titleModel.plainTitle
        live: screen.live
        controlsShown: screenModel.controlsVisible
        loading: screen.buffering || screen.reconnecting
        onRestoreRequested: {
            if (windowModes.available)
                windowModes.exitFloating()
            else
                screen.floatingExitRequested(false)
        }
        onCloseRequested: {
            if (windowModes.available)
                windowModes.closeFromFloating()
            else
                screen.floatingExitRequested(true)
        }
        onPreviousRequested: screen.changeChannelRequested(screen.currentIndex - 1)
        onNextRequested: screen.changeChannelRequested(screen.currentIndex + 1)
        onSeekRelativeRequested: (forward) => screenModel.seekRelative(forward)
        onPlayPauseRequested: screen.playOrPauseRequested()
        onPointerMoved: (x, y) => screenModel.pointerMoved(x, y)
        onPointerLeft: if (screenModel.controlsVisible) screenModel.toggleControls()
        onDragRequested: screen.windowDragRequested()
    }
}
