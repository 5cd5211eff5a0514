import QtQuick

// A live channel with the options sheet open on its audio page.
PlayerSample {
    kind: "live"
    onPlaying: screen.controller.openOptions("audio")
}
