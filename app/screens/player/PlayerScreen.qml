import QtQuick
import Tivalo

// The player page: every piece of playback UI is a layer over the video. The page is given
// what the launcher hands over (the items in their stored JSON form, the one to open first,
// the alternate sources); its controller builds the playback session over them and the
// layers bind to the session's values through it. The controls' visibility and hide timer
// are the session's. Which layers show, what keys and taps do and all texts come from the
// view-models; this file lays them out and binds them.
//
// The quick-select panel's backdrop is drawn without a blur: Qt 6.4 has no blur effect
// of its own and TV mode draws none anyway, so a plain dark backdrop serves every mode.
FocusScope {
    id: screen

    // The page's inputs.
    property var channels: []        // the items' JSON form (M3UChannel), as the launcher gives them
    property int initialIndex: 0
    property var fallbackSources: []
    property QtObject pendingChannels: null // a fuller list still being worked out
    property bool tvMode: AppContext ? AppContext.tvMode : false
    property bool tabletop: false
    // The seek steps of a bare scene; with a session each press reads them from the settings.
    property int seekForwardSeconds: 10
    property int seekBackwardSeconds: 10
    property real subtitleBottomPercent: 6
    property int pictureFit: session.pictureFit
    property int liveNumber: session.liveNumber // the catalogue's number of the current channel; 0: none
    property string metaLine
    // Without an application context (a bare scene) the window modes are these given values;
    // in the application the page follows the desktop window itself.
    property bool fullScreen: false
    property bool floating: false

    // The session's values, through the controller.
    readonly property alias controller: session
    readonly property QtObject player: session.player
    readonly property var items: session.items
    readonly property int currentIndex: session.currentIndex
    readonly property bool showError: session.showError
    readonly property bool reconnecting: session.reconnecting
    readonly property bool zapVeil: session.zapVeil
    readonly property bool playing: session.playing
    readonly property bool buffering: session.buffering
    readonly property bool firstFrameReady: session.firstFrameReady
    readonly property var badges: session.badges

    // Requests the page leaves to other screens.
    signal optionsRequested(string page)
    signal aspectRatioRequested()

    readonly property var currentItem: items.length > currentIndex && currentIndex >= 0 ? items[currentIndex] : null
    readonly property var nextItem: items.length > currentIndex + 1 ? items[currentIndex + 1] : null
    readonly property bool live: currentItem !== null && currentItem.type === "live"
    readonly property bool series: currentItem !== null && currentItem.type === "series"
    readonly property bool miniPlayer: Math.max(width, height) <= 560
    readonly property bool isFullScreen: windowModes.available ? windowModes.fullScreen : fullScreen
    readonly property bool isFloating: windowModes.available ? windowModes.floating : floating
    readonly property PlayerScreenModel model: session.screen
    readonly property bool controlsVisible: model.controlsVisible
    // The top of the bottom bar (its full-screen button), for the cards kept above it.
    readonly property real controlsTop: bottomBar.y
    // The quick-select panel is drawn over the page by its owner while this is set.
    readonly property bool quickSelectOpen: model.quickSelectOpen

    focus: true
    // The page takes the keyboard when it is first shown.
    Component.onCompleted: forceActiveFocus(Qt.OtherFocusReason)

    // The name of the control holding the focus, as the key handling knows it.
    function focusNameOf(item) {
        for (var at = item; at && at !== screen; at = at.parent) {
            if (at.focusName !== undefined && at.focusName.length > 0)
                return at.focusName
        }
        return ""
    }

    // Only a control that is shown: the keyboard on a hidden one (play/pause while the
    // channel connects) would sit where nobody sees it, and the arrows lead nowhere from it.
    function focusNode(name) {
        var node = null
        switch (name) {
        case "playPause": node = centre.playPauseButton; break
        case "closeBtn": node = topBar.closeButton; break
        case "episodesTopBtn": node = topBar.panelButton; break
        case "desktopFullscreenBtn": node = bottomBar.fullScreenButton; break
        default: return findByName(controlsLayer, name)
        }
        return node && node.visible ? node : null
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
            screen.fullScreen = !screen.fullScreen
    }

    // The floating window, sized after the picture.
    function enterFloating() {
        if (windowModes.available)
            windowModes.enterFloating(session.videoWidth, session.videoHeight)
        else
            screen.floating = true
    }

    function leave() {
        windowModes.closing()
        session.exit()
    }

    // The control that opened the options sheet: the keyboard goes back to it when the sheet
    // closes, so no key is left on the hidden sheet's rows.
    property string optionsOpener: ""
    onOptionsRequested: (page) => {
        screen.optionsOpener = screen.model.focusName
        session.openOptions(page)
    }
    // The opener when it is still shown, else the page itself (whose error overlay, when it
    // shows, hands the keyboard on to its buttons).
    function focusAfterOptions() {
        var node = screen.optionsOpener.length > 0 && !screen.showError ? focusNode(screen.optionsOpener) : null
        if (node)
            node.forceActiveFocus(Qt.TabFocusReason)
        else
            screen.forceActiveFocus(Qt.OtherFocusReason)
    }
    onAspectRatioRequested: session.cycleAspectRatio()

    PlayerPageController {
        id: session
        channels: screen.channels
        initialIndex: screen.initialIndex
        fallbackSources: screen.fallbackSources
        pendingChannels: screen.pendingChannels
        window: screen.Window.window
        onFocusPlayPauseRequested: screen.focusPlayPause()
    }

    PlayerWindowController {
        id: windowModes
        onFocusRootRequested: screen.moveFocus("")
        onHideTimerRestartRequested: screen.model.startHideTimer()
        onControlsHideRequested: if (screen.model.controlsVisible) screen.model.toggleControls()
        onExitRequested: screen.leave()
        onChanged: session.setWindowModes(windowModes.fullScreen, windowModes.floating)
    }

    // What the view tells the screen model.
    Binding { target: screen.model; property: "fullScreen"; value: screen.isFullScreen }
    Binding { target: screen.model; property: "tvMode"; value: screen.tvMode }
    Binding { target: screen.model; property: "tabletop"; value: screen.tabletop }
    Binding { target: screen.model; property: "seekForwardSeconds"; value: screen.seekForwardSeconds }
    Binding { target: screen.model; property: "seekBackwardSeconds"; value: screen.seekBackwardSeconds }
    Binding { target: screen.model; property: "focusName"; value: screen.focusNameOf(screen.Window.activeFocusItem) }

    Connections {
        target: screen.model
        function onFullScreenToggleRequested() { screen.toggleFullScreen() }
        function onExitRequested() { windowModes.closing() }
        function onFocusRequested(name) { screen.moveFocus(name) }
        function onFocusAfterFrameRequested(name) { afterFrame.later(name) }
        function onChannelNumberMissing(title, message) { ToastService.showError(screen, title, message) }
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
                if (screen.model.controlsVisible)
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
        listLength: screen.items.length
        playing: screen.playing
        buffering: screen.buffering
        reconnecting: screen.reconnecting
        firstFrameReady: screen.firstFrameReady
        connecting: screen.model.connectingShown
        fullScreen: screen.isFullScreen
        miniPlayer: screen.miniPlayer
    }
    ProgressViewModel {
        id: progressModel
        positionMs: session.positionMs
        durationMs: session.durationMs
        playing: screen.playing
        connecting: screen.model.connectingShown
        seekForwardSeconds: screen.model.seekForwardSeconds
        seekBackwardSeconds: screen.model.seekBackwardSeconds
        onSeekRequested: (ms) => session.seek(ms)
        onSeekEffectRequested: (forward) => screen.model.showSeekEffect(forward)
        onResumeRequested: session.resume()
        onInteracted: screen.model.startHideTimer()
    }
    LiveInfoViewModel {
        id: liveModel
        name: screen.currentItem ? screen.currentItem.name : ""
        logo: screen.currentItem && screen.currentItem.logo ? screen.currentItem.logo : ""
        liveNumber: screen.liveNumber
        currentIndex: screen.currentIndex
        currentTitle: session.currentProgramme ? session.currentProgramme.title : ""
        currentStart: session.currentProgramme ? session.currentProgramme.start : new Date(NaN)
        currentEnd: session.currentProgramme ? session.currentProgramme.end : new Date(NaN)
        nextTitle: session.nextProgramme ? session.nextProgramme.title : ""
        nextStart: session.nextProgramme ? session.nextProgramme.start : new Date(NaN)
        languageCode: L10n.languageCode
        active: screen.live && (screen.model.zapHudShown || screen.model.controlsVisible)
    }
    NextEpisodeCardViewModel {
        id: nextModel
        nextName: screen.nextItem ? screen.nextItem.name : ""
        stillUrl: screen.nextItem && screen.nextItem.stillUrl ? screen.nextItem.stillUrl : ""
        logoUrl: screen.nextItem && screen.nextItem.logo ? screen.nextItem.logo : ""
        deadlineMs: session.nextEpisodeDeadlineMs
        tvMode: screen.tvMode
        controlsVisible: screen.model.controlsVisible
        screenWidth: screen.width
    }

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Back) {
            screen.model.handleBack()
            event.accepted = true
            return
        }
        event.accepted = screen.model.handleKey(event.key, event.text, event.isAutoRepeat)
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
        // The full player draws subtitles in the session's style; the floating window keeps
        // the surface's own look.
        readonly property var style: screen.isFloating ? null : session.subtitleStyle
        subtitleBottomPercent: style ? style.bottomInsetPercent : screen.isFloating ? 6 : screen.subtitleBottomPercent
        subtitleColor: style ? style.textColour : "white"
        subtitleBackground: style ? style.backgroundColour : Qt.rgba(0, 0, 0, 0.6)
        subtitleFontSize: style ? Math.round(style.fontPx) : 32
    }

    Item {
        id: page
        anchors.fill: parent
        visible: !screen.isFloating

        HoverHandler {
            cursorShape: screen.model.pointerHidden ? Qt.BlankCursor : Qt.ArrowCursor
            onPointChanged: screen.model.pointerMoved(point.position.x, point.position.y)
        }
        TapHandler {
            enabled: screen.model.tapsEnabled
            onSingleTapped: screen.model.tapped()
            onDoubleTapped: screen.model.doubleTapped()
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
            active: screen.model.zapHudShown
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
            visible: screen.model.nextEpisodeCardShown && screen.nextItem !== null
            card: nextModel
            anchors.right: parent.right
            anchors.rightMargin: 24
            // 150 px above the bottom while the controls show, and never over the bottom
            // bar's buttons; 40 px while they are hidden.
            y: screen.model.controlsVisible ? Math.min(parent.height - height - 150, screen.controlsTop - height - 12)
                                            : parent.height - height - 40
            width: implicitWidth
            height: implicitHeight
            Behavior on y { NumberAnimation { duration: 250; easing.type: Easing.OutCubic } }
            onActivated: session.changeChannel(screen.currentIndex + 1)
        }

        // Layer 6: the reconnect alert, 24 px from the right and the bottom; lifted clear of
        // the bottom bar while the controls are shown, as the next-episode card is, so the
        // bar does not cover it.
        PlayerReconnectAlert {
            visible: screen.model.reconnectAlertShown
            text: screen.model.reconnectText
            anchors.right: parent.right
            anchors.rightMargin: 24
            y: screen.model.controlsVisible && !screen.miniPlayer
               ? Math.min(parent.height - height - 150, screen.controlsTop - height - 12) : parent.height - height - 24
            width: implicitWidth
            height: implicitHeight
        }

        // While nothing has played yet: that the page is connecting, the try and what the
        // last one ran into, in the middle, with or without the controls.
        PlayerConnectingPanel {
            objectName: "connectingPanel"
            visible: screen.model.connectingShown
            anchors.centerIn: parent
            title: L10n.tr.connectingToServer
            attempt: screen.model.connectingAttemptText
            failure: screen.model.connectingFailureText
            width: implicitWidth
            height: implicitHeight
        }

        // Layers 7 and 8: the seek effects.
        PlayerSeekEffect {
            visible: screen.model.backwardEffectPresent
            forward: false
            shown: screen.model.backwardEffect
            animated: !screen.tvMode
            label: progressModel.backwardEffectLabel
            anchors.left: parent.left
            width: parent.width * 0.35
            height: parent.height
        }
        PlayerSeekEffect {
            visible: screen.model.forwardEffectPresent
            forward: true
            shown: screen.model.forwardEffect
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
                detail: screen.model.errorDetailText
                onRetry: session.retry()
                onBack: screen.leave()
                onDiagnose: session.diagnose()
            }
        }

        // Layer 10: the digits being typed.
        Rectangle {
            visible: screen.model.numberDisplayShown
            anchors.top: parent.top
            anchors.right: parent.right
            // Below the zap HUD's clock pill while that shows, so neither hides the other.
            anchors.topMargin: screen.model.zapHudShown ? 84 : 48
            anchors.rightMargin: 32
            width: digitsText.implicitWidth + 40
            height: digitsText.implicitHeight + 16
            radius: 14
            color: Qt.rgba(0, 0, 0, 0.75)
            border.color: Qt.rgba(1, 1, 1, 0.12)
            Text {
                id: digitsText
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: screen.model.digits
                color: "white"
                font.family: Theme.titleFont
                font.pixelSize: 56
                font.bold: true
            }
        }

        // Layer 11: the controls. Outside TV mode they fade over 220 ms; in TV mode they are
        // there while shown and gone while hidden. Shown controls count as visible from the
        // start of the fade-in: the focus asked for with them lands on the next frame, while
        // the opacity may still be 0, and only visible controls take it.
        Item {
            id: controlsLayer
            anchors.fill: parent
            visible: screen.model.controlsPresent && (screen.model.controlsVisible || opacity > 0)
            opacity: screen.model.controlsVisible ? 1 : 0
            enabled: screen.model.controlsInteractive
            Behavior on opacity {
                enabled: !screen.tvMode
                NumberAnimation { duration: screen.model.controlsFadeMs; easing.type: Easing.OutCubic }
            }

            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    GradientStop { position: 0.0; color: Qt.rgba(0, 0, 0, 0.72) }
                    GradientStop { position: 0.28; color: Qt.rgba(0, 0, 0, 0.12) }
                    GradientStop { position: 0.5; color: Qt.rgba(0, 0, 0, 0.12) }
                    // The live information row and the bottom bar sit in the lowest third:
                    // dark enough there for the dimmed "No program info" over bright video.
                    GradientStop { position: 0.72; color: Qt.rgba(0, 0, 0, 0.7) }
                    GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.9) }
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
                onCloseRequested: screen.leave()
                onPanelRequested: {
                    screen.model.setQuickSelectOpen(!screen.model.quickSelectOpen)
                    screen.model.startHideTimer()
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
                    session.playOrPause()
                    screen.model.startHideTimer()
                }
                onSeekRequested: (forward) => screen.model.seekRelative(forward)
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
                onFloatingRequested: screen.enterFloating()
                onNextEpisodeRequested: session.changeChannel(screen.currentIndex + 1)
                onFullScreenRequested: screen.toggleFullScreen()
            }
        }
    }

    // The options sheet's "Load subtitle file": the platform's file dialog.
    Connections {
        target: session.filePicker
        function onRequested(nameFilter, folder) {
            subtitleDialog.nameFilters = [nameFilter]
            subtitleDialog.open(folder, "")
        }
    }
    FileQuestion {
        id: subtitleDialog
        tvMode: screen.tvMode
        heading: L10n.tr.openSubtitleFile
        onAnswered: file => session.filePicker.answer(file)
        // The keyboard comes back to the page, which is where the sheet was.
        onClosed: screen.forceActiveFocus(Qt.OtherFocusReason)
    }

    PlayerQuickSelectPanel {
        id: quickSelectPanel
        objectName: "quickSelectPanel"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        quickSelect: screen.isFloating ? null : session.quickSelect
        // While open it holds the keyboard; on closing the page takes it back.
        onOpenChanged: if (!open) screen.moveFocus(screen.model.controlsVisible ? "playPause" : "")
    }

    // Below the controls' top bar, so that the close button stays uncovered when the
    // controls come up under the panel.
    PlayerStatsPanel {
        objectName: "statsPanel"
        x: 16
        y: topBar.y + topBar.height + 8
        visible: !screen.isFloating && session.stats !== null && session.stats.shown
        stats: session.stats
    }

    PlayerOptionsSheet {
        objectName: "optionsSheet"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        width: Math.min(parent.width, 640)
        options: session.options
        subtitleStyle: session.subtitleStyle
        onVisibleChanged: if (!visible) screen.focusAfterOptions()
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
        controlsShown: screen.model.controlsVisible
        loading: screen.buffering || screen.reconnecting
        onRestoreRequested: {
            if (windowModes.available)
                windowModes.exitFloating()
            else
                screen.floating = false
        }
        onCloseRequested: {
            if (windowModes.available)
                windowModes.closeFromFloating()
            else
                screen.leave()
        }
        onPreviousRequested: session.changeChannel(screen.currentIndex - 1)
        onNextRequested: session.changeChannel(screen.currentIndex + 1)
        onSeekRelativeRequested: (forward) => screen.model.seekRelative(forward)
        onPlayPauseRequested: session.playOrPause()
        onPointerMoved: (x, y) => screen.model.pointerMoved(x, y)
        onPointerLeft: if (screen.model.controlsVisible) screen.model.toggleControls()
        onDragRequested: windowModes.startDragging()
    }
}
