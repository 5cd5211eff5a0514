import QtQuick

// A film playing with the options sheet open on its main list.
PlayerSample {
    kind: "movie"
    onPlaying: screen.controller.openOptions("main")
}
