import QtQuick

// An episode near its end with the controls hidden: the next-episode card. The scene seeks
// to 45 seconds before the end once the episode plays.
PlayerSample {
    kind: "series"
    hideControls: true
    shotAfterMs: 2500
    onPlaying: { screen.controller.seek(screen.controller.durationMs - 45000) }
}
