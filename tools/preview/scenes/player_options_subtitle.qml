import QtQuick

// A film with the options sheet open on its subtitle page.
PlayerSample {
    kind: "movie"
    onPlaying: screen.controller.openOptions("subtitle")
}
