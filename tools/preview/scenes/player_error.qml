import QtQuick

// The error overlay: the channel's address is one the player refuses, so the session gives
// up on it at once.
PlayerSample {
    kind: "broken"
}
