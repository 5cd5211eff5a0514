import QtQuick

// A live channel with its controls, paused: the live row with now and next from the
// preview's guide (--guide) and the back-to-live pill.
PlayerSample {
    kind: "live"
    onPlaying: { screen.controller.pause() }
}
