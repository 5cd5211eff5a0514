import QtQuick

// A text shown as plain text (a name from a playlist or a guide is never read as markup)
// that starts at the left in every language. The program lays every language out from
// left to right, Arabic included, while Qt aligns a text by its own script unless told: an
// Arabic label would otherwise stand at the far end of its row, away from its icon or badge.
Text {
    textFormat: Text.PlainText
    horizontalAlignment: Text.AlignLeft
}
