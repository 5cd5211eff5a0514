import QtQuick

// A film with the options sheet open on its playback speed page.
PlayerSample {
    kind: "movie"
    onPlaying: screen.controller.openOptions("speed")
}
