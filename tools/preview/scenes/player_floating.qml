import QtQuick

// The floating window of an episode with its minimal controls shown.
PlayerSample {
    kind: "series"
    onPlaying: {
        screen.enterFloating()
        // The pointer over the little window shows its controls.
        screen.model.pointerMoved(247, 140)
    }
}
