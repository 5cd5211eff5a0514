import QtQuick

// A live channel, paused, with its controls: the live row with now and next from a fake
// guide and the back-to-live pill, and the reconnect alert.
PlayerSample {
    id: scene
    kind: "live"
    Component.onCompleted: {
        var now = new Date()
        var start = new Date(now.getTime() - 25 * 60000)
        var end = new Date(now.getTime() + 35 * 60000)
        screen.currentProgramme = { title: "Akşam Haberleri ve Uzun Bir Program Adı", start: start, end: end }
        screen.nextProgramme = { title: "Hafta Sonu Sineması: Büyük Macera", start: end }
        screen.playing = false
        screen.reconnecting = true
        screen.reconnectAttempts = 2
    }
}
