import QtQuick

// A live channel after a zap with the controls hidden: the zap HUD with its clock pill
// and the digits of a channel number being typed (the catalogue numbers 130 channels, so
// "12" still waits for a third digit).
PlayerSample {
    kind: "live"
    hideControls: true
    onPlaying: {
        screen.model.handleKey(Qt.Key_ChannelUp, "", false)
        screen.model.pressDigit(1)
        screen.model.pressDigit(2)
    }
    Component.onCompleted: {
        screen.catalogueLiveUrls = ["a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "aa", "ab", "ac", "ad", "ae", "af", "ag", "ah", "ai", "aj", "ak", "al", "am", "an", "ao", "ap", "aq", "ar", "as", "at", "au", "av", "aw", "ax", "ay", "az", "ba", "bb", "bc", "bd", "be", "bf", "bg", "bh", "bi", "bj", "bk", "bl", "bm", "bn", "bo", "bp", "bq", "br", "bs", "bt", "bu", "bv", "bw", "bx", "by", "bz", "ca", "cb", "cc", "cd", "ce", "cf", "cg", "ch", "ci", "cj", "ck", "cl", "cm", "cn", "co", "cp", "cq", "cr", "cs", "ct", "cu", "cv", "cw", "cx", "cy", "cz", "da", "db", "dc", "dd", "de", "df", "dg", "dh", "di", "dj", "dk", "dl", "dm", "dn", "do", "dp", "dq", "dr", "ds", "dt", "du", "dv", "dw", "dx", "dy", "dz"]
    }
}
