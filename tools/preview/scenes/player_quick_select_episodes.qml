import QtQuick

// An episode with the quick-select panel open on the series' seasons and episodes.
PlayerSample {
    kind: "series"
    hideControls: true
    shotAfterMs: 1500
    onPlaying: screen.controller.quickSelect.openPanel()
}
