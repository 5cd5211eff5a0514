import QtQuick

// The floating window of an episode with its minimal controls shown: the pointer comes
// over the little window once it has taken its place.
PlayerSample {
    kind: "series"
    onPlaying: {
        screen.enterFloating()
        pointer.start()
    }
    Timer {
        id: pointer
        interval: 300
        onTriggered: screen.model.pointerMoved(100, 60)
    }
}
