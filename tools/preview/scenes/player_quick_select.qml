import QtQuick

// A live channel with the quick-select panel open on its category and channel lists.
PlayerSample {
    kind: "live"
    hideControls: true
    shotAfterMs: 1500
    onPlaying: screen.controller.quickSelect.openPanel()
}
