import QtQuick

// A film playing with the controls hidden: the picture alone.
PlayerSample {
    kind: "movie"
    hideControls: true
}
