import QtQuick

// A film with the options sheet open on the subtitle style page.
PlayerSample {
    kind: "movie"
    onPlaying: screen.controller.openOptions("substyle")
}
