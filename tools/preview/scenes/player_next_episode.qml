import QtQuick

// An episode near its end with the controls hidden: the next-episode card with its
// countdown ring.
PlayerSample {
    kind: "series"
    hideControls: true
    Component.onCompleted: {
        screen.nextEpisodeFlag = true
        screen.nextEpisodeDeadlineMs = Date.now() + 5000
    }
}
