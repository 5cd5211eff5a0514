import QtQuick

// The floating window of an episode with its minimal controls shown.
PlayerSample {
    kind: "series"
    onPlaying: { screen.enterFloating() }
}
