import QtQuick
import Tivalo

// The main dashboard's home tab (tivalo_preview --playlist URL --tmdb URL), in the frame the
// program draws it in (in TV mode, on the TV canvas), over the generated playlist of
// loopback_catalogue.py and the loopback TMDB of loopback_tmdb.py, whose trending pages name
// the playlist's own titles: the hero shows their backdrops, logos and taglines, the trending
// grids their posters and ratings. With --shots DIR the scene takes its own pictures once the
// hero's first page has its TMDB logo: "home"; the hero's second page: "home-hero-next"; the tab
// scrolled down to the trending grids: "home-trending"; then it quits. Without a hero of
// TMDB records by 60 s it takes "home-no-trending" and quits.
AppFrame {
    id: frame
    tvMode: AppContext.tvMode

    function find(item, test) {
        if (test(item))
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = frame.find(item.children[i], test)
            if (found)
                return found
        }
        return null
    }

    MainDashboard {
        id: dashboard
        anchors.fill: parent
    }

    Timer {
        interval: 500
        repeat: true
        running: true
        property int ticks: 0
        property int shownAt: -1
        onTriggered: {
            ++ticks
            const home = frame.find(dashboard, item => item.topSpace !== undefined && item.contentY !== undefined
                                    && item.model && item.model.hero !== undefined)
            const hero = home ? home.model.hero : null
            // The hero's pages are TMDB's once the first page's record has its logo.
            if (shownAt < 0 && hero && hero.count > 1 && hero.logosAt(0).length > 0)
                shownAt = ticks
            if (shownAt < 0) {
                if (ticks === 120) {
                    previewCamera.shoot("home-no-trending")
                    previewCamera.quit()
                }
                return
            }
            // Two seconds for the pictures, then a shot at each step.
            const step = ticks - shownAt
            if (step === 6)
                previewCamera.shoot("home")
            if (step === 7)
                hero.setIndex(1)
            if (step === 11)
                previewCamera.shoot("home-hero-next")
            if (step === 12)
                home.positionViewAtEnd()
            if (step === 17)
                previewCamera.shoot("home-trending")
            if (step === 18)
                previewCamera.quit()
        }
    }
}
