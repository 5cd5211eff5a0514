import QtQuick

// The error overlay after the player gave up on a live channel.
PlayerSample {
    kind: "live"
    Component.onCompleted: screen.showError = true
}
