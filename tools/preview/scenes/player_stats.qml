import QtQuick

// A live channel with the stats panel on (its first reading is in after a second).
PlayerSample {
    kind: "live"
    shotAfterMs: 2500
    onPlaying: screen.controller.stats.toggle()
}
