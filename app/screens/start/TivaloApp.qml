import QtQuick
import QtQuick.Controls
import Tivalo

// The root view: the application frame around the one navigator, whose first page is the
// auth gate (under the launch intro at first). The frame follows the application's life
// cycle and the interface language for as long as the application runs.
AppFrame {
    id: app

    tvMode: AppContext.tvMode

    TivaloAppModel {
        window: app.Window.window
    }

    StackView {
        id: navigator
        objectName: "navigator"

        anchors.fill: parent
        focus: true
        // A component, so the stack owns the page it makes and destroys it on a reset,
        // gate and all, instead of keeping it alive behind the new one.
        initialItem: Component {
            LaunchIntro {}
        }

        // The pages now, bottom first, for the screens that react to being covered.
        function reportPages() {
            const pages = []
            for (let i = 0; i < depth; ++i) {
                const page = get(i, StackView.DontLoad)
                if (page)
                    pages.push(page)
            }
            AppContext.navigator.routeObserver.update(pages)
        }

        // A remote has no pointer to start from: on a TV the page on top, once the stack has
        // settled after a push, a pop or a replace, gets its first control focused (the one
        // that asks for it, else the first in reading order), unless a control of that page,
        // or of a dialog over it, has the focus already. A page whose controls come later
        // (loaded parts) focuses them itself when they come.
        function focusTopPage() {
            if (!app.tvMode || busy || !currentItem)
                return
            DirectionalFocus.focusFirstControl(currentItem)
        }

        onCurrentItemChanged: {
            reportPages()
            focusTopPage()
        }
        onBusyChanged: focusTopPage()
        onDepthChanged: reportPages()
        Component.onCompleted: AppContext.navigator.attach(navigator)

        // Pages pushed with fades of their own (the player's), each with the duration of its
        // fade out. The page on its black backdrop fades in over what was shown, and back
        // out over what comes back; the page under it stays still meanwhile.
        property var fadedPages: []

        function pushFaded(page, properties, fadeInMs, fadeOutMs) {
            fadeIn.duration = fadeInMs
            const enter = pushEnter, exit = pushExit
            pushEnter = fadeInTransition
            pushExit = stillTransition
            const item = push(page, properties)
            pushEnter = enter
            pushExit = exit
            if (item)
                fadedPages = fadedPages.filter(e => e.page !== null).concat([{ page: item, fadeOutMs: fadeOutMs }])
        }

        function popPage() {
            const faded = fadedPages.find(e => e.page === currentItem)
            if (!faded) {
                pop()
                return
            }
            fadedPages = fadedPages.filter(e => e !== faded)
            fadeOut.duration = faded.fadeOutMs
            const enter = popEnter, exit = popExit
            popEnter = stillTransition
            popExit = fadeOutTransition
            pop()
            popEnter = enter
            popExit = exit
        }

        Transition {
            id: fadeInTransition
            NumberAnimation { id: fadeIn; objectName: "pageFadeIn"; property: "opacity"; from: 0; to: 1; easing.type: Easing.OutCubic }
        }
        Transition {
            id: fadeOutTransition
            NumberAnimation { id: fadeOut; objectName: "pageFadeOut"; property: "opacity"; from: 1; to: 0; easing.type: Easing.InCubic }
        }
        // The page underneath neither moves nor fades while the other one does.
        Transition { id: stillTransition }

        Connections {
            target: AppContext.navigator

            function onPushRequested(page, properties, fadeInMs, fadeOutMs) {
                if (fadeInMs > 0 || fadeOutMs > 0)
                    navigator.pushFaded(page, properties, fadeInMs, fadeOutMs)
                else
                    navigator.push(page, properties)
            }
            function onReplaceAllRequested(page, properties) {
                navigator.replace(null, page, properties)
            }
            function onPopRequested() {
                if (navigator.depth > 1)
                    navigator.popPage()
            }
        }
    }

    // The update offer of the dashboard's automatic check, over every page. The model is
    // handed over once (not bound), so the closing dialog never sees it go. A forced update
    // keeps the dialog, and the focus, for good.
    Loader {
        anchors.fill: parent
        active: AppContext.updatePrompter.dialog !== null
        sourceComponent: UpdateDialog {}
        onLoaded: {
            item.model = AppContext.updatePrompter.dialog
            item.tvMode = AppContext.tvMode
            item.forceActiveFocus()
        }
    }

    // The home page: the auth gate, left out of the frames of the launch intro laid over the
    // window (see LaunchIntroLayer) while it plays. A return to the auth gate later replaces
    // this page by a bare gate.
    component LaunchIntro: AuthGate {
        // Unlike `visible`, opacity keeps its focus and input.
        opacity: AppContext.launchIntroShowing ? 0 : 1
    }
}
